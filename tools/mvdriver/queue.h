// A byte queue for one direction of the pump: a fixed buffer read into at
// its tail and written from at its head, moved down when half of it is spent.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace mv::driver {

struct Queue {
  static constexpr size_t capacity = size_t{64} * 1024;
  std::vector<char> bytes = std::vector<char>(capacity);
  size_t head = 0;
  size_t tail = 0;
  size_t size() const { return tail - head; }
  size_t room() const { return capacity - tail; }  // at the tail, before a compaction
};

// Makes room at the tail: empty goes back to the start, and the bytes move
// down once more than half the buffer lies spent before them.
void queue_compact(Queue& q);
// Reads what fd has into q; false at end of file or on a hard error.
[[nodiscard]] bool queue_fill(int fd, Queue& q);
// Writes what q holds to fd; false on a hard error.
[[nodiscard]] bool queue_drain(int fd, Queue& q);
// Appends bytes when they fit; false when they must wait.
bool queue_put(Queue& q, std::string_view bytes);

}  // namespace mv::driver
