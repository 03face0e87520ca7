// The editor's key wait, running text and failure texts.
#include "editor/editor.h"

#include <poll.h>

#include <cerrno>
#include <string>

namespace mv {

int editor_key(Editor& ed) {
  if (ed.key_source) return ed.key_source();
  if (ed.keyboard.fd < 0) return key_esc;
  for (;;) {
    // Keys already read (typed ahead) are taken before anything is drawn.
    if (int key = keyboard_poll(ed.keyboard); key != 0) return key;
    if (ed.keyboard.fd < 0) throw EditorQuit{};  // the terminal is gone
    console_refresh(ed.console);
    pollfd fds[2] = {{ed.keyboard.fd, POLLIN, 0}, {ed.signal_fd.get(), POLLIN, 0}};
    const nfds_t nfds = ed.signal_fd ? 2 : 1;
    // Block until input, unless a lone ESC waits to be decided.
    const int timeout = keyboard_pending_ms(ed.keyboard);
    const int n = poll(fds, nfds, timeout < 0 ? -1 : timeout);
    if (n < 0 && errno != EINTR) throw EditorQuit{};
    if (nfds == 2 && (fds[1].revents & POLLIN)) throw EditorQuit{};
    // A terminal that went away would wake poll for ever.
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) throw EditorQuit{};
  }
}

void editor_print(Editor& ed, std::string_view text) {
  console_teletype(ed.console, text, text_attr);
}

std::string editor_path(const Editor& ed, std::string_view name) {
  if (ed.directory.empty() || ed.directory == ".") return std::string(name);
  std::string path = ed.directory;
  if (path.back() != '/') path += '/';
  return path + std::string(name);
}

namespace {

std::string_view step_text(DataError::Step step) {
  switch (step) {
    case DataError::Step::open:
      return " Can't Be Opened!";
    case DataError::Step::lock:
      return " Can't Be Locked!";
    case DataError::Step::read:
      return " Read Error!";
    case DataError::Step::write:
      return " Write Error!";
  }
  return " Error!";
}

}  // namespace

void report_data_error(Editor& ed, const DataError& error) {
  editor_print(ed, error.file + std::string(step_text(error.step)) + "\r\n");
  log_failure(ed.log, error);
  ed.failed = true;
}

}  // namespace mv
