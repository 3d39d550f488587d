// The transcoder's option table, in the order the words are looked up.
#include "job_options.h"

namespace vx {

// Builds the option table that parse_option searches. Each entry binds a word to flags and exactly
// one target: a handler closure (F or F2), a position inside a TOptionsContext (OFF), or an
// absolute address (DST).
void TJobOptions::InitOptionDef() {
  // Later calls return at once because options is set only after the last entry. If building stops
  // with an exception partway, options stays null and the next call starts over from clear().
  if (options) return;
  using C = TOptionsContext;
  using THandler = int (TJobOptions::*)(const char*, const char*);
  using THandler2 = int (TJobOptions::*)(TOptionsContext*, const char*, const char*);
  // Handlers are bound to this transcoder; virtual ones dispatch to the derived class.
  auto F = [this](THandler m) {
    TOptDefUnion u;
    // The closure keeps `this` and the member pointer, so the entry calls into this very object
    // and can only be used while it exists.
    u.func_arg = [this, m](const char* opt, const char* arg) { return (this->*m)(opt, arg); };
    return u;
  };
  auto F2 = [this](THandler2 m) {
    TOptDefUnion u;
    // F2 handlers also receive the TOptionsContext being filled. Handlers that rewrite a word and
    // call parse_word need it to pass the value on.
    u.func2_arg = [this, m](TOptionsContext* o, const char* opt, const char* arg) {
      return (this->*m)(o, opt, arg);
    };
    return u;
  };
  // The generic parameter lets one helper take member pointers of any field type. The entry
  // records where inside a TOptionsContext to write, not an address.
  auto OFF = [](auto C::*m) {
    TOptDefUnion u;
    u.off = m;
    return u;
  };
  // DST records a fixed address, used for settings kept outside TOptionsContext such as
  // Ffile_overwrite.
  auto DST = [](auto* p) {
    TOptDefUnion u;
    u.dst_ptr = p;
    return u;
  };
  // argname is "" for words without an argument; help and argname only describe the word.
  auto add = [this](const char* name, uint32_t flags, TOptDefUnion u, const char* help,
                    const char* argname) {
    TOptionDef def;
    def.name = name;
    def.flags = flags;
    def.u = std::move(u);
    def.help = help;
    def.argname = argname;
    _options.push_back(std::move(def));
  };

  // clear() drops any partial table left by an earlier failed build. The 148 entries plus the
  // terminator fit in 160, so nothing reallocates while adding.
  _options.clear();
  _options.reserve(160);
  // All of these informational words are accepted with a warning through opt_ignore and change
  // nothing.
  add("L", OPT_EXIT, F(&TJobOptions::opt_ignore), "show license", "");
  add("h", OPT_EXIT, F(&TJobOptions::opt_ignore), "show help", "");
  add("?", OPT_EXIT, F(&TJobOptions::opt_ignore), "show help", "");
  add("help", OPT_EXIT, F(&TJobOptions::opt_ignore), "show help", "");
  add("-help", OPT_EXIT, F(&TJobOptions::opt_ignore), "show help", "");
  add("version", OPT_EXIT, F(&TJobOptions::opt_ignore), "show version", "");
  add("formats", OPT_EXIT, F(&TJobOptions::opt_ignore), "show available formats", "");
  add("codecs", OPT_EXIT, F(&TJobOptions::opt_ignore), "show available codecs", "");
  add("bsfs", OPT_EXIT, F(&TJobOptions::opt_ignore), "show available bit stream filters", "");
  add("protocols", OPT_EXIT, F(&TJobOptions::opt_ignore), "show available protocols", "");
  add("filters", OPT_EXIT, F(&TJobOptions::opt_ignore), "show available filters", "");
  add("pix_fmts", OPT_EXIT, F(&TJobOptions::opt_ignore), "show available pixel formats", "");
  add("sample_fmts", OPT_EXIT, F(&TJobOptions::opt_ignore), "show available audio sample formats", "");
  // "loglevel" and its short form "v" share one handler.
  add("loglevel", HAS_ARG, F(&TJobOptions::opt_loglevel), "set libav* logging level", "loglevel");
  add("v", HAS_ARG, F(&TJobOptions::opt_loglevel), "set libav* logging level", "loglevel");
  add("debug", HAS_ARG, F(&TJobOptions::opt_codec_debug), "set debug flags", "flags");
  // "report" is rejected with EINVAL by opt_not_support, as are "i", "pre", "benchmark" and
  // "timelimit".
  add("report", 0, F(&TJobOptions::opt_not_support), "generate a report", "");
  add("max_alloc", HAS_ARG, F(&TJobOptions::opt_max_alloc), "set maximum size of a single allocated block", "bytes");
  // OFF entries write into the TOptionsContext given to the parser, here its format field.
  add("f", HAS_ARG | OPT_STRING | OPT_OFFSET, OFF(&C::format), "force format", "fmt");
  add("i", HAS_ARG | OPT_EXIT, F(&TJobOptions::opt_not_support), "input file name", "filename");
  // These OPT_BOOL words take no argument and write to the DST address.
  add("y", OPT_BOOL, DST(&Ffile_overwrite), "overwrite output files", "");
  add("n", OPT_BOOL, DST(&Fno_file_overwrite), "do not overwrite output files", "");
  // "c" and "codec" write the same codec_names list, and OPT_SPEC lets a stream suffix follow. The
  // codec handlers forward words such as "codec:v" and "codec:a" built on this name.
  add("c", HAS_ARG | OPT_STRING | OPT_SPEC, OFF(&C::codec_names), "codec name", "codec");
  add("codec", HAS_ARG | OPT_STRING | OPT_SPEC, OFF(&C::codec_names), "codec name", "codec");
  add("pre", HAS_ARG | OPT_EXIT, F(&TJobOptions::opt_not_support), "preset name", "preset");
  // These three carry usage help, but their handlers only return ENOSYS through NotAvailable, as
  // "target" and "streamid" do.
  add("map", HAS_ARG | OPT_EXPERT | OPT_FUNC2, F2(&TJobOptions::opt_map), "set input stream mapping", "[-]input_file_id[:stream_specifier][,sync_file_id[:stream_specifier]]");
  add("filter_complex", HAS_ARG | OPT_EXPERT | OPT_FUNC2, F2(&TJobOptions::opt_filter_complex), "create a complex filtergraph", "graph_description");
  add("map_channel", HAS_ARG | OPT_EXPERT | OPT_FUNC2, F2(&TJobOptions::opt_map_channel), "map an audio channel from one stream to another", "file.stream.channel[:syncfile.syncstream]");
  // Both entries feed ApplyMetadata: map_metadata strings fill metadata_map, and map_chapters sets
  // chapters_input_file.
  add("map_metadata", HAS_ARG | OPT_STRING | OPT_SPEC, OFF(&C::metadata_map), "set metadata information of outfile from infile", "outfile[,metadata]:infile[,metadata]");
  add("map_chapters", HAS_ARG | OPT_EXPERT | OPT_INT | OPT_OFFSET, OFF(&C::chapters_input_file), "set chapters mapping", "input_file_index");
  // Each pair writes one field. "t", "ss" and "itsoffset" are flagged OPT_TIME, while their
  // _microsecond forms are OPT_INT64. The _microsecond forms are what opt_TimeLength and
  // opt_TimeStart use after converting seconds.
  add("t", HAS_ARG | OPT_OFFSET | OPT_TIME, OFF(&C::recording_time), "record or transcode \"duration\" seconds of audio/video", "duration");
  add("t_microsecond", HAS_ARG | OPT_INT64 | OPT_OFFSET, OFF(&C::recording_time), "record or transcode \"duration\" seconds of audio/video", "duration");
  add("to", HAS_ARG | OPT_OFFSET | OPT_TIME, OFF(&C::stop_time), "record or transcode stop time", "time_stop");
  add("fs", HAS_ARG | OPT_INT64 | OPT_OFFSET, OFF(&C::limit_filesize), "set the limit file size in bytes", "limit_size");
  add("ss", HAS_ARG | OPT_OFFSET | OPT_TIME, OFF(&C::start_time), "set the start time offset", "time_off");
  add("ss_microsecond", HAS_ARG | OPT_INT64 | OPT_OFFSET, OFF(&C::start_time), "set the start time offset", "time_off");
  add("itsoffset", HAS_ARG | OPT_OFFSET | OPT_TIME, OFF(&C::input_ts_offset), "set the input ts offset", "time_off");
  add("itsoffset_microsecond", HAS_ARG | OPT_INT64 | OPT_OFFSET, OFF(&C::input_ts_offset), "set the input ts offset", "time_off");
  add("itsscale", HAS_ARG | OPT_SPEC | OPT_DOUBLE, OFF(&C::ts_scale), "set the input ts scale", "scale");
  // opt_recording_timestamp sends its result through the "metadata" word, so it relies on the
  // entry below to store the creation_time tag.
  add("timestamp", HAS_ARG | OPT_FUNC2, F2(&TJobOptions::opt_recording_timestamp), "set the recording timestamp (\"now\" to set the current time)", "time");
  add("metadata", HAS_ARG | OPT_STRING | OPT_SPEC, OFF(&C::metadata), "add metadata", "string=string");
  // Rewritten to "frames:d" and parsed again; "vframes" and "aframes" do the same with v and a.
  add("dframes", HAS_ARG | OPT_FUNC2, F2(&TJobOptions::opt_data_frames), "set the number of data frames to record", "number");
  add("benchmark", OPT_EXIT, F(&TJobOptions::opt_not_support), "add timings for benchmarking", "");
  add("timelimit", HAS_ARG, F(&TJobOptions::opt_not_support), "set max runtime in seconds", "limit");
  add("dump", OPT_BOOL | OPT_EXPERT, DST(&Fdo_pkt_dump), "dump each input packet", "");
  add("hex", OPT_BOOL | OPT_EXPERT, DST(&Fdo_hex_dump), "when dumping packets, also dump the payload", "");
  add("re", OPT_BOOL | OPT_EXPERT | OPT_OFFSET, OFF(&C::rate_emu), "read input at native frame rate", "");
  add("loop_input", OPT_BOOL | OPT_EXPERT, DST(&Floop_input), "deprecated, use -loop", "");
  add("loop_output", HAS_ARG | OPT_EXPERT | OPT_INT, DST(&Floop_output), "deprecated, use -loop", "");
  add("target", HAS_ARG | OPT_FUNC2, F2(&TJobOptions::opt_target), "specify target file type (\"vcd\", \"svcd\", \"dvd\", \"dv\", \"dv50\", \"pal-vcd\", \"ntsc-svcd\", ...)", "type");
  // "vsync" and "fps_mode" share opt_vsync.
  add("vsync", HAS_ARG | OPT_EXPERT, F(&TJobOptions::opt_vsync), "video sync method", "");
  add("fps_mode", HAS_ARG | OPT_EXPERT, F(&TJobOptions::opt_vsync), "set framerate mode for matching video streams", "");
  add("async", HAS_ARG | OPT_EXPERT | OPT_INT, DST(&Faudio_sync_method), "audio sync method", "");
  add("adrift_threshold", HAS_ARG | OPT_EXPERT | OPT_FLOAT, DST(&Faudio_drift_threshold), "audio drift threshold", "threshold");
  add("copyts", OPT_BOOL | OPT_EXPERT, DST(&Fcopy_ts), "copy timestamps", "");
  add("copytb", HAS_ARG | OPT_EXPERT | OPT_INT, DST(&Fcopy_tb), "copy input stream time base when stream copying", "source");
  add("shortest", OPT_BOOL | OPT_EXPERT, DST(&Fopt_shortest), "finish encoding within shortest input", "");
  add("dts_delta_threshold", HAS_ARG | OPT_EXPERT | OPT_FLOAT, DST(&Fdts_delta_threshold), "timestamp discontinuity delta threshold", "threshold");
  add("xerror", OPT_BOOL, DST(&Fexit_on_error), "exit on error", "error");
  add("copyinkf", OPT_BOOL | OPT_EXPERT | OPT_SPEC, OFF(&C::copy_initial_nonkeyframes), "copy initial non-keyframes", "");
  add("frames", HAS_ARG | OPT_INT64 | OPT_SPEC, OFF(&C::max_frames), "set the number of frames to record", "number");
  add("tag", HAS_ARG | OPT_STRING | OPT_SPEC, OFF(&C::codec_tags), "force codec tag/fourcc", "fourcc/tag");
  // "q" takes the value directly. "qscale" goes through opt_qscale, which warns on the bare word
  // and rewrites it to "q:v".
  add("q", HAS_ARG | OPT_EXPERT | OPT_SPEC | OPT_DOUBLE, OFF(&C::qscale), "use fixed quality scale (VBR)", "q");
  add("qscale", HAS_ARG | OPT_EXPERT | OPT_FUNC2, F2(&TJobOptions::opt_qscale), "use fixed quality scale (VBR)", "q");
  add("filter", HAS_ARG | OPT_STRING | OPT_SPEC, OFF(&C::filters), "set stream filterchain", "filter_list");
  add("stats", OPT_BOOL, DST(&Fprint_stats), "print progress report during encoding", "");
  add("attach", HAS_ARG | OPT_FUNC2, F2(&TJobOptions::opt_attach), "add an attachment to the output file", "filename");
  add("dump_attachment", HAS_ARG | OPT_STRING | OPT_SPEC, OFF(&C::dump_attachment), "extract an attachment into a file", "filename");
  add("vframes", HAS_ARG | OPT_VIDEO | OPT_FUNC2, F2(&TJobOptions::opt_video_frames), "set the number of video frames to record", "number");
  add("r", HAS_ARG | OPT_STRING | OPT_VIDEO | OPT_SPEC, OFF(&C::frame_rates), "set frame rate (Hz value, fraction or abbreviation)", "rate");
  add("s", HAS_ARG | OPT_STRING | OPT_VIDEO | OPT_SPEC, OFF(&C::frame_sizes), "set frame size (WxH or abbreviation)", "size");
  add("aspect", HAS_ARG | OPT_STRING | OPT_VIDEO | OPT_SPEC, OFF(&C::frame_aspect_ratios), "set aspect ratio (4:3, 16:9 or 1.3333, 1.7777)", "aspect");
  add("pix_fmt", HAS_ARG | OPT_EXPERT | OPT_STRING | OPT_VIDEO | OPT_SPEC, OFF(&C::frame_pix_fmts), "set pixel format", "format");
  add("bits_per_raw_sample", HAS_ARG | OPT_VIDEO | OPT_INT, DST(&Fframe_bits_per_raw_sample), "set the number of bits per raw sample", "number");
  // The crop and pad words are kept only to fail with a message naming the replacement filter.
  add("croptop", HAS_ARG | OPT_VIDEO, F(&TJobOptions::opt_frame_crop), "Removed, use the crop filter instead", "size");
  add("cropbottom", HAS_ARG | OPT_VIDEO, F(&TJobOptions::opt_frame_crop), "Removed, use the crop filter instead", "size");
  add("cropleft", HAS_ARG | OPT_VIDEO, F(&TJobOptions::opt_frame_crop), "Removed, use the crop filter instead", "size");
  add("cropright", HAS_ARG | OPT_VIDEO, F(&TJobOptions::opt_frame_crop), "Removed, use the crop filter instead", "size");
  add("padtop", HAS_ARG | OPT_VIDEO, F(&TJobOptions::opt_pad), "Removed, use the pad filter instead", "size");
  add("padbottom", HAS_ARG | OPT_VIDEO, F(&TJobOptions::opt_pad), "Removed, use the pad filter instead", "size");
  add("padleft", HAS_ARG | OPT_VIDEO, F(&TJobOptions::opt_pad), "Removed, use the pad filter instead", "size");
  add("padright", HAS_ARG | OPT_VIDEO, F(&TJobOptions::opt_pad), "Removed, use the pad filter instead", "size");
  add("padcolor", HAS_ARG | OPT_VIDEO, F(&TJobOptions::opt_pad), "Removed, use the pad filter instead", "color");
  add("intra", OPT_BOOL | OPT_EXPERT | OPT_VIDEO, DST(&Fintra_only), "use only intra frames", "");
  add("vn", OPT_BOOL | OPT_VIDEO | OPT_OFFSET, OFF(&C::video_disable), "disable video", "");
  add("vdt", HAS_ARG | OPT_EXPERT | OPT_VIDEO | OPT_INT, DST(&Fvideo_discard), "discard threshold", "n");
  add("rc_override", HAS_ARG | OPT_EXPERT | OPT_STRING | OPT_VIDEO | OPT_SPEC, OFF(&C::rc_overrides), "rate control override for specific intervals", "override");
  // Records the name in Fvideo_codec_name before forwarding to "codec:v". "acodec" and "scodec" do
  // the same for audio and subtitles.
  add("vcodec", HAS_ARG | OPT_VIDEO | OPT_FUNC2, F2(&TJobOptions::opt_video_codec), "force video codec (\"copy\" to copy stream)", "codec");
  // Both spellings write the same Fsame_quant.
  add("sameq", OPT_BOOL | OPT_VIDEO, DST(&Fsame_quant), "use same quantizer as source (implies VBR)", "");
  add("same_quant", OPT_BOOL | OPT_VIDEO, DST(&Fsame_quant), "use same quantizer as source (implies VBR)", "");
  add("pass", HAS_ARG | OPT_VIDEO, F(&TJobOptions::opt_pass), "select the pass number (1 or 2)", "n");
  add("passlogfile", HAS_ARG | OPT_VIDEO, F(&TJobOptions::opt_passlogfile), "select two pass log file name prefix", "prefix");
  add("deinterlace", OPT_BOOL | OPT_EXPERT | OPT_VIDEO, DST(&Fdo_deinterlace), "deinterlace pictures", "");
  add("psnr", OPT_BOOL | OPT_EXPERT | OPT_VIDEO, DST(&Fdo_psnr), "calculate PSNR of compressed frames", "");
  // "vstats" takes no argument; it builds a time-stamped name and hands it to the handler that
  // "vstats_file" uses.
  add("vstats", OPT_EXPERT | OPT_VIDEO, F(&TJobOptions::opt_vstats), "dump video coding statistics to file", "");
  add("vstats_file", HAS_ARG | OPT_EXPERT | OPT_VIDEO, F(&TJobOptions::opt_vstats_file), "dump video coding statistics to file", "file");
  add("vf", HAS_ARG | OPT_VIDEO | OPT_FUNC2, F2(&TJobOptions::opt_video_filters), "video filters", "filter list");
  add("intra_matrix", HAS_ARG | OPT_EXPERT | OPT_STRING | OPT_VIDEO | OPT_SPEC, OFF(&C::intra_matrices), "specify intra matrix coeffs", "matrix");
  add("inter_matrix", HAS_ARG | OPT_EXPERT | OPT_STRING | OPT_VIDEO | OPT_SPEC, OFF(&C::inter_matrices), "specify inter matrix coeffs", "matrix");
  add("top", HAS_ARG | OPT_EXPERT | OPT_VIDEO | OPT_INT | OPT_SPEC, OFF(&C::top_field_first), "top=1/bottom=0/auto=-1 field first", "");
  add("dc", HAS_ARG | OPT_EXPERT | OPT_VIDEO | OPT_INT, DST(&Fintra_dc_precision), "intra_dc_precision", "precision");
  // opt_old2new builds the new word from the name itself. "vtag", "atag", "stag", "absf" and
  // "vbsf" work only because their first letter is the stream type and the rest is an existing
  // word.
  add("vtag", HAS_ARG | OPT_EXPERT | OPT_VIDEO | OPT_FUNC2, F2(&TJobOptions::opt_old2new), "force video tag/fourcc", "fourcc/tag");
  add("qphist", OPT_BOOL | OPT_EXPERT | OPT_VIDEO, DST(&Fqp_hist), "show QP histogram", "");
  add("force_fps", OPT_BOOL | OPT_EXPERT | OPT_VIDEO | OPT_SPEC, OFF(&C::force_fps), "force the selected framerate, disable the best supported framerate selection", "");
  add("streamid", HAS_ARG | OPT_EXPERT | OPT_FUNC2, F2(&TJobOptions::opt_streamid), "set the value of an outfile streamid", "streamIndex:value");
  add("force_key_frames", HAS_ARG | OPT_EXPERT | OPT_STRING | OPT_VIDEO | OPT_SPEC, OFF(&C::forced_key_frames), "force key frames at specified timestamps", "timestamps");
  // opt_bitrate sends the bare "b" to "b:v" with a warning; any other form goes to opt_default.
  add("b", HAS_ARG | OPT_VIDEO | OPT_FUNC2, F2(&TJobOptions::opt_bitrate), "video bitrate (please use -b:v)", "bitrate");
  add("aframes", HAS_ARG | OPT_AUDIO | OPT_FUNC2, F2(&TJobOptions::opt_audio_frames), "set the number of audio frames to record", "number");
  add("aq", HAS_ARG | OPT_AUDIO | OPT_FUNC2, F2(&TJobOptions::opt_audio_qscale), "set audio quality (codec-specific)", "quality");
  add("ar", HAS_ARG | OPT_AUDIO | OPT_INT | OPT_SPEC, OFF(&C::audio_sample_rate), "set audio sampling rate (in Hz)", "rate");
  add("ac", HAS_ARG | OPT_AUDIO | OPT_INT | OPT_SPEC, OFF(&C::audio_channels), "set number of audio channels", "channels");
  add("an", OPT_BOOL | OPT_AUDIO | OPT_OFFSET, OFF(&C::audio_disable), "disable audio", "");
  add("acodec", HAS_ARG | OPT_AUDIO | OPT_FUNC2, F2(&TJobOptions::opt_audio_codec), "force audio codec (\"copy\" to copy stream)", "codec");
  add("atag", HAS_ARG | OPT_EXPERT | OPT_AUDIO | OPT_FUNC2, F2(&TJobOptions::opt_old2new), "force audio tag/fourcc", "fourcc/tag");
  add("af", HAS_ARG | OPT_AUDIO | OPT_FUNC2, F2(&TJobOptions::opt_audio_filters), "audio filters", "filter list");
  add("vol", HAS_ARG | OPT_AUDIO | OPT_INT, DST(&Faudio_volume), "change audio volume (256=normal)", "volume");
  add("sample_fmt", HAS_ARG | OPT_EXPERT | OPT_STRING | OPT_AUDIO | OPT_SPEC, OFF(&C::sample_fmts), "set sample format", "format");
  add("rmvol", HAS_ARG | OPT_AUDIO | OPT_FLOAT | OPT_SPEC, OFF(&C::rematrix_volume), "rematrix volume (as factor)", "volume");
  add("sn", OPT_BOOL | OPT_SUBTITLE | OPT_OFFSET, OFF(&C::subtitle_disable), "disable subtitle", "");
  add("scodec", HAS_ARG | OPT_SUBTITLE | OPT_FUNC2, F2(&TJobOptions::opt_subtitle_codec), "force subtitle codec (\"copy\" to copy stream)", "codec");
  add("stag", HAS_ARG | OPT_EXPERT | OPT_SUBTITLE | OPT_FUNC2, F2(&TJobOptions::opt_old2new), "force subtitle tag/fourcc", "fourcc/tag");
  // Both forward to the generic options "channel" and "standard" with a deprecation warning.
  add("vc", HAS_ARG | OPT_EXPERT | OPT_VIDEO | OPT_GRAB, F(&TJobOptions::opt_video_channel), "deprecated, use -channel", "channel");
  add("tvstd", HAS_ARG | OPT_EXPERT | OPT_VIDEO | OPT_GRAB, F(&TJobOptions::opt_video_standard), "deprecated, use -standard", "standard");
  add("isync", OPT_BOOL | OPT_EXPERT | OPT_GRAB, DST(&Finput_sync), "sync read on input", "");
  add("muxdelay", HAS_ARG | OPT_EXPERT | OPT_FLOAT | OPT_OFFSET, OFF(&C::mux_max_delay), "set the maximum demux-decode delay", "seconds");
  add("muxpreload", HAS_ARG | OPT_EXPERT | OPT_FLOAT | OPT_OFFSET, OFF(&C::mux_preload), "set the initial demux-decode delay", "seconds");
  add("bsf", HAS_ARG | OPT_STRING | OPT_SPEC, OFF(&C::bitstream_filters), "A comma-separated list of bitstream filters", "bitstream_filters");
  add("absf", HAS_ARG | OPT_EXPERT | OPT_AUDIO | OPT_FUNC2, F2(&TJobOptions::opt_old2new), "deprecated", "audio bitstream_filters");
  add("vbsf", HAS_ARG | OPT_EXPERT | OPT_VIDEO | OPT_FUNC2, F2(&TJobOptions::opt_old2new), "deprecated", "video bitstream_filters");
  // All four preset words share opt_preset; the entries differ only in their stream-type flag, and
  // "fpre" has none.
  add("apre", HAS_ARG | OPT_EXPERT | OPT_AUDIO | OPT_FUNC2, F2(&TJobOptions::opt_preset), "set the audio options to the indicated preset", "preset");
  add("vpre", HAS_ARG | OPT_EXPERT | OPT_VIDEO | OPT_FUNC2, F2(&TJobOptions::opt_preset), "set the video options to the indicated preset", "preset");
  add("spre", HAS_ARG | OPT_EXPERT | OPT_SUBTITLE | OPT_FUNC2, F2(&TJobOptions::opt_preset), "set the subtitle options to the indicated preset", "preset");
  add("fpre", HAS_ARG | OPT_EXPERT | OPT_FUNC2, F2(&TJobOptions::opt_preset), "set options from indicated preset file", "filename");
  add("dcodec", HAS_ARG | OPT_DATA | OPT_FUNC2, F2(&TJobOptions::opt_data_codec), "force data codec (\"copy\" to copy stream)", "codec");
  add("dn", OPT_BOOL | OPT_VIDEO | OPT_OFFSET, OFF(&C::data_disable), "disable data", "");
  // Each word that reaches add_frame_hooker appends another hook module and sets Fusing_vhook.
  add("vhook", HAS_ARG | OPT_EXPERT | OPT_VIDEO, F(&TJobOptions::add_frame_hooker), "insert video processing module", "module");
  add("VideoHookBitsPixel", HAS_ARG | OPT_EXPERT | OPT_VIDEO, F(&TJobOptions::opt_VideoHookBitsPixel), "VideoHookBitsPixel", "bpp");
  // Both spellings are registered and share a handler that takes seconds and stores microseconds
  // in start_time. The TimeLength pair does the same into recording_time.
  add("TimeStart", HAS_ARG | OPT_EXPERT | OPT_FUNC2, F2(&TJobOptions::opt_TimeStart), "TimeStart", "");
  add("timestart", HAS_ARG | OPT_EXPERT | OPT_FUNC2, F2(&TJobOptions::opt_TimeStart), "timestart", "");
  add("TimeLength", HAS_ARG | OPT_EXPERT | OPT_FUNC2, F2(&TJobOptions::opt_TimeLength), "TimeLength", "");
  add("timelength", HAS_ARG | OPT_EXPERT | OPT_FUNC2, F2(&TJobOptions::opt_TimeLength), "timelength", "");
  // These six words are accepted silently by opt_skip.
  add("AudioHook", OPT_EXIT, F(&TJobOptions::opt_skip), "AudioHook", "");
  add("VideoInputHook", OPT_EXIT, F(&TJobOptions::opt_skip), "VideoInputHook", "");
  add("VideoOutputHook", OPT_EXIT, F(&TJobOptions::opt_skip), "VideoOutputHook", "");
  add("FrameInputHook", OPT_EXIT, F(&TJobOptions::opt_skip), "FrameInputHook", "");
  add("FrameOutputHook", OPT_EXIT, F(&TJobOptions::opt_skip), "FrameOutputHook", "");
  add("Join", OPT_EXIT, F(&TJobOptions::opt_skip), "Join", "");
  // "default" passes its name and argument through opt_default to DefaultOption with FOptions.
  add("default", HAS_ARG | OPT_EXPERT | OPT_VIDEO | OPT_AUDIO, F(&TJobOptions::opt_default), "generic catch all option", "");
  _options.emplace_back();  // the terminator: an entry without a name
  options = &_options;
}

}  // namespace vx
