// The telnet side of the pump on a telnet line: the codec of
// platform/telnet.h between the line and lrzsz, so that lrzsz sees the
// protocol's bytes and nothing else. It asks for BINARY both ways first,
// doubles every 255 that lrzsz sends, takes the telnet commands out of what
// arrives (its state kept across reads, so an IAC split between two reads is
// one command) and turns off again the BINARY it turned on.
#pragma once

#include <string>
#include <vector>

#include "platform/telnet.h"
#include "tools/mvdriver/queue.h"

namespace mv::driver {

struct TelnetLine {
  // The most answers that may wait for the line: a caller who never stops
  // asking (a flood of requests the codec refuses) loses the answers past
  // it, whole, rather than the driver growing without end.
  static constexpr size_t answer_limit = Queue::capacity;
  TelnetCodec codec;
  // The reads' buffers, kept for the whole pump: a fresh 64 KiB buffer per
  // read cost a heap resize and page faults on every read.
  std::vector<char> raw = std::vector<char>(Queue::capacity);
  std::string coded;
};

// Opens the codec and puts its request for BINARY both ways in answers; false
// when libtelnet cannot allocate its state.
[[nodiscard]] bool telnet_line_open(TelnetLine& line, std::string& answers);
// queue_fill from the line: the data the bytes read carry goes to q (never
// more than was read, so it always fits), the codec's answers to `answers`,
// unless that would take them past answer_limit: then this read's answers
// are dropped (the ones queued before stay whole).
[[nodiscard]] bool telnet_line_read(int fd, Queue& q, TelnetLine& line, std::string& answers);
// queue_fill of lrzsz's output for the line: no more is read than can be
// queued with every byte doubled.
[[nodiscard]] bool telnet_line_read_lrzsz(int fd, Queue& q, TelnetLine& line);
// Back to the modes the door had: off again what this transfer turned on,
// sent on the line now.
void telnet_line_close(TelnetLine& line);

}  // namespace mv::driver
