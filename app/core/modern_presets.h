// The presets of today's formats (numbers 17 and up): quality-based video (H.264, H.265,
// AV1, VP9), animations (GIF, WebP), sound (FLAC, ALAC, Opus, AAC and MP3 VBR) and the
// presets that copy streams into a new container. Unlike the sixteen, whose option text is a
// fixed bit rate for one picture and one sound, these look at every stream of the source:
// all audio tracks, subtitles, chapters and tags are kept where the container can hold them,
// the display rotation is applied, colour information is passed on, and HDR is kept on the
// 10-bit targets and tone-mapped to SDR on the 8-bit ones.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "file_settings_options.h"
#include "language.h"
#include "source_facts.h"

namespace vx::app {

// Whether a subtitle codec is text (can be converted to another text format).
bool IsTextSubtitle(const QString& codec);
// Whether a transfer characteristic is HDR (PQ or HLG).
bool IsHdrTransfer(const QString& transfer);

enum class TQualityLevel : int32_t { Smaller = 0, Balanced = 1, Better = 2 };
// "smaller", "balanced", "better" (the command line's words); false for another word.
bool QualityFromWord(const QString& word, TQualityLevel& level);
QString QualityWord(TQualityLevel level);

// The resolution caps offered: 0 (the source's size), 2160, 1080, 720, 480.
const std::vector<int32_t>& ResolutionCaps();

enum class TModernKind { Video, Animation, Sound, Remux, SoundCopy };

struct TModernPreset {
  const char* Key;           // the stable name for --preset NAME
  const char* Caption;       // the English caption (the language files translate it)
  int32_t Group;             // 2 video of today, 3 sound of today, 4 without re-encoding
  TModernKind Kind;
  const char* Ext;           // the output's ending; empty: chosen from the source (sound copy)
  const char* Muxer;         // the output format, empty: from the ending
  const char* VideoEncoder;  // "" none
  bool TenBit;
  const char* AudioEncoder;  // for tracks the container cannot take, or every track
  bool UsesQuality;          // the quality level applies
  bool ScalesPicture;        // the resolution cap applies
};

// The catalogue of the modern presets, in number order (the first is number 17).
const std::vector<TModernPreset>& ModernPresets();
constexpr int32_t CFirstModernPreset = 17;

// What the user chose beside the preset.
struct TModernChoice {
  TQualityLevel Quality = TQualityLevel::Balanced;
  int32_t MaxHeight = 0;      // 0: the source's size
  int32_t Threads = 0;        // codec threads, 0: the codec's choice
  bool Hardware = false;      // use the VA-API encoder (H.264 and H.265 presets)
  QString HardwareDevice;     // the render node
  const TLanguageTexts* Texts = nullptr;  // the notes' and reasons' language; English without
  // A row's own settings and what they add (PlanSettings, made with always_upright): the
  // picture's edits replace the upright turn, the sound tracks and subtitles follow them.
  const TFileSettings* Settings = nullptr;
  const TSettingsPlan* Plan = nullptr;
};

// What a modern preset makes of a source.
struct TModernOutput {
  QString Options;     // output option text in the engine's vocabulary
  QString InputOptions;  // extra input options (hardware device)
  QString Ext;         // the output's ending
  QStringList Notes;   // what could not be kept, said on the row
  QString Error;       // why the source cannot be converted with this preset (empty: it can)
  bool UsesSubtitleInput = false;  // the options map the row's subtitle file (input 1)
};

TModernOutput ModernOptions(const TModernPreset& preset, const TSourceFacts& source, const TModernChoice& choice);

// The size a capped picture gets: the shorter side (as displayed) brought down to the cap,
// never up, the shape kept and both sides even. width/height are as stored (before rotation).
void CappedSize(int32_t width, int32_t height, int32_t cap, int32_t& out_width, int32_t& out_height);

// The "fps" filter bringing pictures to `rate` (its text, e.g. "12" or "23.976"), for a source
// lasting duration_us (0 when unknown). A clip shorter than one picture at that rate keeps its
// last picture (a still saved as a video would otherwise end with no picture at all).
QString FpsFilter(const QString& rate, int64_t duration_us);

// The filter that weaves a picture stored as fields into whole pictures at the same rate
// ("bwdif", only on the pictures marked interlaced); empty for a progressive source.
QString DeinterlaceFilter(const TStreamFact& v);

// The filters that keep a full-range picture (a camera's JPEG-style YUV) in full range as it
// becomes `pix_fmt`; empty for others (and for HDR, which the tone mapping or the 10-bit
// targets handle).
QString FullRangeFilter(const TStreamFact& v, const QString& pix_fmt);

// Whether an encoder takes pictures of this size: SVT-AV1 takes none under 64 x 64 pixels.
bool EncoderTakesSize(const QString& encoder, int32_t width, int32_t height);

// The rules above for the presets of the user's own: whether a container (its ending, ".mp4")
// takes a sound codec as it is; the subtitle encoder a track needs in it ("copy", empty when
// it cannot go in); the filters that bring a turned picture upright; the colour options
// passed on to an encoder.
bool ContainerTakesAudio(const QString& ext, const QString& codec);
QString SubtitleCodecForContainer(const QString& ext, const QString& codec);
QString UprightFilterOf(int rotation);
QString ColourOptionsOf(const TStreamFact& v);

}  // namespace vx::app
