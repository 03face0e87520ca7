// Text-file line rules, record locks and the usage lock across processes.
#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>

#include "harness/files.h"

namespace mv {
namespace {

namespace fs = std::filesystem;
using mvtest::read_file;
using mvtest::TempDir;
using mvtest::write_file;
using Clock = std::chrono::steady_clock;

// Runs body in a child process; its return value is the child's exit code.
template <typename Body>
pid_t in_child(Body body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  return pid;
}

int exit_code(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST(TextFile, LinesEndAtCrCrLfOrLoneLf) {
  TempDir dir;
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;  // read as six lines
  } cases[] = {
      {"a\r\nb\rc\nd", {"a", "b", "c", "d", "", ""}},
      {"x\r\r\ny\r\n", {"x", "", "y", "", "", ""}},
      {"\n\r\nlast\r", {"", "", "last", "", "", ""}},
      {"", {"", "", "", "", "", ""}},
      {"one \t two\r\n\x1A", {"one \t two", "\x1A", "", "", "", ""}},
  };
  for (const auto& c : cases) {
    std::string path = dir / "t.txt";
    write_file(path, c.bytes);
    auto lines = text_read_lines(path, 6);
    ASSERT_TRUE(lines.ok());
    EXPECT_EQ(*lines, c.lines) << c.bytes;
  }
}

TEST(TextFile, ReaderReportsTheEndAndMissingFiles) {
  TempDir dir;
  write_file(dir / "Morvanto.Cfg", "one\r\ntwo\r\n");
  TextReader reader;
  ASSERT_TRUE(text_open(reader, dir / "MORVANTO.CFG"));
  std::string line = "junk";
  EXPECT_TRUE(text_read_line(reader, line));
  EXPECT_EQ(line, "one");
  EXPECT_TRUE(text_read_line(reader, line));
  EXPECT_TRUE(text_at_end(reader));
  EXPECT_FALSE(text_read_line(reader, line));
  EXPECT_EQ(line, "");
  text_close(reader);

  EXPECT_FALSE(text_read_lines(dir / "Missing.Cfg", 3).ok());
}

// Only a regular file is a text file: a directory is told as one, a FIFO is
// refused at once rather than waited on; what is opened never leaks into a
// child.
TEST(TextFile, OpensOnlyARegularFile) {
  TempDir dir;
  write_file(dir / "Text.Cfg", "line\r\n");
  fs::create_directory(dir / "Dir.Cfg");
  ASSERT_EQ(mkfifo((dir / "Fifo.Cfg").c_str(), 0600), 0);
  struct Case {
    const char* name;
    int error;
  } cases[] = {{"Dir.Cfg", EISDIR}, {"Fifo.Cfg", EINVAL}, {"Missing.Cfg", ENOENT}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TextReader reader;
    Result<> opened = text_open(reader, dir / c.name);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().step, DataError::Step::open);
    EXPECT_EQ(opened.error().error, c.error);
    EXPECT_TRUE(text_at_end(reader));
  }
  TextReader reader;
  ASSERT_TRUE(text_open(reader, dir / "Text.Cfg"));
  EXPECT_NE(fcntl(fileno(reader.file), F_GETFD) & FD_CLOEXEC, 0);
  std::string line;
  EXPECT_TRUE(text_read_line(reader, line));
  EXPECT_EQ(line, "line");
}

TEST(TextFile, AppendCreatesAndKeepsBytes) {
  TempDir dir;
  std::string path = dir / "Callers.Tmp";
  ASSERT_TRUE(text_append(path, "first\r\n"));
  ASSERT_TRUE(text_append(path, "second\r\n"));
  EXPECT_EQ(read_file(path), "first\r\nsecond\r\n");
}

// The walker every pass uses: blocks cut anywhere, an early stop, a file that
// ends before the range does, and a file that cannot be read.
// Only a regular file at the name itself is a record file: a FIFO is never
// waited on, a link never followed (its target stays as it was, even for the
// truncating create), a directory never taken; each is an open failure.
TEST(RecordFile, OpensOnlyARegularFileAtItsOwnName) {
  TempDir dir;
  write_file(dir / "target", "target's bytes");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_symlink(dir / "target", dir / "link");
  fs::create_directory(dir / "dir");
  struct Case {
    const char* name;
    int error;
  } cases[] = {{"fifo", EINVAL}, {"link", ELOOP}, {"dir", EISDIR}};
  for (const auto& c : cases) {
    for (bool create : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (create ? " create" : " open"));
      RecordFile file;
      Result<> opened =
          create ? record_create(file, dir / c.name, 64) : record_open(file, dir / c.name, 64);
      ASSERT_FALSE(opened);
      EXPECT_EQ(opened.error().step, DataError::Step::open);
      EXPECT_EQ(opened.error().error, c.error);
      EXPECT_FALSE(record_is_open(file));
    }
  }
  EXPECT_EQ(read_file(dir / "target"), "target's bytes");
  RecordFile file;
  EXPECT_TRUE(record_open(file, dir / "new", 64));
  EXPECT_TRUE(fs::is_regular_file(dir / "new"));
}

TEST(RecordWalk, VisitsEveryRecordOnceInOrderWhateverTheBlockSize) {
  TempDir dir;
  std::string path = dir / "W.Dat";
  write_file(path, "AABBCCDDEEF");  // five records of 2 and a cut last byte
  RecordFile file;
  ASSERT_TRUE(record_open(file, path, 2));
  for (int32_t per_block : {1, 2, 3, 5, 64}) {
    for (bool locked : {false, true}) {
      std::string seen;
      ASSERT_TRUE(record_walk(file, 1, 9, per_block, locked, [&](int32_t n, const uint8_t* b) {
        seen += std::to_string(n) + std::string(reinterpret_cast<const char*>(b), 2);
        return true;
      }));
      EXPECT_EQ(seen, "1AA2BB3CC4DD5EE") << per_block;
    }
  }
  std::string seen;
  ASSERT_TRUE(record_walk(file, 2, 5, 2, false, [&](int32_t n, const uint8_t*) {
    seen += std::to_string(n);
    return n < 3;
  }));
  EXPECT_EQ(seen, "23");
  EXPECT_TRUE(record_walk(file, 4, 3, 2, false, [&](int32_t, const uint8_t*) { return false; }));
  RecordFile closed;
  EXPECT_FALSE(record_walk(closed, 1, 3, 2, false, [&](int32_t, const uint8_t*) { return true; }));
}

// The lock that failed is told as the lock call told it, not by an errno
// read afterwards (a lock on a closed file fails without setting one).
TEST(RecordLock, AFailedLockKeepsTheLockCallsError) {
  TempDir dir;
  std::string path = dir / "W.Dat";
  write_file(path, "AABB");
  RecordFile file;
  ASSERT_TRUE(record_open(file, path, 2));
  record_close(file);
  errno = ENOENT;
  RecordLock lock(file, LockMode::shared);
  ASSERT_FALSE(lock.held());
  EXPECT_EQ(lock.error().step, DataError::Step::lock);
  EXPECT_EQ(lock.error().error, EBADF);
  errno = ENOENT;
  Result<> walked = record_walk(file, 1, 2, 1, true, [](int32_t, const uint8_t*) { return true; });
  ASSERT_FALSE(walked);
  EXPECT_EQ(walked.error().step, DataError::Step::lock);
  EXPECT_EQ(walked.error().path, path);
  EXPECT_EQ(walked.error().error, EBADF);
}

TEST(RecordLock, ExclusiveLockBlocksAnotherProcess) {
  TempDir dir;
  std::string path = dir / "MVFiles.Dat";
  RecordFile file;
  ASSERT_TRUE(record_open(file, path, 4));
  ASSERT_TRUE(record_write(file, 1, reinterpret_cast<const uint8_t*>("AAAA")));
  ASSERT_TRUE(record_lock(file, LockMode::exclusive));

  // While the parent holds it the child's lock is refused (tried without
  // waiting); the child can read only once the parent has finished its change.
  int tried[2];
  ASSERT_EQ(pipe(tried), 0);
  pid_t child = in_child([&] {
    RecordFile other;
    if (!record_open(other, path, 4)) return 2;
    struct flock whole = {};
    whole.l_type = F_RDLCK;
    whole.l_whence = SEEK_SET;
    if (fcntl(other.fd.get(), F_OFD_SETLK, &whole) == 0) return 5;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return 6;
    if (write(tried[1], "t", 1) != 1) return 7;
    if (!record_lock(other, LockMode::shared)) return 3;
    uint8_t b[4];
    if (!record_read(other, 1, b)) return 4;
    return std::string(reinterpret_cast<char*>(b), 4) == "BBBB" ? 0 : 1;
  });
  char c;
  ASSERT_EQ(read(tried[0], &c, 1), 1);
  ASSERT_TRUE(record_write(file, 1, reinterpret_cast<const uint8_t*>("BBBB")));
  EXPECT_TRUE(record_unlock(file));
  EXPECT_EQ(exit_code(child), 0);
  record_close(file);
  close(tried[0]);
  close(tried[1]);
}

TEST(RecordLock, SharedLocksDoNotBlockEachOther) {
  TempDir dir;
  std::string path = dir / "MVUsers.Dat";
  RecordFile file;
  ASSERT_TRUE(record_open(file, path, 64));
  ASSERT_TRUE(record_lock(file, LockMode::shared));
  pid_t child = in_child([&] {
    RecordFile other;
    if (!record_open(other, path, 64)) return 2;
    return record_lock(other, LockMode::shared) ? 0 : 1;
  });
  EXPECT_EQ(exit_code(child), 0);  // would hang if the shared locks conflicted
  record_close(file);
}

TEST(UsageLock, ExclusiveWaitsABoundedTimeWhileAnotherProgramRuns) {
  TempDir dir;
  UsageLock door;
  ASSERT_TRUE(usage_lock(door, dir.path, LockMode::shared, -1));

  // A second door (shared) is let in at once; the event (exclusive) is not.
  pid_t second = in_child([&] {
    UsageLock l;
    return usage_lock(l, dir.path, LockMode::shared, 0) ? 0 : 1;
  });
  EXPECT_EQ(exit_code(second), 0);

  pid_t event = in_child([&] {
    UsageLock l;
    auto start = Clock::now();
    bool got = usage_lock(l, dir.path, LockMode::exclusive, 400).ok();
    auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    if (got) return 1;
    return waited >= 400 && waited < 3000 ? 0 : 2;
  });
  EXPECT_EQ(exit_code(event), 0);

  // Once the door ends, a waiting event gets the lock: the event is refused
  // while the door runs, then waits, and the door ends meanwhile.
  int refused[2];
  ASSERT_EQ(pipe(refused), 0);
  pid_t later = in_child([&] {
    close(door.fd.get());  // fork shares the door's lock; a real program never inherits it
                           // (close-on-exec)
    UsageLock l;
    if (usage_lock(l, dir.path, LockMode::exclusive, 0)) return 2;
    if (write(refused[1], "r", 1) != 1) return 3;
    return usage_lock(l, dir.path, LockMode::exclusive, 30000) ? 0 : 1;
  });
  char c;
  ASSERT_EQ(read(refused[0], &c, 1), 1);
  usage_unlock(door);
  EXPECT_EQ(exit_code(later), 0);
  close(refused[0]);
  close(refused[1]);
}

TEST(UsageLock, HeldExclusivelyItKeepsDoorsOut) {
  TempDir dir;
  UsageLock event;
  ASSERT_TRUE(usage_lock(event, dir.path, LockMode::exclusive, 0));
  pid_t door = in_child([&] {
    UsageLock l;
    return usage_lock(l, dir.path, LockMode::shared, 100) ? 1 : 0;
  });
  EXPECT_EQ(exit_code(door), 0);
  usage_unlock(event);
}

}  // namespace
}  // namespace mv
