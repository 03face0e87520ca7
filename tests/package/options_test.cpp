// --help and --version on the four programs: a lone option is answered with
// exit code 0 before anything else runs; the same word beside others, or in
// other letters, is the program's own command line.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "door/session/drop_file.h"
#include "package/run_to_end.h"

namespace mvtest {
namespace {

struct Program {
  const char* name;
  const char* built;  // below the build directory
  const char* usage;  // first line of --help
};

const Program programs[] = {
    {"Morvanto", "Morvanto", "Usage: Morvanto DROPFILE [WORKDIR [SWITCHES...]]"},
    {"MVEdit", "MVEdit", "Usage: MVEdit"},
    {"MVEvent", "MVEvent", "Usage: MVEvent"},
    {"mvdriver", "tools/mvdriver", "Usage: mvdriver port N speed S rx|sx|rb|sb|rz|sz PATH"},
};

// A built program run in an empty directory, so that a command line taken
// as the program's own changes nothing here.
Finished run(const std::string& built, const std::vector<std::string>& args,
             std::vector<std::string> wrapper = {}) {
  TempDir dir;
  ProcessOptions o;
  o.program = program_path(built);
  o.args = args;
  o.cwd = dir.path;
  o.wrapper = std::move(wrapper);
  return run_to_end(o);
}

TEST(ProgramOptions, HelpShowsUsageAndWhereTheManualPageIs) {
  for (const Program& program : programs) {
    SCOPED_TRACE(program.name);
    Finished r = run(program.built, {"--help"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out.rfind(std::string(program.usage) + "\n", 0), 0u) << r.out;
    std::string manual = "\nThe manual page: man " + std::string(program.name) + "\n";
    ASSERT_GE(r.out.size(), manual.size());
    EXPECT_EQ(r.out.substr(r.out.size() - manual.size()), manual) << r.out;
    EXPECT_EQ(r.err, "");
  }
}

TEST(ProgramOptions, VersionIsTheProjectVersion) {
  for (const Program& program : programs) {
    SCOPED_TRACE(program.name);
    Finished r = run(program.built, {"--version"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, std::string(program.name) + " " MORVANTO_VERSION "\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST(ProgramOptions, OutputThatCannotBeWrittenIsAnError) {
  for (const Program& program : programs) {
    for (const char* option : {"--help", "--version"}) {
      SCOPED_TRACE(std::string(program.name) + " " + option);
      Finished r = run(program.built, {option}, {"sh", "-c", "exec \"$0\" \"$1\" >/dev/full"});
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.err, std::string(program.name) + ": standard output cannot be written\n");
    }
  }
}

TEST(ProgramOptions, OnlyALoneOptionInItsOwnLettersCounts) {
  struct Case {
    const char* built;
    std::vector<std::string> args;
    int exit_code;
    std::string out;  // what the program's own command line gives
    std::string err;  // "@" stands for the directory it ran in
  } cases[] = {
      // The door's first word is the door information file, as written.
      {"Morvanto",
       {"--help", "WORK"},
       0,
       "Error! - Can't Access --help File!\n",
       "Morvanto: can't open @/--help: No such file or directory\n"},
      {"Morvanto",
       {"--Version"},
       0,
       "Error! - Can't Access --Version File!\n",
       "Morvanto: can't open @/--Version: No such file or directory\n"},
      {"MVEvent",
       {"--version", "now"},
       1,
       "\r\nMVEvent.Exe v1.0\r\nError! - Can't Access Morvanto.Cfg!\r\n\r\n",
       "MVEvent: can't open @/Morvanto.Cfg: No such file or directory\n"},
      {"MVEdit",
       {"--HELP"},
       1,
       "",
       "MVEdit: needs the console: standard input and output must be a terminal.\n"},
      {"tools/mvdriver",
       {"--help", "port"},
       2,
       "",
       "usage: mvdriver port N speed S rx|sx|rb|sb|rz|sz PATH\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.built) + " " + c.args[0]);
    TempDir dir;
    ProcessOptions o;
    o.program = program_path(c.built);
    o.args = c.args;
    o.cwd = dir.path;
    Finished r = run_to_end(o);
    std::string err = c.err;
    if (size_t at = err.find('@'); at != std::string::npos)
      err.replace(at, 1, std::filesystem::canonical(dir.path).string());
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, err);
  }
}

// Every switch the door knows is in its --help and its manual page, and the
// help names the terminal switches too.
TEST(ProgramOptions, TheDoorsHelpAndManualPageNameEverySwitch) {
  Finished help = run("Morvanto", {"--help"});
  const std::string manual = read_file(source_path("docs/man/Morvanto.1.in"));
  std::vector<std::string> names;
  for (const mv::SwitchName& s : mv::switch_names) names.emplace_back(s.name);
  for (const char* terminal : {"/UTF8", "/CP437", "/ASCII"}) names.emplace_back(terminal);
  for (const std::string& name : names) {
    EXPECT_NE(help.out.find("  " + name + " "), std::string::npos) << name << "\n" << help.out;
    // In the page's source a switch is a bold item: ".B /NAME".
    EXPECT_NE(manual.find(".B " + name + "\n"), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace mvtest
