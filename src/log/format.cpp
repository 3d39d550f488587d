// The engine's message formatter.
#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "vexlo/exceptions.h"
#include "vexlo/format.h"

namespace vx {

namespace {

// Every parse error and every mismatch between a specifier and its argument ends here, so
// FormatArgs never returns partial text; the message quotes the whole format.
[[noreturn]] void InvalidFormat(std::string_view fmt) {
  throw EConvertError("Format '" + std::string(fmt) + "' invalid or incompatible with argument");
}

// Spaces go after the text when left is set and before it otherwise. A width of -1 or 0, or text
// already that long, leaves it as it is, so text is never cut: Pad("42", 5, false) gives "   42".
std::string Pad(std::string s, int width, bool left) {
  if (width > 0 && static_cast<int>(s.size()) < width) {
    const std::string fill(static_cast<size_t>(width) - s.size(), ' ');
    s = left ? s + fill : fill + s;
  }
  return s;
}

// Digits with at least prec places (zero padded), sign in front.
std::string IntText(bool negative, std::string digits, int prec) {
  // The sign does not count toward prec: a negative "7" with prec 3 gives "-007".
  if (prec > 0 && static_cast<int>(digits.size()) < prec)
    digits.insert(0, static_cast<size_t>(prec) - digits.size(), '0');
  return negative ? "-" + digits : digits;
}

// Expects non-empty fixed-point text such as "%f" prints. Commas go between integer digits,
// counted from the decimal point and skipping a leading minus: "-1234567.50" has start 1 and end
// 8, a comma follows the digits with 6 and with 3 digits left after them, and the result is
// "-1,234,567.50".
std::string WithThousands(const std::string& fixed) {
  size_t start = fixed[0] == '-' ? 1 : 0;
  size_t end = fixed.find('.');
  if (end == std::string::npos) end = fixed.size();
  std::string out = fixed.substr(0, start);
  for (size_t i = start; i < end; ++i) {
    out += fixed[i];
    const size_t left = end - i - 1;
    if (left > 0 && left % 3 == 0) out += ',';
  }
  return out + fixed.substr(end);
}

// Scientific text in the form -d.dddE+ddd with prec significant digits.
std::string SciText(double v, int prec) {
  // A precision outside 1..18 falls back to 15 significant digits.
  if (prec <= 0 || prec > 18) prec = 15;
  char buf[64];
  std::snprintf(buf, sizeof(buf), "%.*E", prec - 1, v);
  std::string s = buf;
  const size_t e = s.find('E');
  // Text without an 'E', as %E prints for infinity and NaN, is returned as it stands.
  if (e == std::string::npos) return s;
  std::string mant = s.substr(0, e);
  const char sign = s[e + 1];
  std::string exp = s.substr(e + 2);
  // After its sign the exponent is zero-padded to three digits: 1234.5 with prec 3 prints
  // "1.23E+03" and becomes "1.23E+003".
  if (exp.size() < 3) exp = std::string(3 - exp.size(), '0') + exp;
  return mant + "E" + sign + exp;
}

std::string GeneralText(double v, int prec) {
  if (prec <= 0 || prec > 18) prec = 15;
  // Non-finite values are spelled out here, so the rewrite below only ever sees digits.
  if (!std::isfinite(v)) return std::isnan(v) ? "NAN" : (v < 0 ? "-INF" : "INF");
  char buf[64];
  std::snprintf(buf, sizeof(buf), "%.*G", prec, v);
  std::string s = buf;
  // Exponent without leading zeros or plus sign, as in "1E20".
  const size_t e = s.find('E');
  if (e != std::string::npos) {
    std::string mant = s.substr(0, e);
    std::string exp = s.substr(e + 1);
    bool neg = exp[0] == '-';
    // The skip stops before the last digit: "1E+20" becomes "1E20" and "1.5E-07" becomes "1.5E-7",
    // while an exponent of "+00" keeps its final "0".
    size_t i = (exp[0] == '-' || exp[0] == '+') ? 1 : 0;
    while (i + 1 < exp.size() && exp[i] == '0') ++i;
    s = mant + "E" + (neg ? "-" : "") + exp.substr(i);
  }
  return s;
}

}  // namespace

// A specifier has the form %[index:][-][width][.prec]type, where '*' takes a number from the next
// argument. Arguments are used in order through next, and any mismatch throws EConvertError.
std::string FormatArgs(std::string_view fmt, std::initializer_list<TVarRec> args) {
  std::string out;
  out.reserve(fmt.size() + 16);
  const TVarRec* argv = args.begin();
  const size_t argc = args.size();
  size_t next = 0;
  size_t i = 0;
  while (i < fmt.size()) {
    const char c = fmt[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    ++i;
    if (i >= fmt.size()) InvalidFormat(fmt);
    if (fmt[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // A '*' uses up the next argument, which must be an integer kind. A digit run above 1000000
    // throws instead of overflowing int. Returns whether a number was read.
    auto read_number = [&](int& value) -> bool {
      if (i < fmt.size() && fmt[i] == '*') {
        if (next >= argc || (argv[next].kind() != TVarRec::Kind::Int &&
                             argv[next].kind() != TVarRec::Kind::UInt))
          InvalidFormat(fmt);
        value = static_cast<int>(argv[next++].AsInt());
        ++i;
        return true;
      }
      bool any = false;
      value = 0;
      while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
        value = value * 10 + (fmt[i] - '0');
        if (value > 1000000) InvalidFormat(fmt);
        ++i;
        any = true;
      }
      return any;
    };
    // Index, left justification, width, precision.
    int number = 0;
    bool have = read_number(number);
    // A number followed by ':' is an argument index: "%1:s" takes args[1], and later specifiers go
    // on from args[2]. The index is only checked when the argument is fetched.
    if (have && i < fmt.size() && fmt[i] == ':') {
      next = static_cast<size_t>(number);
      ++i;
      have = false;
    }
    bool left = false;
    // A '-' is taken only before a width, never after one.
    if (!have && i < fmt.size() && fmt[i] == '-') {
      left = true;
      ++i;
    }
    int width = -1;
    if (have)
      width = number;
    else if (read_number(number))
      width = number;
    int prec = -1;
    if (i < fmt.size() && fmt[i] == '.') {
      ++i;
      // A '.' with no digits after it means precision 0.
      if (!read_number(prec)) prec = 0;
    }
    // A "-" with no width leaves width at 0, which Pad treats as no padding.
    if (width < 0 && left) width = 0;
    if (i >= fmt.size()) InvalidFormat(fmt);
    // Type letters ignore case, so "%D" acts like "%d".
    const char type = static_cast<char>(std::tolower(static_cast<unsigned char>(fmt[i])));
    ++i;
    if (next >= argc) InvalidFormat(fmt);
    const TVarRec& a = argv[next++];
    const bool is_int = a.kind() == TVarRec::Kind::Int || a.kind() == TVarRec::Kind::UInt;
    std::string text;
    switch (type) {
      case 'd': {
        if (!is_int) InvalidFormat(fmt);
        if (a.kind() == TVarRec::Kind::UInt) {
          text = IntText(false, std::to_string(a.AsUInt()), prec);
        } else {
          const int64_t v = a.AsInt();
          // The magnitude is worked out in unsigned arithmetic, so INT64_MIN prints as
          // "-9223372036854775808" with no signed overflow.
          const uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
          text = IntText(v < 0, std::to_string(mag), prec);
        }
        break;
      }
      case 'u': {
        if (!is_int) InvalidFormat(fmt);
        uint64_t v = a.AsUInt();
        // A negative Int in the 32-bit range prints as its 32-bit unsigned pattern, so -1 gives
        // "4294967295". Smaller values use AsUInt.
        if (a.kind() == TVarRec::Kind::Int && a.AsInt() < 0 && a.AsInt() >= INT32_MIN)
          v = static_cast<uint32_t>(a.AsInt());
        text = IntText(false, std::to_string(v), prec);
        break;
      }
      case 'x': {
        if (!is_int) InvalidFormat(fmt);
        uint64_t v = a.AsUInt();
        if (a.kind() == TVarRec::Kind::Int && a.AsInt() < 0 && a.AsInt() >= INT32_MIN)
          v = static_cast<uint32_t>(a.AsInt());
        char buf[32];
        // The same reinterpretation as 'u', in uppercase hex: -1 gives "FFFFFFFF", and prec pads
        // with zeros.
        std::snprintf(buf, sizeof(buf), "%" PRIX64, v);
        text = IntText(false, buf, prec);
        break;
      }
      case 'e':
      case 'f':
      case 'g':
      case 'n':
      case 'm': {
        // Only Float arguments are accepted; an integer passed to %f throws instead of being
        // converted.
        if (a.kind() != TVarRec::Kind::Float) InvalidFormat(fmt);
        const double v = a.AsFloat();
        if (type == 'e') {
          text = SciText(v, prec);
        } else if (type == 'g') {
          text = GeneralText(v, prec);
        } else {
          // 'f', 'n' and 'm' default to two decimals and cap the precision at 18. Both 'n' and 'm'
          // add thousands separators, so %n of 1234.5 gives "1,234.50".
          const int p = prec < 0 ? 2 : std::min(prec, 18);
          char buf[512];
          std::snprintf(buf, sizeof(buf), "%.*f", p, v);
          text = buf;
          if (type != 'f') text = WithThousands(text);
        }
        break;
      }
      case 'p': {
        if (a.kind() != TVarRec::Kind::Ptr) InvalidFormat(fmt);
        char buf[32];
        // Pointers print as 16 uppercase hex digits, padded with zeros.
        std::snprintf(buf, sizeof(buf), "%016" PRIXPTR, reinterpret_cast<uintptr_t>(a.AsPtr()));
        text = buf;
        break;
      }
      case 's': {
        if (a.kind() != TVarRec::Kind::Str) InvalidFormat(fmt);
        std::string_view s = a.AsStr();
        // For strings, prec is the longest length kept: "%.3s" of "abcdef" gives "abc".
        if (prec >= 0 && static_cast<size_t>(prec) < s.size()) s = s.substr(0, static_cast<size_t>(prec));
        text = std::string(s);
        break;
      }
      default:
        InvalidFormat(fmt);
    }
    // Width is applied after the type's own formatting, so "%5.3d" of 7 gives "  007".
    out += Pad(std::move(text), width, left);
  }
  return out;
}

bool TryStrToInt64(std::string_view s, int64_t& value) {
  size_t i = 0;
  bool neg = false;
  // Accepts at most one sign, then at least one decimal digit and nothing else: no blanks, no base
  // prefixes and no empty text.
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  if (i >= s.size()) return false;
  uint64_t mag = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    const uint64_t d = static_cast<uint64_t>(s[i] - '0');
    // Stops before mag*10+d could pass 2^63, the magnitude of INT64_MIN, so negative text can
    // reach INT64_MIN. The positive limit is checked after the loop.
    if (mag > (static_cast<uint64_t>(INT64_MAX) + 1 - d) / 10) return false;
    mag = mag * 10 + d;
  }
  if (!neg && mag > static_cast<uint64_t>(INT64_MAX)) return false;
  // "-9223372036854775808" becomes INT64_MIN through unsigned negation. Whenever false is
  // returned, value is left unchanged.
  value = neg ? static_cast<int64_t>(0 - mag) : static_cast<int64_t>(mag);
  return true;
}

int64_t StrToInt64(std::string_view s) {
  int64_t v = 0;
  if (!TryStrToInt64(s, v)) throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
  return v;
}

int StrToInt(std::string_view s) {
  const int64_t v = StrToInt64(s);
  // Text that parses as 64-bit but lies outside int, such as "3000000000", throws the same
  // message.
  if (v < INT32_MIN || v > INT32_MAX)
    throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
  return static_cast<int>(v);
}

std::string DurationToStr(int64_t duration) {
  // The duration is counted in microseconds, and INT64_MIN means no value. Hours do not wrap at
  // 24: 3723456789 gives s 3723 and r 456789, which prints "01:02:03.456".
  if (duration == INT64_MIN) return "N/A";
  const int64_t s = duration / 1000000;
  const int64_t r = duration % 1000000;
  return Format("%.2d:%.2d:%.2d.%.3d", s / 3600, (s / 60) % 60, s % 60, r * 1000 / 1000000);
}

}  // namespace vx
