// telnet_codec SOCKET_FD PLAIN_FD: a telnet client's codec for the transfer
// benchmarks. It relays between a TCP socket that speaks telnet and a plain
// descriptor (a socketpair end that the script and lrzsz use), the codec in
// between: data from the plain side goes out with every 255 doubled, and the
// telnet commands are taken out of what the socket brings. It asks for BINARY
// both ways at once, as a client that is about to transfer files does, agrees
// to the server's ECHO and SGA and to its own SGA, and refuses the rest
// (libtelnet's option state follows RFC 1143, so two of these codecs facing
// each other agree and stop).
//
// It runs until either side is closed, after handing on what it still holds
// for the other (unless that side is gone too); any other failed read or
// write ends it with status 1 and a message.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
// libtelnet.h uses size_t without including what defines it.
#include <libtelnet.h>

namespace {

// Bytes for one descriptor, sent from the front.
struct Outgoing {
  std::string bytes;
  size_t head = 0;
  size_t size() const { return bytes.size() - head; }
  void taken(size_t n) {
    head += n;
    if (head == bytes.size()) {
      bytes.clear();
      head = 0;
    } else if (head > bytes.size() / 2) {
      bytes.erase(0, head);
      head = 0;
    }
  }
};

// Neither side is read while the other's queue holds this much: the
// protocol's own flow control then works against the real line.
constexpr size_t queue_limit = 256 * 1024;
constexpr size_t read_size = 64 * 1024;

struct Relay {
  telnet_t* telnet = nullptr;
  Outgoing to_socket;
  Outgoing to_plain;
};

void on_event(telnet_t*, telnet_event_t* event, void* user) {
  Relay& relay = *static_cast<Relay*>(user);
  switch (event->type) {
    case TELNET_EV_DATA:
      relay.to_plain.bytes.append(event->data.buffer, event->data.size);
      break;
    case TELNET_EV_SEND:
      relay.to_socket.bytes.append(event->data.buffer, event->data.size);
      break;
    case TELNET_EV_ERROR:
      std::fprintf(stderr, "telnet_codec: %s\n", event->error.msg);
      break;
    default:
      // Negotiations are answered by libtelnet itself; subnegotiations and
      // other commands mean nothing to a file transfer.
      break;
  }
}

// us: what we agree to do; him: what we agree to let the server do.
const telnet_telopt_t client_options[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
    {-1, 0, 0},
};

bool descriptor(const char* text, int& fd) {
  const char* end = text + std::strlen(text);
  auto [at, error] = std::from_chars(text, end, fd);
  return error == std::errc() && at == end && at != text && fd >= 0;
}

// Sends what out holds; false on a hard error.
bool send_some(int fd, Outgoing& out) {
  ssize_t n = send(fd, out.bytes.data() + out.head, out.size(), MSG_NOSIGNAL);
  if (n > 0) out.taken(static_cast<size_t>(n));
  return n > 0 || errno == EAGAIN || errno == EINTR;
}

bool fail(const char* what) {
  std::fprintf(stderr, "telnet_codec: %s: %s\n", what, std::strerror(errno));
  return false;
}

bool run(int sock, int plain) {
  Relay relay;
  relay.telnet = telnet_init(client_options, on_event, 0, &relay);
  if (!relay.telnet) return fail("libtelnet");
  telnet_negotiate(relay.telnet, TELNET_DO, TELNET_TELOPT_BINARY);
  telnet_negotiate(relay.telnet, TELNET_WILL, TELNET_TELOPT_BINARY);
  static char buf[read_size];
  bool socket_open = true, plain_open = true;
  bool ok = true;
  // Once one side is closed, what is queued for the other still goes.
  while (ok && ((socket_open && plain_open) || (socket_open && relay.to_socket.size() > 0) ||
                (plain_open && relay.to_plain.size() > 0))) {
    bool both = socket_open && plain_open;
    short sock_events = 0, plain_events = 0;
    if (both && relay.to_plain.size() < queue_limit) sock_events |= POLLIN;
    if (both && relay.to_socket.size() < queue_limit) plain_events |= POLLIN;
    if (socket_open && relay.to_socket.size() > 0) sock_events |= POLLOUT;
    if (plain_open && relay.to_plain.size() > 0) plain_events |= POLLOUT;
    // A closed side is left out: its hang-up would wake every poll.
    struct pollfd fds[2] = {{socket_open ? sock : -1, sock_events, 0},
                            {plain_open ? plain : -1, plain_events, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      ok = fail("poll");
      break;
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = read(sock, buf, sizeof buf);
      // A reset is the other end gone, as a close is; the transfer's own
      // ending tells whether that was early.
      if (n > 0)
        telnet_recv(relay.telnet, buf, static_cast<size_t>(n));
      else if (n == 0 || errno == ECONNRESET)
        socket_open = false;
      else if (errno != EAGAIN && errno != EINTR)
        ok = fail("socket read");
    }
    if (ok && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      ssize_t n = read(plain, buf, sizeof buf);
      if (n > 0)
        telnet_send(relay.telnet, buf, static_cast<size_t>(n));
      else if (n == 0 || errno == ECONNRESET)
        plain_open = false;
      else if (errno != EAGAIN && errno != EINTR)
        ok = fail("plain read");
    }
    // A side gone while bytes wait for it (the script closes its end after
    // the door's last words) takes nothing more, as when a read finds it closed.
    if (ok && (fds[0].revents & POLLOUT) && !send_some(sock, relay.to_socket)) {
      if (errno == EPIPE || errno == ECONNRESET)
        socket_open = false;
      else
        ok = fail("socket write");
    }
    if (ok && (fds[1].revents & POLLOUT) && !send_some(plain, relay.to_plain)) {
      if (errno == EPIPE || errno == ECONNRESET)
        plain_open = false;
      else
        ok = fail("plain write");
    }
    // A side that hung up takes nothing more.
    if ((fds[0].revents & (POLLHUP | POLLERR)) && !(fds[0].revents & POLLIN)) socket_open = false;
    if ((fds[1].revents & (POLLHUP | POLLERR)) && !(fds[1].revents & POLLIN)) plain_open = false;
  }
  telnet_free(relay.telnet);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  int sock = -1, plain = -1;
  if (argc != 3 || !descriptor(argv[1], sock) || !descriptor(argv[2], plain)) {
    std::fprintf(stderr, "usage: telnet_codec SOCKET_FD PLAIN_FD\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  int one = 1;
  if (setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0) {
    std::perror("telnet_codec: TCP_NODELAY");
    return 1;
  }
  for (int fd : {sock, plain}) {
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
      std::perror("telnet_codec: O_NONBLOCK");
      return 1;
    }
  }
  return run(sock, plain) ? 0 : 1;
}
