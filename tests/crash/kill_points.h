// Kills a program at each of its file-changing system calls in turn, with
// strace's injection: one traced run lists the calls, and each later run is
// killed with SIGKILL as it enters one of them (its `occurrence`-th call of
// that name). Both runs trace the same set, so the counts agree.
#pragma once

#include <fstream>
#include <string>
#include <vector>

namespace mvtest::crash {

// The calls that change files (stdout's writes among them, which do no harm).
inline const std::string file_changing_calls =
    "write,pwrite64,rename,renameat,renameat2,link,linkat,unlink,unlinkat,fsync,fdatasync,"
    "ftruncate";

struct KillPoint {
  std::string call;
  int occurrence = 0;  // among the traced calls of that name, from 1
  std::string line;    // the trace line, for messages
};

// The traced calls in the order strace wrote them to the trace file.
inline std::vector<KillPoint> kill_points(const std::string& trace_path) {
  std::vector<KillPoint> points;
  std::ifstream in(trace_path);
  for (std::string line; std::getline(in, line);) {
    size_t paren = line.find('(');
    if (paren == std::string::npos || line.rfind("+++", 0) == 0 || line.rfind("---", 0) == 0)
      continue;
    KillPoint p{line.substr(0, paren), 1, line};
    for (const KillPoint& seen : points) p.occurrence += seen.call == p.call;
    points.push_back(p);
  }
  return points;
}

// strace's arguments for a run that writes its trace to trace_path and,
// given a point, is killed there. paths (-P) narrow the traced calls to
// those on the files named (as full paths, and as the program names them).
inline std::vector<std::string> strace_args(const std::string& trace_path,
                                            const std::vector<std::string>& paths,
                                            const KillPoint* kill = nullptr) {
  std::vector<std::string> args = {"strace", "-o", trace_path, "-e",
                                   "trace=" + file_changing_calls};
  for (const std::string& p : paths) {
    args.push_back("-P");
    args.push_back(p);
  }
  if (kill) {
    args.push_back("-e");
    args.push_back("inject=" + kill->call +
                   ":signal=SIGKILL:when=" + std::to_string(kill->occurrence));
  }
  return args;
}

// True when the trace shows the run killed by the injection.
inline bool killed_by_injection(const std::string& trace_path) {
  std::ifstream in(trace_path);
  for (std::string line; std::getline(in, line);)
    if (line.find("killed by SIGKILL") != std::string::npos) return true;
  return false;
}

inline std::string shell_quoted(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& a : args) {
    std::string q = "'";
    for (char c : a) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    out += q + "' ";
  }
  return out;
}

}  // namespace mvtest::crash
