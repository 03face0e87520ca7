// The telnet codec between the line and lrzsz; see telnet_line.h.
#include "tools/mvdriver/telnet_line.h"

#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "tools/mvdriver/line.h"

namespace mv::driver {

bool telnet_line_open(TelnetLine& line, std::string& answers) {
  if (!telnet_open(line.codec, false)) return false;
  telnet_binary(line.codec, true, answers);
  return true;
}

bool telnet_line_read(int fd, Queue& q, TelnetLine& line, std::string& answers) {
  queue_compact(q);
  if (q.room() == 0) return true;
  ssize_t n = read(fd, line.raw.data(), q.room());
  if (n <= 0) return n < 0 && (errno == EAGAIN || errno == EINTR);
  line.coded.clear();
  const size_t queued = answers.size();
  telnet_decode(line.codec, std::string_view(line.raw.data(), static_cast<size_t>(n)), line.coded,
                answers);
  // Cutting back to the size before this read leaves no half answer: with 65530 bytes waiting, 9
  // more make 65539, past 65536, and the string returns to 65530.
  if (answers.size() > TelnetLine::answer_limit) answers.resize(queued);
  queue_put(q, line.coded);
  return true;
}

bool telnet_line_read_lrzsz(int fd, Queue& q, TelnetLine& line) {
  queue_compact(q);
  // Room for 101 bytes allows a read of 50, at most 100 once doubled. Room for 1 gives 0 and no
  // read, so pump_run polls lrzsz only with room for 2; otherwise a ready pipe would wake it again
  // and again.
  size_t want = q.room() / 2;
  if (want == 0) return true;
  ssize_t n = read(fd, line.raw.data(), want);
  if (n <= 0) return n < 0 && (errno == EAGAIN || errno == EINTR);
  line.coded.clear();
  telnet_encode(line.codec, std::string_view(line.raw.data(), static_cast<size_t>(n)), line.coded);
  queue_put(q, line.coded);
  return true;
}

void telnet_line_close(TelnetLine& line) {
  std::string restore;
  telnet_binary(line.codec, false, restore);
  // Sent directly, since answers and to_line are emptied only while pump_run loops.
  line_send_now(restore);
}

}  // namespace mv::driver
