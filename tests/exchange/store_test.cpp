// The store of the Upload and Download commands: claimed stored names,
// putting a file in at its claim, and the staging directory.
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

using mvtest::entries;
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

ino_t inode_of(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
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

// A path of this process to a file inside a staging directory, through its
// descriptor, as the protocol driver's path goes through the one it inherits.
std::string inside(const StagingDir& stage, const std::string& name) {
  return "/proc/self/fd/" + std::to_string(stage.fd()) + "/" + name;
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
  ASSERT_TRUE(stage.made());
  write_file(inside(stage, "GOT.BIN"), std::string(10000, 'x'));
  StoredName claim = next_stored_name(dir.path + "/");
  EXPECT_EQ(store_file(stage, "GOT.BIN", claim), StoreResult::stored);
  EXPECT_EQ(read_file(dir.path + "/1.MVN"), std::string(10000, 'x'));
  claim.keep();
}

// Private, inside the work directory, and gone with all it holds; a link
// inside is removed, never followed. A missing work directory is made; one
// whose parent is missing too is not.
TEST(StagingDir, IsPrivateAndLeavesNothing) {
  mvtest::TempDir dir;
  write_file(dir.path + "/outside", "stays");
  std::string path;
  {
    StagingDir stage(dir.path);
    ASSERT_TRUE(stage.made());
    path = stage.where();
    EXPECT_EQ(fs::path(path).parent_path(), fs::path(dir.path));
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(path.find(' '), std::string::npos);
    write_file(path + "/A  B.TXT", "x");
    fs::create_directory(path + "/.mvdriver-left");
    write_file(path + "/.mvdriver-left/part", "y");
    fs::create_symlink(dir.path + "/outside", path + "/LINK");
    StagingDir other(dir.path);
    EXPECT_NE(other.where(), path);
  }
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(read_file(dir.path + "/outside"), "stays");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), {}), 1);
  EXPECT_FALSE(StagingDir("").made());
  {
    StagingDir made(dir.path + "/missing");
    EXPECT_TRUE(made.made());
    EXPECT_EQ(fs::status(dir.path + "/missing").permissions() & fs::perms::all,
              fs::perms::owner_all);
  }
  StagingDir deeper(dir.path + "/gone/missing");
  ASSERT_FALSE(deeper.made());
  EXPECT_EQ(deeper.check().fault().kind, DirFault::Kind::cannot_make);
  EXPECT_EQ(deeper.check().fault().error, ENOENT);
  EXPECT_FALSE(fs::exists(dir.path + "/gone"));
}

// Another user renames the staging directory and puts a link to a
// directory of his at its name: the file still goes in and out of the
// directory that was made (a copy in, its length, a move into the store),
// nothing reaches his directory, the directory that was made is emptied,
// and what cannot be removed (it has another name now) is told; his link
// and his directory are left alone.
TEST(StagingDir, ASwappedNameLeadsNothingElsewhere) {
  mvtest::TempDir dir, trap;
  write_file(dir.path + "/stored", "the stored bytes");
  fs::create_directory(dir.path + "/STORE");
  std::vector<std::pair<std::string, std::string>> told;
  std::string name;
  {
    StagingDir stage(dir.path, [&](const std::string& path, const std::string& reason) {
      told.emplace_back(path, reason);
    });
    ASSERT_TRUE(stage.made());
    name = stage.where();
    fs::rename(name, dir.path + "/moved");
    fs::create_directory_symlink(trap.path, name);
    ASSERT_TRUE(stage.copy_in(dir.path + "/stored", "GAME.ZIP"));
    EXPECT_EQ(stage.length("GAME.ZIP"), 16);
    EXPECT_EQ(read_file(dir.path + "/moved/GAME.ZIP"), "the stored bytes");
    write_file(inside(stage, "UP.BIN"), "uploaded");
    StoredName claim = next_stored_name(dir.path + "/STORE/");
    EXPECT_EQ(store_file(stage, "UP.BIN", claim), StoreResult::stored);
    claim.keep();
    EXPECT_EQ(read_file(dir.path + "/STORE/1.MVN"), "uploaded");
    EXPECT_EQ(entries(trap.path), 0u);
    // Nothing inside but the one file: never followed out of it.
    EXPECT_EQ(stage.length("../stored"), -1);
    EXPECT_FALSE(stage.copy_in(dir.path + "/stored", "../escaped"));
  }
  EXPECT_FALSE(fs::exists(dir.path + "/escaped"));
  EXPECT_EQ(entries(trap.path), 0u);
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(name)));
  EXPECT_TRUE(fs::is_directory(dir.path + "/moved"));
  EXPECT_EQ(entries(dir.path + "/moved"), 0u);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].first, name);
  EXPECT_NE(told[0].second.find(dir.path + "/moved"), std::string::npos) << told[0].second;
}

}  // namespace
}  // namespace mv
