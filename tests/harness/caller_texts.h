// What the door sends the caller, spelled out for the tests' expectations:
// the colours as they reach the line, the rub-out of typed characters, and a
// count of how often a text arrived.
#pragma once

#include <cstddef>
#include <string>

namespace mvtest {

// The bright colours on black, each as print_text's whole SGR sequence.
inline const std::string green = "\x1b[0;1;32;40m", cyan = "\x1b[0;1;36;40m",
                         red = "\x1b[0;1;31;40m", magenta = "\x1b[0;1;35;40m",
                         yellow = "\x1b[0;1;33;40m", white = "\x1b[0;1;37;40m";

// The echo of n backspaces over typed characters.
inline std::string rub_out(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "\b \b";
  return out;
}

// How many times what stands in text (overlaps counted).
inline size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace mvtest
