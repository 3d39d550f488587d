#include "user_options.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>

#include "modern_presets.h"
#include "vexlo/option_text.h"

namespace vx::app {

namespace {

const TLanguageTexts& T(const TUserChoice& c) {
  static const TLanguageTexts english;
  return c.Texts ? *c.Texts : english;
}

QString Quoted(const QString& word) { return QString::fromStdString(vx::quote_cmdline_word(word.toStdString())); }

void Add(QString& text, const QString& option) {
  if (option.isEmpty()) return;
  if (!text.isEmpty()) text += QLatin1Char(' ');
  text += option;
}

QString Num(double v, int decimals = 2) {
  QString t = QString::number(v, 'f', decimals);
  while (t.contains(QLatin1Char('.')) && (t.endsWith(QLatin1Char('0')) || t.endsWith(QLatin1Char('.')))) t.chop(1);
  return t;
}

// The loudness targets besides the integrated one: the true peak and the range EBU R128's
// broadcast practice and the streaming services use.
constexpr double CTruePeak = -1.5, CLoudnessRange = 11;

struct TVideoCodecRule {
  TUserVideo codec;
  const char* encoder;
  int crf[3];           // smaller, balanced, better
  const char* quality;  // the option of the constant-quality level
  const char* speed;
  double floor_bpp;     // bits per pixel and picture that keep pictures recognisable
};
const TVideoCodecRule CVideoCodecs[] = {
    {TUserVideo::H264, "libx264", {26, 23, 20}, "-crf", "-preset medium", 0.02},
    {TUserVideo::H265, "libx265", {30, 28, 24}, "-crf", "-preset fast", 0.012},
    {TUserVideo::VP9, "libvpx-vp9", {38, 33, 28}, "-crf", "-deadline good -cpu-used 4 -row-mt 1", 0.012},
    {TUserVideo::AV1, "libsvtav1", {42, 35, 28}, "-crf", "-preset 8", 0.012},
    {TUserVideo::MPEG4, "mpeg4", {6, 4, 2}, "-q:v", "", 0.03},
};
const TVideoCodecRule& VideoRuleOf(TUserVideo v) {
  for (const TVideoCodecRule& r : CVideoCodecs)
    if (r.codec == v) return r;
  return CVideoCodecs[0];
}

struct TAudioCodecRule {
  TUserAudio codec;
  const char* encoder;
  int stereo_kbps;  // 0: lossless
  const char* name;  // as the container rules name the codec
};
const TAudioCodecRule CAudioCodecs[] = {
    {TUserAudio::AAC, "aac", 160, "aac"},          {TUserAudio::Opus, "libopus", 128, "opus"},
    {TUserAudio::MP3, "libmp3lame", 192, "mp3"},   {TUserAudio::FLAC, "flac", 0, "flac"},
    {TUserAudio::Vorbis, "libvorbis", 160, "vorbis"}, {TUserAudio::AC3, "ac3", 192, "ac3"},
    {TUserAudio::PCM, "pcm_s16le", 0, "pcm_s16le"},
};
const TAudioCodecRule* AudioRuleOf(TUserAudio a) {
  for (const TAudioCodecRule& r : CAudioCodecs)
    if (r.codec == a) return &r;
  return nullptr;
}

const TStreamFact* FirstVideo(const TSourceFacts& s) {
  for (const TStreamFact& f : s.Streams)
    if (f.Type == 'v' && !f.AttachedPicture) return &f;
  return nullptr;
}

// The sound tracks the preset keeps, in the source's order.
std::vector<const TStreamFact*> KeptAudio(const TUserPreset& p, const TSourceFacts& s, QStringList& notes,
                                          const TUserChoice& c) {
  std::vector<const TStreamFact*> all, kept;
  for (const TStreamFact& f : s.Streams)
    if (f.Type == 'a') all.push_back(&f);
  if (p.Audio == TUserAudio::None || all.empty()) return kept;
  if (p.Tracks == TUserTracks::All) return all;
  if (p.Tracks == TUserTracks::Languages) {
    for (const TStreamFact* f : all)
      if (p.TrackLanguages.contains(f->Language.toLower())) kept.push_back(f);
    if (!kept.empty()) return kept;
    notes << T(c).NoteNoTrackInLanguages.arg(p.TrackLanguages.join(QStringLiteral(", ")));
  }
  kept.push_back(all.front());
  return kept;
}

// kbit/s of an encoded sound track.
int32_t AudioKbps(const TUserPreset& p, const TAudioCodecRule& rule, const TStreamFact& a) {
  if (rule.stereo_kbps == 0) return 0;
  if (p.AudioKbps > 0) return p.AudioKbps;
  const int channels = p.Channels > 0 ? p.Channels : a.Channels > 0 ? a.Channels : 2;
  return std::max(48, rule.stereo_kbps * channels / 2);
}

// The sample rate a track leaves loudnorm with (it works at 192 kHz): the one asked for, or
// the source's, or 48 kHz (Opus takes nothing else from 44.1 kHz sources).
int32_t OutputRate(const TUserPreset& p, const TStreamFact& a) {
  if (p.SampleRate > 0) return p.SampleRate;
  if (p.Audio == TUserAudio::Opus || a.SampleRate <= 0) return 48000;
  return a.SampleRate;
}

QString LoudnormFilter(const TUserPreset& p, const std::optional<TLoudnessMeasure>& m, bool measuring) {
  QString f = QStringLiteral("loudnorm=I=%1:TP=%2:LRA=%3").arg(Num(p.LoudnessTarget), Num(CTruePeak), Num(CLoudnessRange));
  if (measuring) return f + QStringLiteral(":print_format=json");
  if (m)
    f += QStringLiteral(":measured_I=%1:measured_TP=%2:measured_LRA=%3:measured_thresh=%4:offset=%5:linear=true")
             .arg(Num(m->InputI), Num(m->InputTP), Num(m->InputLRA), Num(m->InputThresh), Num(m->TargetOffset));
  return f + QStringLiteral(":print_format=summary");
}

}  // namespace

std::optional<TLoudnessMeasure> ParseLoudnessJson(const QString& log_text) {
  // The analysis is one JSON object; the last one in the text is the newest.
  const qsizetype key = log_text.lastIndexOf(QLatin1String("\"input_i\""));
  if (key < 0) return std::nullopt;
  const qsizetype open = log_text.lastIndexOf(QLatin1Char('{'), key);
  const qsizetype close = log_text.indexOf(QLatin1Char('}'), key);
  if (open < 0 || close < 0) return std::nullopt;
  const QJsonDocument doc = QJsonDocument::fromJson(log_text.mid(open, close - open + 1).toUtf8());
  if (!doc.isObject()) return std::nullopt;
  const QJsonObject o = doc.object();
  auto value = [&](const char* name, double& into) {
    bool ok = false;
    into = o.value(QLatin1String(name)).toString().toDouble(&ok);
    return ok && std::isfinite(into);
  };
  TLoudnessMeasure m;
  if (!value("input_i", m.InputI) || !value("input_tp", m.InputTP) || !value("input_lra", m.InputLRA) ||
      !value("input_thresh", m.InputThresh) || !value("target_offset", m.TargetOffset))
    return std::nullopt;
  return m;
}

TTargetRate TargetVideoRate(double target_mb, int64_t duration_us, int32_t audio_kbps, int32_t width, int32_t height,
                            double frame_rate, TUserVideo codec, const QString& container) {
  TTargetRate r;
  const double seconds = static_cast<double>(duration_us) / 1e6;
  if (seconds <= 0) return r;
  // The container's own bytes: a few per packet and the index, about 15 KB on a 30 s clip
  // (the fixed part) and a share of the rest; the encoders' two-pass rate control lands about
  // a percent under the rate asked for, so the aim is half a percent under the target.
  const double share = container == QLatin1String("avi") ? 0.03 : 0.005;
  constexpr double CFixedBytes = 16 * 1024;
  auto video_kbps = [&](double mb) { return ((mb * 1e6 * (1 - share) - CFixedBytes) * 8 / seconds) / 1000 - audio_kbps; };
  const double rate = frame_rate > 0 ? frame_rate : 25;
  const double floor_kbps =
      std::max(16.0, VideoRuleOf(codec).floor_bpp * std::max(1, width) * std::max(1, height) * rate / 1000);
  const double kbps = video_kbps(target_mb);
  if (kbps < floor_kbps) {
    const double smallest = ((floor_kbps + audio_kbps) * 1000 * seconds / 8 + CFixedBytes) / (1 - share) / 1e6;
    r.SmallestMB = std::ceil(smallest * 10) / 10;
    return r;
  }
  r.VideoKbps = static_cast<int32_t>(std::floor(kbps));
  return r;
}

TUserPlan UserPresetPlan(const TUserPreset& p, const TSourceFacts& s, const TUserChoice& c, TPassKind pass) {
  TUserPlan plan;
  plan.Ext = QLatin1Char('.') + p.Container;
  const TStreamFact* v = ContainerHoldsVideo(p.Container) && p.Video != TUserVideo::None ? FirstVideo(s) : nullptr;
  const std::vector<const TStreamFact*> audio = KeptAudio(p, s, plan.Notes, c);
  const TAudioCodecRule* arule = AudioRuleOf(p.Audio);
  const bool encode_video = v && p.Video != TUserVideo::Copy;
  const bool target = encode_video && (c.TargetMB > 0 || p.Rate == TUserRate::TargetSize);
  const double target_mb = c.TargetMB > 0 ? c.TargetMB : p.TargetMB;
  const bool loudness = p.Loudness && arule && !audio.empty();
  if (!v && audio.empty()) {
    plan.Error = T(c).ErrNothingUsable;
    return plan;
  }
  if (loudness) plan.Passes.push_back(TPassKind::MeasureLoudness);
  // SVT-AV1 as FFmpeg 5.1 wraps it has no second pass: one pass at the rate with a buffer cap.
  if (target && p.Video != TUserVideo::AV1 && p.Video != TUserVideo::MPEG4) plan.Passes.push_back(TPassKind::VideoFirstPass);
  plan.Passes.push_back(TPassKind::Final);
  QString& t = plan.Options;

  if (pass == TPassKind::MeasureLoudness) {
    // The first kept track through loudnorm's analysis into nothing; its JSON comes at the end.
    Add(t, QStringLiteral("-map 0:%1 -vn -sn -dn -af %2 -f null").arg(audio.front()->Index).arg(LoudnormFilter(p, {}, true)));
    return plan;
  }
  const bool first_pass = pass == TPassKind::VideoFirstPass;

  int next = 0;
  int32_t picture_w = 0, picture_h = 0;
  if (v) {
    Add(t, QStringLiteral("-map 0:%1").arg(v->Index));
    if (!encode_video) {
      Add(t, QStringLiteral("-c:v copy"));
    } else {
      const TVideoCodecRule& rule = VideoRuleOf(p.Video);
      QStringList chain;
      if (const QString weave = DeinterlaceFilter(*v); !weave.isEmpty()) chain << weave;
      if (const QString up = UprightFilterOf(v->Rotation); !up.isEmpty()) chain << up;
      const bool turned = v->Rotation == 90 || v->Rotation == 270;
      const int32_t w = turned ? v->Height : v->Width, h = turned ? v->Width : v->Height;
      CappedSize(w, h, p.MaxHeight, picture_w, picture_h);
      if (!EncoderTakesSize(QLatin1String(rule.encoder), picture_w, picture_h)) {
        plan.Error = T(c).ErrPictureTooSmall.arg(picture_w).arg(picture_h);
        return plan;
      }
      if (w > 0 && h > 0 && (picture_w != w || picture_h != h)) chain << QStringLiteral("scale=%1:%2").arg(picture_w).arg(picture_h);
      if (p.FrameRate > 0) chain << FpsFilter(Num(p.FrameRate, 3), s.Duration);
      if (const QString full = FullRangeFilter(*v, QStringLiteral("yuv420p")); !full.isEmpty()) chain << full;
      if (!chain.isEmpty()) Add(t, QStringLiteral("-vf ") + Quoted(chain.join(QLatin1Char(','))));
      Add(t, QStringLiteral("-c:v ") + QLatin1String(rule.encoder) + QStringLiteral(" -pix_fmt yuv420p"));
      Add(t, QLatin1String(rule.speed));
      if (target) {
        int32_t audio_kbps = 0;
        if (arule)
          for (const TStreamFact* a : audio) audio_kbps += AudioKbps(p, *arule, *a);
        const double rate = p.FrameRate > 0 ? p.FrameRate : v->FrameRate;
        const TTargetRate tr = TargetVideoRate(target_mb, s.Duration, audio_kbps, picture_w, picture_h, rate, p.Video, p.Container);
        if (s.Duration <= 0) {
          plan.Error = T(c).ErrTargetNoLength;
          return plan;
        }
        if (tr.VideoKbps <= 0) {
          plan.Error = T(c).ErrTargetTooSmall.arg(Num(target_mb, 1), Num(tr.SmallestMB, 1));
          return plan;
        }
        plan.VideoKbps = std::max(16, static_cast<int32_t>(std::lround(tr.VideoKbps * std::clamp(c.RateScale, 0.5, 2.0))));
        plan.TargetBytes = target_mb * 1e6;
        plan.OtherBytes = audio_kbps * 1000.0 * static_cast<double>(s.Duration) / 1e6 / 8 + 16 * 1024;
        const QString kbps = QString::number(plan.VideoKbps) + QLatin1Char('k');
        Add(t, QStringLiteral("-b:v ") + kbps);
        if (p.Video == TUserVideo::AV1 || p.Video == TUserVideo::MPEG4) {
          // One pass at the mean rate: SVT-AV1's VBR (its CBR asks for a low-delay structure
          // that its default preset does not have), told not to spend above the rate; alone it
          // overshoots short clips by several percent.
          if (p.Video == TUserVideo::AV1) Add(t, QStringLiteral("-svtav1-params overshoot-pct=0:undershoot-pct=10"));
        } else if (p.Video == TUserVideo::H265) {
          // The parameters are read as "key=value" pairs split at ":", where a backslash
          // escapes the next character and single quotes quote: those three are escaped.
          QString stats;
          for (const QChar ch : c.PassLog + QStringLiteral("-x265.log")) {
            if (ch == QLatin1Char('\\') || ch == QLatin1Char(':') || ch == QLatin1Char('\'')) stats += QLatin1Char('\\');
            stats += ch;
          }
          Add(t, QStringLiteral("-x265-params ") +
                     Quoted(QStringLiteral("log-level=error:pass=%1:stats=%2").arg(first_pass ? 1 : 2).arg(stats)));
        } else {
          Add(t, QStringLiteral("-pass %1 -passlogfile %2").arg(first_pass ? 1 : 2).arg(Quoted(c.PassLog)));
        }
      } else if (p.Rate == TUserRate::Bitrate) {
        Add(t, QStringLiteral("-b:v %1k").arg(p.VideoKbps));
      } else {
        Add(t, QLatin1String(rule.quality) + QLatin1Char(' ') + QString::number(rule.crf[static_cast<int>(p.Quality)]));
        if (p.Video == TUserVideo::VP9) Add(t, QStringLiteral("-b:v 0"));
      }
      if (p.Video == TUserVideo::H265 && !target) Add(t, QStringLiteral("-x265-params log-level=error"));
      Add(t, ColourOptionsOf(*v));
      if (c.Threads > 0) Add(t, QStringLiteral("-threads ") + QString::number(c.Threads));
    }
    if ((p.Video == TUserVideo::H265 || (p.Video == TUserVideo::Copy && v->Codec == QLatin1String("hevc"))) &&
        (p.Container == QLatin1String("mp4") || p.Container == QLatin1String("mov")))
      Add(t, QStringLiteral("-tag:v hvc1"));
    next = 1;
  } else {
    Add(t, QStringLiteral("-vn"));
  }
  if (first_pass) {
    // The first pass looks at the pictures only; what it writes is thrown away.
    Add(t, QStringLiteral("-an -sn -dn -f null"));
    return plan;
  }

  for (size_t i = 0; i < audio.size(); ++i) {
    const TStreamFact& a = *audio[i];
    const QString n = QString::number(next);
    Add(t, QStringLiteral("-map 0:%1").arg(a.Index));
    if (p.Audio == TUserAudio::Copy || !arule) {
      Add(t, QStringLiteral("-c:%1 copy").arg(n));
    } else {
      Add(t, QStringLiteral("-c:%1 %2").arg(n, QLatin1String(arule->encoder)));
      if (const int32_t kbps = AudioKbps(p, *arule, a); kbps > 0) Add(t, QStringLiteral("-b:%1 %2k").arg(n).arg(kbps));
      int channels = p.Channels;
      // Opus and MP3 take surround only in their own layouts: the count given makes the
      // resampler put it so (MP3: two).
      if (channels == 0 && p.Audio == TUserAudio::MP3 && a.Channels > 2) channels = 2;
      if (channels == 0 && p.Audio == TUserAudio::Opus && a.Channels > 2) channels = std::min(a.Channels, 8);
      if (channels > 0) Add(t, QStringLiteral("-ac:%1 %2").arg(n).arg(channels));
      if (loudness && i == 0) {
        Add(t, QStringLiteral("-filter:%1 ").arg(n) +
                   Quoted(LoudnormFilter(p, c.Loudness, false) + QStringLiteral(",aresample=") +
                          QString::number(OutputRate(p, a))));
      } else if (p.SampleRate > 0) {
        Add(t, QStringLiteral("-ar:%1 %2").arg(n).arg(p.SampleRate));
      }
    }
    ++next;
  }
  if (loudness && audio.size() > 1) plan.Notes << T(c).NoteLoudnessFirstTrack;
  if (audio.empty()) Add(t, QStringLiteral("-an"));

  int left_subs = 0;
  for (const TStreamFact& f : s.Streams) {
    if (f.Type != 's' || !p.Subtitles || !v) continue;
    const QString codec = SubtitleCodecForContainer(plan.Ext, f.Codec);
    if (codec.isEmpty()) {
      ++left_subs;
      continue;
    }
    Add(t, QStringLiteral("-map 0:%1 -c:%2 %3").arg(f.Index).arg(next).arg(codec));
    ++next;
  }
  if (left_subs > 0) plan.Notes << T(c).NoteSubsLeftOut.arg(left_subs);
  if (!p.Subtitles || !v) Add(t, QStringLiteral("-sn"));
  Add(t, QStringLiteral("-dn -map_metadata 0"));
  if (v) Add(t, QStringLiteral("-map_chapters 0"));
  return plan;
}

}  // namespace vx::app
