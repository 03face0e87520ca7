// The DOS path resolver on a real directory tree.
#include "platform/path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "harness/files.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

struct Tree {
  mvtest::TempDir dir;
  fs::path root{dir.path};
  Tree() {
    for (const char* name :
         {"Bbs/Morvanto.Cfg", "Bbs/Store/12.mvn", "Bbs/ABC", "Bbs/abc", "Bbs/aBc"})
      mvtest::write_file(dir / name, "x");
    fs::create_directories(root / "Bbs" / "MVFiles.Dat");  // a directory with a data file's name
  }
  std::string at(const std::string& rel) const { return dir / rel; }
};

TEST(HostPath, ExistingComponentsMatchWithoutRegardToCase) {
  Tree t;
  std::string r = t.root.string();
  EXPECT_EQ(host_path(r + "/BBS/MORVANTO.CFG"), t.at("Bbs/Morvanto.Cfg"));
  EXPECT_EQ(host_path(r + "\\bbs\\store\\12.MVN"), t.at("Bbs/Store/12.mvn"));
  EXPECT_EQ(host_path(r + "/BBS/STORE/"), t.at("Bbs/Store/"));
  // An exact spelling wins; otherwise the first in sorted order.
  EXPECT_EQ(host_path(r + "/Bbs/abc"), t.at("Bbs/abc"));
  EXPECT_EQ(host_path(r + "/Bbs/Abc"), t.at("Bbs/ABC"));
  // Names that do not exist keep the spelling given, below the matched part.
  EXPECT_EQ(host_path(r + "/BBS/STORE/New.Txt"), t.at("Bbs/Store/New.Txt"));
  EXPECT_EQ(host_path(r + "/BBS/NewDir/Sub/f"), t.at("Bbs/NewDir/Sub/f"));
}

TEST(HostPath, DrivePrefixMapsToItsSetting) {
  Tree t;
  setenv("MORVANTO_DRIVE_Q", (t.root.string() + "/").c_str(), 1);
  EXPECT_EQ(host_path("Q:\\BBS\\STORE\\12.MVN"), t.at("Bbs/Store/12.mvn"));
  EXPECT_EQ(host_path("q:/bbs/morvanto.cfg"), t.at("Bbs/Morvanto.Cfg"));
  unsetenv("MORVANTO_DRIVE_Q");
  EXPECT_EQ(host_path("Q:\\TMP"), "/tmp");  // unset: the drive is the root
}

TEST(HostPath, RootWithoutADriveIsTheRootOfDriveC) {
  Tree t;
  setenv("MORVANTO_DRIVE_C", t.root.string().c_str(), 1);
  EXPECT_EQ(host_path("\\BBS\\MORVANTO.CFG"), t.at("Bbs/Morvanto.Cfg"));
  EXPECT_EQ(host_path("\\NOTES.TXT"), t.at("NOTES.TXT"));
  // A host path keeps its own root.
  EXPECT_EQ(host_path("/tmp"), "/tmp");
  unsetenv("MORVANTO_DRIVE_C");
  EXPECT_EQ(host_path("\\TMP"), "/tmp");
}

TEST(HostPath, RelativePathsResolveInTheCurrentDirectory) {
  Tree t;
  mvtest::CurrentDir in_bbs(t.root / "Bbs");
  EXPECT_EQ(host_path("STORE\\12.MVN"), "Store/12.mvn");
  EXPECT_EQ(host_path("MORVANTO.CFG"), "Morvanto.Cfg");
  EXPECT_TRUE(file_exists("store\\12.MVN"));
}

TEST(FileExists, DirectoriesNeverCountAsFiles) {
  Tree t;
  std::string dat = t.at("Bbs/MVFILES.DAT");
  EXPECT_FALSE(file_exists(dat));
  EXPECT_EQ(file_length(dat), -1);
  EXPECT_FALSE(file_delete(dat));
  EXPECT_TRUE(fs::is_directory(t.at("Bbs/MVFiles.Dat")));
  EXPECT_FALSE(file_exists(t.at("BBS/STORE")));
  EXPECT_TRUE(file_exists(t.at("BBS/STORE/12.MVN")));
  EXPECT_EQ(file_length(t.at("BBS/STORE/12.MVN")), 1);
}

TEST(FileOps, DeleteRenameAndLinkGoThroughTheResolver) {
  Tree t;
  std::string r = t.root.string();
  EXPECT_TRUE(file_link(r + "/BBS/MORVANTO.CFG", r + "/BBS/Second.Cfg"));
  EXPECT_FALSE(file_link(r + "/BBS/MORVANTO.CFG", r + "/BBS/SECOND.CFG"));  // exists already
  EXPECT_TRUE(file_rename(r + "/BBS/SECOND.CFG", r + "/BBS/Third.Cfg"));
  EXPECT_TRUE(fs::exists(t.at("Bbs/Third.Cfg")));
  EXPECT_TRUE(file_delete(r + "/BBS/THIRD.CFG"));
  EXPECT_FALSE(file_delete(r + "/BBS/THIRD.CFG"));
  EXPECT_TRUE(fs::exists(t.at("Bbs/Morvanto.Cfg")));
}

// An empty path names no file: each operation fails with ENOENT, whatever
// errno an earlier call left, and the file on the other side stays.
TEST(FileOps, AnEmptyPathIsAMissingFile) {
  Tree t;
  const std::string cfg = t.at("Bbs/Morvanto.Cfg");
  struct Case {
    const char* name;
    Result<> (*op)(const std::string&);
  } cases[] = {
      {"delete", [](const std::string&) { return file_delete(""); }},
      {"rename from", [](const std::string&) { return file_rename("", "x"); }},
      {"rename to", [](const std::string& f) { return file_rename(f, ""); }},
      {"link from", [](const std::string&) { return file_link("", "x"); }},
      {"link to", [](const std::string& f) { return file_link(f, ""); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    errno = EPERM;
    Result<> done = c.op(cfg);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().step, DataError::Step::write);
    EXPECT_EQ(done.error().error, ENOENT);
    EXPECT_TRUE(fs::exists(cfg));
  }
}

}  // namespace
}  // namespace mv
