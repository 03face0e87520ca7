// The usage lock between the real programs: doors hold it shared and run
// side by side, MVEvent waits for them and takes it once they are gone, and
// a door waits while MVEvent holds it -- all through Morvanto.Lck, a regular
// file of the board, never a lock on the directory.
#include <sys/stat.h>
#include <sys/syscall.h>

#include <fstream>
#include <string>

#include "door/door_helpers.h"
#include "harness/board_lock.h"
#include "harness/files.h"

namespace mvtest {
namespace {

// The process waits in the system call of that number (from /proc/PID/syscall).
bool waiting_in(pid_t pid, long call) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  return static_cast<bool>(in >> number) && number == call;
}

struct UsageLockTest : DoorTest {
  std::unique_ptr<Process> mvevent(int wait_ms) {
    ProcessOptions o;
    o.program = program_path("MVEvent");
    o.cwd = board->path;
    o.line = false;
    o.env.push_back({"MORVANTO_EVENT_WAIT_MS", std::to_string(wait_ms)});
    return std::make_unique<Process>(o);
  }
};

TEST_F(UsageLockTest, DoorsShareItAndMVEventTakesItOnceTheyAreGone) {
  auto first = at_menu();
  auto second = at_menu();
  struct stat st;
  ASSERT_EQ(stat((board->path + "/Morvanto.Lck").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));

  // MVEvent waits for the doors (up to its limit, here far beyond the test)...
  auto event = mvevent(60000);
  ASSERT_TRUE(event->wait_until([&] {
    return waiting_in(event->pid(), SYS_nanosleep) || waiting_in(event->pid(), SYS_clock_nanosleep);
  }));
  EXPECT_FALSE(board->exists("MVFiles.Bak")) << "nothing changes while a door runs";
  // ... and runs as soon as the last of them has ended.
  first->type("Q");
  EXPECT_EQ(first->wait_exit(), 0);
  EXPECT_FALSE(board->exists("MVFiles.Bak"));
  second->type("Q");
  EXPECT_EQ(second->wait_exit(), 0);
  EXPECT_EQ(event->wait_exit(30s), 0) << event->out();
  EXPECT_EQ(event->out().rfind("\r\nMVEvent.Exe v1.0\r\nDone! - ", 0), 0u) << event->out();
  EXPECT_TRUE(board->exists("MVFiles.Bak"));
}

TEST_F(UsageLockTest, ADoorWaitsWhileMVEventHoldsIt) {
  BoardLockHold event(board->path, false);
  ASSERT_TRUE(event.held());
  auto door = start();
  // It waits for the lock in fcntl(F_OFD_SETLKW), before the caller sees anything.
  ASSERT_TRUE(door->wait_until([&] { return waiting_in(door->pid(), SYS_fcntl); }));
  EXPECT_EQ(door->raw().find(prompt_text), std::string::npos);
  event.release();
  EXPECT_TRUE(door->wait_for(prompt_text)) << door->dump();
  door->type("Q");
  EXPECT_EQ(door->wait_exit(), 0);
}

}  // namespace
}  // namespace mvtest
