// The store helpers of the Upload and Download commands: stored names, the
// copy, path joining and the reduction of a typed name to a plain one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "door/exchange/store.h"
#include "harness/harness.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

void touch(const std::string& path, const std::string& bytes = "") {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(NextStoredName, TakesTheLowestFreeNumberAndClaimsIt) {
  mvtest::TempDir dir;
  std::string store = dir.path() + "/STORE/";
  fs::create_directory(store);
  touch(store + "1.MVN");
  touch(store + "3.mvn");          // letter case does not free a name
  fs::create_directory(store + "2.MVN.d");
  StoredName a = next_stored_name(store);
  EXPECT_EQ(a.name, "2.MVN");
  EXPECT_EQ(a.path, store + "2.MVN");
  EXPECT_TRUE(fs::is_regular_file(store + "2.MVN"));  // claimed at once
  // A directory of the next name counts as taken.
  fs::create_directory(store + "4.MVN");
  EXPECT_EQ(next_stored_name(store).name, "5.MVN");
}

TEST(NextStoredName, TwoLinesNeverShareAName) {
  mvtest::TempDir dir;
  std::string store = dir.path() + "/";
  std::vector<std::string> names(16);
  std::vector<std::thread> lines;
  for (size_t i = 0; i < names.size(); ++i)
    lines.emplace_back([&, i] { names[i] = next_stored_name(store).name; });
  for (auto& t : lines) t.join();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 16);
}

TEST(NextStoredName, AFullStoreGivesNoNameAndWritesNothing) {
  mvtest::TempDir dir;
  std::string store = dir.path() + "/";
  for (int n = 1; n <= 30000; ++n) touch(store + std::to_string(n) + ".MVN", "x");
  EXPECT_TRUE(next_stored_name(store).name.empty());
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 30000);
  EXPECT_TRUE(next_stored_name(dir.path() + "/missing/").name.empty());
}

TEST(CopyFile, CopiesExactlyAndNeverCreatesAMissingSource) {
  mvtest::TempDir dir;
  for (size_t size : {size_t{0}, size_t{1}, size_t{4095}, size_t{4096}, size_t{4097}, size_t{100000}}) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7);
    touch(dir.path() + "/src", bytes);
    touch(dir.path() + "/dst", std::string(200000, 'z'));  // replaced, not merged
    EXPECT_TRUE(copy_file(dir.path() + "/src", dir.path() + "/dst")) << size;
    EXPECT_TRUE(slurp(dir.path() + "/dst") == bytes) << size;
  }
  EXPECT_FALSE(copy_file(dir.path() + "/gone", dir.path() + "/dst2"));
  EXPECT_FALSE(fs::exists(dir.path() + "/gone"));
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
      {"..\\X.ZIP", "X.ZIP"},   {"C:\\DATA\\REPORT.TXT", "REPORT.TXT"}, {"A:NOTES.TXT", "NOTES.TXT"},
      {"../../etc/passwd", "passwd"}, {"  GAME.ZIP  ", "GAME.ZIP"},  {"..", ""},
      {" . ", ""},              {"DIR\\..", ""},                          {"", ""},
      {"A\\", ""},              {std::string("A\0B", 3), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(plain_file_name(c.typed), c.plain) << c.typed;
}

}  // namespace
}  // namespace mv
