// The board's own notices: the telegram texts, telegrams on a Synchronet
// layout (the user found in the base, his telegram file appended, only his
// nodes flagged, no other byte of node.dab written, only that node's record
// locked), and the notice command run without a shell, its failures and its
// time limit coming back as faults.
#include "board/notice.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "board/synchronet.h"
#include "harness/user_bases.h"

namespace mvtest {
namespace {

using mv::Notice;
using mv::NoticeEvent;

TEST(TelegramText, EachEventInTheBoardsColours) {
  struct {
    Notice notice;
    const char* text;
  } cases[] = {
      {{NoticeEvent::sent, "Jim Sysop", "Mary Jones", "GAME.ZIP"},
       "\1n\1h\1wJim Sysop\1n\1c sent you \1h\1wGAME.ZIP\1n\1c with Morvanto: it waits for you "
       "there.\1n\r\n"},
      {{NoticeEvent::downloaded, "Jim Sysop", "Mary Jones", "GAME.ZIP"},
       "\1n\1h\1wGAME.ZIP\1n\1c was downloaded by \1h\1wMary Jones\1n\r\n"},
      {{NoticeEvent::erased, "Jim Sysop", "Mary Jones", "NOTES.TXT"},
       "\1n\1h\1wNOTES.TXT\1n\1c was erased by \1h\1wMary Jones\1n\r\n"},
      {{NoticeEvent::expired, "Jim Sysop", "Mary Jones", "OLD.ARJ", 30},
       "\1n\1h\1wOLD.ARJ\1n\1c was not downloaded by \1h\1wMary Jones\1n\1c within \1h\1w30\1n\1c "
       "days, and has therefore been deleted!\1n\r\n"},
      // A name cannot bring colour codes (or any control byte) of its own.
      {{NoticeEvent::downloaded, "Jim", "Evil\1r\1i\r\nGuy\x7f", "A\tB"},
       "\1n\1h\1wAB\1n\1c was downloaded by \1h\1wEvil\x72iGuy\1n\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(mv::telegram_text(c.notice), c.text);
  EXPECT_EQ(mv::notice_addressee(cases[0].notice), "Mary Jones");
  EXPECT_EQ(mv::notice_addressee(cases[1].notice), "Jim Sysop");
}

// A Synchronet board below a temporary directory: its user base, data/msgs
// and ctrl/node.dab.
struct SynchronetBoard : ::testing::Test {
  TempDir dir;
  std::string base;
  const std::vector<BoardUser> users = {
      {"Jim Sysop", "James Sysop"},
      {"Mary Jones", "Mary Jo Jones"},
      {"Gone Guy", "", BoardUser::deleted},
      {"Bob Brown", "Robert Brown"},
  };
  const std::vector<NodeRecord> nodes = {
      {3, 2, 0x0100},  // Mary in use: flagged, her other bits kept
      {3, 4, 0x0000},  // Bob
      {0, 2, 0x0000},  // waiting for a call, last user Mary: not flagged
      {4, 2, 0x0008},  // Mary quiet, already flagged: not written
      {4, 2, 0x0001},  // Mary quiet on another node
      {5, 2, 0x0000},  // offline
  };
  std::string msgs(int user) const {
    char name[16];
    std::snprintf(name, sizeof name, "%04d.msg", user);
    return read_file(dir / ("sbbs/data/msgs/" + std::string(name)));
  }
  std::string node_dab() const { return read_file(dir / "sbbs/ctrl/node.dab"); }

  void SetUp() override {
    base = write_user_base(dir.path, mv::UserBaseKind::synchronet_users, users);
    std::filesystem::create_directories(dir / "sbbs/data/msgs");
    write_file(dir / "sbbs/ctrl/node.dab", node_dab_bytes(nodes));
  }
  mv::NoticeSettings settings(std::optional<mv::NameChoice> names = mv::NameChoice::alias) const {
    mv::NoticeSettings s;
    s.user_base_path = base;
    s.names = names;
    return s;
  }
};

TEST_F(SynchronetBoard, ATelegramReachesItsUserAndFlagsOnlyHisNodes) {
  const std::vector<Notice> notices = {
      {NoticeEvent::sent, "Jim Sysop", "mary JONES", "GAME.ZIP"},   // any letter case
      {NoticeEvent::sent, "Jim Sysop", "Nobody Here", "GAME.ZIP"},  // not in the base: no one told
      {NoticeEvent::erased, "Mary Jones", "Bob Brown", "NOTES.TXT"},
  };
  std::string expected_nodes = node_dab_bytes(nodes);
  expected_nodes[0 * 15 + 7] = 0x08;  // misc 0x0108
  expected_nodes[4 * 15 + 7] = 0x09;  // misc 0x0009

  ASSERT_TRUE(mv::notices_wanted(settings()));
  EXPECT_TRUE(mv::deliver_notices(settings(), notices).empty());
  EXPECT_EQ(msgs(2), mv::telegram_text(notices[0]) + mv::telegram_text(notices[2]));
  EXPECT_EQ(msgs(1), "");
  EXPECT_EQ(msgs(4), "");
  EXPECT_EQ(node_dab(), expected_nodes);
  EXPECT_EQ(entries(dir / "sbbs/data/msgs"), 1u);
}

TEST_F(SynchronetBoard, AUserIsFoundByTheNameTheDataFilesKnowHimBy) {
  struct {
    std::optional<mv::NameChoice> names;
    const char* addressee;
    bool told;
  } cases[] = {
      {mv::NameChoice::real, "Mary Jo Jones", true},
      {mv::NameChoice::real, "Mary Jones", false},  // the alias is not his name without /ALIAS
      {mv::NameChoice::alias, "Mary Jo Jones", false},
      {std::nullopt, "Mary Jo Jones", true},  // MVEvent, not knowing: either name
      {std::nullopt, "Mary Jones", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.addressee);
    std::filesystem::remove(dir / "sbbs/data/msgs/0002.msg");
    Notice n{NoticeEvent::sent, "Jim Sysop", c.addressee, "A.ZIP"};
    EXPECT_TRUE(mv::deliver_notices(settings(c.names), {n}).empty());
    EXPECT_EQ(msgs(2), c.told ? mv::telegram_text(n) : "");
  }
}

// The board's names are compared in the form the door knows its callers by,
// as a drop file's name is filtered: a user whose name in the base holds a
// letter of 0x80-0x9F, a control byte or UTF-8 gets what is sent to the name
// the door gave him.
TEST(SynchronetNames, AUserIsFoundUnderTheNameTheDoorKnowsHimBy) {
  using Kind = mv::UserBaseKind;
  struct {
    Kind kind;
    std::string in_base;
    std::string addressee;  // as the door's records hold it
    bool told;
  } cases[] = {
      {Kind::synchronet_names, "J\x81rgen", "Jurgen", true},
      {Kind::synchronet_names, "J\x81rgen", "jURGEN", true},
      // Not the door's form of any caller's name.
      {Kind::synchronet_names, "J\x81rgen", "J\x81rgen", false},
      {Kind::synchronet_names,
       "Bo\x02"
       "b",
       "Bob", true},
      // From 0xA0 up the letters stay.
      {Kind::synchronet_users, "Fran\x87ois Gro\xE1", "FRANCOIS GRO\xE1", true},
      {Kind::synchronet_users, "Fran\x87ois Gro\xE1", "Francois Gross", false},
      {Kind::synchronet_users, "J\xC3\xBCrgen", "Jurgen", true},  // UTF-8, made CP437 first
      // Cut to a record's 30 characters after the filter, not before.
      {Kind::synchronet_users, "Abcdefghij\x01Klmnopqrstuvwxyz0123X",
       "Abcdefghijklmnopqrstuvwxyz0123", true},
      {Kind::synchronet_users, "Abcdefghij\x01Klmnopqrstuvwxyz0123X",
       "Abcdefghij\x01Klmnopqrstuvwxyz012", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.addressee);
    TempDir dir;
    const std::string base =
        write_user_base(dir.path, c.kind, {{"Someone Else", ""}, {c.in_base, ""}});
    std::filesystem::create_directories(dir / "sbbs/data/msgs");
    write_file(dir / "sbbs/ctrl/node.dab", "");
    mv::NoticeSettings s;
    s.user_base_path = base;
    s.names = mv::NameChoice::alias;
    Notice n{NoticeEvent::sent, "Jim Sysop", c.addressee, "A.ZIP"};
    EXPECT_TRUE(mv::deliver_notices(s, {n}).empty());
    EXPECT_EQ(read_file(dir / "sbbs/data/msgs/0002.msg"), c.told ? mv::telegram_text(n) : "");
    EXPECT_EQ(entries(dir / "sbbs/data/msgs"), c.told ? 1u : 0u);
  }
}

// Where several users answer to a name, the first in the base's order is
// told, an alias before any real name; two notices to one name both reach him.
TEST(SynchronetNames, TheFirstUserAnsweringToTheNameIsTold) {
  TempDir dir;
  const std::string base = write_user_base(
      dir.path, mv::UserBaseKind::synchronet_users,
      {{"Bob Brown", "Mary Jones"}, {"Mary Jones", "Mary Jo Jones"}, {"MARY JONES", ""}});
  std::filesystem::create_directories(dir / "sbbs/data/msgs");
  write_file(dir / "sbbs/ctrl/node.dab", "");
  mv::NoticeSettings s;
  s.user_base_path = base;  // either name: MVEvent's way
  const std::vector<Notice> notices = {
      {NoticeEvent::sent, "Jim Sysop", "mary jones", "A.ZIP"},
      {NoticeEvent::sent, "Jim Sysop", "Mary Jones", "B.ZIP"},
  };
  EXPECT_TRUE(mv::deliver_notices(s, notices).empty());
  EXPECT_EQ(read_file(dir / "sbbs/data/msgs/0002.msg"),
            mv::telegram_text(notices[0]) + mv::telegram_text(notices[1]));
  EXPECT_EQ(entries(dir / "sbbs/data/msgs"), 1u);
}

TEST_F(SynchronetBoard, OnlyTheNodesOwnRecordIsLocked) {
  // The board holds node 2's record (Bob's) locked: Mary's node 1 is
  // flagged meanwhile, as it would not be under a lock of the whole file.
  int fd = open((dir / "sbbs/ctrl/node.dab").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 15;
  lock.l_len = 15;
  ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &lock), 0);
  auto dirs = mv::synchronet_dirs(base);
  ASSERT_TRUE(dirs);
  EXPECT_TRUE(mv::send_telegram(*dirs, 2, "Hello\r\n"));
  EXPECT_EQ(static_cast<uint8_t>(node_dab()[7]), 0x08);
  close(fd);
}

TEST_F(SynchronetBoard, WhatCannotBeWrittenIsAFaultAndFlagsNothing) {
  std::filesystem::remove_all(dir / "sbbs/data/msgs");
  Notice n{NoticeEvent::sent, "Jim Sysop", "Mary Jones", "A.ZIP"};
  std::vector<mv::NoticeFault> faults = mv::deliver_notices(settings(), {n});
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_EQ(faults[0].text, "   Error! - Can't Write " + dir / "sbbs/data/msgs/0002.msg" + "!");
  EXPECT_EQ(faults[0].reason, std::strerror(ENOENT));
  EXPECT_EQ(node_dab(), node_dab_bytes(nodes));
  // A base that cannot be read tells no one and says so.
  std::filesystem::create_directories(dir / "sbbs/data/msgs");
  std::filesystem::remove(base);
  faults = mv::deliver_notices(settings(), {n});
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_EQ(faults[0].text, "   Error! - Can't Read " + base + "!");
  EXPECT_EQ(msgs(2), "");
}

// A relative base is found from the current directory: when that is gone,
// the board's directories cannot be known, and that is a fault, never a
// telegram to whatever ./msgs is.
TEST_F(SynchronetBoard, NoDirectoriesWithoutTheCurrentOneIsAFault) {
  struct BackHere {  // whatever fails below, the next test runs where this one started
    int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ~BackHere() {
      if (fd >= 0 && fchdir(fd) != 0) std::abort();
      if (fd >= 0) close(fd);
    }
  } back;
  ASSERT_GE(back.fd, 0);
  std::filesystem::create_directories(dir / "gone");
  ASSERT_EQ(chdir((dir / "gone").c_str()), 0);
  ASSERT_EQ(rmdir((dir / "gone").c_str()), 0);
  mv::NoticeSettings s = settings();
  s.user_base_path = "sbbs/data/user/user.tab";
  const std::vector<mv::NoticeFault> faults =
      mv::deliver_notices(s, {{NoticeEvent::sent, "Jim Sysop", "Mary Jones", "A.ZIP"}});
  const mv::Result<mv::SynchronetDirs> dirs = mv::synchronet_dirs(s.user_base_path);
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_EQ(faults[0].text, "   Error! - Can't Find The Directories Of sbbs/data/user/user.tab!");
  EXPECT_EQ(faults[0].reason, std::strerror(ENOENT));
  ASSERT_FALSE(dirs);
  EXPECT_EQ(dirs.error().error, ENOENT);
  EXPECT_EQ(entries(dir / "sbbs/data/msgs"), 0u);
}

// The notice command: a script that writes each argument it gets on a line
// of its own.
struct NoticeCommand : ::testing::Test {
  TempDir dir;
  std::string script(const std::string& body, const std::string& name = "notice.sh") {
    const std::string path = dir / name;
    write_file(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
    return path;
  }
  mv::NoticeSettings settings(const std::string& command) {
    mv::NoticeSettings s;
    s.user_base_path = dir / "USERS.LST";  // no telegrams
    s.command = command;
    s.command_limit_ms = 500;
    return s;
  }
};

TEST_F(NoticeCommand, RunsWithoutAShellWithEachValueAsOneArgument) {
  const std::string out = dir / "args";
  std::string command = script("for a in \"$@\"; do printf '%s|\\n' \"$a\"; done >>" + out + "\n");
  const std::vector<Notice> notices = {
      {NoticeEvent::sent, "J\x81rgen Gro\xE1", "Mary O'Neil", "GAME.ZIP"},
      {NoticeEvent::expired, "Jim; rm -rf /", "$(touch " + dir / "pwned" + ")", "*.ZIP", 30},
  };
  ASSERT_TRUE(mv::notices_wanted(settings(command)));
  EXPECT_TRUE(mv::deliver_notices(settings(command), notices).empty());
  EXPECT_EQ(read_file(out),
            "sent|\nJ\xC3\xBCrgen Gro\xC3\x9F|\nMary O'Neil|\nGAME.ZIP|\n"
            "expired|\nJim; rm -rf /|\n$(touch " +
                dir / "pwned" + ")|\n*.ZIP|\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
  EXPECT_FALSE(mv::notices_wanted(settings("")));
}

TEST_F(NoticeCommand, FailuresComeBackAsFaults) {
  struct {
    std::string command;
    std::string text;
  } cases[] = {
      {script("exit 3\n", "fails.sh"), "   Error! - " + dir / "fails.sh" + " Ended With Status 3!"},
      {dir / "missing.sh", "   Error! - Can't Run " + dir / "missing.sh" + "!"},
      // Stopped at its time limit, whatever it left running in its group.
      {script("sleep 30 & exec sleep 30\n", "slow.sh"),
       "   Error! - " + dir / "slow.sh" + " Took Too Long!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    std::vector<mv::NoticeFault> faults =
        mv::deliver_notices(settings(c.command), {{NoticeEvent::erased, "A", "B", "C.ZIP"}});
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0].text, c.text);
  }
}

}  // namespace
}  // namespace mvtest
