// The pump's queues; descriptors are non-blocking, so EAGAIN and EINTR are
// "nothing now", never an error.
#include "tools/mvdriver/queue.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mv::driver {

void queue_compact(Queue& q) {
  if (q.head == q.tail) q.head = q.tail = 0;
  // With head at 40000 and tail at 50000, 10000 bytes move to the front and room() grows from
  // 15536 to 55536. Waiting for half spares small drains a move each.
  if (q.head > Queue::capacity / 2) {
    std::memmove(q.bytes.data(), q.bytes.data() + q.head, q.size());
    q.tail -= q.head;
    q.head = 0;
  }
}

bool queue_fill(int fd, Queue& q) {
  queue_compact(q);
  // A read of zero bytes returns 0, which the last line would take for end of file.
  if (q.room() == 0) return true;
  ssize_t n = read(fd, q.bytes.data() + q.tail, q.room());
  if (n > 0) {
    q.tail += static_cast<size_t>(n);
    return true;
  }
  return n < 0 && (errno == EAGAIN || errno == EINTR);
}

bool queue_drain(int fd, Queue& q) {
  // An empty queue is success; a write that returned 0 would fall through to false.
  if (q.size() == 0) return true;
  ssize_t n = write(fd, q.bytes.data() + q.head, q.size());
  if (n > 0) {
    q.head += static_cast<size_t>(n);
    queue_compact(q);
    return true;
  }
  return n < 0 && (errno == EAGAIN || errno == EINTR);
}

bool queue_put(Queue& q, std::string_view bytes) {
  queue_compact(q);
  if (bytes.size() > q.room()) return false;
  std::memcpy(q.bytes.data() + q.tail, bytes.data(), bytes.size());
  q.tail += bytes.size();
  return true;
}

}  // namespace mv::driver
