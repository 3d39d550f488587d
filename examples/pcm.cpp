// The sound of a file as a 16-bit WAV at a chosen rate and channel count. It shows the
// decoder component's desired audio form and ReadAudio.
//
//   vexlo-pcm FILE OUT.wav [rate] [channels]
//
// rate defaults to 44100, channels to 2.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "vexlo/ff_decoder.h"

namespace {

// Writes the bytes low first, as RIFF requires on any host: 44100 (0xAC44) is written as 44 AC 00
// 00.
void Put32(std::FILE* f, uint32_t v) {
  const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                        static_cast<uint8_t>(v >> 24)};
  std::fwrite(b, 1, 4, f);
}
void Put16(std::FILE* f, uint16_t v) {
  const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
  std::fwrite(b, 1, 2, f);
}

// The RIFF header of 16-bit PCM with `bytes` of samples.
void Header(std::FILE* f, int rate, int channels, uint32_t bytes) {
  std::fwrite("RIFF", 1, 4, f);
  // The RIFF size counts everything after this field: "WAVE" (4), the fmt chunk (8 + 16) and the
  // data header (8), which makes 36, plus the samples.
  Put32(f, 36 + bytes);
  std::fwrite("WAVEfmt ", 1, 8, f);
  Put32(f, 16);
  // Format tag 1 means integer PCM, matching the 16-bit samples requested from the decoder.
  Put16(f, 1);
  Put16(f, static_cast<uint16_t>(channels));
  Put32(f, static_cast<uint32_t>(rate));
  // Bytes per second and then bytes per frame: at 44100 Hz with 2 channels that gives 176400 and
  // 4.
  Put32(f, static_cast<uint32_t>(rate * channels * 2));
  Put16(f, static_cast<uint16_t>(channels * 2));
  Put16(f, 16);
  std::fwrite("data", 1, 4, f);
  Put32(f, bytes);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: vexlo-pcm FILE OUT.wav [rate] [channels]\n");
    return 2;
  }
  // A non-numeric argument makes atoi return 0, which the range check below rejects.
  const int rate = argc > 3 ? std::atoi(argv[3]) : 44100;
  const int channels = argc > 4 ? std::atoi(argv[4]) : 2;
  if (rate < 1000 || rate > 384000 || channels < 1 || channels > 8) {
    std::fprintf(stderr, "vexlo-pcm: rate must be 1000..384000 and channels 1..8\n");
    return 2;
  }
  vx::TFFDecoder decoder;
  if (!decoder.LoadAVLib("") || !decoder.LoadFile(argv[1])) {
    std::fprintf(stderr, "vexlo-pcm: %s: %s\n", argv[1], decoder.LastErrMsg().c_str());
    return 1;
  }
  if (decoder.AudioStreamCount() < 1) {
    std::fprintf(stderr, "vexlo-pcm: %s: no audio stream\n", argv[1]);
    return 1;
  }
  // These are set before any reading, so the bytes ReadAudio returns match the header.
  decoder.SetDesireAudioSampleRate(rate);
  decoder.SetDesireAudioChannels(channels);
  decoder.SetDesireAudioSampleFormat(AV_SAMPLE_FMT_S16);
  std::FILE* out = std::fopen(argv[2], "wb");
  if (!out) {
    std::fprintf(stderr, "vexlo-pcm: cannot write %s\n", argv[2]);
    return 1;
  }
  // A header with zero sizes reserves its 44 bytes; it is rewritten in place once the length is
  // known.
  Header(out, rate, channels, 0);  // the sizes follow when the sound is written
  std::vector<uint8_t> buf(65536);
  uint64_t total = 0;
  // The loop stops at the first return of zero or less, without telling the end of the sound apart
  // from a failure.
  for (int n; (n = decoder.ReadAudio(buf.data(), static_cast<int32_t>(buf.size()))) > 0;) {
    std::fwrite(buf.data(), 1, static_cast<size_t>(n), out);
    total += static_cast<uint64_t>(n);
  }
  // 36 plus the sample bytes must still fit the 32-bit RIFF size field.
  if (total > 0xFFFFFFFFull - 36) {
    std::fprintf(stderr, "vexlo-pcm: the sound is too long for a WAV file\n");
    std::fclose(out);
    std::remove(argv[2]);
    return 1;
  }
  std::fseek(out, 0, SEEK_SET);
  Header(out, rate, channels, static_cast<uint32_t>(total));
  // A failed close or an empty result removes the file, so no header-only WAV is left behind.
  if (std::fclose(out) != 0 || total == 0) {
    std::fprintf(stderr, "vexlo-pcm: %s: %s\n", argv[1], total == 0 ? "no sound could be decoded" : "write failed");
    std::remove(argv[2]);
    return 1;
  }
  std::printf("%llu bytes of sound from %s in %s\n", static_cast<unsigned long long>(total), argv[1], argv[2]);
  return 0;
}
