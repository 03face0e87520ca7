// A program run to its end without a line or a console: its exit code and
// what it wrote on standard output and standard error.
#pragma once

#include <string>

#include "harness/harness.h"

namespace mvtest {

struct Finished {
  int exit_code;  // -1 when it did not end in time
  std::string out, err;
};

inline Finished run_to_end(ProcessOptions o, Millis timeout = 60s) {
  o.line = false;
  Process p(o);
  int code = p.wait_exit(timeout);
  return {code, p.out(), p.err()};
}

}  // namespace mvtest
