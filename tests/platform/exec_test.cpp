// run_program_watched: the parent waits in poll instead of waitpid, taking
// the child's report lines and ticking while it runs.
#include "platform/exec.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness/files.h"
#include "harness/harness.h"

namespace mv {
namespace {

struct Pipe {
  int fds[2] = {-1, -1};
  Pipe() { EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0); }
  ~Pipe() {
    for (int fd : fds)
      if (fd >= 0) close(fd);
  }
};

uint16_t run_sh(const std::string& script, int line, ProgramWatch& watch) {
  return run_program_watched("/bin/sh", {"-c", script}, line, {}, watch);
}

// Split writes make one line, a CR before the LF goes, a line past the limit
// is dropped whole and the next one still counts; the descriptor is the one
// the variable names, and nothing else is open past it.
TEST(RunProgramWatched, ReportLinesArriveWholeAndInOrder) {
  Pipe line;
  std::vector<std::string> lines;
  ProgramWatch watch;
  watch.variable = "MV_TEST_REPORT";
  watch.report = [&](std::string_view l) { lines.emplace_back(l); };
  const std::string overlong(report_line_limit + 1, 'x');
  std::string script =
      "test \"$MV_TEST_REPORT\" = 3 || exit 9\n"
      "test -e /proc/self/fd/4 && exit 8\n"
      "printf 'bytes 1' >&3; printf '0\\r\\n' >&3\n"
      "printf '" +
      overlong +
      "\\n' >&3\n"
      "printf '" +
      std::string(report_line_limit, 'y') +
      "\\n' >&3\n"
      "printf '\\nbytes 20\\nunfinished' >&3\n";
  EXPECT_EQ(run_sh(script, line.fds[0], watch), 0);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "bytes 10");
  EXPECT_EQ(lines[1], std::string(report_line_limit, 'y'));
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "bytes 20");
}

// A passed descriptor, a directory here, is number 4 for the child and for
// what it starts, and leads to that directory after its name was taken
// away and a link put there; nothing else of ours is open past it.
TEST(RunProgramWatched, APassedDescriptorIsNumberFourForTheChildAndWhatItStarts) {
  mvtest::TempDir dir;
  std::filesystem::create_directory(dir / "stage");
  mvtest::write_file(dir / "stage/f", "inside");
  std::filesystem::create_directory(dir / "elsewhere");
  const int stage = open((dir / "stage").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(stage, 0);
  std::filesystem::rename(dir / "stage", dir / "moved");
  std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "stage");
  Pipe line;
  ProgramWatch watch;
  watch.variable = "MV_TEST_REPORT";
  const std::string script =
      "test \"$MV_TEST_REPORT\" = 3 || exit 9\n"
      "test -e /proc/self/fd/5 && exit 8\n"
      "test \"$(cat /proc/self/fd/4/f)\" = inside || exit 7\n"
      "/bin/sh -c 'printf made > /proc/self/fd/4/g' || exit 6\n";
  EXPECT_EQ(run_program_watched("/bin/sh", {"-c", script}, line.fds[0], {}, watch, stage), 0);
  EXPECT_EQ(mvtest::read_file(dir / "moved/g"), "made");
  EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere/g"));
  close(stage);
}

// Ticks come while the child runs: the child waits for a line that only the
// third tick sends, and at least one more (the closing one) follows.
TEST(RunProgramWatched, TicksWhileTheChildRunsAndOnceAtItsEnd) {
  Pipe line;
  int ticks = 0;
  int ticks_at_answer = -1;
  ProgramWatch watch;
  watch.tick_ms = 20;
  watch.tick = [&] {
    if (++ticks == 3) {
      ticks_at_answer = ticks;
      EXPECT_EQ(write(line.fds[1], "go\n", 3), 3);
    }
  };
  EXPECT_EQ(run_sh("read answer; test \"$answer\" = go && exit 5", line.fds[0], watch), 5);
  EXPECT_EQ(ticks_at_answer, 3);
  EXPECT_GT(ticks, 3);
}

int usr1_seen = 0;
void note_usr1(int) {
  ++usr1_seen;
}

// A signal the door's handlers note (no SA_RESTART here, so the poll sees
// EINTR) cuts the wait short but does not end it: the child's own status is
// what comes back, and what it reported after the signal is still taken.
TEST(RunProgramWatched, ASignalDoesNotEndTheWait) {
  struct sigaction sa = {}, old = {};
  sa.sa_handler = note_usr1;
  sigemptyset(&sa.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);
  Pipe line;
  std::vector<std::string> lines;
  ProgramWatch watch;
  watch.variable = "MV_TEST_REPORT";
  watch.report = [&](std::string_view l) { lines.emplace_back(l); };
  watch.tick_ms = 10000;  // the wait is in poll, not cut short by a tick
  usr1_seen = 0;
  EXPECT_EQ(run_sh("kill -USR1 $PPID; echo after >&3; exit 3", line.fds[0], watch), 3);
  sigaction(SIGUSR1, &old, nullptr);
  EXPECT_EQ(usr1_seen, 1);
  EXPECT_EQ(lines, std::vector<std::string>{"after"});
}

TEST(RunProgramWatched, AProgramThatCannotStartIsNonzeroAndNeverTicks) {
  Pipe line;
  int ticks = 0;
  ProgramWatch watch;
  watch.tick = [&] { ++ticks; };
  EXPECT_NE(run_program_watched("/nonexistent/driver", {}, line.fds[0], {}, watch), 0);
  EXPECT_EQ(ticks, 0);
}

// Asked to stop, a program that ignores SIGTERM is killed once the grace has
// passed, and so is what it started; one that heeds SIGTERM ends with it.
TEST(RunProgramWatched, AStoppedProgramEndsWithItsWholeGroup) {
  struct Case {
    const char* script;
    uint16_t status;
  };
  const Case cases[] = {
      {"trap '' TERM; sleep 1000 & echo $! >&3; while :; do sleep 1; done", 0x0109},
      {"sleep 1000 & echo $! >&3; wait", 0x010F},
  };
  for (const Case& c : cases) {
    Pipe line;
    std::vector<std::string> lines;
    ProgramWatch watch;
    watch.variable = "MV_TEST_REPORT";
    watch.report = [&](std::string_view l) { lines.emplace_back(l); };
    watch.tick_ms = 20;
    watch.should_stop = [&] { return !lines.empty(); };
    EXPECT_EQ(run_sh(c.script, line.fds[0], watch), c.status) << c.script;
    ASSERT_EQ(lines.size(), 1u);
    const pid_t sleeper = std::stoi(lines[0]);
    EXPECT_TRUE(mvtest::ProcessEnd(sleeper).ended(std::chrono::minutes(1))) << c.script;
  }
}

TEST(RunProgramWatched, TheTimeLimitStopsTheProgram) {
  Pipe line;
  ProgramWatch watch;
  watch.time_limit_ms = 50;
  EXPECT_EQ(run_sh("exec sleep 1000", line.fds[0], watch), 0x010F);
}

// A program that ends leaves nothing running in its group: a protocol
// program it started and did not wait for would hold the caller's line.
TEST(RunProgram, WhatAProgramLeftRunningGoesWithIt) {
  Pipe line;
  EXPECT_EQ(run_program("/bin/sh", {"-c", "sleep 1000 & echo $!; exit 0"}, line.fds[1]), 0);
  char buf[32] = {};
  ASSERT_GT(read(line.fds[0], buf, sizeof buf - 1), 0);
  const pid_t sleeper = std::stoi(buf);
  EXPECT_TRUE(mvtest::ProcessEnd(sleeper).ended(std::chrono::minutes(1)));
}

// The parent killed outright: its child gets SIGTERM and does not go on
// holding the line.
TEST(RunProgram, AChildDiesWithItsParent) {
  Pipe line;
  pid_t parent = fork();
  ASSERT_GE(parent, 0);
  if (parent == 0) {
    run_program("/bin/sh", {"-c", "echo $$; exec sleep 1000"}, line.fds[1]);
    _exit(0);
  }
  char buf[32] = {};
  ssize_t n = read(line.fds[0], buf, sizeof buf - 1);
  ASSERT_GT(n, 0);
  const pid_t child = std::stoi(buf);
  kill(parent, SIGKILL);
  int status;
  waitpid(parent, &status, 0);
  EXPECT_TRUE(mvtest::ProcessEnd(child).ended(std::chrono::minutes(1)));
}

}  // namespace
}  // namespace mv
