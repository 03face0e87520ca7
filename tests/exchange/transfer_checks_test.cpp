// The checks before a transfer: the work directory (made when missing,
// refused when another user could reach into it), the store, and the
// descriptors a transfer needs.
#include "door/exchange/transfer_checks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "door/exchange/store.h"
#include "harness/files.h"

namespace mv {
namespace {

namespace fs = std::filesystem;
using Kind = DirFault::Kind;

// A user that is not this program's (nor root): nobody.
constexpr uid_t other_user = 65534;

TEST(PrepareWorkDir, MakesAMissingLastComponentAndRefusesWhatIsNotSafe) {
  mvtest::TempDir dir;
  mvtest::write_file(dir / "file", "");
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> make;  // none: the path stays missing
    bool needs_root;
    std::optional<Kind> fault;
  } cases[] = {
      {"missing", {}, false, std::nullopt},
      {"gone/deeper", {}, false, Kind::cannot_make},
      {"file", {}, false, Kind::not_directory},
      {"private", [](const std::string& p) { fs::create_directory(p); }, false, std::nullopt},
      {"world writable",
       [](const std::string& p) {
         fs::create_directory(p);
         chmod(p.c_str(), 0777);
       },
       false, Kind::others_may_write},
      {"group writable",
       [](const std::string& p) {
         fs::create_directory(p);
         chmod(p.c_str(), 0770);
       },
       false, Kind::others_may_write},
      {"sticky and world writable",
       [](const std::string& p) {
         fs::create_directory(p);
         chmod(p.c_str(), 01777);
       },
       false, std::nullopt},
      {"link to a private directory",
       [&](const std::string& p) {
         fs::create_directory(dir / "target");
         fs::create_directory_symlink(dir / "target", p);
       },
       false, std::nullopt},
      {"link to a world writable one",
       [&](const std::string& p) {
         fs::create_directory(dir / "open");
         chmod((dir / "open").c_str(), 0777);
         fs::create_directory_symlink(dir / "open", p);
       },
       false, Kind::others_may_write},
      {"another user's",
       [](const std::string& p) {
         fs::create_directory(p);
         ASSERT_EQ(chown(p.c_str(), other_user, other_user), 0);
       },
       true, Kind::other_owner},
      {"another user's, sticky and world writable",
       [](const std::string& p) {
         fs::create_directory(p);
         chmod(p.c_str(), 01777);
         ASSERT_EQ(chown(p.c_str(), other_user, other_user), 0);
       },
       true, Kind::other_owner},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_root && geteuid() != 0) continue;  // no other user's directory can be made
    const std::string path = dir / c.name;
    if (c.make) c.make(path);
    DirCheck check = prepare_work_dir(path);
    ASSERT_EQ(check.ok(), !c.fault) << (check ? "" : check.fault().reason());
    if (c.fault) {
      EXPECT_EQ(check.fault().kind, *c.fault);
      EXPECT_FALSE(check.fault().reason().empty());
      EXPECT_FALSE(open_work_dir(path).fd);
    } else {
      EXPECT_TRUE(fs::is_directory(path));
      EXPECT_TRUE(open_work_dir(path).fd);
    }
  }
  // The one made is private to this program's user.
  EXPECT_EQ(fs::status(dir / "missing").permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_FALSE(fs::exists(dir / "gone"));
}

// The fault says what was found and where, for the sysop's log.
TEST(PrepareWorkDir, TheReasonNamesWhatWasFound) {
  mvtest::TempDir dir;
  fs::create_directory(dir / "open");
  chmod((dir / "open").c_str(), 0777);
  DirCheck open = prepare_work_dir(dir / "open");
  ASSERT_FALSE(open);
  EXPECT_EQ(open.fault().path, dir / "open");
  EXPECT_EQ(open.fault().reason(), "other users may write in it and its sticky bit is off");
  DirCheck deeper = prepare_work_dir(dir / "gone/deeper");
  ASSERT_FALSE(deeper);
  EXPECT_EQ(deeper.fault().reason(), "No such file or directory");
}

TEST(CheckStoreDir, NeedsADirectoryToWriteInWithAFreeName) {
  mvtest::TempDir dir;
  fs::create_directory(dir / "STORE");
  mvtest::write_file(dir / "FILE", "");
  EXPECT_TRUE(check_store_dir(dir.path + "/STORE/"));
  EXPECT_TRUE(check_store_readable(dir.path + "/STORE/"));
  EXPECT_EQ(mvtest::entries(dir / "STORE"), 0u);  // a check claims nothing
  for (const char* bad : {"/MISSING/", "/FILE/"}) {
    SCOPED_TRACE(bad);
    DirCheck check = check_store_dir(dir.path + bad);
    ASSERT_FALSE(check);
    EXPECT_EQ(check.fault().kind, bad[1] == 'M' ? Kind::cannot_open : Kind::not_directory);
    EXPECT_FALSE(check_store_readable(dir.path + bad));
  }
  if (geteuid() != 0) {
    chmod((dir / "STORE").c_str(), 0555);
    DirCheck read_only = check_store_dir(dir.path + "/STORE/");
    ASSERT_FALSE(read_only);
    EXPECT_EQ(read_only.fault().kind, Kind::not_writable);
    EXPECT_TRUE(check_store_readable(dir.path + "/STORE/"));
    chmod((dir / "STORE").c_str(), 0755);
  }
}

// The descriptors are tried for real: under a low limit the count that
// does not fit fails, and nothing stays open either way.
TEST(DescriptorsAvailable, TriesThemUnderTheLimit) {
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  // The limit just above the fifth free number: exactly five can be opened.
  int free_numbers = 0, limit = 0;
  while (free_numbers < 5) free_numbers += fcntl(limit++, F_GETFD) < 0 ? 1 : 0;
  struct rlimit low = saved;
  low.rlim_cur = static_cast<rlim_t>(limit);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  const bool five = descriptors_available(5), six = descriptors_available(6);
  const bool again = descriptors_available(5);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_TRUE(five);
  EXPECT_FALSE(six);
  EXPECT_TRUE(again);
}

}  // namespace
}  // namespace mv
