// open_regular, write_all, copy_file and same_file on a real directory: only
// a regular file opened and nothing waited on, every byte written, exact
// copies, a missing source never created, a new copy that never replaces or
// follows what is there, and one file reached by two paths known as one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>

#include "harness/files.h"
#include "platform/path.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

using mvtest::read_file;
using mvtest::write_file;

// Every kind of name, with and without following a link: a FIFO fails at
// once (a wait would hang the test), a directory is told apart by its status,
// and a descriptor that is given never leaks into a child.
TEST(OpenRegular, OpensOnlyARegularFileAndNeverWaits) {
  mvtest::TempDir dir;
  write_file(dir.path + "/file", "bytes");
  ASSERT_EQ(mkfifo((dir.path + "/fifo").c_str(), 0600), 0);
  fs::create_symlink(dir.path + "/file", dir.path + "/link");
  fs::create_symlink(dir.path + "/fifo", dir.path + "/fifo-link");
  fs::create_directory(dir.path + "/dir");
  struct Case {
    const char* name;
    bool follow_link;
    int error;    // 0: opened
    bool is_dir;  // what st says of a refused name
  } cases[] = {
      {"file", false, 0, false},          {"link", true, 0, false},
      {"link", false, ELOOP, false},      {"fifo", true, EINVAL, false},
      {"fifo-link", true, EINVAL, false}, {"dir", true, EINVAL, true},
      {"gone", true, ENOENT, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.follow_link ? " followed" : " not followed"));
    struct stat st;
    UniqueFd fd = open_regular(AT_FDCWD, dir.path + "/" + c.name, O_RDONLY, c.follow_link, &st);
    const int error = fd ? 0 : errno;
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(S_ISDIR(st.st_mode), c.is_dir);
    if (!fd) continue;
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 5);
    EXPECT_NE(fcntl(fd.get(), F_GETFD) & FD_CLOEXEC, 0);
  }
  // Relative to a directory's descriptor, creating what is missing.
  UniqueFd at(open(dir.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(at);
  EXPECT_TRUE(open_regular(at.get(), "file", O_RDONLY, false));
  EXPECT_FALSE(open_regular(at.get(), "fresh", O_WRONLY, false));
  EXPECT_TRUE(open_regular(at.get(), "fresh", O_WRONLY | O_CREAT, false));
  EXPECT_TRUE(fs::is_regular_file(dir.path + "/fresh"));
}

// A source that is no regular file is an open failure naming it, with
// EISDIR for a directory; a FIFO is refused, never read from.
TEST(CopyFile, RefusesASourceThatIsNoRegularFile) {
  mvtest::TempDir dir;
  ASSERT_EQ(mkfifo((dir.path + "/fifo").c_str(), 0600), 0);
  fs::create_directory(dir.path + "/dir");
  for (auto [name, error] : {std::pair{"/fifo", EINVAL}, std::pair{"/dir", EISDIR}}) {
    SCOPED_TRACE(name);
    Result<> copied = copy_file(dir.path + name, dir.path + "/dst");
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error().step, DataError::Step::open);
    EXPECT_EQ(copied.error().path, dir.path + name);
    EXPECT_EQ(copied.error().error, error);
    EXPECT_FALSE(fs::exists(dir.path + "/dst"));
  }
}

// A pipe takes a megabyte in many partial writes; a full device fails with
// its own reason.
TEST(WriteAll, WritesEveryByteOrTellsWhyNot) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  UniqueFd read_end(fds[0]), write_end(fds[1]);
  std::string bytes(size_t{1} << 20, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13);
  std::string got;
  std::thread reader([&] {
    char buffer[4096];
    ssize_t n;
    while ((n = read(read_end.get(), buffer, sizeof buffer)) > 0) got.append(buffer, n);
  });
  EXPECT_TRUE(write_all(write_end.get(), bytes.data(), bytes.size()));
  write_end.reset();
  reader.join();
  EXPECT_TRUE(got == bytes);

  UniqueFd full(open("/dev/full", O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(full);
  errno = 0;
  EXPECT_FALSE(write_all(full.get(), "x", 1));
  EXPECT_EQ(errno, ENOSPC);
}

TEST(CopyFile, CopiesExactlyAndNeverCreatesAMissingSource) {
  mvtest::TempDir dir;
  for (size_t size :
       {size_t{0}, size_t{1}, size_t{4095}, size_t{4096}, size_t{4097}, size_t{100000}}) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7);
    write_file(dir.path + "/src", bytes);
    write_file(dir.path + "/dst", std::string(200000, 'z'));  // replaced, not merged
    EXPECT_TRUE(copy_file(dir.path + "/src", dir.path + "/dst")) << size;
    EXPECT_TRUE(read_file(dir.path + "/dst") == bytes) << size;
  }
  EXPECT_FALSE(copy_file(dir.path + "/gone", dir.path + "/dst2"));
  EXPECT_FALSE(fs::exists(dir.path + "/gone"));
}

TEST(CopyFile, ANewCopyNeverReplacesOrFollowsWhatIsThere) {
  mvtest::TempDir dir;
  write_file(dir.path + "/src", "new");
  write_file(dir.path + "/there", "old");
  write_file(dir.path + "/target", "outside");
  fs::create_symlink(dir.path + "/target", dir.path + "/link");
  EXPECT_FALSE(copy_file(dir.path + "/src", dir.path + "/there", CopyTarget::create));
  EXPECT_FALSE(copy_file(dir.path + "/src", dir.path + "/link", CopyTarget::create));
  EXPECT_EQ(read_file(dir.path + "/there"), "old");
  EXPECT_EQ(read_file(dir.path + "/target"), "outside");
  EXPECT_TRUE(copy_file(dir.path + "/src", dir.path + "/fresh", CopyTarget::create));
  EXPECT_EQ(read_file(dir.path + "/fresh"), "new");
}

// The same file, reached through another letter case or a second name: a
// copy onto it keeps its bytes (truncating the destination would destroy the
// source), and same_file knows it for one.
TEST(CopyFile, OntoItselfKeepsTheFile) {
  mvtest::TempDir dir;
  write_file(dir.path + "/Stored.Mvn", "the only copy");
  ASSERT_EQ(link((dir.path + "/Stored.Mvn").c_str(), (dir.path + "/second").c_str()), 0);
  write_file(dir.path + "/other", "the only copy");
  EXPECT_TRUE(same_file(dir.path + "/STORED.MVN", dir.path + "/Stored.Mvn"));
  EXPECT_TRUE(same_file(dir.path + "/second", dir.path + "/Stored.Mvn"));
  EXPECT_FALSE(same_file(dir.path + "/other", dir.path + "/Stored.Mvn"));
  EXPECT_FALSE(same_file(dir.path + "/gone", dir.path + "/gone"));
  for (const char* name : {"/STORED.MVN", "/second"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(copy_file(dir.path + "/Stored.Mvn", dir.path + name));
    EXPECT_EQ(read_file(dir.path + "/Stored.Mvn"), "the only copy");
  }
}

}  // namespace
}  // namespace mv
