// Option lookup, typed storing and the word walk.
#include "options.h"

#include <charconv>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>

#include "vexlo/exceptions.h"
#include "ffutils.h"
#include "vexlo/format.h"

namespace vx {
namespace {

// The entry's value kind, in the order of precedence when several bits are set.
enum class TKind { String, Bool, Int, Int64, Time, Float, Double, Handler };

// The first kind bit found wins, in the enum's order. An entry with no kind bit at all, such as
// flags HAS_ARG | OPT_FUNC2, falls through to Handler, so parse_option calls its callback instead
// of storing a value.
TKind KindOf(uint32_t flags) {
  if (flags & OPT_STRING) return TKind::String;
  if (flags & OPT_BOOL) return TKind::Bool;
  if (flags & OPT_INT) return TKind::Int;
  if (flags & OPT_INT64) return TKind::Int64;
  if (flags & OPT_TIME) return TKind::Time;
  if (flags & OPT_FLOAT) return TKind::Float;
  if (flags & OPT_DOUBLE) return TKind::Double;
  return TKind::Handler;
}

// Only space and tab count as blanks, so a newline anywhere in a number makes the parse fail.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Whole-text integer: leading blanks, a sign, decimal or hexadecimal with "$" or "0x".
bool ParseIntText(const char* text, int64_t min, int64_t max, int64_t& value) {
  // Leading blanks are skipped, but trailing ones are not: the digit loop rejects any character
  // that is not a digit, so "12 " fails.
  const char* p = text;
  while (IsBlank(*p)) ++p;
  bool neg = false;
  // At most one sign is taken. It comes before the prefix, so "-0x10" gives -16.
  if (*p == '+' || *p == '-') neg = *p++ == '-';
  int base = 10;
  if (*p == '$') {
    base = 16;
    ++p;
  } else if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    base = 16;
    p += 2;
  }
  // This rejects a text that is empty after the blanks, the sign or the prefix, such as "-", "$"
  // or "0x".
  if (!*p) return false;
  uint64_t mag = 0;
  // This is the largest magnitude allowed. For a negative value it is computed as -(min+1)+1 in
  // unsigned arithmetic, so that min = INT64_MIN does not overflow. With the int32 bounds it is
  // 2147483648 for a negative value and 2147483647 otherwise.
  const uint64_t limit = neg ? static_cast<uint64_t>(-(min + 1)) + 1 : static_cast<uint64_t>(max);
  for (; *p; ++p) {
    int d;
    if (*p >= '0' && *p <= '9') d = *p - '0';
    else if (base == 16 && *p >= 'a' && *p <= 'f') d = *p - 'a' + 10;
    else if (base == 16 && *p >= 'A' && *p <= 'F') d = *p - 'A' + 10;
    else return false;
    // The check runs before multiplying, so mag * base + d can never pass the limit. Example:
    // "2147483648" against limit 2147483647 has mag 214748364 and d 8; (2147483647 - 8) / 10 =
    // 214748363 < mag, so the text is rejected.
    if (mag > (limit - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) return false;
    mag = mag * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  // The negation is done in unsigned arithmetic. This lets a magnitude of 2^63 come back as
  // INT64_MIN.
  value = neg ? static_cast<int64_t>(0 - mag) : static_cast<int64_t>(mag);
  return true;
}

// Whole-text floating-point number (blanks around it allowed); "." is the decimal separator.
bool ParseFloatText(const char* text, double& value) {
  const char* b = text;
  const char* e = text + strlen(text);
  while (b < e && IsBlank(*b)) ++b;
  while (e > b && IsBlank(e[-1])) --e;
  // std::from_chars does not accept a leading '+', so it is stepped over here.
  if (b < e && *b == '+') ++b;
  if (b == e) return false;
  auto res = std::from_chars(b, e, value, std::chars_format::general);
  // The whole trimmed text must be consumed. "1.5x" fails, and so does a value out of double
  // range, because from_chars then reports an error.
  return res.ec == std::errc() && res.ptr == e;
}

// A null text becomes empty. Parsers and error messages then always read a valid string.
const char* Safe(const char* s) { return s ? s : ""; }

// The destination of a value of type T: a context field or a transcoder field.
template <class T>
T* Destination(const TOptionDef& po, TOptionsContext* optctx) {
  // OPT_OFFSET and OPT_SPEC entries go through a member pointer into optctx. This needs both a
  // non-null context and a variant that holds exactly a T member pointer; otherwise control falls
  // to the throw.
  if (po.flags & (OPT_OFFSET | OPT_SPEC)) {
    if (auto m = std::get_if<T TOptionsContext::*>(&po.u.off); m && optctx) return &(optctx->**m);
  } else if constexpr (!std::is_same_v<T, TSpecifierList>) {
    if (auto p = std::get_if<T*>(&po.u.dst_ptr)) return *p;
  }
  // This is reached when the table's kind bits and its destination disagree, for example an
  // OPT_INT entry holding a float*.
  throw Exception(Format("Option %s has no destination of its kind.", po.name));
}

}  // namespace

std::string& GOptionError() {
  // One text per thread: two transcoders may parse on different threads without a race.
  thread_local std::string error;
  return error;
}

[[noreturn]] void RaiseArrayTooBig() { throw Exception("Array too big."); }
[[noreturn]] void RaiseAllocFailed() { throw Exception("Could not alloc buffer."); }

// Only the part of the word before its first ':' is compared, and it must match the whole entry
// name. "b:v" finds entry "b", but "bv" does not. The linear walk stops at the first nameless
// entry and returns it.
const TOptionDef& find_option(const TOptionTable& options, const char* name) {
  const char* colon = strchr(name, ':');
  size_t len = colon ? static_cast<size_t>(colon - name) : strlen(name);
  for (const TOptionDef& po : options) {
    if (!po.name) return po;
    if (strlen(po.name) == len && strncmp(po.name, name, len) == 0) return po;
  }
  // A table without its terminator entry still yields a nameless entry, so callers can always test
  // !po->name.
  static const TOptionDef terminator;
  return terminator;
}

// The value must fit int32. Examples: "$ff" gives 255, " -5" gives -5, and "5 " raises.
int32_t parse_integer_or_die(const char* opt, const char* arg) {
  int64_t v = 0;
  if (!ParseIntText(Safe(arg), INT32_MIN, INT32_MAX, v))
    throw EConvertError(Format("Expected integer for %s but found %s", Safe(opt), Safe(arg)));
  return static_cast<int32_t>(v);
}

// A whole number with a unit prefix, as sizes are written ("100k", "10M", "2Gi"; "B" after
// it counts bytes as eight bits): the prefix's text is cut off and its factor returned; 1
// without one, 0 for an "i" or "B" without a prefix before it.
static int64_t SizePrefix(std::string& text) {
  const bool bytes = !text.empty() && text.back() == 'B';
  if (bytes) text.pop_back();
  const bool binary = !text.empty() && text.back() == 'i';
  if (binary) text.pop_back();
  // 'K' is read as 'k', and the position in "kMG" is the power minus one.
  const size_t power = text.empty() ? std::string::npos : std::string("kMG").find(text.back() == 'K' ? 'k' : text.back());
  // A bare "B" or "i", such as "5B", gives 0. The caller then parses the original text, which
  // fails on the letter.
  if (power == std::string::npos) return bytes || binary ? 0 : 1;
  text.pop_back();
  int64_t factor = bytes ? 8 : 1;
  // Worked examples: "2Gi" has power 2 and binary set, giving 1024^3 = 1073741824. "100kB" has
  // power 0 with bytes set, giving 8 * 1000 = 8000.
  for (size_t i = 0; i <= power; ++i) factor *= binary ? 1024 : 1000;
  return factor;
}

int64_t parse_int64_or_die(const char* opt, const char* arg) {
  int64_t v = 0;
  std::string digits = Safe(arg);
  const int64_t factor = SizePrefix(digits);
  // The bounds are divided by the factor, so v * factor cannot overflow. Examples: "100k" gives
  // 100000 and "0x10k" gives 16000. If the prefixed parse fails, or there is no prefix, the
  // untouched argument is parsed whole, and an error names the text as given.
  if (factor > 1 && ParseIntText(digits.c_str(), INT64_MIN / factor, INT64_MAX / factor, v)) return v * factor;
  if (!ParseIntText(Safe(arg), INT64_MIN, INT64_MAX, v))
    throw EConvertError(Format("Expected int64 for %s but found %s", Safe(opt), Safe(arg)));
  return v;
}

// The value is parsed with double precision and then narrowed to float.
float parse_float_or_die(const char* opt, const char* arg) {
  double v = 0;
  if (!ParseFloatText(Safe(arg), v))
    throw EConvertError(Format("Expected float for %s but found %s", Safe(opt), Safe(arg)));
  return static_cast<float>(v);
}

double parse_double_or_die(const char* opt, const char* arg) {
  double v = 0;
  if (!ParseFloatText(Safe(arg), v))
    throw EConvertError(Format("Expected double for %s but found %s", Safe(opt), Safe(arg)));
  return v;
}

int64_t parse_time_or_die(const char* context, const char* timestr, int is_duration) {
  int64_t us = 0;
  // Any negative result from av_parse_time raises. The message says "duration" or "date" according
  // to is_duration.
  if (ff::av_parse_time(&us, Safe(timestr), is_duration) < 0)
    throw EConvertError(Format("Invalid %s specification for %s: %s",
                               is_duration ? "duration" : "date", Safe(context), Safe(timestr)));
  return us;
}

int parse_option(TOptionsContext* optctx, const char* opt, const char* arg,
                 const TOptionTable& options) {
  // This stays true unless the word matched only through its "no" form.
  bool bool_value = true;
  const TOptionDef* po = &find_option(options, opt);
  // The "no" prefix is tried only when the full word matches nothing, so an entry really named
  // "no..." wins. Example: "noautorotate" finds the OPT_BOOL entry "autorotate" with bool_value
  // false. A "no" form of a non-boolean entry is refused.
  if (!po->name && opt[0] == 'n' && opt[1] == 'o') {
    const TOptionDef& rest = find_option(options, opt + 2);
    if (rest.name && (rest.flags & OPT_BOOL)) {
      po = &rest;
      bool_value = false;
    } else {
      // A "no" word is never handed to the catch-all.
      GOptionError() = Format("Unrecognized option \"%s\"", opt);
      ff::av_log(nullptr, AV_LOG_ERROR, "Unrecognized option \"%s\"\n", opt);
      return AVERROR(EINVAL);
    }
  }
  // Words no entry knows go to the table's "default" entry, if it has one.
  if (!po->name) po = &find_option(options, "default");
  if (!po->name) {
    GOptionError() = Format("Unrecognized option \"%s\"", opt);
    ff::av_log(nullptr, AV_LOG_ERROR, "Unrecognized option \"%s\"\n", opt);
    return AVERROR(EINVAL);
  }
  // A switch that takes a value ("-autorotate 0") takes none in its "no" form.
  const bool takes_arg = (po->flags & HAS_ARG) && bool_value;
  // arg is null only when the word was the last one given to parse_options.
  if (takes_arg && !arg) {
    GOptionError() = Format("Missing argument for option \"%s\"", opt);
    ff::av_log(nullptr, AV_LOG_ERROR, "Missing argument for option \"%s\"\n", opt);
    return AVERROR(EINVAL);
  }

  const TKind kind = KindOf(po->flags);
  TSpecOptUnion* spec_value = nullptr;
  // Each per-stream word appends a new element rather than replacing one. The specifier is the
  // text after the word's first ':'. Example: "c:v" stores "v", and "c" stores "". Handler entries
  // with OPT_SPEC do not append.
  if ((po->flags & OPT_SPEC) && kind != TKind::Handler) {
    TSpecifierList* list = Destination<TSpecifierList>(*po, optctx);
    grow_array(*list, list->size() + 1);
    const char* colon = strchr(opt, ':');
    list->back().specifier = colon ? colon + 1 : "";
    spec_value = &list->back().u;
  }

  switch (kind) {
    case TKind::String:
      (spec_value ? spec_value->str : *Destination<std::string>(*po, optctx)) = Safe(arg);
      break;
    case TKind::Bool:
      (spec_value ? spec_value->i : *Destination<int32_t>(*po, optctx)) =
          takes_arg ? (parse_integer_or_die(opt, arg) != 0 ? 1 : 0) : (bool_value ? 1 : 0);
      break;
    case TKind::Int:
      (spec_value ? spec_value->i : *Destination<int32_t>(*po, optctx)) =
          parse_integer_or_die(opt, arg);
      break;
    case TKind::Int64:
      (spec_value ? spec_value->i64 : *Destination<int64_t>(*po, optctx)) =
          parse_int64_or_die(opt, arg);
      break;
    case TKind::Time:
      (spec_value ? spec_value->i64 : *Destination<int64_t>(*po, optctx)) =
          parse_time_or_die(opt, arg, 1);
      break;
    case TKind::Float:
      (spec_value ? spec_value->f : *Destination<float>(*po, optctx)) =
          parse_float_or_die(opt, arg);
      break;
    case TKind::Double:
      (spec_value ? spec_value->dbl : *Destination<double>(*po, optctx)) =
          parse_double_or_die(opt, arg);
      break;
    case TKind::Handler: {
      // An entry without a callback of the kind its OPT_FUNC2 bit names does nothing, yet it still
      // reports whether it consumed arg.
      if (!(po->flags & OPT_FUNC2 ? bool(po->u.func2_arg) : bool(po->u.func_arg))) break;
      // The error text is cleared so that only text the handler itself sets is joined with the
      // failure line below.
      GOptionError().clear();
      int ret = (po->flags & OPT_FUNC2) ? po->u.func2_arg(optctx, opt, arg)
                                         : po->u.func_arg(opt, arg);
      if (ret < 0) {
        std::string failed = Format("Failed to set value \"%s\" for option \"%s\"", Safe(arg), opt);
        std::string& err = GOptionError();
        err = err.empty() ? failed : err + "\r\n" + failed;
        ff::av_log(nullptr, AV_LOG_ERROR, "Failed to set value \"%s\" for option \"%s\"\n",
                   Safe(arg), opt);
        return ret;
      }
      break;
    }
  }
  // A return of 1 tells parse_options to skip the argument word.
  return takes_arg ? 1 : 0;
}

int parse_options(TOptionsContext* optctx, const std::vector<std::string>& argv,
                  bool AReturnOnInvalidOption, const TOptionTable& options) {
  size_t optindex = 0;
  while (optindex < argv.size()) {
    const std::string& word = argv[optindex++];
    // A lone "-" and any word not starting with '-' are not options.
    if (word.size() > 1 && word[0] == '-') {
      GOptionError().clear();
      // The next word is always offered, even if it starts with '-'. parse_option decides whether
      // it is consumed.
      const char* arg = optindex < argv.size() ? argv[optindex].c_str() : nullptr;
      int ret = parse_option(optctx, word.c_str() + 1, arg, options);
      if (ret < 0) {
        if (AReturnOnInvalidOption) {
          // The generic print_error text is used only when nothing more specific was recorded.
          if (GOptionError().empty()) GOptionError() = print_error("Failed to parse options", ret);
          return ret;
        }
        // Only the failing word is skipped, so a word meant as its argument is read next as a word
        // of its own. In "-bogus 5", the "5" then reaches the non-option branch.
        continue;  // ignored; the walk goes on with the next word
      }
      // ret is 0 or 1 here, so this skips the consumed argument.
      optindex += static_cast<size_t>(ret);
    } else if (AReturnOnInvalidOption) {
      GOptionError() = word.empty() ? std::string("Failed to parse options")
                                    : "Failed to parse options on " + word;
      ff::av_log(nullptr, AV_LOG_ERROR, "%s\n", GOptionError().c_str());
      return -1;
    } else {
      ff::av_log(nullptr, AV_LOG_ERROR, "Invalid option found while parsing options, ignore\n");
    }
  }
  return 0;
}

int locate_option(const std::vector<std::string>& argv, const TOptionTable& options,
                  const char* optname) {
  for (size_t i = 0; i < argv.size(); ++i) {
    const std::string& word = argv[i];
    if (word.empty() || word[0] != '-') continue;
    const char* cur = word.c_str() + 1;
    const TOptionDef* po = &find_option(options, cur);
    // "no" forms resolve to the base entry, so "-noX" counts as option X.
    if (!po->name && cur[0] == 'n' && cur[1] == 'o') po = &find_option(options, cur + 2);
    // A word matches either when no entry knows it and it is spelled exactly optname, or when its
    // entry is named optname. Because ':' suffixes are cut, "-loglevel:x" matches "loglevel".
    if ((!po->name && strcmp(cur, optname) == 0) || (po->name && strcmp(po->name, optname) == 0))
      return static_cast<int>(i);
    // Arguments of known value-taking entries are skipped, so a value such as "-v" after "-f" is
    // not read as an option.
    if (po->name && (po->flags & HAS_ARG)) ++i;
  }
  return -1;
}

const char* parse_loglevel(const std::vector<std::string>& argv, const TOptionTable& options) {
  // Every "loglevel" word is searched before any "v" word. A "loglevel" that ends argv, and so has
  // no argument, lets the search move on to "v".
  for (const char* name : {"loglevel", "v"}) {
    int idx = locate_option(argv, options, name);
    if (idx >= 0 && static_cast<size_t>(idx) + 1 < argv.size())
      return argv[static_cast<size_t>(idx) + 1].c_str();
  }
  return nullptr;
}

}  // namespace vx
