#include "file_settings_options.h"

#include <QFileInfo>
#include <algorithm>

#include "language.h"
#include "modern_presets.h"

namespace vx::app {

namespace {

// Seconds with "." whatever the locale: the engine reads the number back.
QString Seconds(int64_t us) { return QString::number(static_cast<double>(us) / 1000000.0, 'f', 6); }

void Add(QString& text, const QString& option) {
  if (option.isEmpty()) return;
  if (!text.isEmpty()) text += QLatin1Char(' ');
  text += option;
}

void Chain(QString& chain, const QString& filter) {
  if (filter.isEmpty()) return;
  if (!chain.isEmpty()) chain += QLatin1Char(',');
  chain += filter;
}

bool IsPictureSubtitleCodec(const QString& codec) {
  return codec == QLatin1String("dvd_subtitle") || codec == QLatin1String("dvb_subtitle") ||
         codec == QLatin1String("hdmv_pgs_subtitle") || codec == QLatin1String("xsub");
}

// "gte(t,5)*lt(t,10)+gte(t,20)": whether a frame's time is inside a part; the commas escaped
// for the graph, so the expression reaches the filter whole.
// `early`: microseconds each bound is moved earlier (half a picture for pictures: a frame's time
// read from its time base may fall a hair before the bound it sits on).
QString PartsExpression(const std::vector<TTrimPart>& parts, int64_t early) {
  QStringList terms;
  for (const TTrimPart& p : parts) {
    QStringList factors;
    if (p.Start > 0) factors << QStringLiteral("gte(t\\,%1)").arg(Seconds(std::max<int64_t>(0, p.Start - early)));
    if (p.End >= 0) factors << QStringLiteral("lt(t\\,%1)").arg(Seconds(p.End - early));
    terms << (factors.isEmpty() ? QStringLiteral("1") : factors.join(QLatin1Char('*')));
  }
  return terms.join(QLatin1Char('+'));
}

// The time a kept picture gets: its own less what was left out before it (the start of the
// first part and the gaps between parts), so pictures keep their own spacing (a variable
// frame rate stays as it was) and the parts follow each other without a gap.
QString JoinedTimeExpression(const std::vector<TTrimPart>& parts, int64_t early) {
  std::vector<int64_t> offsets;
  int64_t off = parts.front().Start;
  offsets.push_back(off);
  for (size_t i = 1; i < parts.size(); ++i) {
    off += parts[i].Start - parts[i - 1].End;
    offsets.push_back(off);
  }
  QString expr = Seconds(offsets.front());
  for (size_t i = 1; i < parts.size(); ++i)
    expr = QStringLiteral("if(gte(T\\,%1)\\,%2\\,%3)")
               .arg(Seconds(std::max<int64_t>(0, parts[i].Start - early)), Seconds(offsets[i]), expr);
  return QStringLiteral("(T-%1)/TB").arg(expr);
}

}  // namespace

const TStreamFact* MainVideo(const TSourceFacts& s) {
  for (const TStreamFact& f : s.Streams)
    if (f.Type == 'v' && !f.AttachedPicture) return &f;
  return nullptr;
}

std::vector<const TStreamFact*> StreamsOfType(const TSourceFacts& s, char type) {
  std::vector<const TStreamFact*> v;
  for (const TStreamFact& f : s.Streams)
    if (f.Type == type) v.push_back(&f);
  return v;
}

QString TurnFilter(int32_t clockwise) {
  switch ((clockwise % 360 + 360) % 360) {
    case 90: return QStringLiteral("transpose=clock");
    case 180: return QStringLiteral("hflip,vflip");
    case 270: return QStringLiteral("transpose=cclock");
    default: return QString();
  }
}

QString FilterPathValue(const QString& path) {
  // Read twice before the filter gets it: as the option's value (where ":" ends it) and as
  // part of the graph (where brackets, "," and ";" do); each reading takes one backslash.
  auto escaped = [](const QString& text, QLatin1String special) {
    QString out;
    for (const QChar c : text) {
      if (special.contains(c)) out += QLatin1Char('\\');
      out += c;
    }
    return out;
  };
  return escaped(escaped(path, QLatin1String("\\':")), QLatin1String("\\'[],;"));
}

TSettingsPlan PlanSettings(const TFileSettings& s, const TSourceFacts& source, TEditTarget target, bool has_video_out,
                           bool always_upright, const TLanguageTexts& t) {
  TSettingsPlan plan;
  const TStreamFact* v = has_video_out ? MainVideo(source) : nullptr;
  const bool copy = target == TEditTarget::Copy;
  const auto subtitles = StreamsOfType(source, 's');
  const auto audio = StreamsOfType(source, 'a');

  // --- the tracks named must exist ---
  for (int32_t a : s.AudioTracks)
    if (a < 0 || static_cast<size_t>(a) >= audio.size()) {
      plan.Error = t.FsErrNoAudioTrack.arg(a);
      return plan;
    }
  const bool burn_track = s.Subtitles == TSubtitleMode::Burn && v;
  const bool burn_file = s.Subtitles == TSubtitleMode::External && s.BurnFile && v;
  if (burn_track) {
    if (s.BurnIndex < 0 || static_cast<size_t>(s.BurnIndex) >= subtitles.size()) {
      plan.Error = t.FsErrNoSubTrack.arg(s.BurnIndex);
      return plan;
    }
    const TStreamFact& sub = *subtitles[static_cast<size_t>(s.BurnIndex)];
    if (IsPictureSubtitleCodec(sub.Codec) || !IsTextSubtitle(sub.Codec)) {
      plan.Error = t.FsErrPictureSubs.arg(s.BurnIndex).arg(sub.Codec);
      return plan;
    }
  }
  if (s.Subtitles == TSubtitleMode::External) {
    const QFileInfo info(s.SubtitleFile);
    if (!info.isFile() || !info.isReadable()) {
      plan.Error = t.FsErrSubFile.arg(s.SubtitleFile);
      return plan;
    }
  }
  if ((burn_track || burn_file) && copy) {
    plan.Error = t.FsErrBurnCopy;
    return plan;
  }
  const bool burns = burn_track || burn_file;

  // --- the parts: one by seeking (exact when encoding: the engine drops what comes before the
  // start), several by selecting frames; burned subtitles need the source's own times, so a
  // trim with them selects too ---
  std::vector<TTrimPart> parts = s.Trim;
  if (source.Duration > 0)
    for (const TTrimPart& p : parts)
      if (p.Start >= source.Duration) {
        plan.Error = t.FsErrTrimPastEnd.arg(TimeWord(p.Start));
        return plan;
      }
  const bool select = !parts.empty() && (parts.size() > 1 || burns);
  if (copy && parts.size() > 1) {
    plan.Error = t.FsErrCopyParts;
    return plan;
  }
  if (!parts.empty() && !select) {
    const TTrimPart& p = parts.front();
    if (p.Start > 0) Add(plan.InputOptions, QStringLiteral("-ss ") + Seconds(p.Start));
    if (p.End >= 0) Add(plan.OutputOptions, QStringLiteral("-t ") + Seconds(p.End - p.Start));
    if (copy) plan.Notes << t.FsNoteKeyFrameCut;
  }

  // --- the picture ---
  QString chain;
  if (v) {
    int32_t w = v->Width, h = v->Height;
    const bool geometry = s.HasGeometry() || burns;
    if (copy) {
      if (s.CropMode != TCropMode::None || s.FlipH || s.FlipV) plan.Notes << t.FsNoteNoGeometry;
      // The display rotation counts counterclockwise (as the source's): the user's clockwise
      // turn takes from it.
      if (s.Rotate != 0)
        Add(plan.OutputOptions, QStringLiteral("-metadata:s:v:0 rotate=%1").arg(((v->Rotation - s.Rotate) % 360 + 360) % 360));
    } else {
      if (s.CropMode != TCropMode::None && s.Crop.Valid()) {
        const TCropRect& c = s.Crop;
        if (c.X + c.Width > v->Width || c.Y + c.Height > v->Height) {
          plan.Error = t.FsErrCropOutside.arg(CropWord(TCropMode::Manual, c)).arg(v->Width).arg(v->Height);
          return plan;
        }
        Chain(chain, QStringLiteral("crop=%1:%2:%3:%4").arg(c.Width).arg(c.Height).arg(c.X).arg(c.Y));
        w = c.Width;
        h = c.Height;
      }
      // Turned as the picture is shown: the display rotation first (a phone clip is upright
      // before the user's turn), then the user's; one filter for both.
      plan.Upright = always_upright || geometry;
      const int32_t display = plan.Upright ? (360 - v->Rotation) % 360 : 0;
      const int32_t turn = (display + s.Rotate) % 360;
      Chain(chain, TurnFilter(turn));
      if (turn == 90 || turn == 270) std::swap(w, h);
      if (s.FlipH) Chain(chain, QStringLiteral("hflip"));
      if (s.FlipV) Chain(chain, QStringLiteral("vflip"));
      if (burn_track)
        Chain(chain, QStringLiteral("subtitles=filename=%1:si=%2").arg(FilterPathValue(source.FileName)).arg(s.BurnIndex));
      if (burn_file) Chain(chain, QStringLiteral("subtitles=filename=%1").arg(FilterPathValue(s.SubtitleFile)));
    }
    plan.Width = w;
    plan.Height = h;
  }
  if (select) {
    const int64_t half_picture = v && v->FrameRate > 0 ? static_cast<int64_t>(500000.0 / v->FrameRate) : 1000;
    const QString expr = PartsExpression(parts, 0);
    if (v) {
      Chain(chain, QStringLiteral("select=%1").arg(PartsExpression(parts, half_picture)));
      Chain(chain, QStringLiteral("setpts=") + JoinedTimeExpression(parts, half_picture));
    }
    plan.AudioChain = QStringLiteral("aselect=%1,asetpts=N/SR/TB").arg(expr);
    plan.Selected = true;
  }
  plan.VideoChain = chain;

  // --- a subtitle file as a track: the task's second input, started where the source is ---
  if (s.Subtitles == TSubtitleMode::External && !s.BurnFile) {
    plan.SubtitleInput = QFileInfo(s.SubtitleFile).absoluteFilePath();
    if (!parts.empty() && !select && parts.front().Start > 0)
      plan.SubtitleInputOptions = QStringLiteral("-ss ") + Seconds(parts.front().Start);
  }
  return plan;
}

}  // namespace vx::app
