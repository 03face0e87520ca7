// The door killed at each of its file-changing system calls on the data
// files in turn, while a caller downloads (through real lrzsz) or erases what
// waits for him; then the caller calls again and does the same with what
// still waits. The data files and the store must end exactly as after one
// visit that was never killed.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "crash/kill_points.h"
#include "data/journal.h"
#include "door/door_helpers.h"
#include "exchange/file_records.h"
#include "exchange/lrzsz_peer.h"

namespace mvtest {
namespace {

namespace fs = std::filesystem;
using crash::KillPoint;

// The caller's side of one visit, which ends early when the door does.
struct Visit {
  Process& door;
  std::string pending;  // what the door sent that no wait has matched yet

  // Waits for the first of texts and drops everything up to its end; its
  // index, or -1 when the door ended first.
  int next(const std::vector<std::string>& texts) {
    int which = -1;
    door.wait_until(
        [&] {
          pending += door.take();
          size_t best = std::string::npos;
          for (size_t i = 0; i < texts.size(); ++i) {
            size_t at = pending.find(texts[i]);
            if (at != std::string::npos && at < best) {
              best = at;
              which = static_cast<int>(i);
            }
          }
          if (which >= 0) pending.erase(0, best + texts[static_cast<size_t>(which)].size());
          return which >= 0;
        },
        30s);
    return which;
  }

  // The command's question about the next file (true), or its end (false,
  // done set when the menu is back, clear when the door ended).
  bool offered(const std::string& question, bool& done) {
    int what = next({question, "There are no files waiting", prompt_text});
    // The menu prompt stays to be seen by the visit's next step.
    if (what == 2) pending.insert(0, prompt_text);
    done = what > 0;
    return what == 0;
  }

  // Takes every file offered; false when the door ended.
  bool download() {
    door.type("D");
    for (bool done = false;;) {
      if (!offered("Download This File [y/n]: ", done)) return done;
      door.type("y");
      if (next({"PROTOCOL CHOICE - [1 2 3 4 Q]? "}) < 0) return false;
      door.type("4");
      if (next({"Start Your Download!"}) < 0) return false;
      TempDir received;
      std::string seen;
      mv::test::run_lrzsz_peer(door.line_fd(), {"/usr/bin/rz", "-q"}, received.path, 60000, pending,
                               &seen);
      pending = seen;
      if (next({"File Successfully Transferred!", "Error Transfering File!"}) < 0) return false;
    }
  }

  // Erases every file offered; false when the door ended.
  bool erase() {
    door.type("E");
    for (bool done = false;;) {
      if (!offered("Delete? [y/N]: ", done)) return done;
      door.type("y");
    }
  }
};

using Command = bool (Visit::*)();

struct DoorCrash : DoorTest {
  void lay_out() {
    fs::create_directories(*board / "WORK");
    mv::UserRecord mary = mv::new_user_record("Mary Jones"), bob = mv::new_user_record("Bob Brown");
    mary.active_files = 2;
    mary.active_bytes = 7000;
    bob.active_files = 0;  // the floor: stays at 0
    board->write_users({mary, mv::new_user_record("Sysop"), bob});
    mv::FileRecord a = file_record("Mary Jones", "Sysop", "A.TXT", 5000);
    mv::FileRecord b = file_record("Bob Brown", "SYSOP", "B.TXT", 2000);
    b.stored_as = mv::pad_to("2.MVN", 12);
    board->write_file_records({a, b});
    board->write_file("STORE/1.MVN", test_bytes(5000, 1));
    board->write_file("STORE/2.MVN", test_bytes(2000, 2));
  }

  // One visit that runs the command; under strace (tracing the data files
  // only, killed at `kill` when given) when trace is not empty.
  void visit(Command command, const std::string& trace = "", const KillPoint* kill = nullptr) {
    DoorInfo d = info;
    d.logon_time = std::to_string(seconds_now() - 20);
    write_door_info(*board, d);
    ProcessOptions o = door_options(*board, tail);
    o.env.push_back({"MORVANTO_DRIVE_C", board->path});
    if (!trace.empty()) {
      std::vector<std::string> paths = {board->path, "."};
      for (const char* name : {mv::files_file_name, mv::users_file_name, mv::journal_file_name}) {
        paths.push_back(*board / name);
        paths.push_back(name);
      }
      o.wrapper = crash::strace_args(trace, paths, kill);
      // LeakSanitizer cannot work under ptrace, and would end a sanitizer build with 1.
      o.env.push_back({"ASAN_OPTIONS", "detect_leaks=0"});
    }
    Process door(o);
    Visit v{door};
    if (v.next({prompt_text}) >= 0 && (v.*command)() && v.next({prompt_text}) >= 0) door.type("Q");
    door.wait_exit(30s);
  }

  struct State {
    std::string files, users;
    std::set<std::string> store;
    bool operator==(const State&) const = default;
  };
  State state() const {
    State s{board->read_file(mv::files_file_name), board->read_file(mv::users_file_name), {}};
    for (const auto& e : fs::directory_iterator(*board / "STORE"))
      s.store.insert(e.path().filename().string() + " " +
                     board->read_file("STORE/" + e.path().filename().string()));
    return s;
  }
};

TEST_F(DoorCrash, KilledAtEveryDataFileChangeThenCalledAgainEndsAsOneVisit) {
  const struct {
    const char* name;
    Command command;
  } commands[] = {{"download", &Visit::download}, {"erase", &Visit::erase}};
  for (const auto& c : commands) {
    SCOPED_TRACE(c.name);
    TempDir scratch;
    lay_out();
    const State before = state();
    visit(c.command, scratch / "trace");
    const State expected = state();
    const std::vector<KillPoint> points = crash::kill_points(scratch / "trace");
    ASSERT_GE(points.size(), 8u);
    ASSERT_FALSE(expected == before);
    for (const KillPoint& point : points) {
      SCOPED_TRACE("killed at " + point.line);
      lay_out();
      visit(c.command, scratch / "kill-trace", &point);
      ASSERT_TRUE(crash::killed_by_injection(scratch / "kill-trace"));
      visit(c.command);
      EXPECT_TRUE(state() == expected);
      EXPECT_FALSE(board->exists(mv::journal_file_name));
      if (HasFailure()) return;
    }
    std::printf("%s: %zu kill points\n", c.name, points.size());
  }
}

TEST_F(DoorCrash, AFailedCallInAnEraseIsToldAndLeavesBothFilesAsTheyWere) {
  struct Case {
    const char* file;
    const char* call;
    const char* error;
    const char* told;
  } cases[] = {
      {mv::journal_file_name, "write", "ENOSPC", "Can't Write MVData.Jnl!"},
      {mv::journal_file_name, "fsync", "EIO", "Can't Write MVData.Jnl!"},
      {mv::files_file_name, "pwrite64", "EIO", "Can't Write MVFiles.Dat!"},
      // The sender's counters, written after the record: the record is put back.
      {mv::users_file_name, "pwrite64", "EIO", "Can't Write MVUsers.Dat!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.call);
    TempDir scratch;
    lay_out();
    fs::remove(*board / "Callers.Tmp");
    const State before = state();
    DoorInfo d = info;
    d.logon_time = std::to_string(seconds_now() - 20);
    write_door_info(*board, d);
    ProcessOptions o = door_options(*board, tail);
    o.env.push_back({"ASAN_OPTIONS", "detect_leaks=0"});
    o.wrapper = {"strace",
                 "-o",
                 scratch / "trace",
                 "-P",
                 *board / c.file,
                 "-P",
                 c.file,
                 "-e",
                 std::string("trace=") + c.call,
                 "-e",
                 std::string("inject=") + c.call + ":error=" + c.error + ":when=1"};
    Process door(o);
    Visit v{door};
    ASSERT_GE(v.next({prompt_text}), 0) << door.dump();
    v.erase();
    EXPECT_EQ(door.wait_exit(30s), 0) << door.dump();
    EXPECT_NE(board->read_file("Callers.Tmp").find(c.told), std::string::npos) << door.dump();
    EXPECT_TRUE(state() == before);
    EXPECT_FALSE(board->exists(mv::journal_file_name));
  }
}

}  // namespace
}  // namespace mvtest
