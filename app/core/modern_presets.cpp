#include "modern_presets.h"

#include <algorithm>
#include <cmath>

#include "vexlo/option_text.h"

namespace vx::app {

namespace {

bool OneOf(const QString& value, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (value == QLatin1String(n)) return true;
  return false;
}

// The texts of the choice's language, English without one.
const TLanguageTexts& T(const TModernChoice& choice) {
  static const TLanguageTexts english;
  return choice.Texts ? *choice.Texts : english;
}

QString Quoted(const QString& word) { return QString::fromStdString(vx::quote_cmdline_word(word.toStdString())); }

void Add(QString& text, const QString& option) {
  if (option.isEmpty()) return;
  if (!text.isEmpty()) text += QLatin1Char(' ');
  text += option;
}

// The three quality levels of a setting: smaller file, balanced, better quality.
struct TLevels {
  int smaller, balanced, better;
  int At(TQualityLevel q) const {
    return q == TQualityLevel::Smaller ? smaller : q == TQualityLevel::Better ? better : balanced;
  }
};

// Constant-quality values from the encoders' own guidance (x264 and x265 defaults 23 and 28,
// "visually transparent" about 18-20 and 24; SVT-AV1's default 35; libvpx-vp9's 31-33 for
// 1080p), a step of about 3-7 either side; checked by measuring sizes on the test sources.
struct TVideoEncoderRule {
  const char* encoder;
  TLevels crf;
  const char* speed;  // the encoder's speed option text
  const char* quality_option;
};

const TVideoEncoderRule CVideoRules[] = {
    {"libx264", {26, 23, 20}, "-preset medium", "-crf"},
    {"libx265", {30, 28, 24}, "-preset fast -x265-params log-level=error", "-crf"},
    {"libsvtav1", {42, 35, 28}, "-preset 8", "-crf"},
    {"libvpx-vp9", {38, 33, 28}, "-b:v 0 -deadline good -cpu-used 4 -row-mt 1", "-crf"},
    {"h264_vaapi", {26, 23, 20}, "-rc_mode CQP", "-qp"},
    {"hevc_vaapi", {30, 28, 24}, "-rc_mode CQP", "-qp"},
};

const TVideoEncoderRule* VideoRule(const QString& encoder) {
  for (const TVideoEncoderRule& r : CVideoRules)
    if (encoder == QLatin1String(r.encoder)) return &r;
  return nullptr;
}

// Audio bit rates for two channels (kbit/s); more channels get more, one channel less.
const TLevels CAacStereo{128, 160, 224};
const TLevels COpusStereo{96, 128, 160};

int ChannelBitRate(int stereo_rate, int channels, int floor_rate) {
  if (channels <= 0) channels = 2;
  return std::max(floor_rate, stereo_rate * channels / 2);
}

// What a container takes without conversion.
enum class TBox { MP4, MKV, WebM, Other };

TBox BoxOf(const char* ext) {
  const QString e = QString::fromLatin1(ext);
  if (e == QLatin1String(".mp4") || e == QLatin1String(".m4a")) return TBox::MP4;
  if (e == QLatin1String(".mkv") || e == QLatin1String(".mka")) return TBox::MKV;
  if (e == QLatin1String(".webm")) return TBox::WebM;
  return TBox::Other;
}

bool BoxTakesAudio(TBox box, const QString& codec) {
  switch (box) {
    case TBox::MP4: return OneOf(codec, {"aac", "mp3", "ac3", "eac3", "alac"});
    case TBox::WebM: return OneOf(codec, {"opus", "vorbis"});
    case TBox::MKV:
      return OneOf(codec, {"aac", "mp3", "mp2", "ac3", "eac3", "dts", "truehd", "flac", "opus", "vorbis", "alac",
                           "pcm_s16le", "pcm_s24le", "pcm_s32le", "pcm_f32le", "pcm_u8", "wavpack", "tta"});
    case TBox::Other: return false;
  }
  return false;
}

// What a remux copies: every codec the container holds by its standard, also those that
// players of the presets above may not play (Opus and DTS in MP4).
bool BoxHoldsAudio(TBox box, const QString& codec) {
  return BoxTakesAudio(box, codec) || (box == TBox::MP4 && OneOf(codec, {"opus", "dts"}));
}

bool BoxTakesVideo(TBox box, const QString& codec) {
  switch (box) {
    case TBox::MP4: return OneOf(codec, {"h264", "hevc", "av1", "vp9", "mpeg4", "mpeg2video", "mpeg1video", "mjpeg"});
    case TBox::WebM: return OneOf(codec, {"vp8", "vp9", "av1"});
    case TBox::MKV: return !codec.isEmpty();
    case TBox::Other: return false;
  }
  return false;
}

bool IsPictureSubtitle(const QString& codec) {
  return OneOf(codec, {"dvd_subtitle", "dvb_subtitle", "hdmv_pgs_subtitle", "xsub"});
}

// The subtitle encoder a text track needs in the container ("copy" when it takes it as it is),
// empty when the track cannot go in.
QString SubtitleCodecFor(TBox box, const QString& codec) {
  const bool text = IsTextSubtitle(codec);
  switch (box) {
    case TBox::MP4:
      if (codec == QLatin1String("mov_text")) return QStringLiteral("copy");
      return text ? QStringLiteral("mov_text") : QString();
    case TBox::WebM:
      if (codec == QLatin1String("webvtt")) return QStringLiteral("copy");
      return text ? QStringLiteral("webvtt") : QString();
    case TBox::MKV:
      if (codec == QLatin1String("mov_text") || codec == QLatin1String("text")) return QStringLiteral("srt");
      if (text || IsPictureSubtitle(codec)) return QStringLiteral("copy");
      return QString();
    case TBox::Other: return QString();
  }
  return QString();
}

const TStreamFact* FirstVideo(const TSourceFacts& s) {
  for (const TStreamFact& f : s.Streams)
    if (f.Type == 'v' && !f.AttachedPicture) return &f;
  return nullptr;
}

// The track a sound preset takes: the one marked default, else the first.
const TStreamFact* MainAudio(const TSourceFacts& s) {
  const TStreamFact* first = nullptr;
  for (const TStreamFact& f : s.Streams)
    if (f.Type == 'a') {
      if (f.Default) return &f;
      if (!first) first = &f;
    }
  return first;
}

QString Stream(int index) { return QStringLiteral("0:") + QString::number(index); }

// A source's frame rate brought down to a cap (an animation's), as a rate text.
QString CappedRate(double source_rate, int cap) {
  if (source_rate > 0 && source_rate < cap) {
    // Keep a rate such as 24000/1001 as it is.
    return QString::number(source_rate, 'g', 8);
  }
  return QString::number(cap);
}

// The filters that bring a picture upright, as players show it.
QString UprightFilter(int rotation) {
  switch (rotation) {
    case 90: return QStringLiteral("transpose=cclock");
    case 180: return QStringLiteral("hflip,vflip");
    case 270: return QStringLiteral("transpose=clock");
    default: return QString();
  }
}

// Pictures stored as RGB (PNG, screen captures): they become YUV on the way to the encoder,
// so their matrix ("gbr") and range say nothing about the output.
bool IsRgbPicture(const TStreamFact& v) {
  const QString& f = v.PixelFormat;
  return v.Matrix == QLatin1String("gbr") || f.contains(QLatin1String("rgb")) || f.contains(QLatin1String("bgr")) ||
         f.startsWith(QLatin1String("gbr")) || f == QLatin1String("pal8");
}

// Colour information passed on to the encoder (the engine does not carry it by itself).
QString ColourOptions(const TStreamFact& v) {
  QString t;
  if (!v.Primaries.isEmpty()) Add(t, QStringLiteral("-color_primaries ") + v.Primaries);
  if (!v.Transfer.isEmpty()) Add(t, QStringLiteral("-color_trc ") + v.Transfer);
  if (IsRgbPicture(v)) return t;
  if (!v.Matrix.isEmpty()) Add(t, QStringLiteral("-colorspace ") + v.Matrix);
  if (!v.Range.isEmpty()) Add(t, QStringLiteral("-color_range ") + v.Range);
  return t;
}

// HDR to SDR (BT.709): linear light, the Hable curve, then BT.709 primaries and transfer.
QString ToneMapChain() {
  return QStringLiteral(
      "zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,tonemap=tonemap=hable:desat=0,"
      "zscale=t=bt709:m=bt709:r=tv");
}

struct TPicturePlan {
  QString chain;      // the video filter chain
  QString pix_fmt;
  QString colour;     // colour options
  bool ten_bit = false;
  int width = 0, height = 0;  // the picture the encoder gets (0 when unknown)
};

TPicturePlan PlanPicture(const TModernPreset& p, const TStreamFact& v, const TModernChoice& choice) {
  TPicturePlan plan;
  const bool hdr = IsHdrTransfer(v.Transfer);
  plan.ten_bit = p.TenBit || (QString::fromLatin1(p.VideoEncoder) == QLatin1String("libsvtav1") &&
                              (hdr || v.BitDepth > 8));
  QStringList chain;
  // Fields are woven first, at the size and the way up they were stored.
  if (const QString weave = DeinterlaceFilter(v); !weave.isEmpty()) chain << weave;
  const bool turned = v.Rotation == 90 || v.Rotation == 270;
  int w = turned ? v.Height : v.Width, h = turned ? v.Width : v.Height;
  if (choice.Plan) {
    // The row's edits bring the picture upright themselves (and crop, turn, mirror it).
    if (!choice.Plan->VideoChain.isEmpty()) chain << choice.Plan->VideoChain;
    w = choice.Plan->Width;
    h = choice.Plan->Height;
  } else if (const QString up = UprightFilter(v.Rotation); !up.isEmpty()) {
    chain << up;
  }
  plan.width = w;
  plan.height = h;
  if (p.ScalesPicture && w > 0 && h > 0) {
    int cw = w, ch = h;
    CappedSize(w, h, choice.MaxHeight, cw, ch);
    if (cw != w || ch != h) chain << QStringLiteral("scale=%1:%2").arg(cw).arg(ch);
    plan.width = cw;
    plan.height = ch;
  }
  if (hdr && !plan.ten_bit) {
    chain << ToneMapChain();
    plan.colour = QStringLiteral("-color_primaries bt709 -color_trc bt709 -colorspace bt709 -color_range tv");
  } else {
    plan.colour = ColourOptions(v);
  }
  plan.pix_fmt = plan.ten_bit ? QStringLiteral("yuv420p10le") : QStringLiteral("yuv420p");
  if (const QString full = FullRangeFilter(v, plan.pix_fmt); !full.isEmpty()) chain << full;
  plan.chain = chain.join(QLatin1Char(','));
  return plan;
}

void AnimationOptions(const TModernPreset& p, const TSourceFacts& s, const TStreamFact& v, const TModernChoice& choice,
                      TModernOutput& out) {
  static constexpr TLevels CRate{10, 12, 15};
  static constexpr TLevels CWidth{320, 480, 640};
  static constexpr TLevels CWebpQuality{50, 70, 85};
  static constexpr int64_t CLongest = 30 * 1000000LL;
  QString& t = out.Options;
  Add(t, QStringLiteral("-map ") + Stream(v.Index) + QStringLiteral(" -an -sn -dn"));
  if (s.Duration > CLongest) {
    Add(t, QStringLiteral("-t 30"));
    out.Notes << T(choice).NoteAnimationLength;
  }
  QStringList chain;
  if (const QString weave = DeinterlaceFilter(v); !weave.isEmpty()) chain << weave;
  const bool turned = v.Rotation == 90 || v.Rotation == 270;
  int width = turned ? v.Height : v.Width;
  if (choice.Plan) {
    if (!choice.Plan->VideoChain.isEmpty()) chain << choice.Plan->VideoChain;
    width = choice.Plan->Width;
  } else if (const QString up = UprightFilter(v.Rotation); !up.isEmpty()) {
    chain << up;
  }
  if (IsHdrTransfer(v.Transfer)) chain << ToneMapChain();
  chain << FpsFilter(CappedRate(v.FrameRate, CRate.At(choice.Quality)), s.Duration);
  const int cap = CWidth.At(choice.Quality);
  // Never wider than the source; the height follows, even.
  chain << QStringLiteral("scale=%1:-2:flags=lanczos").arg(width > 0 ? std::min(width, cap) - std::min(width, cap) % 2 : cap);
  if (QString::fromLatin1(p.VideoEncoder) == QLatin1String("gif")) {
    // One palette made from the whole clip, then used on every picture.
    chain << QStringLiteral("split[a][b];[a]palettegen=stats_mode=full[p];[b][p]paletteuse=dither=sierra2_4a");
    Add(t, QStringLiteral("-vf ") + Quoted(chain.join(QLatin1Char(','))));
    Add(t, QStringLiteral("-c:v gif -pix_fmt pal8 -loop 0"));
  } else {
    Add(t, QStringLiteral("-vf ") + Quoted(chain.join(QLatin1Char(','))));
    Add(t, QStringLiteral("-c:v libwebp_anim -pix_fmt yuv420p -loop 0 -quality ") +
               QString::number(CWebpQuality.At(choice.Quality)));
  }
  if (choice.Threads > 0) Add(t, QStringLiteral("-threads ") + QString::number(choice.Threads));
}

// Encodes a sound track into what a container needs.
QString AudioEncode(const QString& encoder, int out_index, const TStreamFact& a, TQualityLevel q) {
  const QString n = QString::number(out_index);
  if (encoder == QLatin1String("libopus")) {
    QString t = QStringLiteral("-c:%1 libopus -b:%1 %2k").arg(n).arg(ChannelBitRate(COpusStereo.At(q), a.Channels, 48));
    // Opus takes surround in the standard layouts of its channel count (5.1 with back
    // speakers, not side ones): the count given makes the resampler put it so.
    if (a.Channels > 2) t += QStringLiteral(" -ac:%1 %2").arg(n).arg(std::min(a.Channels, 8));
    return t;
  }
  return QStringLiteral("-c:%1 aac -b:%1 %2k").arg(n).arg(ChannelBitRate(CAacStereo.At(q), a.Channels, 64));
}

// An MP4 track keeps its title as the track's handler name (the MP4 muxer writes no title).
void KeepTitle(TBox box, int out_index, const TStreamFact& f, QString& t) {
  if (box == TBox::MP4 && !f.Title.isEmpty())
    Add(t, QStringLiteral("-metadata:s:%1 ").arg(out_index) + Quoted(QStringLiteral("handler_name=") + f.Title));
}

// The sound tracks and subtitles of a video or remux preset: mapped, and copied, converted
// or left out as the container takes them. `next` is the next output stream index.
void TracksOptions(const TModernPreset& p, const TSourceFacts& s, const TModernChoice& choice, bool copy_only,
                   int& next, TModernOutput& out) {
  const TBox box = BoxOf(p.Ext);
  QString& t = out.Options;
  int left_audio = 0, left_pictures = 0, left_text = 0;
  const TFileSettings* fs = choice.Settings;
  const TSettingsPlan* plan = choice.Plan;
  // The row's tracks in its order, else every sound track of the source.
  std::vector<const TStreamFact*> tracks = StreamsOfType(s, 'a');
  int32_t default_place = -1;
  if (fs && !fs->AudioTracks.empty()) {
    std::vector<const TStreamFact*> chosen;
    for (int32_t a : fs->AudioTracks)
      if (a >= 0 && static_cast<size_t>(a) < tracks.size()) chosen.push_back(tracks[static_cast<size_t>(a)]);
    default_place = fs->DefaultAudio >= 0 ? fs->DefaultAudio : fs->AudioTracks.front();
    default_place = static_cast<int32_t>(std::find(fs->AudioTracks.begin(), fs->AudioTracks.end(), default_place) -
                                         fs->AudioTracks.begin());
    tracks = chosen;
  }
  // Sound cut by filters is encoded: a copied track cannot be filtered.
  const bool filtered = plan && !plan->AudioChain.isEmpty();
  int audio_out = 0;
  QString dispositions;
  for (const TStreamFact* ap : tracks) {
    const TStreamFact& a = *ap;
    const bool takes = (copy_only ? BoxHoldsAudio(box, a.Codec) : BoxTakesAudio(box, a.Codec)) && !filtered;
    if (!takes && copy_only) {
      ++left_audio;
      continue;
    }
    Add(t, QStringLiteral("-map ") + Stream(a.Index));
    if (takes)
      Add(t, QStringLiteral("-c:%1 copy").arg(next));
    else
      Add(t, AudioEncode(QString::fromLatin1(p.AudioEncoder), next, a, choice.Quality));
    KeepTitle(box, next, a, t);
    if (default_place >= 0)
      Add(dispositions, QStringLiteral("-disposition:a:%1 %2").arg(audio_out).arg(audio_out == default_place ? QStringLiteral("default") : QStringLiteral("0")));
    ++audio_out;
    ++next;
  }
  Add(t, dispositions);
  if (filtered && audio_out > 0) Add(t, QStringLiteral("-af ") + Quoted(plan->AudioChain));
  // Subtitle tracks: none when the row says so or burns one in; left out when the parts are
  // joined by filters (their times would not follow).
  const bool no_subs = fs && (fs->Subtitles == TSubtitleMode::None || fs->Subtitles == TSubtitleMode::Burn ||
                              (fs->Subtitles == TSubtitleMode::External && fs->BurnFile));
  const bool subs_cut = plan && plan->Selected;
  if (subs_cut && !no_subs && !StreamsOfType(s, 's').empty()) out.Notes << T(choice).FsNoteSubsNotCut;
  for (const TStreamFact& f : s.Streams) {
    if (f.Type != 's' || no_subs || subs_cut) continue;
    const QString codec = SubtitleCodecFor(box, f.Codec);
    if (codec.isEmpty()) {
      IsPictureSubtitle(f.Codec) ? ++left_pictures : ++left_text;
      continue;
    }
    Add(t, QStringLiteral("-map ") + Stream(f.Index) + QStringLiteral(" -c:%1 %2").arg(next).arg(codec));
    KeepTitle(box, next, f, t);
    ++next;
  }
  // A subtitle file of the row: the task's second input.
  if (plan && !plan->SubtitleInput.isEmpty()) {
    const QString suffix = plan->SubtitleInput.section(QLatin1Char('.'), -1).toLower();
    const QString file_codec = suffix == QLatin1String("srt")   ? QStringLiteral("subrip")
                               : suffix == QLatin1String("vtt") ? QStringLiteral("webvtt")
                                                                : QStringLiteral("ass");
    const QString codec = SubtitleCodecFor(box, file_codec);
    if (codec.isEmpty() || subs_cut) {
      out.Notes << (subs_cut ? T(choice).FsNoteSubsNotCut : T(choice).FsNoteSubFileLeftOut);
    } else {
      Add(t, QStringLiteral("-map 1:0 -c:%1 %2").arg(next).arg(codec));
      out.UsesSubtitleInput = true;
      ++next;
    }
  }
  // Attachments (the fonts of styled subtitles) go where they can: MKV.
  int left_attachments = 0;
  for (const TStreamFact& f : s.Streams) {
    if (f.Type != 't') continue;
    if (box != TBox::MKV) {
      ++left_attachments;
      continue;
    }
    Add(t, QStringLiteral("-map ") + Stream(f.Index) + QStringLiteral(" -c:%1 copy").arg(next));
    ++next;
  }
  if (left_attachments > 0)
    out.Notes << T(choice).NoteFontsLeftOut.arg(left_attachments);
  if (left_audio > 0)
    out.Notes << T(choice).NoteSoundLeftOut.arg(left_audio);
  if (left_pictures > 0)
    out.Notes << T(choice).NotePictureSubsLeftOut.arg(left_pictures);
  if (left_text > 0)
    out.Notes << T(choice).NoteSubsLeftOut.arg(left_text);
}

void VideoOptions(const TModernPreset& p, const TSourceFacts& s, const TModernChoice& choice, TModernOutput& out) {
  QString& t = out.Options;
  int next = 0;
  if (const TStreamFact* v = FirstVideo(s)) {
    QString encoder = QString::fromLatin1(p.VideoEncoder);
    const bool hardware = choice.Hardware && !choice.HardwareDevice.isEmpty() &&
                          (encoder == QLatin1String("libx264") || encoder == QLatin1String("libx265"));
    if (hardware) encoder = encoder == QLatin1String("libx264") ? QStringLiteral("h264_vaapi") : QStringLiteral("hevc_vaapi");
    const TVideoEncoderRule* rule = VideoRule(encoder);
    TPicturePlan plan = PlanPicture(p, *v, choice);
    if (!EncoderTakesSize(encoder, plan.width, plan.height)) {
      out.Error = T(choice).ErrPictureTooSmall.arg(plan.width).arg(plan.height);
      return;
    }
    Add(t, QStringLiteral("-map ") + Stream(v->Index));
    QString chain = plan.chain;
    if (hardware) {
      // The pictures go up to the graphics card in its own format.
      chain += (chain.isEmpty() ? QString() : QStringLiteral(",")) + QStringLiteral("format=nv12,hwupload");
      out.InputOptions = QStringLiteral("-vaapi_device ") + Quoted(choice.HardwareDevice);
    }
    if (!chain.isEmpty()) Add(t, QStringLiteral("-vf ") + Quoted(chain));
    Add(t, QStringLiteral("-c:v ") + encoder);
    if (!hardware) Add(t, QStringLiteral("-pix_fmt ") + plan.pix_fmt);
    if (rule) {
      Add(t, QString::fromLatin1(rule->quality_option) + QLatin1Char(' ') + QString::number(rule->crf.At(choice.Quality)));
      Add(t, QString::fromLatin1(rule->speed));
    }
    if (encoder == QLatin1String("libx265") || encoder == QLatin1String("hevc_vaapi")) {
      if (BoxOf(p.Ext) == TBox::MP4) Add(t, QStringLiteral("-tag:v hvc1"));
    }
    Add(t, plan.colour);
    if (choice.Threads > 0 && !hardware) Add(t, QStringLiteral("-threads ") + QString::number(choice.Threads));
    next = 1;
  }
  TracksOptions(p, s, choice, false, next, out);
  if (next == 0) {
    out.Error = T(choice).ErrNothingUsable;
    return;
  }
  Add(t, QStringLiteral("-map_metadata 0 -map_chapters 0"));
}

void RemuxOptions(const TModernPreset& p, const TSourceFacts& s, const TModernChoice& choice, TModernOutput& out) {
  const TBox box = BoxOf(p.Ext);
  QString& t = out.Options;
  int next = 0, left_video = 0;
  for (const TStreamFact& v : s.Streams) {
    if (v.Type != 'v') continue;
    if (!BoxTakesVideo(box, v.Codec) || (v.AttachedPicture && box != TBox::MKV)) {
      ++left_video;
      continue;
    }
    Add(t, QStringLiteral("-map ") + Stream(v.Index) + QStringLiteral(" -c:%1 copy").arg(next));
    if (box == TBox::MP4 && v.Codec == QLatin1String("hevc")) Add(t, QStringLiteral("-tag:%1 hvc1").arg(next));
    if (box == TBox::MKV && v.Rotation != 0 && !v.AttachedPicture)
      out.Notes << T(choice).NoteNoRotationInMkv;
    ++next;
  }
  if (left_video > 0)
    out.Notes << T(choice).NoteVideoLeftOut.arg(left_video);
  TracksOptions(p, s, choice, true, next, out);
  if (next == 0) {
    out.Error = T(choice).ErrNothingToCopy;
    return;
  }
  Add(t, QStringLiteral("-map_metadata 0 -map_chapters 0"));
  // The checksums of each Matroska cluster cost more than the whole copy otherwise (a CRC
  // over every byte); players do not need them, and a copy has nothing to check them against.
  // The muxer builds each cluster whole, so it is written with one call instead of passing
  // through a 32 KiB buffer (an eighth of the system calls).
  if (box == TBox::MKV) Add(t, QStringLiteral("-write_crc32 0 -avioflags direct"));
}

// The container a sound codec belongs in.
QString SoundCopyExt(const QString& codec) {
  if (codec == QLatin1String("aac") || codec == QLatin1String("alac")) return QStringLiteral(".m4a");
  if (codec == QLatin1String("opus")) return QStringLiteral(".opus");
  if (codec == QLatin1String("vorbis")) return QStringLiteral(".ogg");
  if (codec == QLatin1String("flac")) return QStringLiteral(".flac");
  if (codec == QLatin1String("mp3")) return QStringLiteral(".mp3");
  return QStringLiteral(".mka");
}

void SoundOptions(const TModernPreset& p, const TSourceFacts& s, const TModernChoice& choice, TModernOutput& out) {
  const TStreamFact* a = MainAudio(s);
  if (choice.Settings && !choice.Settings->AudioTracks.empty()) {
    // The row's default track, else the first it keeps.
    const auto tracks = StreamsOfType(s, 'a');
    const TFileSettings& fs = *choice.Settings;
    const int32_t place = fs.DefaultAudio >= 0 ? fs.DefaultAudio : fs.AudioTracks.front();
    if (place >= 0 && static_cast<size_t>(place) < tracks.size()) a = tracks[static_cast<size_t>(place)];
  }
  if (!a) {
    out.Error = T(choice).ErrNoSound;
    return;
  }
  QString& t = out.Options;
  Add(t, QStringLiteral("-map ") + Stream(a->Index) + QStringLiteral(" -vn -sn -dn"));
  const QString enc = QString::fromLatin1(p.AudioEncoder);
  const TQualityLevel q = choice.Quality;
  if (choice.Plan && !choice.Plan->AudioChain.isEmpty()) Add(t, QStringLiteral("-af ") + Quoted(choice.Plan->AudioChain));
  if (p.Kind == TModernKind::SoundCopy) {
    Add(t, QStringLiteral("-c:a copy"));
    out.Ext = SoundCopyExt(a->Codec);
  } else if (enc == QLatin1String("flac")) {
    Add(t, QStringLiteral("-c:a flac -compression_level 8"));
  } else if (enc == QLatin1String("alac")) {
    Add(t, QStringLiteral("-c:a alac"));
  } else if (enc == QLatin1String("libopus")) {
    static constexpr TLevels COpus{96, 128, 192};
    Add(t, QStringLiteral("-c:a libopus -b:a %1k").arg(ChannelBitRate(COpus.At(q), a->Channels, 48)));
  } else if (enc == QLatin1String("aac")) {
    // The native encoder's variable rate: 1.0 about 100 kbit/s for stereo music, 2.0 the most.
    static const char* const CAacQ[] = {"1", "1.5", "2"};
    Add(t, QStringLiteral("-c:a aac -q:a ") + QLatin1String(CAacQ[static_cast<int>(q)]));
  } else if (enc == QLatin1String("libmp3lame")) {
    static constexpr TLevels CLame{5, 2, 0};  // LAME's -V5 (about 130 kbit/s), -V2 (190), -V0 (245)
    Add(t, QStringLiteral("-c:a libmp3lame -q:a ") + QString::number(CLame.At(q)));
    if (a->Channels > 2) Add(t, QStringLiteral("-ac 2"));
  }
  // Opus and ALAC take surround only in the standard layout of its channel count.
  if (a->Channels > 2 && (enc == QLatin1String("alac") || enc == QLatin1String("libopus")))
    Add(t, QStringLiteral("-ac %1").arg(std::min(a->Channels, 8)));
  Add(t, QStringLiteral("-map_metadata 0"));
}

}  // namespace

bool IsTextSubtitle(const QString& codec) {
  return OneOf(codec, {"subrip", "srt", "ass", "ssa", "webvtt", "mov_text", "text", "microdvd", "subviewer",
                       "subviewer1", "jacosub", "sami", "realtext", "stl", "pjs", "mpl2", "vplayer"});
}

bool IsHdrTransfer(const QString& transfer) {
  return transfer == QLatin1String("smpte2084") || transfer == QLatin1String("arib-std-b67");
}

bool QualityFromWord(const QString& word, TQualityLevel& level) {
  const QString w = word.trimmed().toLower();
  if (w == QLatin1String("smaller")) level = TQualityLevel::Smaller;
  else if (w == QLatin1String("balanced")) level = TQualityLevel::Balanced;
  else if (w == QLatin1String("better")) level = TQualityLevel::Better;
  else return false;
  return true;
}

QString QualityWord(TQualityLevel level) {
  switch (level) {
    case TQualityLevel::Smaller: return QStringLiteral("smaller");
    case TQualityLevel::Better: return QStringLiteral("better");
    case TQualityLevel::Balanced: break;
  }
  return QStringLiteral("balanced");
}

const std::vector<int32_t>& ResolutionCaps() {
  static const std::vector<int32_t> caps{0, 2160, 1080, 720, 480};
  return caps;
}

const std::vector<TModernPreset>& ModernPresets() {
  using K = TModernKind;
  static const std::vector<TModernPreset> presets{
      {"H264-MP4", "H.264 MP4 (any device)", 2, K::Video, ".mp4", "", "libx264", false, "aac", true, true},
      {"H265-MP4", "H.265 MP4 (HEVC, half the size)", 2, K::Video, ".mp4", "", "libx265", false, "aac", true, true},
      {"H265-MKV-10bit", "H.265 MKV 10-bit", 2, K::Video, ".mkv", "", "libx265", true, "libopus", true, true},
      {"AV1-MKV", "AV1 MKV (SVT-AV1)", 2, K::Video, ".mkv", "", "libsvtav1", false, "libopus", true, true},
      {"AV1-WebM", "AV1 WebM", 2, K::Video, ".webm", "", "libsvtav1", false, "libopus", true, true},
      {"VP9-WebM", "VP9 WebM", 2, K::Video, ".webm", "", "libvpx-vp9", false, "libopus", true, true},
      {"GIF", "Animated GIF", 2, K::Animation, ".gif", "", "gif", false, "", true, false},
      {"WebP", "Animated WebP", 2, K::Animation, ".webp", "", "libwebp_anim", false, "", true, false},
      {"FLAC", "FLAC (lossless)", 3, K::Sound, ".flac", "", "", false, "flac", false, false},
      {"ALAC", "ALAC M4A (lossless)", 3, K::Sound, ".m4a", "", "", false, "alac", false, false},
      {"Opus", "Opus (.opus)", 3, K::Sound, ".opus", "", "", false, "libopus", true, false},
      {"AAC-VBR", "AAC M4A VBR", 3, K::Sound, ".m4a", "", "", false, "aac", true, false},
      {"MP3-VBR", "MP3 VBR", 3, K::Sound, ".mp3", "", "", false, "libmp3lame", true, false},
      {"Remux-MKV", "Same streams, new container: MKV (no re-encoding)", 4, K::Remux, ".mkv", "", "", false, "",
       false, false},
      {"Remux-MP4", "Same streams, new container: MP4 (no re-encoding)", 4, K::Remux, ".mp4", "", "", false, "",
       false, false},
      {"Sound-Copy", "Sound only, no re-encoding", 4, K::SoundCopy, "", "", "", false, "", false, false},
  };
  return presets;
}

QString FullRangeFilter(const TStreamFact& v, const QString& pix_fmt) {
  // The scaler that turns them into the encoder's format would bring them to the limited
  // range, under a tag that says full (darks lifted, lights clipped).
  if (IsHdrTransfer(v.Transfer) || v.Range != QLatin1String("pc") || IsRgbPicture(v)) return QString();
  return QStringLiteral("scale=out_range=full,format=") + pix_fmt;
}

QString DeinterlaceFilter(const TStreamFact& v) {
  return v.Interlaced ? QStringLiteral("bwdif=mode=send_frame:parity=auto:deint=interlaced") : QString();
}

bool EncoderTakesSize(const QString& encoder, int32_t width, int32_t height) {
  constexpr int32_t CSvtSmallest = 64;
  return encoder != QLatin1String("libsvtav1") || width <= 0 || height <= 0 ||
         (width >= CSvtSmallest && height >= CSvtSmallest);
}

QString FpsFilter(const QString& rate, int64_t duration_us) {
  const double r = rate.toDouble();
  const bool shorter = duration_us > 0 && r > 0 && static_cast<double>(duration_us) * r < 1e6;
  return QStringLiteral("fps=") + rate + (shorter ? QStringLiteral(":eof_action=pass") : QString());
}

void CappedSize(int32_t width, int32_t height, int32_t cap, int32_t& out_width, int32_t& out_height) {
  out_width = width - width % 2;
  out_height = height - height % 2;
  if (width <= 0 || height <= 0) return;
  const int32_t shorter = std::min(width, height);
  if (cap <= 0 || shorter <= cap) return;
  const double f = static_cast<double>(cap) / shorter;
  auto even = [](double v) { return std::max<int32_t>(2, static_cast<int32_t>(std::lround(v / 2.0)) * 2); };
  out_width = width <= height ? cap - cap % 2 : even(width * f);
  out_height = height < width ? cap - cap % 2 : even(height * f);
}

bool ContainerTakesAudio(const QString& ext, const QString& codec) {
  return BoxTakesAudio(BoxOf(ext.toLatin1().constData()), codec);
}

QString SubtitleCodecForContainer(const QString& ext, const QString& codec) {
  return SubtitleCodecFor(BoxOf(ext.toLatin1().constData()), codec);
}

QString UprightFilterOf(int rotation) { return UprightFilter(rotation); }

QString ColourOptionsOf(const TStreamFact& v) { return ColourOptions(v); }

TModernOutput ModernOptions(const TModernPreset& preset, const TSourceFacts& source, const TModernChoice& choice) {
  TModernOutput out;
  out.Ext = QString::fromLatin1(preset.Ext);
  switch (preset.Kind) {
    case TModernKind::Video: VideoOptions(preset, source, choice, out); break;
    case TModernKind::Animation:
      if (const TStreamFact* v = FirstVideo(source))
        AnimationOptions(preset, source, *v, choice, out);
      else
        out.Error = T(choice).ErrNoPictures;
      break;
    case TModernKind::Sound:
    case TModernKind::SoundCopy: SoundOptions(preset, source, choice, out); break;
    case TModernKind::Remux: RemuxOptions(preset, source, choice, out); break;
  }
  return out;
}

}  // namespace vx::app
