// "-map", "-map_channel" and "-streamid".
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ffutils.h"
#include "job_files.h"
#include "vexlo/logger.h"

namespace vx {

// Handles one "-map" argument by adding matched input streams to o->stream_maps, or by disabling
// earlier entries for a negative map. A leading "[" hands the link label to MapComplexOutput.
// Otherwise the text is read as an optional "-", then file index, then optional ":" and stream
// specifier, then optional ",syncfile:syncspec", then optional "?". For example "0:a:1" maps
// stream specifier "a:1" of input 0.
int TJobFiles::opt_map(TOptionsContext* o, const char*, const char* arg) {
  std::string map = arg ? arg : "";
  // Only the text between "[" and the first "]" is used as the label; anything after "]" is
  // ignored.
  if (!map.empty() && map[0] == '[') {
    const size_t close = map.find(']');
    if (close == std::string::npos) RaiseException(Format("Invalid output link label: %s.", map));
    MapComplexOutput(*o, map.substr(1, close - 1));
    return 0;
  }
  // A leading "-" makes this a negative map, which disables matching earlier maps instead of
  // adding new ones.
  const bool negative = !map.empty() && map[0] == '-';
  if (negative) map.erase(0, 1);
  // "0:s?": a map that may match nothing (a source without subtitles) is left out quietly.
  const size_t question = map.find('?');
  const bool optional = question != std::string::npos;
  // erase(question) drops the "?" and everything after it, so any sync part placed after the "?"
  // is lost too.
  if (optional) map.erase(question);

  // A sync file index of -1 means no sync part was given; each new map then syncs to its own
  // stream (see the assignments to sync_file_index and sync_stream_index).
  int sync_file_idx = -1, sync_stream_idx = 0;
  std::string main = map;
  const size_t comma = map.find(',');
  if (comma != std::string::npos) {
    main = map.substr(0, comma);
    const char* sync = map.c_str() + comma + 1;
    char* end = nullptr;
    // strtol with base 0 also accepts hex "0x" and octal leading-zero forms; "0:v,1:a" gives sync
    // file 1 and sync specifier "a".
    sync_file_idx = static_cast<int>(strtol(sync, &end, 0));
    if (sync_file_idx >= Fnb_input_files() || sync_file_idx < 0)
      RaiseException(Format("Invalid sync file index: %d.", sync_file_idx));
    if (*end == ':') ++end;
    const TInputFile& f = Finput_files[static_cast<size_t>(sync_file_idx)];
    bool found = false;
    for (unsigned i = 0; i < f.ctx->nb_streams; ++i) {
      // The first stream whose specifier check returns exactly 1 becomes the sync stream; negative
      // results count as no match here.
      if (check_stream_specifier(f.ctx.get(), f.ctx->streams[i], end) == 1) {
        sync_stream_idx = static_cast<int>(i);
        found = true;
        break;
      }
    }
    if (!found)
      RaiseException(Format("Sync stream specification in map %s does not match any streams.", map));
  }

  char* end = nullptr;
  const int file_idx = static_cast<int>(strtol(main.c_str(), &end, 0));
  if (file_idx >= Fnb_input_files() || file_idx < 0)
    RaiseException(Format("Invalid input file index: %d.", file_idx));
  // The ":" after the file index is optional, so "1v" parses the same as "1:v".
  if (*end == ':') ++end;
  const std::string spec = end;
  const TInputFile& f = Finput_files[static_cast<size_t>(file_idx)];

  bool matched = false;
  if (negative) {
    // Negative maps only touch entries from the same input file; a matching entry stays in the
    // list with disabled set to 1, so its position and indices are kept.
    for (TStreamMap& m : o->stream_maps) {
      if (m.file_index != file_idx) continue;
      if (check_stream_specifier(f.ctx.get(), f.ctx->streams[m.stream_index], spec.c_str()) > 0) m.disabled = 1;
    }
    // A negative map only fails when there is no map at all to remove from.
    matched = !o->stream_maps.empty();
  } else {
    for (unsigned i = 0; i < f.ctx->nb_streams; ++i) {
      const int r = check_stream_specifier(f.ctx.get(), f.ctx->streams[i], spec.c_str());
      // Unlike the sync lookup, a failing specifier check here raises an exception instead of
      // being skipped.
      if (r < 0) RaiseException(print_error("check_stream_specifier", r));
      if (r == 0) continue;
      TStreamMap m;
      m.file_index = file_idx;
      m.stream_index = static_cast<int32_t>(i);
      m.sync_file_index = sync_file_idx >= 0 ? sync_file_idx : file_idx;
      m.sync_stream_index = sync_file_idx >= 0 ? sync_stream_idx : static_cast<int32_t>(i);
      // The list is grown by one element and m is written into its last element; matches are
      // appended in stream order.
      grow_array(o->stream_maps, o->stream_maps.size() + 1);
      o->stream_maps.back() = m;
      matched = true;
    }
  }
  // With "?" a map that matches nothing is only logged at verbose level; without it, the same case
  // raises.
  if (!matched && optional) {
    FFLogger()->Log(this, llVerbose, "Stream map \"%s\" matches no streams; left out.", map);
    return 0;
  }
  if (!matched) RaiseException(Format("Stream map \"%s\" matches no streams.", map));
  return 0;
}

// Handles one "-map_channel" argument in two forms. "-1" or "-1:ofile.ostream" adds a
// muted-channel entry with input indices -1. "file.stream.channel[:ofile.ostream]" is checked
// against the opened inputs before it is appended to o->audio_channel_maps.
int TJobFiles::opt_map_channel(TOptionsContext* o, const char*, const char* arg) {
  const char* text = arg ? arg : "";
  TAudioChannelMap m;
  int n = sscanf(text, "%d:%d.%d", &m.channel_idx, &m.ofile_idx, &m.ostream_idx);
  // For "-1:0.1" the first sscanf matches 3 fields. For "-1:0" it matches only 2, so the text
  // falls through to the second form and fails its syntax check.
  if ((n == 1 || n == 3) && m.channel_idx == -1) {
    m.file_idx = m.stream_idx = -1;
    if (n == 1) m.ofile_idx = m.ostream_idx = -1;
    grow_array(o->audio_channel_maps, o->audio_channel_maps.size() + 1);
    o->audio_channel_maps.back() = m;
    return 0;
  }
  // "0.1.2:0.0" matches 5 fields and "0.1.2" matches 3; any other count is a syntax error.
  n = sscanf(text, "%d.%d.%d:%d.%d", &m.file_idx, &m.stream_idx, &m.channel_idx, &m.ofile_idx,
             &m.ostream_idx);
  if (n != 3 && n != 5)
    RaiseException("Syntax error, mapchan usage: [file.stream.channel|-1][:syncfile:syncstream]");
  // An output file or stream index of -1 means the channel map names no specific output stream.
  if (n == 3) m.ofile_idx = m.ostream_idx = -1;
  if (m.file_idx < 0 || m.file_idx >= Fnb_input_files())
    RaiseException(Format("mapchan: invalid input file index: %d", m.file_idx));
  const TInputFile& f = Finput_files[static_cast<size_t>(m.file_idx)];
  if (m.stream_idx < 0 || m.stream_idx >= f.nb_streams)
    RaiseException(Format("mapchan: invalid input file stream index #%d.%d", m.file_idx, m.stream_idx));
  const AVCodecParameters* par = f.ctx->streams[m.stream_idx]->codecpar;
  if (par->codec_type != AVMEDIA_TYPE_AUDIO)
    RaiseException(Format("mapchan: stream #%d.%d is not an audio stream.", m.file_idx, m.stream_idx));
  // The channel must be below the stream's channel count; a stereo stream accepts channels 0 and 1
  // only.
  if (m.channel_idx < 0 || m.channel_idx >= par->ch_layout.nb_channels)
    RaiseException(Format("mapchan: invalid audio channel #%d.%d.%d", m.file_idx, m.stream_idx,
                          m.channel_idx));
  grow_array(o->audio_channel_maps, o->audio_channel_maps.size() + 1);
  o->audio_channel_maps.back() = m;
  return 0;
}

// Parses "index:value" for "-streamid" and sets streamid_map[index] to value. Failures store the
// message in GOptionError, log it and return AVERROR(EINVAL) instead of throwing. For example
// "2:300" sets entry 2 to 300.
int TJobFiles::opt_streamid(TOptionsContext* o, const char* opt, const char* arg) {
  const std::string text = arg ? arg : "";
  const size_t colon = text.find(':');
  int64_t idx = 0, value = 0;
  if (colon == std::string::npos || !TryStrToInt64(text.substr(0, colon), idx) ||
      !TryStrToInt64(text.substr(colon + 1), value)) {
    GOptionError() = Format("Invalid value \"%s\" for option \"%s\", required syntax is \"index:value\"",
                            text, opt);
    FFLogger()->Log(this, llError, GOptionError());
    return AVERROR(EINVAL);
  }
  if (idx < 0 || idx >= MAX_STREAMS) {
    GOptionError() = Format("The value for \"%s\" was \"%s\" which is not within %d - %d", "streamid",
                            text.substr(0, colon), 0, MAX_STREAMS - 1);
    FFLogger()->Log(this, llError, GOptionError());
    return AVERROR(EINVAL);
  }
  if (value < 0 || value > INT32_MAX) {
    GOptionError() = Format("The value for \"%s\" was \"%s\" which is not within %d - %d", "streamid",
                            text.substr(colon + 1), 0, INT32_MAX);
    FFLogger()->Log(this, llError, GOptionError());
    return AVERROR(EINVAL);
  }
  // The map is grown to idx + 1 entries; a later "-streamid" with the same index overwrites the
  // earlier value.
  grow_array(o->streamid_map, static_cast<size_t>(idx) + 1);
  o->streamid_map[static_cast<size_t>(idx)] = static_cast<int32_t>(value);
  return 0;
}

}  // namespace vx
