// The locks the built programs take, as strace sees them: a door visit, an
// MVEdit run and an MVEvent run use no flock(2) and no process-associated
// fcntl lock, and every open-file-description lock they set is on a
// regular file of the board (what NFS carries to its lock manager). And a
// lock the system refuses (ENOLCK: a mount without a lock manager) is told
// with its reason and never taken as granted.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "door/door_helpers.h"
#include "event/event_helpers.h"
#include "package/run_to_end.h"

namespace mvtest {
namespace {

namespace fs = std::filesystem;

// LeakSanitizer cannot work under ptrace, and would end a sanitizer build with 1.
const std::pair<std::string, std::string> no_leak_check = {"ASAN_OPTIONS", "detect_leaks=0"};

std::vector<std::string> strace_wrapper(const std::string& trace) {
  return {"strace", "-f", "-y", "-e", "trace=flock,fcntl", "-e", "signal=none", "-o", trace};
}

std::vector<std::string> lines_of(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Checks one program's trace; the names of the files it set locks on.
std::set<std::string> locked_files(const fs::path& trace, const fs::path& board) {
  const std::string dir = fs::canonical(board).string() + "/";
  std::set<std::string> names;
  for (const std::string& line : lines_of(trace)) {
    EXPECT_EQ(line.find("flock("), std::string::npos) << line;
    EXPECT_EQ(line.find("F_SETLK"), std::string::npos) << line;  // F_SETLK and F_SETLKW
    if (line.find("F_OFD_SETLK") == std::string::npos) continue;
    // fcntl(3</path/of/the/file>, F_OFD_SETLKW, {...}) = 0, and "(deleted)"
    // after the ">" once the file has lost its name.
    size_t open = line.find("fcntl(");
    size_t command = line.find(", F_OFD_SETLK", open);
    size_t from = line.find('<', open);
    size_t to = command == std::string::npos ? command : line.rfind('>', command);
    if (open == std::string::npos || from == std::string::npos || to == std::string::npos ||
        to < from) {
      ADD_FAILURE() << "no path in " << line;
      continue;
    }
    const std::string path = line.substr(from + 1, to - from - 1);
    EXPECT_EQ(path.rfind(dir, 0), 0u) << "a lock outside the board: " << line;
    struct stat st;
    // A file renamed or removed since (a compacted data file) was one of the board's own.
    if (lstat(path.c_str(), &st) == 0) {
      EXPECT_TRUE(S_ISREG(st.st_mode)) << line;
    }
    names.insert(fs::path(path).filename().string());
  }
  return names;
}

struct ProgramLocks : DoorTest {
  TempDir scratch;
};

TEST_F(ProgramLocks, DoorEditorAndEventSetOnlyOpenFileDescriptionLocksOnRegularFiles) {
  board->write_users({user_record("Sysop"), user_record("Mary Jones", 0, 0, -1)});
  board->write_file_records(
      {mvtest::file_record("Mary Jones", "Sysop", "1.MVN", days_ago(1), 0, 0),
       mvtest::file_record("Sysop", "Mary Jones", "2.MVN", days_ago(400), -1, -1)});
  board->write_file("STORE/1.MVN", "data");
  board->write_file("STORE/2.MVN", "data");

  {
    SCOPED_TRACE("a door visit");
    DoorInfo d = info;
    d.logon_time = std::to_string(seconds_now() - 20);
    write_door_info(*board, d);
    ProcessOptions o = door_options(*board, tail);
    o.wrapper = strace_wrapper(scratch / "door");
    o.env.push_back(no_leak_check);
    Process door(o);
    ASSERT_TRUE(door.wait_for(prompt_text)) << door.dump();
    door.type("W");  // the waiting files: a walk of MVFiles.Dat under its lock
    ASSERT_TRUE(door.wait_for("< ENTER >")) << door.dump();
    door.type("\r");
    ASSERT_TRUE(door.wait_until([&] {
      const std::string& raw = door.raw();
      return raw.find(prompt_text) != raw.rfind(prompt_text);
    })) << door.dump();
    door.type("Q");
    EXPECT_EQ(door.wait_exit(), 0) << door.dump();
    std::set<std::string> names = locked_files(scratch / "door", board->path);
    for (const char* name : {"Morvanto.Lck", "MVUsers.Dat", "MVFiles.Dat"})
      EXPECT_TRUE(names.count(name)) << name;
  }
  {
    SCOPED_TRACE("an MVEdit run");
    ProcessOptions o;
    o.program = program_path("MVEdit");
    o.cwd = board->path;
    o.line = false;
    o.console = true;
    o.wrapper = strace_wrapper(scratch / "editor");
    o.env.push_back(no_leak_check);
    Process editor(o);
    ASSERT_TRUE(editor.wait_for_local("Choice:")) << editor.dump();
    editor.type_local("2");  // the file records
    ASSERT_TRUE(editor.wait_for_local("Record: [")) << editor.dump();
    editor.type_local("q");
    editor.type_local("1");  // the user records
    ASSERT_TRUE(editor.wait_for_local("User Name:")) << editor.dump();
    editor.type_local("q");
    editor.type_local("q");
    EXPECT_EQ(editor.wait_exit(), 0) << editor.dump();
    std::set<std::string> names = locked_files(scratch / "editor", board->path);
    for (const char* name : {"Morvanto.Lck", "MVUsers.Dat", "MVFiles.Dat"})
      EXPECT_TRUE(names.count(name)) << name;
  }
  {
    SCOPED_TRACE("an MVEvent run");
    ProcessOptions o;
    o.program = program_path("MVEvent");
    o.cwd = board->path;
    o.wrapper = strace_wrapper(scratch / "event");
    o.env.push_back(no_leak_check);
    Finished event = run_to_end(o);
    EXPECT_EQ(event.exit_code, 0) << event.out << event.err;
    EXPECT_EQ(board->file_records().size(), 1u);  // it did its work
    std::set<std::string> names = locked_files(scratch / "event", board->path);
    for (const char* name : {"Morvanto.Lck", "MVUsers.Dat", "MVFiles.Dat"})
      EXPECT_TRUE(names.count(name)) << name;
  }
}

// Every lock of the usage lock file refused with ENOLCK: each program says
// it cannot lock, the board's log has the reason, nothing is changed, and
// MVEvent (whose status a scheduler reads) ends with 1.
TEST_F(ProgramLocks, AUsageLockRefusedWithNoLocksIsToldAndChangesNothing) {
  board->write_users({user_record("Sysop"), user_record("Gone", 0, 0, -1)});
  board->write_file_records(
      {mvtest::file_record("Mary Jones", "Sysop", "1.MVN", days_ago(400), -1, -1)});
  board->write_file("STORE/1.MVN", "data");
  DoorInfo d = info;
  d.speed = "0";  // local mode: the sysop at the console
  d.logon_time = std::to_string(seconds_now() - 20);
  write_door_info(*board, d);
  const std::string files = board->read_file("MVFiles.Dat");
  const std::string users = board->read_file("MVUsers.Dat");
  const std::string lock = (fs::canonical(board->path) / "Morvanto.Lck").string();
  const std::string reason =
      "can't lock " + lock + ": " + std::strerror(ENOLCK) + "\n";  // "No locks available"
  board->write_file("Morvanto.Lck", "");
  struct Case {
    const char* program;
    std::vector<std::string> args;
    bool console;
    int exit_code;
    std::string out, err;  // err before the reason's line
  } cases[] = {
      {"MVEvent",
       {},
       false,
       1,
       "\r\nMVEvent.Exe v1.0\r\nError! - Can't Lock The Board Directory!\r\n\r\n",
       ""},
      {"Morvanto",
       {"DOOR.INF", "WORK"},
       false,
       0,
       "   Error! - Can't Lock The Board Directory!\n",
       ""},
      // Not taken for MVEvent's lock: the editor does not wait for it.
      {"MVEdit", {}, true, 1, "", "MVEdit: the board directory cannot be locked.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    ProcessOptions o;
    o.program = program_path(c.program);
    o.args = c.args;
    o.cwd = board->path;
    o.line = false;
    o.console = c.console;
    o.wrapper = {"strace", "-f",          "-o", scratch / "trace",          "-P", lock,
                 "-e",     "trace=fcntl", "-e", "inject=fcntl:error=ENOLCK"};
    o.env.push_back(no_leak_check);
    Process run(o);
    EXPECT_EQ(run.wait_exit(), c.exit_code) << run.dump();
    EXPECT_EQ(run.out(), c.out);
    std::string err;  // without strace's own notes
    for (size_t at = 0; at < run.err().size();) {
      size_t end = run.err().find('\n', at);
      end = end == std::string::npos ? run.err().size() : end + 1;
      if (run.err().compare(at, 8, "strace: ") != 0) err += run.err().substr(at, end - at);
      at = end;
    }
    EXPECT_EQ(err, c.err + c.program + ": " + reason);
    EXPECT_EQ(board->read_file("MVFiles.Dat"), files);
    EXPECT_EQ(board->read_file("MVUsers.Dat"), users);
    EXPECT_TRUE(board->exists("STORE/1.MVN"));
    EXPECT_FALSE(board->exists("MVFiles.Bak") || board->exists("MVUsers.Bak"));
    std::string trace = read_file(scratch / "trace");
    EXPECT_NE(trace.find("(INJECTED)"), std::string::npos) << trace;
  }
}

}  // namespace
}  // namespace mvtest
