// The fuzz targets' one way to fail: abort with a word on what broke, so that
// libFuzzer keeps the input and reports it.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace mvfuzz {

inline void check(bool ok, const char* what = "invariant") {
  if (!ok) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
  }
}

}  // namespace mvfuzz
