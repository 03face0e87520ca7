// The caller's side of a socket line; see telnet_peer.h.
#include "harness/telnet_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace mvtest {

namespace {

// Plays the remote caller against a door on a socket. `tcp_pair` gives the two connected ends; a
// `Caller` on one of them waits by pumping: bytes are read, decoded by its `TelnetPeer` when
// telnet is on, answered, kept, then drawn on the screen. `TelnetRelay` runs the same codec on its
// own thread, for a program that needs a plain descriptor. Decoding state lives in the peer, so
// one peer must see a connection's bytes in order. `Caller` and `TelnetRelay` close the descriptor
// they are given.
constexpr unsigned char IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
constexpr unsigned char BINARY = 0, ECHO = 1, SGA = 3, NAWS = 31, CHARSET = 42;

// Steady clock, so a change of the wall clock can't stretch or cut a deadline.
int64_t now_ms() {
  return std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Returns once the bytes are written or the connection fails. The descriptors are usually
// non-blocking, so a full send buffer shows as EAGAIN and is waited out here, for as long as the
// other side leaves it full.
void write_all(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, 100);
      continue;
    }
    if (n <= 0) return;  // the door is gone; the test sees it as a closed line
    done += static_cast<size_t>(n);
  }
}

std::string command(unsigned char verb, unsigned char option) {
  return {static_cast<char>(IAC), static_cast<char>(verb), static_cast<char>(option)};
}

}  // namespace

// ---- Listener, tcp_pair

Listener::Listener() {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 is left in the address, so the kernel picks a free one; `getsockname` then reads back
  // which.
  socklen_t len = sizeof a;
  if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 4) != 0 ||
      getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    throw std::runtime_error("harness: no loopback listener");
  port_ = ntohs(a.sin_port);
}

Listener::~Listener() {
  if (fd_ >= 0) ::close(fd_);
}

int Listener::accept_one(Millis timeout) {
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return -1;
  return accept4(fd_, nullptr, nullptr, 0);
}

// One thread can do both ends: the kernel completes the connection into the listen backlog, so
// `connect` returns before `accept_one` runs. The listener closes on return, which leaves the
// accepted connection open.
TcpPair tcp_pair() {
  Listener listener;
  TcpPair pair;
  // Close-on-exec keeps the caller's end out of a spawned door; a copy held there would keep the
  // connection open after the test closes its own.
  pair.caller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(listener.port()));
  if (connect(pair.caller, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
    throw std::runtime_error("harness: loopback connect failed");
  pair.board = listener.accept_one();
  if (pair.board < 0) throw std::runtime_error("harness: loopback accept failed");
  return pair;
}

// ---- TelnetPeer

namespace {

std::string subnegotiation(unsigned char option, std::string_view body) {
  std::string out{static_cast<char>(IAC), static_cast<char>(SB), static_cast<char>(option)};
  // A 255 in the body is doubled so that it can't be read as the start of IAC SE.
  for (char c : body) {
    out.push_back(c);
    if (static_cast<unsigned char>(c) == IAC) out.push_back(c);
  }
  out += std::string{static_cast<char>(IAC), static_cast<char>(SE)};
  return out;
}

// Two 16-bit numbers, high byte first: 80 by 24 gives 0 80 0 24. A width of 255 goes out as 0 255
// 255, through the doubling in `subnegotiation`.
std::string naws_report(int cols, int rows) {
  std::string body;
  for (int v : {cols, rows}) {
    body.push_back(static_cast<char>((v >> 8) & 0xFF));
    body.push_back(static_cast<char>(v & 0xFF));
  }
  return subnegotiation(NAWS, body);
}

}  // namespace

std::string TelnetPeer::decode(std::string_view bytes, std::string& answers) {
  std::string data;
  // `state`, `verb` and `sub` outlive the call, so a command cut between two reads resumes at the
  // right byte. Unsigned, or 255 would never compare equal to IAC.
  for (unsigned char b : bytes) {
    switch (state) {
      case 0:  // data
        if (b == IAC)
          state = 1;
        else
          data.push_back(static_cast<char>(b));
        break;
      case 1:  // after IAC
        // IAC IAC is one data byte of 255. WILL to DONT (251 to 254) take an option byte next, SB
        // opens a subnegotiation, and any other command ends here and is dropped.
        if (b == IAC) {
          data.push_back(static_cast<char>(b));
          state = 0;
        } else if (b >= WILL) {
          verb = b;
          state = 2;
        } else {
          state = b == SB ? 3 : 0;
        }
        break;
      case 2: {  // the option of a negotiation
        // Recorded before the answer is decided, so repeats that get no answer are logged too.
        commands += command(static_cast<unsigned char>(verb), b);
        bool wanted_theirs =
            b == ECHO || b == SGA || b == BINARY || (b == CHARSET && !charset.empty());
        bool wanted_ours = b == SGA || b == BINARY || (b == NAWS && naws_cols > 0);
        // A first WILL ECHO sets `theirs[1]` and answers DO; a second finds it set, matches no
        // branch and gets silence. A refused option stays false, so asking again is refused again.
        if (verb == WILL && !theirs[b]) {
          theirs[b] = wanted_theirs;
          answers += command(wanted_theirs ? DO : DONT, b);
        } else if (verb == WONT && theirs[b]) {
          theirs[b] = false;
          answers += command(DONT, b);
        } else if (verb == DO && !ours[b]) {
          ours[b] = wanted_ours;
          answers += command(wanted_ours ? WILL : WONT, b);
          // The size must follow the WILL that agrees to send it, so both go into the same answer.
          if (wanted_ours && b == NAWS) answers += naws_report(naws_cols, naws_rows);
        } else if (verb == DONT && ours[b]) {
          ours[b] = false;
          answers += command(WONT, b);
        }
        state = 0;
        break;
      }
      case 3:  // inside a subnegotiation
        if (b == IAC)
          state = 4;
        else
          sub.push_back(static_cast<char>(b));
        break;
      case 4:
        // IAC SE ends the body and IAC IAC stands for a 255 in it; IAC with another byte is
        // dropped and reading goes on. The answer is built from `sub`, so clearing comes after it.
        if (b == SE) {
          state = 0;
          answer_subnegotiation(answers);
          sub.clear();
        } else {
          if (b == IAC) sub.push_back(static_cast<char>(b));
          state = 3;
        }
        break;
    }
  }
  return data;
}

void TelnetPeer::answer_subnegotiation(std::string& answers) {
  // Option, code 1 (REQUEST), then at least the separator, so `list[0]` below exists.
  if (sub.size() < 3 || static_cast<unsigned char>(sub[0]) != CHARSET || sub[1] != 1) return;
  std::string list = sub.substr(2);
  charset_requests += list + "\n";
  // The list: a separator, then names separated by it.
  bool listed = false;
  const char sep = list[0];
  // With ";UTF-8;CP437", `at` 1 finds the separator at 6 and compares five characters; `at` 7 runs
  // to the end at 12, and 13 stops the loop.
  for (size_t at = 1; at <= list.size();) {
    size_t end = list.find(sep, at);
    if (end == std::string::npos) end = list.size();
    listed = listed || (!charset.empty() && list.compare(at, end - at, charset) == 0);
    at = end + 1;
  }
  answers +=
      subnegotiation(CHARSET, listed ? std::string(1, '\x02') + charset : std::string(1, '\x03'));
}

std::string TelnetPeer::encode(std::string_view data) {
  std::string out;
  for (char c : data) {
    out.push_back(c);
    if (static_cast<unsigned char>(c) == IAC) out.push_back(c);
  }
  return out;
}

// ---- Caller

Caller::Caller(int fd, bool telnet, TermKind term) : fd_(fd), telnet_(telnet), term_(term) {
  // Non-blocking, so a read in `pump` can't hang the test past its timeout.
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
  // Replies from the screen go back through `type`, so they are encoded like typed keys.
  if (term_.answers) screen_.answer_with([this](std::string_view bytes) { type(bytes); });
}

void Caller::show(std::string_view data) {
  screen_.feed(term_.utf8 ? std::string(data) : cp437_to_utf8(data));
}

Caller::~Caller() {
  close();
}

void Caller::close() {
  if (fd_ >= 0) ::close(fd_);
  // After this, typing and pumping do nothing, and the destructor's second `close` is harmless.
  fd_ = -1;
}

void Caller::type(std::string_view data) {
  type_raw(telnet_ ? TelnetPeer::encode(data) : std::string(data));
}

void Caller::type_raw(std::string_view bytes) {
  if (fd_ >= 0) write_all(fd_, bytes);
}

// Waits up to the timeout for input and does at most one read; the callers loop.
void Caller::pump(int timeout_ms) {
  if (fd_ < 0 || closed_) return;
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) <= 0) return;
  char buf[65536];
  ssize_t n = read(fd_, buf, sizeof buf);
  // End of file or a hard error marks the line closed for good; EAGAIN and EINTR only mean nothing
  // was read this time.
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
    closed_ = true;
    return;
  }
  if (n < 0) return;
  std::string_view got(buf, static_cast<size_t>(n));
  wire_.append(got);
  std::string answers;
  std::string data = telnet_ ? peer_.decode(got, answers) : std::string(got);
  // Sent raw: `type` would double the IACs that start these commands.
  if (!answers.empty()) write_all(fd_, answers);
  data_ += data;
  show(data);
}

// Already decoded, so it bypasses the codec and is not added to `wire_`.
void Caller::seen(std::string_view data) {
  data_.append(data);
  show(data);
}

bool Caller::wait_until(const std::function<bool()>& done, Millis timeout) {
  int64_t deadline = now_ms() + timeout.count();
  for (;;) {
    if (done()) return true;
    int64_t left = deadline - now_ms();
    if (left <= 0 || closed_) return done();
    // Slices of 50 ms at most, so a condition that doesn't depend on incoming bytes is still
    // checked again soon.
    pump(static_cast<int>(std::min<int64_t>(left, 50)));
  }
}

bool Caller::wait_for(std::string_view utf8, Millis timeout) {
  std::string want(utf8);
  return wait_until([&] { return screen_.contains(want); }, timeout);
}

bool Caller::wait_closed(Millis timeout) {
  int64_t deadline = now_ms() + timeout.count();
  while (!closed_ && now_ms() < deadline) pump(50);
  return closed_;
}

// ---- flood

std::string flood(int fd, std::string_view unit, size_t total,
                  const std::function<bool()>& consumed, Millis timeout) {
  // Whole units up to at least 64 KiB, which needs a `unit` that isn't empty. A 10-byte unit gives
  // 65,540 bytes.
  std::string chunk;
  while (chunk.size() < 65536) chunk.append(unit);
  std::string back;
  char buf[65536];
  size_t sent = 0;
  const int64_t deadline = now_ms() + timeout.count();
  // Reading goes on after the last byte is sent. If the replies were left unread, the other side
  // could block on its own writes and stop consuming.
  while (now_ms() < deadline && (sent < total || !consumed())) {
    // POLLOUT is asked for only while bytes remain; otherwise a writable socket would make `poll`
    // return at once and spin the loop.
    pollfd p{fd, static_cast<short>(POLLIN | (sent < total ? POLLOUT : 0)), 0};
    if (poll(&p, 1, 20) < 0 && errno != EINTR) break;
    if (p.revents & POLLIN) {
      ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n == 0) break;  // the other side is gone
      if (n > 0) back.append(buf, static_cast<size_t>(n));
    }
    if (sent < total && (p.revents & POLLOUT)) {
      // A send cut short goes on inside its unit: the chunk is units end to end.
      size_t want = std::min(total - sent, chunk.size() - unit.size());
      // After 25 bytes of a 10-byte unit the next send starts at offset 5. `want` is a unit
      // shorter than the chunk, so offset plus length stays inside it.
      ssize_t n = send(fd, chunk.data() + sent % unit.size(), want, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) sent += static_cast<size_t>(n);
      if (n < 0 && errno != EAGAIN && errno != EINTR) break;
    }
  }
  return back;
}

// ---- TelnetRelay

TelnetRelay::TelnetRelay(int socket_fd) : socket_(socket_fd) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0 || pipe2(wake_, O_CLOEXEC) != 0)
    throw std::runtime_error("harness: relay set-up failed");
  plain_ = sv[0];
  inner_ = sv[1];
  // Only the relay's two ends become non-blocking; `plain_` keeps blocking reads and writes for
  // the program that uses it.
  for (int fd : {socket_, inner_}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  thread_ = std::thread([this] { run(); });
}

TelnetRelay::~TelnetRelay() {
  // The thread polls `wake_[0]`, so it must be joined before the pipe closes. It closes `socket_`
  // and `inner_` itself.
  stop();
  for (int fd : {plain_, wake_[0], wake_[1]})
    if (fd >= 0) ::close(fd);
}

void TelnetRelay::stop() {
  // Makes a second call, such as the destructor's after an explicit stop, do nothing.
  if (!thread_.joinable()) return;
  char b = 0;
  ssize_t ignored = write(wake_[1], &b, 1);
  (void)ignored;
  thread_.join();
}

std::string TelnetRelay::commands() const {
  // The relay thread appends to `commands` while decoding, so the copy is made under the same
  // lock.
  std::lock_guard<std::mutex> lock(mutex_);
  return peer_.commands;
}

void TelnetRelay::run() {
  // Bytes waiting for each side. `to_socket` mixes encoded data with the codec's own answers,
  // which `decode` appends already in wire form.
  std::string to_socket, to_inner;
  char buf[65536];
  bool open = true;
  // Once the plain side has closed, the loop runs on only to drain `to_socket`.
  while (open || !to_socket.empty()) {
    pollfd fds[3] = {
        {socket_, static_cast<short>(POLLIN | (to_socket.empty() ? 0 : POLLOUT)), 0},
        {inner_, static_cast<short>(POLLIN | (to_inner.empty() ? 0 : POLLOUT)), 0},
        {wake_[0], POLLIN, 0},
    };
    if (poll(fds, 3, 1000) < 0 && errno != EINTR) break;
    // A stop ends the loop at once, dropping what is still buffered.
    if (fds[2].revents) break;
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = read(socket_, buf, sizeof buf);
      if (n > 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        to_inner += peer_.decode(std::string_view(buf, static_cast<size_t>(n)), to_socket);
      } else if (n == 0 || errno != EAGAIN) {
        break;  // the door hung up
      }
    }
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = read(inner_, buf, sizeof buf);
      if (n > 0)
        to_socket += TelnetPeer::encode(std::string_view(buf, static_cast<size_t>(n)));
      else if (n == 0 || errno != EAGAIN)
        open = false;  // the test's side hung up: the socket follows once drained
    }
    if (!to_socket.empty() && (fds[0].revents & POLLOUT)) {
      ssize_t n = send(socket_, to_socket.data(), to_socket.size(), MSG_NOSIGNAL);
      if (n > 0)
        to_socket.erase(0, static_cast<size_t>(n));
      else if (n < 0 && errno != EAGAIN)
        break;
    }
    if (!to_inner.empty() && (fds[1].revents & POLLOUT)) {
      // If the plain side fails, its pending bytes are discarded instead of ending the loop, so
      // data for the socket can still go out.
      ssize_t n = send(inner_, to_inner.data(), to_inner.size(), MSG_NOSIGNAL);
      if (n > 0)
        to_inner.erase(0, static_cast<size_t>(n));
      else if (n < 0 && errno != EAGAIN)
        to_inner.clear();
    }
  }
  ::close(socket_);
  ::close(inner_);
  socket_ = inner_ = -1;
}

}  // namespace mvtest
