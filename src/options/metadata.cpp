// Metadata and chapters of a new output.
#include <cstdlib>

#include "ffutils.h"
#include "job_files.h"
#include "vexlo/logger.h"

namespace vx {

// Splits a metadata specifier into its type letter and the part after "type:". The outputs are
// reset first, so an empty arg means global with index 0. For example, "s:a:0" gives 's' with
// stream_spec "a:0", and "c:2" gives 'c' with index 2. Any letter other than s, c, p or g is
// logged as fatal and returns -1.
int TJobFiles::parse_meta_type(const std::string& arg, char& type, std::string& stream_spec, int& index) {
  type = 'g';
  stream_spec.clear();
  index = 0;
  if (arg.empty()) return 0;
  type = arg[0];
  switch (type) {
    case 's':
      if (arg.size() > 1 && arg[1] != ':') {
        FLastErrMsg = Format("Invalid metadata specifier %s.", arg.substr(1));
        FFLogger()->Log(this, llFatal, FLastErrMsg);
        return -1;
      }
      stream_spec = arg.size() > 2 ? arg.substr(2) : "";
      return 0;
    case 'c':
    case 'p':
      // Base 0 also accepts "0x" hex and leading-zero octal. Text with no digits, or a letter with
      // no ':', leaves index at 0.
      if (arg.size() > 1 && arg[1] == ':') index = static_cast<int>(strtol(arg.c_str() + 2, nullptr, 0));
      return 0;
    case 'g':
      return 0;
    default:
      FLastErrMsg = Format("Invalid metadata type %s.", std::string(1, type));
      FFLogger()->Log(this, llFatal, FLastErrMsg);
      return -1;
  }
}

// Copies one input dictionary, named by inspec, into each output dictionary named by outspec. A
// null ic stands for a negative input index given to ApplyMetadata. Both specifiers are parsed
// before any dictionary is touched.
int TJobFiles::copy_metadata(const std::string& outspec, const std::string& inspec,
                             AVFormatContext* oc, AVFormatContext* ic, TOptionsContext& o) {
  char type_in, type_out;
  std::string istream_spec, ostream_spec;
  int idx_in = 0, idx_out = 0;
  if (parse_meta_type(inspec, type_in, istream_spec, idx_in) < 0 ||
      parse_meta_type(outspec, type_out, ostream_spec, idx_out) < 0)
    return -1;
  if (!ic) {
    // A negative input ("-map_metadata -1"): nothing is copied to what the output side names,
    // and with no output side, to nothing at all: no automatic copy either.
    if (type_out == 'g' || outspec.empty()) o.metadata_global_manual = 1;
    if (type_out == 's' || outspec.empty()) o.metadata_streams_manual = 1;
    if (type_out == 'c' || outspec.empty()) o.metadata_chapters_manual = 1;
    return 0;
  }
  // Marking both sides as manual turns off the matching automatic copy in ApplyMetadata. Programs
  // ('p') have no such flag.
  for (char t : {type_in, type_out}) {
    if (t == 'g') o.metadata_global_manual = 1;
    if (t == 's') o.metadata_streams_manual = 1;
    if (t == 'c') o.metadata_chapters_manual = 1;
  }

  AVDictionary** meta_in = nullptr;
  switch (type_in) {
    case 'g': meta_in = &ic->metadata; break;
    case 'c':
      if (idx_in < 0 || idx_in >= static_cast<int>(ic->nb_chapters)) {
        FLastErrMsg = Format("Invalid %s index %d while processing metadata maps.", "chapter", idx_in);
        return -1;
      }
      meta_in = &ic->chapters[idx_in]->metadata;
      break;
    case 'p':
      if (idx_in < 0 || idx_in >= static_cast<int>(ic->nb_programs)) {
        FLastErrMsg = Format("Invalid %s index %d while processing metadata maps.", "program", idx_in);
        return -1;
      }
      meta_in = &ic->programs[idx_in]->metadata;
      break;
    case 's':
      // check_stream_specifier returns >0 for a match, 0 for none and <0 for an error. Only the
      // first matching input stream becomes the source.
      for (unsigned i = 0; i < ic->nb_streams; ++i) {
        const int r = check_stream_specifier(ic, ic->streams[i], istream_spec.c_str());
        if (r < 0) {
          FLastErrMsg = print_error("check_stream_specifier", r);
          return r;
        }
        if (r > 0) {
          meta_in = &ic->streams[i]->metadata;
          break;
        }
      }
      if (!meta_in) {
        FLastErrMsg = Format("Stream specifier %s does not match  any streams.", istream_spec);
        return -1;
      }
      break;
  }

  // AV_DICT_DONT_OVERWRITE keeps keys the output already has, so an earlier map into the same
  // dictionary wins over a later one.
  switch (type_out) {
    case 'g': ff::av_dict_copy(&oc->metadata, *meta_in, AV_DICT_DONT_OVERWRITE); break;
    case 'c':
      if (idx_out < 0 || idx_out >= static_cast<int>(oc->nb_chapters)) {
        FLastErrMsg = Format("Invalid %s index %d while processing metadata maps.", "chapter", idx_out);
        return -1;
      }
      ff::av_dict_copy(&oc->chapters[idx_out]->metadata, *meta_in, AV_DICT_DONT_OVERWRITE);
      break;
    case 'p':
      if (idx_out < 0 || idx_out >= static_cast<int>(oc->nb_programs)) {
        FLastErrMsg = Format("Invalid %s index %d while processing metadata maps.", "program", idx_out);
        return -1;
      }
      ff::av_dict_copy(&oc->programs[idx_out]->metadata, *meta_in, AV_DICT_DONT_OVERWRITE);
      break;
    case 's':
      // Every matching output stream receives the copy, and a specifier that matches none is not
      // an error.
      for (unsigned i = 0; i < oc->nb_streams; ++i) {
        const int r = check_stream_specifier(oc, oc->streams[i], ostream_spec.c_str());
        if (r < 0) {
          FLastErrMsg = print_error("check_stream_specifier", r);
          return r;
        }
        if (r > 0) ff::av_dict_copy(&oc->streams[i]->metadata, *meta_in, AV_DICT_DONT_OVERWRITE);
      }
      break;
  }
  return 0;
}

// Copies the chapters of input ifile into output ofile, shifted by the output start time and
// clipped to its recording time. Times in AV_TIME_BASE units are rescaled into each chapter's own
// time base. Example: start_time 10 s, ts_offset 0 and time base 1/1000 give ts_off 10000, so a
// chapter 5000..15000 becomes 0..5000 when there is no limit.
int TJobFiles::copy_chapters(int ifile, int ofile, bool copy_meta) {
  const TInputFile& in = Finput_files[static_cast<size_t>(ifile)];
  const TOutputFile& out = Foutput_files[static_cast<size_t>(ofile)];
  AVFormatContext* is = in.ctx.get();
  AVFormatContext* os = out.ctx.get();
  for (unsigned i = 0; i < is->nb_chapters; ++i) {
    const AVChapter* in_ch = is->chapters[i];
    const int64_t ts_off = ff::av_rescale_q(out.start_time - in.ts_offset, AVRational{1, AV_TIME_BASE},
                                            in_ch->time_base);
    // CNoLimit becomes INT64_MAX, so the end clamp below never bites. The window check is then
    // skipped, which also keeps rt + ts_off from overflowing.
    const int64_t rt = out.recording_time == CNoLimit
                           ? INT64_MAX
                           : ff::av_rescale_q(out.recording_time, AVRational{1, AV_TIME_BASE},
                                              in_ch->time_base);
    // Chapters that end before the start are skipped. The first chapter that begins after the
    // window ends the loop, so no later chapter is looked at.
    if (in_ch->end < ts_off) continue;
    if (rt != INT64_MAX && in_ch->start > rt + ts_off) break;
    auto* out_ch = static_cast<AVChapter*>(ff::av_mallocz(sizeof(AVChapter)));
    if (!out_ch) return AVERROR(ENOMEM);
    out_ch->id = in_ch->id;
    out_ch->time_base = in_ch->time_base;
    out_ch->start = in_ch->start - ts_off > 0 ? in_ch->start - ts_off : 0;
    out_ch->end = in_ch->end - ts_off < rt ? in_ch->end - ts_off : rt;
    if (copy_meta) ff::av_dict_copy(&out_ch->metadata, in_ch->metadata, 0);
    // Until av_dynarray_add_nofree succeeds, the chapter belongs to this function, so on failure
    // its dictionary and memory are freed here. After success, os owns it.
    if (ff::av_dynarray_add_nofree(&os->chapters, reinterpret_cast<int*>(&os->nb_chapters), out_ch) < 0) {
      ff::av_dict_free(&out_ch->metadata);
      ff::av_free(out_ch);
      return AVERROR(ENOMEM);
    }
  }
  return 0;
}

// Works in a fixed order: explicit -map_metadata copies, then chapters, then automatic global and
// stream copies, then -metadata key=value settings. The copies do not overwrite, so maps beat the
// automatic copies, while the final av_dict_set calls overwrite anything. The first bad entry
// returns false with FLastErrMsg set, and earlier changes stay in place.
bool TJobFiles::ApplyMetadata(TOptionsContext& o, AVFormatContext* oc, int file_index) {
  for (const TSpecifierOpt& so : o.metadata_map) {
    char* p = nullptr;
    // For "1:s:a", strtol reads 1 and p lands on the ':' after it, so inspec is "s:a". A bare "1"
    // gives an empty inspec (global), and "-1" gives a null input context.
    const int in_file = static_cast<int>(strtol(so.u.str.c_str(), &p, 0));
    if (in_file >= Fnb_input_files()) {
      FLastErrMsg = Format("Invalid input file index %d while processing metadata maps", in_file);
      return false;
    }
    const std::string inspec = *p ? std::string(p + 1) : std::string();
    AVFormatContext* ic = in_file >= 0 ? Finput_files[static_cast<size_t>(in_file)].ctx.get() : nullptr;
    if (copy_metadata(so.specifier, inspec, oc, ic, o) < 0) return false;
  }

  // An index at or above the input count is allowed only as CAutoChapters, which picks the first
  // input that has chapters. If no input has any, chapters_file becomes -1 and nothing is copied.
  int chapters_file = o.chapters_input_file;
  if (chapters_file >= Fnb_input_files()) {
    if (chapters_file != CAutoChapters) {
      FLastErrMsg = Format("Invalid input file index %d in chapter mapping.", chapters_file);
      return false;
    }
    chapters_file = -1;
    for (int i = 0; i < Fnb_input_files(); ++i)
      if (Finput_files[static_cast<size_t>(i)].ctx->nb_chapters) {
        chapters_file = i;
        break;
      }
  }
  if (chapters_file >= 0) copy_chapters(chapters_file, file_index, !o.metadata_chapters_manual);

  if (!o.metadata_global_manual && Fnb_input_files()) {
    ff::av_dict_copy(&oc->metadata, Finput_files[0].ctx->metadata, AV_DICT_DONT_OVERWRITE);
    // A null value makes av_dict_set delete the key, so with a recording time the "duration"
    // copied from the first input is dropped.
    if (o.recording_time != CNoLimit) ff::av_dict_set(&oc->metadata, "duration", nullptr, 0);
  }
  // Each output stream from this file's first one to the end of Foutput_streams takes its source
  // input stream's metadata. A negative source_index means there is no input, so that stream is
  // skipped.
  if (!o.metadata_streams_manual) {
    for (size_t i = static_cast<size_t>(Foutput_files[static_cast<size_t>(file_index)].ost_index);
         i < Foutput_streams.size(); ++i) {
      const TOutputStream* ost = Foutput_streams[i].get();
      if (ost->source_index < 0) continue;
      ff::av_dict_copy(&ost->st->metadata,
                       Finput_streams[static_cast<size_t>(ost->source_index)]->st->metadata,
                       AV_DICT_DONT_OVERWRITE);
    }
  }

  for (const TSpecifierOpt& so : o.metadata) {
    // Only the first '=' splits, so "title=a=b" sets title to "a=b". An empty value becomes null,
    // which deletes the key.
    const size_t eq = so.u.str.find('=');
    if (eq == std::string::npos) {
      FLastErrMsg = Format("No \"=\" character in metadata string %s.", so.u.str);
      return false;
    }
    const std::string key = so.u.str.substr(0, eq);
    const std::string value = so.u.str.substr(eq + 1);
    const char* val = value.empty() ? nullptr : value.c_str();
    char type;
    std::string stream_spec;
    int index;
    if (parse_meta_type(so.specifier, type, stream_spec, index) < 0) return false;
    if (type == 's') {
      int r = 0;
      for (unsigned i = 0; i < oc->nb_streams; ++i) {
        r = check_stream_specifier(oc, oc->streams[i], stream_spec.c_str());
        if (r < 0) {
          FLastErrMsg = print_error("check_stream_specifier", r);
          return false;
        }
        if (r > 0) ff::av_dict_set(&oc->streams[i]->metadata, key.c_str(), val, 0);
      }
      FFLogger()->Log(this, llDebug, "ret %d, stream_spec %s", r, stream_spec);
    } else if (type == 'c') {
      if (index < 0 || index >= static_cast<int>(oc->nb_chapters)) {
        FLastErrMsg = Format("Invalid chapter index %d in metadata specifier.", index);
        return false;
      }
      ff::av_dict_set(&oc->chapters[index]->metadata, key.c_str(), val, 0);
    } else if (type == 'g') {
      ff::av_dict_set(&oc->metadata, key.c_str(), val, 0);
    } else {
      FLastErrMsg = Format("Invalid metadata specifier %s.", so.specifier);
      return false;
    }
  }
  return true;
}

}  // namespace vx
