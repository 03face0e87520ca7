// The line's edges: print_text's bytes as each terminal gets them (the
// sysop's console always CP437), and what the caller types decoded into
// CP437 keys, with the cursor reports a probe still owes swallowed.
#include "door/output/caller_terminal.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <string>

#include "door/output/output.h"
#include "output/pty_output.h"
#include "platform/serial.h"

namespace mv {
namespace {

// Every key the terminal has whole at now_ms, as text.
std::string keys(CallerTerminal& t, int64_t now_ms = 0) {
  Port closed;  // nothing more comes from the line
  std::string out;
  for (int k; (k = terminal_take_key(t, closed, now_ms)) >= 0;) out.push_back(static_cast<char>(k));
  return out;
}

std::string typed(CallerTerminal& t, std::string_view bytes, int64_t now_ms = 0) {
  terminal_feed(t, bytes, now_ms);
  return keys(t, now_ms);
}

struct Line : PtyOutput {
  // Everything the door wrote, once flushed: read up to the marker the test
  // sends behind it.
  std::string sent() {
    print_text(out, "#end#", false);
    flush_output(out);
    std::string got;
    while (got.find("#end#") == std::string::npos) {
      pollfd p = {master, POLLIN, 0};
      if (poll(&p, 1, 5000) <= 0) break;
      char buf[4096];
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got.substr(0, got.find("#end#"));
  }
};

TEST_F(Line, EachTerminalGetsTheTextItNeedsAndTheConsoleKeepsCp437) {
  const std::string frame =
      "\xc9\xcd\xbb Gr\x81\xe1"
      "e";
  struct {
    Charset charset;
    std::string line;
  } cases[] = {
      {Charset::cp437, "\x1b[0;1;36;40m" + frame + "\r\n"},
      {Charset::utf8,
       "\x1b[0;1;36;40m\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97 Gr\xc3\xbc\xc3\x9f"
       "e\r\n"},
      {Charset::ascii, "\x1b[0;1;36;40m+-+ Gruse\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(charset_name(c.charset));
    out.terminal.charset = c.charset;
    local_ansi_init(out.ansi, out.console);
    out.ansi.row = 1;
    set_colour(out, 11, 0);
    print_text(out, frame, true);
    EXPECT_EQ(sent(), c.line);
    for (size_t i = 0; i < frame.size(); ++i)
      EXPECT_EQ(out.console.screen.cells[0][i].ch, static_cast<uint8_t>(frame[i])) << i;
  }
}

TEST_F(Line, TypedUtf8ArrivesAsCp437KeysThroughThePort) {
  out.terminal.charset = Charset::utf8;
  const std::string bytes = "K\xc3\xb6ln";
  // Half a character in one write, the rest in the next.
  ASSERT_EQ(write(master, bytes.data(), 2), 2);
  pollfd p = {port_fd(out.port), POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 5000), 1);
  EXPECT_EQ(terminal_take_key(out.terminal, out.port, 0), 'K');
  EXPECT_EQ(terminal_take_key(out.terminal, out.port, 0), -1);
  ASSERT_EQ(write(master, bytes.data() + 2, 3), 3);
  ASSERT_EQ(poll(&p, 1, 5000), 1);
  std::string got;
  for (int k; (k = terminal_take_key(out.terminal, out.port, 0)) >= 0;)
    got.push_back(static_cast<char>(k));
  EXPECT_EQ(got, "\x94ln");
}

TEST(CallerTerminal, ACp437OrAsciiTerminalsBytesAreKeysAsTheyCame) {
  for (Charset c : {Charset::cp437, Charset::ascii}) {
    CallerTerminal t;
    t.charset = c;
    EXPECT_EQ(typed(t, "a\xc3\xb6\x1b[1;1R\x81"), "a\xc3\xb6\x1b[1;1R\x81") << charset_name(c);
  }
}

TEST(CallerTerminal, ReportsAProbeStillOwesAreSwallowedHoweverTheyAreSplit) {
  CallerTerminal t;
  t.charset = Charset::utf8;
  t.owed_reports = 2;
  EXPECT_EQ(typed(t, "a\x1b[12;5Rb"), "ab");
  EXPECT_EQ(t.owed_reports, 1);
  EXPECT_EQ(typed(t, "\x1b[3"), "");
  EXPECT_EQ(typed(t, "0;1R\xc3\xa9"), "\x82");
  EXPECT_EQ(t.owed_reports, 0);
  // Nothing is owed any more: the same bytes are keys.
  EXPECT_EQ(typed(t, "\x1b[1;1R"), "\x1b[1;1R");
}

TEST(CallerTerminal, WhatOnlyBeginsLikeAReportIsGivenBackInOrder) {
  struct {
    const char* what;
    std::string in, keys;
  } cases[] = {
      {"an arrow key", "\x1b[A", "\x1b[A"},
      {"no row", "\x1b[;5R", "\x1b[;5R"},
      {"five digits", "\x1b[12345;1R", "\x1b[12345;1R"},
      {"a second ESC begins a report", "\x1b\x1b[2;2Rz", "\x1bz"},
      {"a report after text", "yes\x1b[2;2R", "yes"},
  };
  for (const auto& c : cases) {
    CallerTerminal t;
    t.owed_reports = 1;
    EXPECT_EQ(typed(t, c.in), c.keys) << c.what;
  }
}

TEST(CallerTerminal, ALoneEscIsAKeyOnceNoReportFollowsIt) {
  CallerTerminal t;
  t.owed_reports = 2;
  terminal_feed(t, "\x1b", 1000);
  EXPECT_EQ(keys(t, 1010), "");
  EXPECT_EQ(terminal_pending_ms(t, 1010), 40);
  EXPECT_EQ(keys(t, 1050), "\x1b");
  EXPECT_EQ(terminal_pending_ms(t, 1050), -1);
  EXPECT_EQ(t.owed_reports, 2);
}

TEST(CallerTerminal, WhatTheProbeHeldIsDecodedWithTheCharsetFoundAfter) {
  CallerTerminal t;
  t.held = "Gr\xc3\xbc\xc3\x9f";
  t.charset = Charset::utf8;
  EXPECT_EQ(keys(t), "Gr\x81\xe1");
}

TEST(CallerTerminal, AfterATransferNoHalfOfACharacterJoinsWhatComesNext) {
  CallerTerminal t;
  t.charset = Charset::utf8;
  t.owed_reports = 1;
  EXPECT_EQ(typed(t, "\xc3"), "");
  terminal_feed(t, "\x1b[", 0);
  terminal_reset_input(t);
  // The protocol's last bytes were the driver's; what follows is new.
  EXPECT_EQ(typed(t,
                  "\xa9"
                  "5;5Rq"),
            "5;5Rq");
}

}  // namespace
}  // namespace mv
