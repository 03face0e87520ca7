// --help and --version on the four programs: a lone option is answered with
// exit code 0 before anything else runs; the same word beside others, or in
// other letters, is the program's own command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/run_to_end.h"

namespace mvtest {
namespace {

struct Program {
  const char* name;
  const char* built;  // below the build directory
  const char* usage;  // first line of --help
};

const Program programs[] = {
    {"Morvanto", "Morvanto", "Usage: Morvanto DOORFILE WORKDIR [/SFLOGON]"},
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
    std::string err;
  } cases[] = {
      // The door's tail is upper-cased: the word is the door information file.
      {"Morvanto", {"--help", "WORK"}, 0, "Error! - Can't Access --HELP File!\n", ""},
      {"Morvanto", {"--Version"}, 0, "Error! - Can't Access --VERSION File!\n", ""},
      {"MVEvent",
       {"--version", "now"},
       0,
       "\r\nMVEvent.Exe v1.0\r\nError! - Can't Access Morvanto.Cfg!\r\n\r\n",
       ""},
      {"MVEdit",
       {"--HELP"},
       0,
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
    Finished r = run(c.built, c.args);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

}  // namespace
}  // namespace mvtest
