// The serial port layer on real descriptors: a pty pair (the test holds the
// master, as the caller's modem would) and a socketpair handed over as "fd:N".
#include "platform/serial.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace mv {
namespace {

// Reads until n bytes came or nothing more arrives within the timeout.
std::string read_some(int fd, size_t n, int timeout_ms = 2000) {
  std::string out;
  while (out.size() < n) {
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0 || !(p.revents & POLLIN)) break;
    char buf[4096];
    ssize_t got = read(fd, buf, std::min(sizeof buf, n - out.size()));
    if (got <= 0) break;
    out.append(buf, static_cast<size_t>(got));
  }
  return out;
}

void write_all(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = write(fd, s.data(), s.size());
    ASSERT_GT(n, 0);
    s.remove_prefix(static_cast<size_t>(n));
  }
}

// Collects what the port has received, waiting a little for it to arrive.
std::string take_all(Port& port, size_t n) {
  std::string out;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (out.size() < n && std::chrono::steady_clock::now() < until) {
    if (port_waiting(port) == 0) {
      poll(nullptr, 0, 5);
      continue;
    }
    int b = port_take_byte(port);
    EXPECT_GE(b, 0);
    out += static_cast<char>(b);
  }
  return out;
}

struct PtyLine : ::testing::Test {
  int master = -1;
  int slave = -1;
  Port port;
  void SetUp() override {
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    setenv("MORVANTO_COM2", ttyname(slave), 1);
  }
  void open_port(const char* descriptor = "COM2:2400,N,8,1,RB512,RTS") {
    ASSERT_TRUE(port_open(port, descriptor));
    close(slave);  // the port holds its own descriptor of the line
    slave = -1;
  }
  void TearDown() override {
    port_close(port);
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
};

TEST_F(PtyLine, BytesGoBothWaysUnchanged) {
  open_port();
  EXPECT_EQ(port.kind, Port::Kind::pty);
  EXPECT_TRUE(port_carrier(port));
  std::string out = "Hello\r\n\x1b[0;1;31;40m\xb3\xc4\n\r\b \b";
  port_send(port, out);
  port_flush(port);
  EXPECT_EQ(read_some(master, out.size()), out);

  std::string in;
  for (int b = 0; b < 256; ++b) in += static_cast<char>(b);
  write_all(master, in);
  EXPECT_EQ(take_all(port, in.size()), in);
  EXPECT_EQ(port_waiting(port), 0);
  EXPECT_EQ(port_take_byte(port), -1);
}

TEST_F(PtyLine, LineIsRawAtTheNearestSpeedWithTheChosenFlowControl) {
  struct Case {
    const char* descriptor;
    speed_t speed;
    bool rts;
  } cases[] = {
      {"COM2:2400,N,8,1,RB512,RTS", B2400, true},
      {"COM2:115200,N,8,1,RB512,XON", B115200, false},
      {"COM2:100000,N,8,1,RB512,XON", B115200, false},
      {"COM2:31250,N,8,1,RB512,RTS", B38400, true},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(port_open(port, c.descriptor)) << c.descriptor;
    struct termios t;
    ASSERT_EQ(tcgetattr(port_fd(port), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), c.speed) << c.descriptor;
    EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG), 0u) << c.descriptor;
    EXPECT_EQ(t.c_oflag & OPOST, 0u) << c.descriptor;
    EXPECT_EQ(t.c_iflag & (ICRNL | INLCR), 0u) << c.descriptor;
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8)) << c.descriptor;
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CLOCAL), 0u) << c.descriptor;
    EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.rts) << c.descriptor;
    EXPECT_EQ((t.c_iflag & IXON) != 0, !c.rts) << c.descriptor;
    EXPECT_EQ(port.rts, c.rts);
    int flags = fcntl(port_fd(port), F_GETFL);
    EXPECT_TRUE(flags & O_NONBLOCK);
    EXPECT_TRUE(fcntl(port_fd(port), F_GETFD) & FD_CLOEXEC);
    port_close(port);
  }
}

// The receive buffer holds 512 bytes; the kernel keeps the rest until there
// is room, so nothing is lost and the order holds.
TEST_F(PtyLine, ReceiveBufferTakesAtMost512AndLosesNothing) {
  open_port();
  std::string in;
  for (int i = 0; i < 3000; ++i) in += static_cast<char>('a' + i % 26);
  write_all(master, in);
  // The pty hands the bytes over as it goes: wait until the buffer is full.
  for (int waits = 0; waits < 500 && port_waiting(port) < 512; ++waits) poll(nullptr, 0, 10);
  EXPECT_EQ(port_waiting(port), 512);
  EXPECT_EQ(take_all(port, in.size()), in);
}

TEST_F(PtyLine, CarrierIsLostWhenTheOtherSideCloses) {
  open_port();
  ASSERT_TRUE(port_carrier(port));
  close(master);
  master = -1;
  EXPECT_FALSE(port_carrier(port));
  EXPECT_EQ(port_waiting(port), 0);
  auto start = std::chrono::steady_clock::now();
  port_send(port, std::string(100000, 'x'));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_FALSE(port_carrier(port));
}

TEST_F(PtyLine, LostCarrierIsAlsoSeenWhileReading) {
  open_port();
  close(master);
  master = -1;
  EXPECT_EQ(port_waiting(port), 0);
  EXPECT_TRUE(port.hung_up);
  EXPECT_FALSE(port_carrier(port));
}

// A caller that stops reading holds the text up for a while without progress
// (about five seconds; shortened here), then the rest of it is dropped; the
// line itself stays usable.
TEST_F(PtyLine, StalledReaderDoesNotHangTheSender) {
  setenv("MORVANTO_SEND_PATIENCE_MS", "300", 1);
  open_port();
  auto start = std::chrono::steady_clock::now();
  port_send(port, std::string(4 << 20, 'x'));
  auto took = std::chrono::steady_clock::now() - start;
  unsetenv("MORVANTO_SEND_PATIENCE_MS");
  // The bound above only says "gives up": a sender stuck for good would
  // never return.
  EXPECT_GE(took, std::chrono::milliseconds(300));
  EXPECT_LE(took, std::chrono::seconds(30));
  EXPECT_TRUE(port_carrier(port));
}

TEST_F(PtyLine, XoffHoldsTheTextUntilXon) {
  open_port("COM2:2400,N,8,1,RB512,XON");
  // XOFF holds the line once the byte behind it has come through.
  write_all(master, "\x13p");
  struct pollfd arrived = {port_fd(port), POLLIN, 0};
  ASSERT_EQ(poll(&arrived, 1, 5000), 1);
  EXPECT_EQ(port_take_byte(port), 'p');
  std::string text(200000, 'y');
  std::thread sender([&] {
    port_send(port, text);
    port_flush(port);
  });
  struct pollfd p = {master, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 300), 0) << "output went out while XOFF held it";
  write_all(master, "\x11");
  EXPECT_EQ(read_some(master, text.size()).size(), text.size());
  sender.join();
  EXPECT_EQ(port_waiting(port), 0) << "XON and XOFF belong to the line, not to the caller's keys";
}

TEST(SerialPort, PortThatIsNotOpenIsSilent) {
  setenv("MORVANTO_COM7", "/nonexistent/line", 1);
  for (const char* descriptor : {"", "LPT1:2400,N,8,1,RB512,RTS", "COM0:2400,N,8,1,RB512,RTS",
                                 "COM7:2400,N,8,1,RB512,RTS"}) {
    Port port;
    EXPECT_FALSE(port_open(port, descriptor)) << descriptor;
    EXPECT_FALSE(port_carrier(port));
    EXPECT_EQ(port_waiting(port), 0);
    EXPECT_EQ(port_take_byte(port), -1);
    port_send(port, "dropped");
    EXPECT_EQ(port_fd(port), -1);
    port_close(port);
    port_close(port);
  }
}

TEST(SerialPort, InheritedSocketWorksAndItsCloseIsLostCarrier) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  setenv("MORVANTO_COM1", ("fd:" + std::to_string(sv[0])).c_str(), 1);
  Port port;
  ASSERT_TRUE(port_open(port, "COM1:38400,N,8,1,RB512,XON"));
  EXPECT_EQ(port.kind, Port::Kind::inherited);
  EXPECT_EQ(port_fd(port), sv[0]);
  EXPECT_TRUE(port_carrier(port));

  port_send(port, "to the caller\r\n");
  port_flush(port);
  EXPECT_EQ(read_some(sv[1], 15), "to the caller\r\n");
  write_all(sv[1], "keys\x13\x11");
  EXPECT_EQ(take_all(port, 6), "keys\x13\x11");

  close(sv[1]);
  EXPECT_FALSE(port_carrier(port));
  // No SIGPIPE is ignored here: sending on the closed socket must not kill us.
  port_send(port, "nobody listens");
  port_flush(port);
  port_send(port, "nobody listens");
  port_flush(port);
  EXPECT_EQ(port_waiting(port), 0);
  port_close(port);
  EXPECT_EQ(fcntl(sv[0], F_GETFD), -1) << "closing the port closes the inherited descriptor";
}

TEST(SerialPort, InheritedDescriptorMustBeOpen) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  close(fds[1]);
  for (std::string line :
       {"fd:" + std::to_string(fds[0]), std::string("fd:"), std::string("fd:3x")}) {
    setenv("MORVANTO_COM1", line.c_str(), 1);
    Port port;
    EXPECT_FALSE(port_open(port, "COM1:2400,N,8,1,RB512,RTS")) << line;
    EXPECT_FALSE(port_carrier(port));
  }
}

TEST(SerialPort, BlockingCanBeSwitchedForTheProtocolDriver) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  setenv("MORVANTO_COM1", ("fd:" + std::to_string(sv[0])).c_str(), 1);
  Port port;
  ASSERT_TRUE(port_open(port, "COM1:2400,N,8,1,RB512,RTS"));
  EXPECT_TRUE(port_set_blocking(port, true));
  EXPECT_FALSE(fcntl(sv[0], F_GETFL) & O_NONBLOCK);
  EXPECT_TRUE(port_set_blocking(port, false));
  EXPECT_TRUE(fcntl(sv[0], F_GETFL) & O_NONBLOCK);
  port_close(port);
  close(sv[1]);
}

}  // namespace
}  // namespace mv
