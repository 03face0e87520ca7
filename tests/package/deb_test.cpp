// The Debian package as scripts/package.sh makes it, from a release tree of
// its own beside this build: its control fields and files, lintian's verdict
// (package.sh fails on any tag), the programs hardened as the distribution
// builds its own, MVEvent's systemd units as systemd-analyze reads them,
// manual pages that man reads without a warning, and the programs from the
// unpacked package at work on copies of the demo board it carries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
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
const char* const pages[] = {"Morvanto", "MVEdit", "MVEvent", "mvdriver", "morvanto-demo"};

// package.sh's release tree for the tests of this build: kept, so that a
// later run rebuilds only what changed.
const std::string release_dir = MORVANTO_BUILD_DIR "/release";

// The compiler takes the flag and links a program with it; "readelf -n" of
// that program in notes when asked.
bool compiler_has(const std::string& flag, std::string* notes = nullptr) {
  TempDir dir;
  std::ofstream(dir / "probe.c") << "int main(void) { return 0; }\n";
  if (run("gcc", {flag, "-o", dir / "probe", dir / "probe.c"}).exit_code != 0) return false;
  if (notes) *notes = run("readelf", {"-n", dir / "probe"}).out;
  return true;
}

// CET marks a program only when every object linked into it is marked, the
// C library's start files too (Debian 12's are not): a program built here
// with -fcf-protection shows whether this toolchain can mark one at all.
bool toolchain_marks_cet() {
  std::string notes;
  return compiler_has("-fcf-protection", &notes) &&
         notes.find("x86 feature: IBT, SHSTK") != std::string::npos;
}

// hardening-check's verdict on one program, feature by feature.
std::vector<std::pair<std::string, std::string>> hardening_lines(const std::string& report,
                                                                 const std::string& program) {
  std::vector<std::pair<std::string, std::string>> found;
  std::istringstream in(report);
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    if (line[0] != ' ') {
      inside = line == program + ":";
      continue;
    }
    size_t colon = line.find(": ");
    if (inside && colon != std::string::npos)
      found.emplace_back(line.substr(1, colon - 1), line.substr(colon + 2));
  }
  return found;
}

// Every compile command of the release tree, from its compile_commands.json.
std::vector<std::string> compile_commands() {
  std::vector<std::string> commands;
  std::istringstream in(read_file(release_dir + "/compile_commands.json"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("\"command\": ") != std::string::npos) commands.push_back(line);
  }
  return commands;
}

// The demo board from the unpacked package, its line 9 pointed at the
// unpacked driver (/usr/bin/mvdriver is not installed here).
void copy_demo_board(const std::string& root, Board& board) {
  fs::copy(root + "/usr/share/doc/morvanto/demo-board", board.path, fs::copy_options::recursive);
  auto lines = crlf_lines(board.read_file("Morvanto.Cfg"));
  ASSERT_EQ(lines.size(), 12u);
  lines[8] = root + "/usr/bin/mvdriver";
  board.write_lines("Morvanto.Cfg", lines);
}

// N of "You have been on N minutes", above the menu prompt; -1 when not shown.
int minutes_on(const std::string& screen) {
  const std::string banner = "You have been on";
  size_t at = screen.find(banner);
  if (at == std::string::npos) return -1;
  at = screen.find_first_not_of(' ', at + banner.size());
  if (at == std::string::npos || !std::isdigit(static_cast<unsigned char>(screen[at]))) return -1;
  return std::stoi(screen.substr(at));
}

// package.sh's own tree is known for its own from the start, a configure
// that failed in it too; a build tree it did not make is left alone. The
// configure here is a stand-in that leaves a CMakeCache.txt and fails.
TEST(DebianPackage, ATreeWhoseConfigureFailedStaysThePackagesOwn) {
  TempDir dir;
  write_file(dir / "bin/cmake",
             "#!/bin/sh\n"
             "echo configure >>\"$MV_CONFIGURES\"\n"
             "while [ $# -gt 0 ]; do\n"
             "  if [ \"$1\" = -B ]; then : >\"$2/CMakeCache.txt\"; fi\n"
             "  shift\n"
             "done\n"
             "exit 1\n");
  fs::permissions(dir / "bin/cmake", fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  auto package = [&](const std::string& tree) {
    return run("bash", {source_path("scripts/package.sh"), dir / "out"},
               {{"MORVANTO_PACKAGE_NO_DEPS", "1"},
                {"MORVANTO_RELEASE_DIR", tree},
                {"MV_CONFIGURES", dir / "configures"},
                {"PATH", dir / "bin" + ":" + (path ? path : "/usr/bin:/bin")}});
  };
  const std::string refused = "did not make";

  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    Finished failed = package(dir / "release");
    EXPECT_NE(failed.exit_code, 0) << failed.out << failed.err;
    EXPECT_EQ(failed.err.find(refused), std::string::npos) << failed.err;
    EXPECT_EQ(read_file(dir / "configures"), round == 1 ? "configure\n" : "configure\nconfigure\n");
  }

  write_file(dir / "build/CMakeCache.txt", "");
  Finished other = package(dir / "build");
  EXPECT_EQ(other.exit_code, 1);
  EXPECT_NE(other.err.find(refused), std::string::npos) << other.err;
  EXPECT_EQ(entries(dir / "build"), 1u);
  EXPECT_EQ(read_file(dir / "configures"), "configure\nconfigure\n");
}

TEST(DebianPackage, BuildsHardenedAndCleanAndItsFilesWorkUnpacked) {
  TempDir out;
  std::vector<std::pair<std::string, std::string>> env = {{"MORVANTO_PACKAGE_NO_DEPS", "1"},
                                                          {"MORVANTO_RELEASE_DIR", release_dir}};
  // Beside the other tests, on a machine that may be shared.
  if (!std::getenv("JOBS"))
    env.emplace_back("JOBS",
                     std::to_string(std::clamp(std::thread::hardware_concurrency(), 1u, 4u)));
  Finished packaged = run("bash", {source_path("scripts/package.sh"), out.path}, env, 240s);
  ASSERT_EQ(packaged.exit_code, 0) << packaged.out << packaged.err;
  // package.sh fails on any tag but the overridden ones: it shows none.
  EXPECT_NE(packaged.out.find("\nlintian: nothing to report\n"), std::string::npos) << packaged.out;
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

  TempDir unpacked_root;
  Finished unpacked = run("dpkg", {"-x", deb, unpacked_root.path});
  ASSERT_EQ(unpacked.exit_code, 0) << unpacked.err;
  // Canonical, as morvanto-demo finds its files beside itself.
  const std::string root = fs::canonical(unpacked_root.path);
  const std::string doc = root + "/usr/share/doc/morvanto/";
  const std::string units = root + "/usr/lib/systemd/system/";
  for (const std::string& file : {doc + "copyright", doc + "README.md", doc + "host-notes.md",
                                  units + "mvevent@.service", units + "mvevent@.timer"})
    EXPECT_TRUE(fs::is_regular_file(file)) << file;

  // The changelog's latest entry is this version.
  Finished changelog = run("gzip", {"-dc", doc + "changelog.Debian.gz"});
  EXPECT_EQ(changelog.out.rfind("morvanto (" + version + ") ", 0), 0u) << changelog.out;

  // Every program has its page, and man reads each without a warning.
  for (const char* program : pages) {
    SCOPED_TRACE(program);
    EXPECT_TRUE(fs::is_regular_file(root + "/usr/bin/" + program));
    std::string page = root + "/usr/share/man/man1/" + program + ".1.gz";
    Finished man = run("man", {"--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", page});
    EXPECT_EQ(man.exit_code, 0);
    EXPECT_EQ(man.err, "");
    // The typesetter's output sets a name apart at its hyphen.
    std::string name(program);
    EXPECT_NE(man.out.find("t" + name.substr(0, name.find('-'))), std::string::npos);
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

  // The programs as packaged, hardened: hardening-check's every check, but
  // CET where this toolchain cannot mark any program with it.
  {
    bool cet = toolchain_marks_cet();
    std::vector<std::string> args;
    if (!cet) {
      std::cout << "[   NOTE   ] this toolchain marks no program for CET (IBT, SHSTK): "
                   "hardening-check's control-flow check is not required\n";
      args.push_back("--nocfprotection");
    }
    for (const char* program : programs) args.push_back(root + "/usr/bin/" + program);
    Finished check = run("hardening-check", args);
    EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
    for (const char* program : programs) {
      SCOPED_TRACE(program);
      auto found = hardening_lines(check.out, root + "/usr/bin/" + program);
      ASSERT_EQ(found.size(), 7u) << check.out;
      for (const auto& [feature, verdict] : found) {
        SCOPED_TRACE(feature);
        if (feature == "Fortify Source functions") {
          EXPECT_EQ(verdict.rfind("yes", 0), 0u) << verdict;
        } else if (feature == "Stack clash protection") {
          // Only a frame larger than a page is probed, and these programs
          // may have none: the flag itself is checked below.
          EXPECT_TRUE(verdict == "yes" ||
                      verdict == "unknown, no -fstack-clash-protection instructions found")
              << verdict;
        } else if (feature == "Control flow integrity") {
          EXPECT_EQ(verdict, cet ? "yes" : "no, not found! (ignored)");
        } else {
          EXPECT_EQ(verdict, "yes");
        }
      }
    }
    // Every compile of the release tree: the distribution's flags, the
    // protections the compiler has, and no assertions.
    std::vector<std::string> flags = {"-DNDEBUG", "-D_FORTIFY_SOURCE=", "-fstack-protector-strong"};
    for (const char* flag : {"-fstack-clash-protection", "-fcf-protection"})
      if (compiler_has(flag)) flags.push_back(flag);
    auto commands = compile_commands();
    ASSERT_FALSE(commands.empty());
    flags.push_back("-fsanitize");  // must be missing from every one
    for (const std::string& flag : flags) {
      bool wanted = flag != "-fsanitize";
      auto odd = std::find_if(commands.begin(), commands.end(), [&](const std::string& command) {
        return (command.find(" " + flag) != std::string::npos) != wanted;
      });
      if (odd != commands.end())
        ADD_FAILURE() << flag << (wanted ? " missing" : " present") << " in\n" << *odd;
    }
  }

  // MVEvent's units as systemd reads them, the service pointed at the
  // unpacked MVEvent (none is installed here) and man at the package's pages.
  {
    TempDir copies;
    for (const char* name : {"mvevent@.service", "mvevent@.timer"}) {
      std::string text = read_file(units + name);
      const std::string exec = "\nExecStart=/usr/bin/MVEvent\n";
      if (size_t at = text.find(exec); at != std::string::npos)
        text.replace(at, exec.size(), "\nExecStart=" + root + "/usr/bin/MVEvent\n");
      else
        EXPECT_EQ(std::string(name), "mvevent@.timer") << text;
      std::ofstream(copies / name) << text;
    }
    Finished verify =
        run("systemd-analyze", {"verify", copies / "mvevent@.service", copies / "mvevent@.timer"},
            {{"MANPATH", root + "/usr/share/man"}});
    EXPECT_EQ(verify.exit_code, 0) << verify.out << verify.err;
    EXPECT_EQ(verify.out + verify.err, "");
  }

  // The demo in one command: a copy of the board in ~/morvanto-demo, the door
  // in local mode on it for a sysop who logged on just now, then Q.
  {
    TempDir home;
    const std::string board = home / "morvanto-demo";
    auto try_demo = [&] {
      ProcessOptions o;
      o.program = root + "/usr/bin/morvanto-demo";
      o.env = {{"HOME", home.path}};
      o.line = false;
      o.console = true;
      Process demo(o);
      ASSERT_TRUE(demo.wait_for_local("MORVANTO MENU - [U D A V ? W X E Y Q]? ")) << demo.dump();
      int on = minutes_on(demo.local().text());
      EXPECT_TRUE(on == 0 || on == 1) << demo.local().text();
      demo.type_local("Q");
      EXPECT_EQ(demo.wait_exit(), 0) << demo.dump();
      // Line 15, the logon time, is now; the rest is the packaged file.
      auto door = crlf_lines(read_file(board + "/DOOR.INF"));
      auto packaged_door = crlf_lines(read_file(doc + "demo-board/DOOR.INF"));
      ASSERT_EQ(door.size(), packaged_door.size());
      ASSERT_GE(door.size(), 15u);
      int since = (seconds_now() - std::stoi(door[14]) + 86400) % 86400;
      EXPECT_LE(since, 120) << door[14];
      door[14] = packaged_door[14];
      EXPECT_EQ(door, packaged_door);
    };
    try_demo();
    if (HasFatalFailure()) return;
    EXPECT_EQ(crlf_lines(read_file(board + "/Morvanto.Cfg"))[8], root + "/usr/bin/mvdriver");

    // Again: the board as that try left it, with a fresh logon.
    std::ofstream(board + "/left.txt") << "left by the first try\n";
    try_demo();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(fs::exists(board + "/left.txt"));
    std::string log = read_file(board + "/Callers.Tmp");
    size_t closed = 0;
    for (size_t at = log.find("Morvanto Door Closed At "); at != std::string::npos;
         at = log.find("Morvanto Door Closed At ", at + 1))
      ++closed;
    EXPECT_EQ(closed, 2u) << log;

    // A directory that holds anything else is left as it is.
    TempDir other;
    std::ofstream(other / "notes.txt") << "mine\n";
    ProcessOptions o;
    o.program = root + "/usr/bin/morvanto-demo";
    o.args = {other.path};
    Finished refused = run_to_end(o, 30s);
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(refused.err.find("is not empty and holds no demo board"), std::string::npos)
        << refused.err;
    EXPECT_EQ(std::distance(fs::directory_iterator(other.path), fs::directory_iterator()), 1);
  }

  // MVEvent on another copy, on a day when only Bob's six-year-old file is
  // due: it is dropped untold, and the stored files nobody waits for go.
  {
    Board board;
    ASSERT_NO_FATAL_FAILURE(copy_demo_board(root, board));
    std::string files_before = board.read_file("MVFiles.Dat");
    ProcessOptions o;
    o.program = root + "/usr/bin/MVEvent";
    o.cwd = board.path;
    o.wrapper = {"faketime", "2026-12-23 12:00:00"};
    Finished event = run_to_end(o, 30s);
    ASSERT_EQ(event.exit_code, 0) << event.err;
    EXPECT_EQ(event.out,
              "\r\nMVEvent.Exe v1.0\r\nDone! - 1 Expired, 2 Stored Files Deleted, MVFiles.Dat 1 "
              "Dropped 3 Kept, MVUsers.Dat 0 Dropped 4 Kept\r\n");
    EXPECT_EQ(event.err, "");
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
