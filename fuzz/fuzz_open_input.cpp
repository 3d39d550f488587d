// Fuzz entry point: a media file of unknown bytes opened by the decoder component and read
// as an application reads a file it is shown: the description text and the records, then a
// few pictures and blocks of sound, a seek back to the start and one more picture.
//
// The bytes come through an I/O context over the input in memory. The probe is held to the
// input's first 32 KiB and half a second of media, the decoders to pictures of at most
// 4096 x 4096, and no other file or protocol may be opened from the input (playlists,
// concatenation lists), so that one input costs milliseconds and touches nothing outside.
#include <cstdint>
#include <cstring>
#include <string>

#include "ffapi.h"
#include "fuzz_support.h"
#include "vexlo/bitmap.h"
#include "vexlo/exceptions.h"
#include "vexlo/ff_decoder.h"

namespace {

constexpr int CIOBufferSize = 4096;
constexpr int64_t CMaxDecodedPixels = 4096 * 4096;
constexpr size_t CMaxFFmpegAlloc = 256u << 20;

// The input being read, with the reading position.
struct TMemoryInput {
  const uint8_t* data;
  int64_t size;
  int64_t pos = 0;
};

int ReadInput(void* opaque, uint8_t* buf, int buf_size) {
  auto* in = static_cast<TMemoryInput*>(opaque);
  const int64_t left = in->size - in->pos;
  if (left <= 0) return AVERROR_EOF;
  const int n = static_cast<int>(left < buf_size ? left : buf_size);
  std::memcpy(buf, in->data + in->pos, static_cast<size_t>(n));
  in->pos += n;
  return n;
}

int64_t SeekInput(void* opaque, int64_t offset, int whence) {
  auto* in = static_cast<TMemoryInput*>(opaque);
  if (whence & AVSEEK_SIZE) return in->size;
  int64_t base = 0;
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = in->pos; break;
    case SEEK_END: base = in->size; break;
    default: return AVERROR(EINVAL);
  }
  if ((offset > 0 && base > INT64_MAX - offset) || (offset < 0 && base < INT64_MIN - offset)) return AVERROR(EINVAL);
  const int64_t to = base + offset;
  if (to < 0 || to > in->size) return AVERROR(EINVAL);
  in->pos = to;
  return to;
}

// Owns the I/O context and its buffer.
struct TMemoryIO {
  AVIOContext* pb = nullptr;
  explicit TMemoryIO(TMemoryInput& in) {
    auto* buffer = static_cast<uint8_t*>(ff::av_malloc(CIOBufferSize));
    if (!buffer) return;
    pb = ff::avio_alloc_context(buffer, CIOBufferSize, 0, &in, ReadInput, nullptr, SeekInput);
    if (!pb) ff::av_free(buffer);
  }
  ~TMemoryIO() {
    if (!pb) return;
    ff::av_freep(&pb->buffer);
    ff::avio_context_free(&pb);
  }
};

void SetOption(vx::TFFDecoder& d, const char* name, const char* value) {
  if (!d.opt_default(name, value)) vx_fuzz::Broken("a limit of the opening is not taken");
}

// Everything the information side tells about the open file.
void ReadInformation(vx::TFFDecoder& d) {
  const std::string text = d.GetFileInfoText();
  if (text.empty()) vx_fuzz::Broken("an open file without a description");
  (void)d.GetFileStreamInfo();
  (void)d.GetFileName();
  (void)d.GetFormatName();
  (void)d.GetFormatLongName();
  for (int i = -1; i <= d.StreamCount(); ++i) {
    (void)d.IsAudioStream(i);
    (void)d.IsVideoStream(i);
    (void)d.IsSubtitleStream(i);
    (void)d.GetAudioStreamInfos(i);
    (void)d.GetVideoStreamInfos(i);
    (void)d.GetSubtitleStreamInfos(i);
  }
  for (int i = -1; i <= d.ProgramCount(); ++i) (void)d.GetProgrames(i);
  // The description as data holds one record per stream, in order.
  const vx::TMediaDescription m = d.Describe();
  if (static_cast<int>(m.Streams.size()) != d.StreamCount()) vx_fuzz::Broken("a description without every stream");
  for (size_t i = 0; i < m.Streams.size(); ++i)
    if (m.Streams[i].Index != static_cast<int>(i)) vx_fuzz::Broken("a stream described out of order");
}

void ReadPicturesAndSound(vx::TFFDecoder& d) {
  if (d.VideoStreamCount() > 0) {
    const vx::TVideoStreamInfo v = d.FirstVideoStreamInfo();
    if (static_cast<int64_t>(v.Width) * v.Height <= CMaxDecodedPixels) {
      vx::TBitmap bitmap;
      for (int i = 0; i < 3 && d.Decode(); ++i) d.CopyToBitmap(bitmap);
      if (d.Seek(0)) d.Decode();
    }
  }
  if (d.AudioStreamCount() > 0) {
    for (int i = 0; i < 3 && d.DecodeAudio(); ++i) {
    }
    uint8_t sound[4096];
    (void)d.ReadAudio(sound, sizeof(sound));
    (void)d.ReadAudio(nullptr, 1000);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool limited = [] {
    vx_fuzz::Prepare(vx::CDecoderLibraries);
    // FFmpeg's demuxers allocate what a header says (a WAV "LIST" chunk of 2 GB in a file of
    // 164 bytes): a fault of theirs, outside what is fuzzed here, so their allocations are
    // held to what a 4096 x 4096 picture needs.
    ff::av_max_alloc(CMaxFFmpegAlloc);
    return true;
  }();
  (void)limited;
  TMemoryInput in{data, static_cast<int64_t>(size)};
  TMemoryIO io(in);
  if (!io.pb) return 0;

  vx::TFFDecoder d;
  d.TriggerEventInMainThread = false;
  SetOption(d, "probesize", "32768");
  SetOption(d, "analyzeduration", "500000");
  SetOption(d, "fpsprobesize", "8");
  SetOption(d, "protocol_whitelist", "none");
  SetOption(d, "max_pixels", "16777216");
  if (d.LoadFile(io.pb, "fuzz-input")) {
    ReadInformation(d);
    ReadPicturesAndSound(d);
    d.CloseFile();
  } else if (d.LastErrMsg().empty()) {
    vx_fuzz::Broken("an opening failed without saying why");
  }
  return 0;
}
