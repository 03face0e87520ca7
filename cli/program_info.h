// The two options every program answers before anything else: a lone
// "--help" or "--version" as the whole command line. Any other command line
// stays the program's own (the door's is the BBS's command tail), so
// "--help" beside another word, or spelt in other letters, is no option.
//
// MORVANTO_VERSION is the project's version, set by the build.
#pragma once

#include <cstdio>
#include <cstring>

namespace mv {

// -1 when argv is not a lone "--help" or "--version". Otherwise the usage
// (followed by where the manual page is) or "name version" has been written
// to standard output, and the result is the exit code: 0, or 1 when the text
// could not be written.
inline int answer_help_or_version(int argc, char** argv, const char* name, const char* usage) {
  if (argc != 2) return -1;
  bool help = std::strcmp(argv[1], "--help") == 0;
  if (!help && std::strcmp(argv[1], "--version") != 0) return -1;
  bool written = help ? std::printf("%s\nThe manual page: man %s\n", usage, name) >= 0
                      : std::printf("%s %s\n", name, MORVANTO_VERSION) >= 0;
  if (std::fflush(stdout) != 0 || !written) {
    std::fprintf(stderr, "%s: standard output cannot be written\n", name);
    return 1;
  }
  return 0;
}

}  // namespace mv
