// The Debian package of this build tree, as scripts/package.sh makes it: its
// control fields and files, lintian's verdict (package.sh fails on an
// error), manual pages that man reads without a warning, and the programs
// from the unpacked package at work on copies of the demo board it carries.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "package/run_to_end.h"

namespace mvtest {
namespace {

namespace fs = std::filesystem;

Finished run(const std::string& program, const std::vector<std::string>& args,
             std::vector<std::pair<std::string, std::string>> env = {}, Millis timeout = 60s) {
  ProcessOptions o;
  o.program = program;
  o.args = args;
  o.env = std::move(env);
  return run_to_end(o, timeout);
}

const char* const programs[] = {"Morvanto", "MVEdit", "MVEvent", "mvdriver"};

// The demo board from the unpacked package, its line 9 pointed at the
// unpacked driver (/usr/bin/mvdriver is not installed here).
void copy_demo_board(const std::string& root, Board& board) {
  fs::copy(root + "/usr/share/doc/morvanto/demo-board", board.path, fs::copy_options::recursive);
  auto lines = crlf_lines(board.read_file("Morvanto.Cfg"));
  ASSERT_EQ(lines.size(), 12u);
  lines[8] = root + "/usr/bin/mvdriver";
  board.write_lines("Morvanto.Cfg", lines);
}

TEST(DebianPackage, BuildsCleanAndItsProgramsRunFromTheUnpackedFiles) {
  TempDir out;
  Finished packaged = run("bash", {source_path("scripts/package.sh"), MORVANTO_BUILD_DIR, out.path},
                          {{"MORVANTO_PACKAGE_NO_BUILD", "1"}}, 240s);
  ASSERT_EQ(packaged.exit_code, 0) << packaged.out << packaged.err;
  const std::string version = MORVANTO_VERSION "-1";
  std::string deb;  // morvanto_VERSION_ARCH.deb
  for (const auto& entry : fs::directory_iterator(out.path)) {
    if (entry.path().filename().string().rfind("morvanto_" + version + "_", 0) == 0)
      deb = entry.path();
  }
  ASSERT_NE(deb, "") << packaged.out;

  // Control fields.
  Finished fields = run("dpkg-deb", {"-f", deb, "Package", "Version", "Section", "Depends"});
  ASSERT_EQ(fields.exit_code, 0) << fields.err;
  EXPECT_NE(fields.out.find("Package: morvanto\n"), std::string::npos) << fields.out;
  EXPECT_NE(fields.out.find("Version: " + version + "\n"), std::string::npos) << fields.out;
  EXPECT_NE(fields.out.find("Section: comm\n"), std::string::npos) << fields.out;
  // lrzsz, then what shlibdeps found the programs to link.
  EXPECT_NE(fields.out.find("Depends: lrzsz, "), std::string::npos) << fields.out;
  EXPECT_NE(fields.out.find(" libc6 (>= "), std::string::npos) << fields.out;
  EXPECT_NE(fields.out.find(" libsqlite3-0 (>= "), std::string::npos) << fields.out;

  TempDir root;
  Finished unpacked = run("dpkg", {"-x", deb, root.path});
  ASSERT_EQ(unpacked.exit_code, 0) << unpacked.err;
  const std::string doc = root / "usr/share/doc/morvanto/";
  for (const char* name : {"copyright", "README.md", "host-notes.md"})
    EXPECT_TRUE(fs::is_regular_file(doc + name)) << name;

  // The changelog's latest entry is this version.
  Finished changelog = run("gzip", {"-dc", doc + "changelog.Debian.gz"});
  EXPECT_EQ(changelog.out.rfind("morvanto (" + version + ") ", 0), 0u) << changelog.out;

  // Every program has its page, and man reads each without a warning.
  for (const char* program : programs) {
    SCOPED_TRACE(program);
    EXPECT_TRUE(fs::is_regular_file(root / ("usr/bin/" + std::string(program))));
    std::string page = root / ("usr/share/man/man1/" + std::string(program) + ".1.gz");
    Finished man = run("man", {"--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", page});
    EXPECT_EQ(man.exit_code, 0);
    EXPECT_EQ(man.err, "");
    EXPECT_NE(man.out.find(program), std::string::npos);
  }

  // The installed board names the installed driver, CR LF kept.
  std::string cfg = read_file(doc + "demo-board/Morvanto.Cfg");
  auto lines = crlf_lines(cfg);
  auto source = crlf_lines(read_file(source_path("demo/board/Morvanto.Cfg")));
  ASSERT_EQ(lines.size(), 12u) << cfg;
  ASSERT_EQ(source.size(), 12u);
  EXPECT_EQ(lines[8], "/usr/bin/mvdriver");
  source[8] = lines[8];
  EXPECT_EQ(lines, source);
  EXPECT_EQ(cfg.substr(cfg.size() - 2), "\r\n");

  // The door in local mode, the sysop at a console: the menu, then Q.
  {
    Board board;
    ASSERT_NO_FATAL_FAILURE(copy_demo_board(root.path, board));
    ProcessOptions o = door_options(board, "DOOR.INF WORK");
    o.program = root / "usr/bin/Morvanto";
    o.line = false;
    o.console = true;
    Process door(o);
    ASSERT_TRUE(door.wait_for_local("MORVANTO MENU - [U D A V ? W X E Y Q]? ")) << door.dump();
    door.type_local("Q");
    EXPECT_EQ(door.wait_exit(), 0) << door.dump();
    std::string log = board.read_file("Callers.Tmp");
    EXPECT_NE(log.find("Entered Morvanto Door At "), std::string::npos) << log;
    EXPECT_NE(log.find("Morvanto Door Closed At "), std::string::npos) << log;
  }

  // MVEvent on another copy, on a day when only Bob's six-year-old file is
  // due: it is dropped untold, and the stored files nobody waits for go.
  {
    Board board;
    ASSERT_NO_FATAL_FAILURE(copy_demo_board(root.path, board));
    std::string files_before = board.read_file("MVFiles.Dat");
    ProcessOptions o;
    o.program = root / "usr/bin/MVEvent";
    o.cwd = board.path;
    // libfaketime is preloaded; a sanitizer build would refuse to start behind it.
    o.wrapper = {"faketime", "2026-12-23 12:00:00"};
    o.env = {{"ASAN_OPTIONS", "verify_asan_link_order=0"}};
    Finished event = run_to_end(o, 30s);
    ASSERT_EQ(event.exit_code, 0) << event.err;
    EXPECT_EQ(event.out, "\r\nMVEvent.Exe v1.0\r\n");
    auto files = board.file_records();
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(board.read_file("MVFiles.Bak").size(), files_before.size());
    EXPECT_EQ(board.users()[3].active_files, 0);  // Bob Brown's file is gone
    EXPECT_TRUE(board.exists("store/1.MVN") && board.exists("store/2.MVN"));
    EXPECT_FALSE(board.exists("store/3.MVN") || board.exists("store/4.MVN"));
  }
}

}  // namespace
}  // namespace mvtest
