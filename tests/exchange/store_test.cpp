// The store helpers of the Upload and Download commands: stored names, the
// copy, path joining and the reduction of a typed name to a plain one.
#include "door/exchange/store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "harness/files.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

using mvtest::read_file;
using mvtest::write_file;

TEST(NextStoredName, TakesTheLowestFreeNumberAndClaimsIt) {
  mvtest::TempDir dir;
  std::string store = dir.path + "/STORE/";
  fs::create_directory(store);
  write_file(store + "1.MVN", "");
  write_file(store + "3.mvn", "");  // letter case does not free a name
  fs::create_directory(store + "2.MVN.d");
  StoredName a = next_stored_name(store);
  EXPECT_EQ(a.name(), "2.MVN");
  EXPECT_EQ(a.path(), store + "2.MVN");
  EXPECT_TRUE(fs::is_regular_file(store + "2.MVN"));  // claimed at once
  // A directory of the next name counts as taken.
  fs::create_directory(store + "4.MVN");
  EXPECT_EQ(next_stored_name(store).name(), "5.MVN");
}

TEST(NextStoredName, TwoLinesNeverShareAName) {
  mvtest::TempDir dir;
  std::string store = dir.path + "/";
  std::vector<StoredName> claims(16);
  std::vector<std::thread> lines;
  for (size_t i = 0; i < claims.size(); ++i)
    lines.emplace_back([&, i] { claims[i] = next_stored_name(store); });
  for (auto& t : lines) t.join();
  std::vector<std::string> names;
  for (const StoredName& c : claims) names.push_back(c.name());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), {}), 16);
}

TEST(NextStoredName, AFullStoreGivesNoNameAndWritesNothing) {
  mvtest::TempDir dir;
  std::string store = dir.path + "/";
  for (int n = 1; n <= 30000; ++n) write_file(store + std::to_string(n) + ".MVN", "x");
  EXPECT_TRUE(next_stored_name(store).name().empty());
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), {}), 30000);
  EXPECT_TRUE(next_stored_name(dir.path + "/missing/").name().empty());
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

ino_t inode_of(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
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

// A claim that is not kept takes its file with it; a kept one, and whatever
// someone else put at the name, stays.
TEST(StoredName, OnlyTheClaimsOwnFileEverGoes) {
  mvtest::TempDir dir;
  std::string store = dir.path + "/";
  { StoredName claim = next_stored_name(store); }
  EXPECT_FALSE(fs::exists(store + "1.MVN"));
  {
    StoredName claim = next_stored_name(store);
    claim.keep();
  }
  EXPECT_TRUE(fs::exists(store + "1.MVN"));
  {
    StoredName claim = next_stored_name(store);
    ASSERT_EQ(claim.name(), "2.MVN");
    fs::remove(store + "2.MVN");
    write_file(store + "2.MVN", "someone else's");  // may well get the freed inode number
    EXPECT_FALSE(claim.held());
  }
  EXPECT_EQ(read_file(store + "2.MVN"), "someone else's");
}

// A received file moves in (the same inode, gone from where it was); the
// sysop's own file is copied and stays; neither replaces a file that took
// the claimed name, nor does a link get in.
TEST(StoreFile, MovesOrCopiesIntoTheClaimAndNothingElse) {
  mvtest::TempDir dir;
  std::string store = dir.path + "/STORE/";
  fs::create_directory(store);
  write_file(dir.path + "/received", "received bytes");
  write_file(dir.path + "/local", "the sysop's file");
  write_file(dir.path + "/target", "outside");
  fs::create_symlink(dir.path + "/target", dir.path + "/link");

  StoredName moved = next_stored_name(store);
  ino_t received = inode_of(dir.path + "/received");
  EXPECT_EQ(store_file(dir.path + "/received", moved, true), StoreResult::stored);
  EXPECT_EQ(inode_of(store + "1.MVN"), received);
  EXPECT_FALSE(fs::exists(dir.path + "/received"));
  EXPECT_TRUE(moved.held());

  StoredName copied = next_stored_name(store);
  EXPECT_EQ(store_file(dir.path + "/local", copied, false), StoreResult::stored);
  EXPECT_EQ(read_file(store + "2.MVN"), "the sysop's file");
  EXPECT_EQ(read_file(dir.path + "/local"), "the sysop's file");

  StoredName linked = next_stored_name(store);
  EXPECT_EQ(store_file(dir.path + "/link", linked, true), StoreResult::failed);
  EXPECT_EQ(fs::file_size(store + "3.MVN"), 0u);
  EXPECT_EQ(read_file(dir.path + "/target"), "outside");

  for (bool take : {true, false}) {
    SCOPED_TRACE(take);
    write_file(dir.path + "/again", "again");
    StoredName lost = next_stored_name(store);
    fs::remove(lost.path());
    write_file(lost.path(), "put here by hand");
    EXPECT_EQ(store_file(dir.path + "/again", lost, take), StoreResult::claim_lost);
    EXPECT_EQ(read_file(lost.path()), "put here by hand");
    EXPECT_EQ(read_file(dir.path + "/again"), "again");
  }
  moved.keep();
  copied.keep();
}

// Where the received file lies on another file system it is copied, and
// goes with its staging directory.
TEST(StoreFile, CopiesAcrossFileSystems) {
  mvtest::TempDir dir;
  struct stat here, shm;
  if (stat("/dev/shm", &shm) != 0 || stat(dir.path.c_str(), &here) != 0 ||
      shm.st_dev == here.st_dev)
    GTEST_SKIP() << "no second file system at /dev/shm";
  StagingDir stage("/dev/shm");
  ASSERT_FALSE(stage.path().empty());
  write_file(stage.file("GOT.BIN"), std::string(10000, 'x'));
  StoredName claim = next_stored_name(dir.path + "/");
  EXPECT_EQ(store_file(stage.file("GOT.BIN"), claim, true), StoreResult::stored);
  EXPECT_EQ(read_file(dir.path + "/1.MVN"), std::string(10000, 'x'));
  claim.keep();
}

// Private, inside the work directory, and gone with all it holds; a link
// inside is removed, never followed.
TEST(StagingDir, IsPrivateAndLeavesNothing) {
  mvtest::TempDir dir;
  write_file(dir.path + "/outside", "stays");
  std::string path;
  {
    StagingDir stage(dir.path);
    path = stage.path();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(fs::path(path).parent_path(), fs::path(dir.path));
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(path.find(' '), std::string::npos);
    write_file(stage.file("A  B.TXT"), "x");
    fs::create_directory(stage.file(".mvdriver-left"));
    write_file(stage.file(".mvdriver-left") + "/part", "y");
    fs::create_symlink(dir.path + "/outside", stage.file("LINK"));
    StagingDir other(dir.path);
    EXPECT_NE(other.path(), path);
  }
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(read_file(dir.path + "/outside"), "stays");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), {}), 1);
  EXPECT_TRUE(StagingDir("").path().empty());
  EXPECT_TRUE(StagingDir(dir.path + "/missing").path().empty());
}

TEST(JoinPath, AddsOneBackslashWhenMissing) {
  EXPECT_EQ(join_path("C:\\WORK", "A.ZIP"), "C:\\WORK\\A.ZIP");
  EXPECT_EQ(join_path("C:\\WORK\\", "A.ZIP"), "C:\\WORK\\A.ZIP");
  EXPECT_EQ(join_path("", "A.ZIP"), "\\A.ZIP");
}

TEST(PlainFileName, NeverLeavesItsDirectory) {
  struct Case {
    std::string typed, plain;
  } cases[] = {
      {"..\\X.ZIP", "X.ZIP"},
      {"C:\\DATA\\REPORT.TXT", "REPORT.TXT"},
      {"A:NOTES.TXT", "NOTES.TXT"},
      {"../../etc/passwd", "passwd"},
      {"  GAME.ZIP  ", "GAME.ZIP"},
      {"..", ""},
      {" . ", ""},
      {"DIR\\..", ""},
      {"", ""},
      {"A\\", ""},
      {std::string("A\0B", 3), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(plain_file_name(c.typed), c.plain) << c.typed;
}

}  // namespace
}  // namespace mv
