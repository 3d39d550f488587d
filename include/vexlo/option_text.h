// Option text: the words of the FFmpeg command-line tool as one text, the way the engine
// splits it.
#pragma once

#include <string>
#include <vector>

// Exported from the shared library, whose own objects are built with hidden visibility.
#pragma GCC visibility push(default)

namespace vx {

// Splits option text into words: blanks separate words outside double quotes; backslashes
// escape a double quote and are literal otherwise; a quoted empty pair is an empty word.
std::vector<std::string> parse_cmdline(const std::string& text);
// One word quoted so that parse_cmdline gives it back unchanged.
std::string quote_cmdline_word(const std::string& word);
// Words joined into option text that parse_cmdline splits into the same words.
std::string join_cmdline(const std::vector<std::string>& words);

}  // namespace vx

#pragma GCC visibility pop
