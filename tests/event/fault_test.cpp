// The built MVEvent with one system call on one data file made to fail
// (strace's fault injection): the failure is shown, the data stay complete
// (the expiry's change of both files all made or not at all), and no pass
// builds on a pass that failed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>

#include "event/event_helpers.h"

namespace mv {
namespace {

using namespace mvtest;

const std::string banner = "\r\nMVEvent.Exe v1.0\r\n";

// One call to fail: the occurrence-th call of `call` on `path` whose trace
// line contains `match`.
struct Fault {
  const char* path;
  const char* call;
  const char* match;
  int occurrence;
  const char* error;
};

int errno_of(const std::string& name) {
  if (name == "ENOLCK") return ENOLCK;
  if (name == "ENOSPC") return ENOSPC;
  return EIO;
}

std::string quoted(const std::string& text) {
  return "'" + text + "'";
}

std::vector<std::string> lines_of(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// What the program wrote on stderr, without strace's own notes.
std::string program_stderr(const fs::path& file) {
  std::string kept;
  for (const std::string& line : lines_of(file))
    if (line.rfind("strace: ", 0) != 0) kept += line + "\n";
  return kept;
}

// MVEvent in dir under strace, tracing `call` on `path` only (as a full
// path: a file the run creates is known by it alone, and as the program
// names it when it opens the file); inject, when given, is strace's
// injection of that call.
std::string strace_command(const fs::path& dir, const Fault& f, const fs::path& trace,
                           const std::string& inject = "", const std::string& err = "/dev/null") {
  // LeakSanitizer cannot work under ptrace, and would end a sanitizer build with 1.
  std::string command = "cd " + quoted(dir.string()) +
                        " && ASAN_OPTIONS=detect_leaks=0 strace -o " + quoted(trace.string()) +
                        " -P " + quoted((dir / f.path).lexically_normal().string()) +
                        // an open names the file as the program does, relative
                        " -P " + quoted(f.path) + " -e trace=" + f.call;
  if (!inject.empty()) command += " -e inject=" + std::string(f.call) + ":" + inject;
  return command + " " + quoted(MORVANTO_BUILD_DIR "/MVEvent") + " 2>" + quoted(err);
}

// The number of the fault's call among the traced calls of a clean run on a
// copy of the board, so that the cases name calls, not counts.
std::optional<int> call_number(const Board& board, const Fault& f) {
  Board copy;
  TempDir scratch;
  fs::copy(board.path, copy.path,
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  run_command(strace_command(copy.path, f, scratch / "trace"));
  int number = 0, seen = 0;
  for (const std::string& line : lines_of(scratch / "trace")) {
    if (line.rfind(std::string(f.call) + "(", 0) != 0) continue;
    ++number;
    if (line.find(f.match) != std::string::npos && ++seen == f.occurrence) return number;
  }
  return std::nullopt;
}

// What the board holds after the run; a missing file reads as nullopt.
struct State {
  std::optional<std::string> files, files_bak, users, users_bak;
  std::set<std::string> store;
};

State state_of(const Board& board) {
  State s;
  auto read = [&](const char* name) -> std::optional<std::string> {
    if (!board.exists(name)) return std::nullopt;
    return board.read_file(name);
  };
  s.files = read("MVFiles.Dat");
  s.files_bak = read("MVFiles.Bak");
  s.users = read("MVUsers.Dat");
  s.users_bak = read("MVUsers.Bak");
  for (const auto& entry : fs::directory_iterator(board / "STORE"))
    s.store.insert(entry.path().filename().string());
  return s;
}

// One call made to fail, the message it gives and what the board holds after.
struct FaultCase {
  Fault fault;
  std::string message;
  State expected;
  bool journal_left = false;  // the change is made, its journal could not go
};

// The board of every case, and what a clean run leaves of its data files.
struct FaultBoard {
  std::vector<UserRecord> users;
  std::vector<FileRecord> files;
  std::string files_done, users_done;
};

// MVEvent run on a fresh board with the case's call failing: the failure is
// shown, the board holds what the case expects, and the next run, with
// nothing failing, ends as a clean run would.
void expect_fault_handled(const FaultCase& c, const FaultBoard& b) {
  SCOPED_TRACE(std::string(c.fault.path) + " " + c.fault.call + " " + c.fault.match + " #" +
               std::to_string(c.fault.occurrence));
  Board board;
  TempDir scratch;
  board.write_config(event_config("STORE\\", "30"));
  board.write_users(b.users);
  board.write_file_records(b.files);
  for (const char* name : {"STORE/1.MVN", "STORE/2.MVN", "STORE/3.MVN"})
    board.write_file(name, "data");

  std::optional<int> number = call_number(board, c.fault);
  ASSERT_TRUE(number) << "no such call in a clean run";
  std::string inject = "error=" + std::string(c.fault.error) + ":when=" + std::to_string(*number);
  ProgramRun run = run_command(
      strace_command(board.path, c.fault, scratch / "trace", inject, scratch / "stderr"));
  bool injected = false;
  for (const std::string& line : lines_of(scratch / "trace"))
    injected = injected || (line.find("(INJECTED)") != std::string::npos &&
                            line.find(c.fault.match) != std::string::npos);
  ASSERT_TRUE(injected);

  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.output, banner + "Error! - " + c.message + "\r\n");
  // The board's log has the failed call's reason, with the path of a file
  // of the board.
  const std::string err = program_stderr(scratch / "stderr");
  EXPECT_EQ(err.rfind("MVEvent: can't ", 0), 0u) << err;
  EXPECT_NE(err.find(" " + fs::canonical(board.path).string()), std::string::npos) << err;
  EXPECT_NE(err.find(std::string(": ") + std::strerror(errno_of(c.fault.error)) + "\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  State now = state_of(board);
  EXPECT_EQ(now.files, c.expected.files);
  EXPECT_EQ(now.files_bak, c.expected.files_bak);
  EXPECT_EQ(now.users, c.expected.users);
  EXPECT_EQ(now.users_bak, c.expected.users_bak);
  EXPECT_EQ(now.store, c.expected.store);
  for (const char* name : {"MVFiles.New", "MVFiles.Old", "MVUsers.New", "MVUsers.Old"})
    EXPECT_FALSE(board.exists(name)) << name;
  EXPECT_EQ(board.exists("MVData.Jnl"), c.journal_left);

  // The next run, with nothing failing, ends as a clean run would.
  ProgramRun again = run_mvevent(board.path);
  EXPECT_EQ(again.exit_code, 0);
  EXPECT_EQ(again.output.rfind(banner + "Done! - ", 0), 0u) << again.output;
  EXPECT_EQ(board.read_file("MVFiles.Dat"), b.files_done);
  EXPECT_EQ(board.read_file("MVUsers.Dat"), b.users_done);
  EXPECT_EQ(state_of(board).store, std::set<std::string>{"2.MVN"});
  EXPECT_FALSE(board.exists("MVData.Jnl"));
}

TEST(MVEventFaults, AFailedCallIsShownAndNoLaterPassBuildsOnIt) {
  // Mary's first file expires, told later (informed 3); her second waits on;
  // the finished and told record is dropped and its stored file deleted.
  std::vector<UserRecord> users = {user_record("Mary Jones", 2, 3000),
                                   user_record("Gone", 0, 0, -1)};
  std::vector<FileRecord> files = {
      file_record("Mary Jones", "Sysop", "1.MVN", days_ago(45), 0, 0, 1000),
      file_record("Mary Jones", "Sysop", "2.MVN", days_ago(1), 0, 0, 2000),
      file_record("Sysop", "Mary Jones", "3.MVN", days_ago(5), -1, -1, 10)};
  std::vector<FileRecord> expired = files;
  expired[0].downloaded = -1;
  expired[0].informed = 3;
  std::vector<UserRecord> debited = users;
  debited[0].active_files = 1;
  debited[0].active_bytes = 2000;

  const State before{records_bytes(files),
                     std::nullopt,
                     records_bytes(users),
                     std::nullopt,
                     {"1.MVN", "2.MVN", "3.MVN"}};
  const State after_expiry{records_bytes(expired), std::nullopt, records_bytes(debited),
                           std::nullopt, before.store};
  const std::string files_done = records_bytes({expired[0], expired[1]});
  const std::string users_done = records_bytes({debited[0]});

  const FaultBoard board{users, files, files_done, users_done};
  const FaultCase cases[] = {
      // Expiry: the debits and the finished record go together or not at
      // all; a failed write puts back what was written.
      {{"MVFiles.Dat", "fcntl", "F_WRLCK", 1, "ENOLCK"}, "Can't Access MVFiles.Dat!", before},
      {{"MVFiles.Dat", "pread64", "", 1, "EIO"}, "Can't Access MVFiles.Dat!", before},
      {{"MVUsers.Dat", "fcntl", "F_WRLCK", 1, "ENOLCK"}, "Can't Access MVUsers.Dat!", before},
      {{"MVUsers.Dat", "pread64", "", 1, "EIO"}, "Can't Access MVUsers.Dat!", before},
      {{"MVData.Jnl", "openat", "O_CREAT", 1, "ENOSPC"}, "Can't Access MVData.Jnl!", before},
      {{"MVData.Jnl", "write", "", 1, "ENOSPC"}, "Can't Rewrite MVData.Jnl!", before},
      {{"MVData.Jnl", "fsync", "", 1, "EIO"}, "Can't Rewrite MVData.Jnl!", before},
      {{".", "fsync", "", 1, "EIO"}, "Can't Rewrite MVData.Jnl!", before},
      {{"MVData.Jnl", "pread64", "", 1, "EIO"}, "Can't Access MVData.Jnl!", before},
      {{"MVUsers.Dat", "pwrite64", "", 1, "EIO"}, "Can't Rewrite MVUsers.Dat!", before},
      {{"MVFiles.Dat", "pwrite64", "", 1, "EIO"}, "Can't Rewrite MVFiles.Dat!", before},
      // Once the records hold the whole change, a flush or the journal's
      // removal that fails is said; the journal that stayed only repeats it.
      {{"MVUsers.Dat", "fsync", "", 1, "EIO"}, "Can't Rewrite MVUsers.Dat!", after_expiry, true},
      {{"MVData.Jnl", "unlink", "", 1, "EIO"}, "Can't Rewrite MVData.Jnl!", after_expiry, true},
      {{".", "fsync", "", 2, "EIO"}, "Can't Rewrite MVData.Jnl!", after_expiry},
      // Stored-file pass: expired, but nothing deleted and nothing compacted.
      {{"MVFiles.Dat", "fcntl", "F_RDLCK", 1, "ENOLCK"}, "Can't Access MVFiles.Dat!", after_expiry},
      // Compaction: the file that failed stays as the expiry left it; the
      // other is still compacted.
      {{"MVFiles.Dat", "fcntl", "F_WRLCK", 2, "ENOLCK"},
       "Can't Access MVFiles.Dat!",
       {after_expiry.files, std::nullopt, users_done, after_expiry.users, {"2.MVN"}}},
      {{"MVFiles.New", "pwrite64", "", 1, "ENOSPC"},
       "Can't Rewrite MVFiles.Dat!",
       {after_expiry.files, std::nullopt, users_done, after_expiry.users, {"2.MVN"}}},
      {{"MVUsers.New", "fsync", "", 1, "EIO"},
       "Can't Rewrite MVUsers.Dat!",
       {files_done, after_expiry.files, after_expiry.users, std::nullopt, {"2.MVN"}}},
      // The directory flush after the rename: the new file is in place, but
      // not known to be on disk, and that is said.
      {{".", "fsync", "", 3, "EIO"},
       "Can't Rewrite MVFiles.Dat!",
       {files_done, after_expiry.files, users_done, after_expiry.users, {"2.MVN"}}},
  };
  for (const FaultCase& c : cases) expect_fault_handled(c, board);
}

}  // namespace
}  // namespace mv
