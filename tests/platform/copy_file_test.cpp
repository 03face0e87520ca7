// copy_file and same_file on a real directory: exact copies, a missing
// source never created, a new copy that never replaces or follows what is
// there, and one file reached by two paths known as one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "harness/files.h"
#include "platform/path.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

using mvtest::read_file;
using mvtest::write_file;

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
