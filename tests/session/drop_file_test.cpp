// The standard drop files: which name is which kind, what each line becomes,
// and what a short, garbled or unended file gives (the usual rules: a missing
// line is empty, a value is the number a line begins with).
#include "door/session/drop_file.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "door/session/start.h"
#include "harness/session_fixture.h"
#include "platform/files.h"
#include "platform/path.h"
#include "records/values.h"

namespace mvtest {
namespace {

using mv::DropFacts;
using mv::DropKind;
using mv::LineChoice;
using Kind = LineChoice::Kind;

// Lines given by number; the others empty.
std::vector<std::string> lines(size_t count, std::vector<std::pair<int, std::string>> given) {
  // Lines that are not given stay empty strings, which is how a missing line reads.
  std::vector<std::string> l(count);
  // Numbers count from 1 as in the file formats, so {10, text} lands at index 9. The index is
  // unchecked: each number must lie between 1 and count. A number given twice keeps its last text.
  for (auto& [n, text] : given) l[static_cast<size_t>(n - 1)] = text;
  return l;
}

// Compares the facts one by one, so a failing case reports each fact that differs. The node is not
// compared here; TheNodeOfEachFile does that.
void expect_facts(const DropFacts& got, const DropFacts& want, const char* what) {
  EXPECT_EQ(got.name, want.name) << what;
  EXPECT_EQ(got.line, want.line) << what;
  EXPECT_EQ(got.connect_speed, want.connect_speed) << what;
  EXPECT_EQ(got.ansi, want.ansi) << what;
  EXPECT_EQ(got.security_level, want.security_level) << what;
  EXPECT_EQ(got.minutes, want.minutes) << what;
}

// The kind comes from the last part of the path, after either kind of slash, and the whole name
// has to match. Something must stand between DORINFO and .DEF, a digit, digits or a letter; near
// misses such as DOOR.SYS.BAK or MYDOOR.SYS count as the door's own file.
TEST(DropFile, KindIsKnownByTheNameInAnyCase) {
  struct {
    const char* path;
    DropKind kind;
  } cases[] = {
      {"DOOR32.SYS", DropKind::door32_sys},
      {"/srv/bbs/node1/door32.sys", DropKind::door32_sys},
      {"C:\\BBS\\Door.Sys", DropKind::door_sys},
      {"DORINFO1.DEF", DropKind::dorinfo_def},
      {"dorinfo12.def", DropKind::dorinfo_def},
      {"DORINFOA.DEF", DropKind::dorinfo_def},
      {"DOOR.INF", DropKind::door_info},
      {"DORINFO.DEF", DropKind::door_info},
      {"DOOR.SYS.BAK", DropKind::door_info},
      {"MYDOOR.SYS", DropKind::door_info},
      {"DOOR.SYS/", DropKind::door_info},
  };
  for (const auto& c : cases) EXPECT_EQ(mv::drop_kind_of(c.path), c.kind) << c.path;
  EXPECT_EQ(mv::drop_lines_of(DropKind::door_info), 41u);
}

// Switches are found inside a longer field: text before the first slash and unknown switches are
// passed over.
TEST(DropFile, SwitchesAnywhereInTheOptionFieldInAnyCase) {
  auto sw = mv::drop_switches("/sflogon/Alias/RAW");
  EXPECT_TRUE(sw.alias && sw.raw);
  EXPECT_FALSE(sw.stdio || sw.telnet);
  // TELNETX still counts as telnet, so a switch is matched by its beginning and not as a whole
  // word.
  sw = mv::drop_switches("X/TELNETX/stdio");
  EXPECT_TRUE(sw.telnet && sw.stdio);
  EXPECT_FALSE(sw.alias || sw.raw);
}

// Each file as boards write it, with the lines a case varies as arguments:
// a 52-line DOOR.SYS (the 31-line form ends at line 31), an 11-line
// DOOR32.SYS and a 13-line DORINFOn.DEF.
std::vector<std::string> door_sys(std::string com, std::string graphics) {
  return lines(52, {{1, com},
                    {2, "33600"},
                    {10, "JOHN SMITH"},
                    {15, "100"},
                    {19, "45"},
                    {20, graphics},
                    {36, "Johnny"}});
}
std::vector<std::string> door32(std::string comm, std::string handle, std::string emulation) {
  return lines(11, {{1, comm},
                    {2, handle},
                    {3, "115200"},
                    {6, "Mary Jones"},
                    {7, "MJ"},
                    {8, "20"},
                    {9, "60"},
                    {10, emulation}});
}
std::vector<std::string> dorinfo(std::string com, std::string graphics) {
  return lines(13, {{4, com},
                    {5, "19200 BAUD,N,8,1"},
                    {7, "BOB"},
                    {8, "BROWN"},
                    {10, graphics},
                    {11, "30"},
                    {12, "15"}});
}

// The second value is a port number or a descriptor, 0 where the kind needs none. The third is the
// kind that stands in when a descriptor cannot be used.
const LineChoice local_line{Kind::local, 0, Kind::stdio};
const LineChoice stdio_line{Kind::stdio, 0, Kind::stdio};

// One file of `kind` read with or without /ALIAS, and the facts it gives.
struct MappingCase {
  const char* what;
  std::vector<std::string> lines;
  bool alias;
  // Filled by position: name, line, speed, ANSI, security level, minutes.
  DropFacts want;
};

// The switches are made anew for each case, so an alias asked for in one does not reach the next.
// No path is passed, since none of these facts depend on it.
void expect_mapping(DropKind kind, const std::vector<MappingCase>& cases) {
  for (const auto& c : cases) {
    mv::DropSwitches sw;
    sw.alias = c.alias;
    expect_facts(mv::read_drop_file(kind, c.lines, sw), c.want, c.what);
  }
}

TEST(DropFile, Door32MapsOntoTheSession) {
  expect_mapping(DropKind::door32_sys,
                 {
                     {"DOOR32 telnet handle",
                      door32("2", "7", "1"),
                      false,
                      {"Mary Jones", {Kind::descriptor, 7, Kind::stdio}, 115200, true, 20, 60}},
                     {"DOOR32 alias, ASCII",
                      door32("2", "7", "0"),
                      true,
                      {"MJ", {Kind::descriptor, 7, Kind::stdio}, 115200, false, 20, 60}},
                     {"DOOR32 serial: port 1 without a handle",
                      door32("1", "-1", "4"),
                      false,
                      {"Mary Jones", {Kind::descriptor, -1, Kind::serial}, 115200, true, 20, 60}},
                     {"DOOR32 local",
                      door32("0", "0", "1"),
                      false,
                      {"Mary Jones", local_line, 115200, true, 20, 60}},
                 });
}

TEST(DropFile, DoorSysMapsOntoTheSession) {
  std::vector<std::string> door_sys_31 = door_sys("COM1:", "GR");
  door_sys_31.resize(31);
  door_sys_31.resize(52);
  // The port is read in any case, so com0:socket9 gives descriptor 9, but the graphics mode is
  // not: "gr" gives no ANSI where "GR" does. COM0: alone is local, and a suffix turns it into
  // stdio or a socket.
  expect_mapping(
      DropKind::door_sys,
      {
          {"DOOR.SYS serial",
           door_sys("COM2:", "GR"),
           false,
           {"JOHN SMITH", {Kind::serial, 2, Kind::stdio}, 33600, true, 100, 45}},
          {"DOOR.SYS alias, no colour",
           door_sys("COM1:", "NG"),
           true,
           {"Johnny", {Kind::serial, 1, Kind::stdio}, 33600, false, 100, 45}},
          {"DOOR.SYS local",
           door_sys("COM0:", "gr"),
           false,
           {"JOHN SMITH", local_line, 33600, false, 100, 45}},
          {"DOOR.SYS stdio",
           door_sys("COM0:STDIO", "GR"),
           false,
           {"JOHN SMITH", stdio_line, 33600, true, 100, 45}},
          {"DOOR.SYS socket",
           door_sys("com0:socket9", "GR"),
           false,
           {"JOHN SMITH", {Kind::descriptor, 9, Kind::stdio}, 33600, true, 100, 45}},
          {"DOOR.SYS 31 lines, alias asked: the real name",
           door_sys_31,
           true,
           {"JOHN SMITH", {Kind::serial, 1, Kind::stdio}, 33600, true, 100, 45}},
          // Garbage where the port belongs is no line the door can open, never local mode.
          {"DOOR.SYS garbage port",
           door_sys("LPT1", "GR"),
           false,
           {"JOHN SMITH", {Kind::serial, 0, Kind::stdio}, 33600, true, 100, 45}},
      });
}

TEST(DropFile, DorinfoMapsOntoTheSession) {
  // Local mode takes an explicit COM0; an empty port line gives serial port 0 instead. Graphics
  // "1" turns ANSI on, while "0" and the non-number "x" leave it off.
  expect_mapping(DropKind::dorinfo_def,
                 {
                     {"DORINFO serial",
                      dorinfo("COM3", "1"),
                      false,
                      {"BOB BROWN", {Kind::serial, 3, Kind::stdio}, 19200, true, 30, 15}},
                     {"DORINFO local, no graphics",
                      dorinfo("COM0", "0"),
                      false,
                      {"BOB BROWN", local_line, 19200, false, 30, 15}},
                     {"DORINFO garbage port",
                      dorinfo("", "x"),
                      false,
                      {"BOB BROWN", {Kind::serial, 0, Kind::stdio}, 19200, false, 30, 15}},
                 });
}

// The board's node: DOOR32.SYS line 11, DOOR.SYS line 4, the n of
// DORINFOn.DEF as its name has it; "-" where the file names none.
TEST(DropFile, TheNodeOfEachFile) {
  struct {
    const char* what;
    DropKind kind;
    std::vector<std::string> lines;
    const char* path;
    const char* node;
  } cases[] = {
      {"DOOR32 line 11", DropKind::door32_sys, lines(11, {{11, "3"}}), "DOOR32.SYS", "3"},
      {"DOOR32 line 11 with blanks and more", DropKind::door32_sys, lines(11, {{11, " 12 x"}}),
       "door32.sys", "12"},
      {"DOOR32 without line 11", DropKind::door32_sys, lines(10, {{1, "2"}}), "DOOR32.SYS", "-"},
      {"DOOR32 garbage on line 11", DropKind::door32_sys, lines(11, {{11, "node"}}), "DOOR32.SYS",
       "-"},
      {"DOOR.SYS line 4", DropKind::door_sys, lines(52, {{4, "7"}}), "DOOR.SYS", "7"},
      {"DORINFO digits", DropKind::dorinfo_def, lines(13, {}), "/srv/bbs/node2/DORINFO12.DEF",
       "12"},
      {"DORINFO letter, any case", DropKind::dorinfo_def, lines(13, {}), "C:\\BBS\\dorinfoa.def",
       "A"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(mv::read_drop_file(c.kind, c.lines, {}, c.path).node, c.node) << c.what;
}

// In the CR file, handle -5 becomes -1, "  +28800bps" reads as 28800 and 9.5 as 9. In the LF file
// the numbers wrap at the width of their fields: 99999999999 less 23 times 2^32 is 1215752191, and
// 70000 less 65536 is 4464. A port that overflows gives 0, and graphics -3 counts as on because it
// is not zero.
TEST(DropFile, ShortGarbledAndUnendedFilesGiveTheUsualValues) {
  mvtest::TempDir dir;
  struct {
    const char* what;
    DropKind kind;
    std::string bytes;
    DropFacts want;
  } cases[] = {
      {"empty DOOR32", DropKind::door32_sys, "", {"", {Kind::descriptor, 0, Kind::stdio}}},
      {"no line ends at all", DropKind::door_sys, "COM0:", {"", {Kind::local, 0, Kind::stdio}}},
      {"CR only, short",
       DropKind::door32_sys,
       "2\r-5\r  +28800bps\r\r\rAnn\r\r7x\r9.5\r",
       {"Ann", {Kind::descriptor, -1, Kind::stdio}, 28800, false, 7, 9}},
      {"LF only, numbers that overflow",
       DropKind::dorinfo_def,
       "\n\n\nCOM99999999999\n99999999999 BAUD\n\nA\n\n\n-3\n70000\n-1\n",
       {"A", {Kind::serial, 0, Kind::stdio}, 1215752191, true, 4464, -1}},
  };
  for (const auto& c : cases) {
    write_file(dir / "f", c.bytes);
    // Goes through the real reader, because line ends and a missing last one are settled there,
    // before read_drop_file sees the lines.
    auto l = mv::text_read_lines(dir / "f", mv::drop_lines_of(c.kind));
    // Stops the test here if the file could not be read, since the next statement dereferences the
    // result.
    ASSERT_TRUE(l);
    expect_facts(mv::read_drop_file(c.kind, *l, {}), c.want, c.what);
  }
}

// start_session on a drop file: the session facts, the caller log beside
// the file, and the line decided by what the process really holds.
struct DropStart : SessionFixture {
  std::vector<std::string> config = {"BBS",    "Sys", "10", "100", "3",     "50",
                                     "STORE/", "30",  "",   "RTS", "U.LST", ""};
  void SetUp() override {
    SessionFixture::SetUp();
    config[8] = dir / "Morvanto.Cfg";
    dir.write_config(config);
  }
};

TEST_F(DropStart, Door32HandleTheProcessHoldsIsTheLineAndTheLogGoesBesideTheFile) {
  int sv[2];
  // A real descriptor of this process is needed: a handle that is not open would fall back to
  // stdio.
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  dir.write_lines("NODE1/DOOR32.SYS", {"2", std::to_string(sv[0]), "38400", "Synchronet", "5",
                                       "jane doe", "JD", "60", "30", "1", "1"});
  ASSERT_EQ(mv::start_session(s, "NODE1/DOOR32.SYS WORK /RAW").outcome, mv::StartOutcome::ready);
  // The name is put in capitals and small letters and padded to the 30 characters of its field.
  // Without /ALIAS, "JD" is not used.
  EXPECT_EQ(s.user_record.user_name, mv::pad_to("Jane Doe", 30));
  EXPECT_EQ(mv::port_fd(s.port), sv[0]);
  EXPECT_FALSE(mv::port_is_telnet(s.port));  // /RAW
  EXPECT_FALSE(s.local_mode);
  EXPECT_TRUE(s.ansi_enabled);
  EXPECT_EQ(s.security_level, 60);
  EXPECT_TRUE(s.is_sysop);
  EXPECT_EQ(s.time_allowed, 30 * 60);
  EXPECT_EQ(s.logon_time, now);  // the door's own start
  EXPECT_EQ(s.extra_time, 0);
  EXPECT_EQ(s.connect_speed, 38400);
  EXPECT_EQ(s.caller_log_path, "NODE1/Callers.Tmp");
  EXPECT_EQ(s.node, "1");
  EXPECT_TRUE(mv::file_exists(dir / "NODE1/Callers.Tmp"));
  mv::port_close(s.port);
  close(sv[1]);
}

TEST_F(DropStart, AHandleThatIsNotOpenFallsBackToStdio) {
  // One handle is invalid as a number, the other is a valid number that this process is not
  // expected to have open.
  for (const char* handle : {"-1", "999"}) {
    mv::Session fresh;
    dir.write_lines("DOOR32.SYS", {"2", handle, "38400", "", "", "Jane Doe", "", "10", "30", "1"});
    ASSERT_EQ(mv::start_session(fresh, "DOOR32.SYS WORK").outcome, mv::StartOutcome::ready);
    EXPECT_EQ(fresh.line.kind, Kind::stdio) << handle;
    // On stdio the port reads from one descriptor and writes to another, 0 and 1.
    EXPECT_EQ(mv::port_fd(fresh.port), 0) << handle;
    EXPECT_EQ(mv::port_out_fd(fresh.port), 1) << handle;
    mv::port_close(fresh.port);
    // The board's stdin is not ours to close.
    EXPECT_GE(fcntl(0, F_GETFD), 0);
  }
}

// Under any name but those of the standard drop files the file is the door's
// own door information file (DOOR.INF's 41 lines), read by its own numbering.
TEST_F(DropStart, TheDoorInformationFileKeepsItsOwnLineNumbersUnderAnyOtherName) {
  DoorInfo info;
  // Speed 0 is what makes this file's visit local.
  info.speed = "0";
  info.name = "ann lee";
  // Unlike the standard drop files, this one carries its own logon time, so it has to agree with
  // the test's clock.
  info.logon_time = std::to_string(now);
  write_door_info(dir, info);
  ASSERT_EQ(mv::start_session(s, "DOOR.INF WORK").outcome, mv::StartOutcome::ready);
  EXPECT_TRUE(s.local_mode);
  EXPECT_EQ(s.door_lines.size(), 41u);
  EXPECT_EQ(s.user_record.user_name, mv::pad_to("Ann Lee", 30));
  EXPECT_EQ(s.caller_log_path, dir.path + "/Callers.Tmp");
  // The door information file names no node.
  EXPECT_EQ(s.node, "-");
}

}  // namespace
}  // namespace mvtest
