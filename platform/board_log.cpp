// The sysop's log on standard error; see board_log.h.
#include "platform/board_log.h"

#include <unistd.h>

#include <cstring>

#include "platform/charset.h"
#include "platform/path.h"

namespace mv {

namespace {

// The whole line, however many calls it takes; a log that cannot be written
// has no one left to tell.
void write_line(int fd, const std::string& line) {
  static_cast<void>(write_all(fd, line.data(), line.size()));
}

}  // namespace

const char* step_verb(DataError::Step step) {
  switch (step) {
    case DataError::Step::open:
      return "open";
    case DataError::Step::lock:
      return "lock";
    case DataError::Step::read:
      return "read";
    case DataError::Step::write:
      break;
  }
  return "write";
}

std::string absolute_path(std::string_view path) {
  if (path.empty() || path.front() == '/') return std::string(path);
  std::string cwd(4096, '\0');
  if (!getcwd(cwd.data(), cwd.size())) return std::string(path);
  cwd.resize(std::strlen(cwd.c_str()));
  while (path.substr(0, 2) == "./") path.remove_prefix(2);
  if (path == ".") return cwd;
  if (cwd.back() != '/') cwd += '/';
  return cwd + std::string(path);
}

std::string failure_text(std::string_view doing, std::string_view path, int error) {
  std::string text = "can't " + std::string(doing) + " " + absolute_path(path);
  if (error != 0) text += std::string(": ") + std::strerror(error);
  return text;
}

std::string failure_text(const DataError& error) {
  return failure_text(step_verb(error.step), error.where(), error.error);
}

void log_line(BoardLog& log, std::string_view text) {
  if (log.fd < 0) return;
  // A path or a name from outside must not move the cursor of the terminal
  // the log is read on.
  std::string line = std::string(log.program) + ": " + log_safe(text) + "\n";
  if (log.holding)
    log.held.push_back(std::move(line));
  else
    write_line(log.fd, line);
}

void log_failure(BoardLog& log, const DataError& error) {
  log_line(log, failure_text(error));
}

void log_hold(BoardLog& log, bool hold) {
  log.holding = hold;
  if (hold) return;
  for (const std::string& line : log.held)
    if (log.fd >= 0) write_line(log.fd, line);
  log.held.clear();
}

}  // namespace mv
