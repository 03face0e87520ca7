// The board's own users, end to end: the door on a loopback telnet line
// handed over in DOOR32.SYS, as a Linux board runs it, with line 11 naming
// each board's user base in turn (recipients taken, refused and offered);
// a ZModem upload on a Synchronet board, which leaves the recipient his
// telegram and flags only his nodes, and his download, which leaves the
// sender his; and a notice command that fails, told to the sysop only.
#include "harness/user_bases.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "board/notice.h"
#include "door/door_helpers.h"
#include "exchange/file_records.h"
#include "exchange/lrzsz_peer.h"
#include "harness/telnet_peer.h"

namespace mvtest {
namespace {

namespace fs = std::filesystem;
using Kind = mv::UserBaseKind;

const std::vector<BoardUser> board_users = {
    {"Jim Sysop", "James Sysop"},
    {"Mary Jones", "Mary Jo Jones"},
    {"Old Timer", "Olaf Timm", BoardUser::deleted},
    {"JOHN SMITH", "John Smith"},
    {"Robert Jones", "Bob Jones"},
};

struct SocketDoor : DoorTest {
  std::unique_ptr<Process> door;
  std::unique_ptr<TelnetRelay> relay;
  std::unique_ptr<Caller> caller;
  size_t seen = 0;  // how far expect() has read the caller's data

  void SetUp() override { fs::create_directories(*board / "WORK"); }
  void configure(const std::string& user_base, const std::string& notice_command = "") {
    std::vector<std::string> config = board->default_config();
    config[10] = user_base;
    config.push_back(notice_command);
    board->write_config(config);
  }
  // The caller (real name and alias) at the menu, the door run with /ALIAS.
  void connect(const std::string& real, const std::string& alias) {
    close_door();
    caller.reset();
    relay.reset();
    TcpPair tcp = tcp_pair();
    board->write_lines("DOOR32.SYS", {"2", std::to_string(tcp.board), "38400", "Test BBS", "1",
                                      real, alias, "10", "60", "1", "1"});
    ProcessOptions o = door_options(*board, "DOOR32.SYS WORK /ALIAS");
    o.line = false;
    door = std::make_unique<Process>(o);
    close(tcp.board);
    relay = std::make_unique<TelnetRelay>(tcp.caller);
    caller = std::make_unique<Caller>(dup(relay->plain_fd()), false);
    seen = 0;
    expect(prompt_text);
  }
  // Quits at the menu; the door's run stays for its stderr.
  void close_door() {
    if (!door || door->exited()) return;
    caller->type("Q");
    EXPECT_EQ(door->wait_exit(), 0) << door->dump();
  }
  void TearDown() override { close_door(); }

  // The text comes next in what the caller was sent (after what expect()
  // found last).
  void expect(const std::string& text) {
    bool found =
        caller->wait_until([&] { return caller->data().find(text, seen) != std::string::npos; });
    ASSERT_TRUE(found) << "waiting for: " << text << "\n"
                       << caller->data().substr(seen) << door->dump();
    seen = caller->data().find(text, seen) + text.size();
  }
  void answer(const std::string& question, const std::string& keys) {
    expect(question);
    caller->type(keys);
  }
  void start_upload() {
    caller->type("U");
    answer("Enter Name Of File: ", "game.zip\r");
    answer("Line 1: ", "A game\r");
    answer("Line 2: ", "\r");
  }
  // Runs lrzsz on the caller's side once the door said `start`.
  int transfer(const std::string& start, const std::vector<std::string>& argv,
               const std::string& dir) {
    expect(start);
    const std::string after = caller->data().substr(seen);
    std::string from_line;
    int status = mv::test::run_lrzsz_peer(relay->plain_fd(), argv, dir, 120000, after, &from_line);
    caller->seen(mv::test::door_text_after_transfer(from_line));
    return status;
  }
};

TEST_F(SocketDoor, RecipientsAreTakenRefusedAndOfferedAgainstEachBoardsUsers) {
  struct {
    Kind kind;
    const char* offered;  // "jon smyth" sounds like JOHN SMITH
  } cases[] = {
      {Kind::synchronet_names, "John Smith"},
      {Kind::synchronet_users, "John Smith"},
      {Kind::wwiv_names, "John Smith"},
      {Kind::enigma_database, "John Smith"},
      {Kind::magicka_database, "John Smith"},
      {Kind::mystic_users, "John Smith"},
      {Kind::text_list, "John Smith"},
      // The 31-byte user list keeps its names exactly as they stand.
      {Kind::bbs_user_list, "JOHN SMITH"},
  };
  board->write_file("orig.bin", "a small game");
  for (const auto& c : cases) {
    SCOPED_TRACE(mv::user_base_kind_name(c.kind));
    fs::remove(*board / "MVFiles.Dat");
    fs::remove(*board / "MVUsers.Dat");
    configure(write_user_base(board->path, c.kind, board_users));
    connect("James Sysop", "Jim Sysop");
    start_upload();
    answer("[", "jim sysop\r");
    answer("You may not send a file to yourself!", "");
    answer(" ] User Name: ", "old timer\r");  // deleted: not a caller of this board
    answer("Old Timer does not call this BBS!", "");
    answer(" ] User Name: ", "mary jones\r");
    answer(" ] User Name: ", "jon smyth\r");
    expect("Do you mean ");
    answer(c.offered, "y");
    expect("Yes");
    answer(" ] User Name: ", "\r");
    answer("PROTOCOL CHOICE - [1 2 3 4 Q]? ", "4");
    ASSERT_EQ(transfer("Start Your Upload!", {"/usr/bin/sz", "-q", *board / "orig.bin"}, ""), 0);
    expect("File Successfully Transferred!");
    expect(prompt_text);
    // The names as the recipients' own doors know them: WWIV's upper-case
    // MARY JONES and JOHN SMITH are Mary Jones and John Smith.
    std::vector<std::string> to;
    for (const mv::FileRecord& r : board->file_records()) to.push_back(trimmed(r.to_name));
    EXPECT_EQ(to, (std::vector<std::string>{"Mary Jones", c.offered}));
    fs::remove_all(*board / "STORE");
    fs::create_directories(*board / "STORE");
  }
}

// A Synchronet board beside the Morvanto board: its user base, its
// telegram directory and its node file.
struct SynchronetDoor : SocketDoor {
  const std::vector<NodeRecord> nodes = {
      {3, 1, 0x0000},  // Jim in use (his door is running there)
      {3, 2, 0x0200},  // Mary in use
      {4, 2, 0x0000},  // Mary quiet on another node
      {0, 2, 0x0000},  // waiting for a call, Mary the last user
      {3, 4, 0x0000},  // John
  };
  std::string node_dab() const { return board->read_file("sbbs/ctrl/node.dab"); }
  std::string telegrams(const char* name) const {
    return board->read_file("sbbs/data/msgs/" + std::string(name));
  }
  void SetUp() override {
    SocketDoor::SetUp();
    configure(write_user_base(board->path, Kind::synchronet_names, board_users));
    fs::create_directories(*board / "sbbs/data/msgs");
    board->write_file("sbbs/ctrl/node.dab", node_dab_bytes(nodes));
  }
};

TEST_F(SynchronetDoor, AnUploadTellsItsRecipientAndHisDownloadTellsTheSender) {
  const std::string bytes = test_bytes(70001, 19);
  board->write_file("orig.bin", bytes);
  connect("James Sysop", "Jim Sysop");
  start_upload();
  answer(" ] User Name: ", "mary jones\r");
  answer(" ] User Name: ", "\r");
  answer("PROTOCOL CHOICE - [1 2 3 4 Q]? ", "4");
  ASSERT_EQ(transfer("Start Your Upload!", {"/usr/bin/sz", "-q", *board / "orig.bin"}, ""), 0);
  expect("File Successfully Transferred!");
  expect(prompt_text);
  ASSERT_EQ(board->file_records().size(), 1u);

  const mv::Notice sent{mv::NoticeEvent::sent, "Jim Sysop", "Mary Jones", "GAME.ZIP"};
  EXPECT_EQ(telegrams("0002.msg"), mv::telegram_text(sent));
  EXPECT_EQ(entries(*board / "sbbs/data/msgs"), 1u);
  std::string flagged = node_dab_bytes(nodes);
  flagged[1 * 15 + 7] = 0x08;  // her two nodes, and only the telegram bit
  flagged[2 * 15 + 7] = 0x08;
  EXPECT_EQ(node_dab(), flagged);

  // Mary takes it: Jim's node is flagged and his telegram says who took what.
  close_door();
  connect("Mary Jo Jones", "Mary Jones");
  caller->type("D");
  answer("Download This File [y/n]: ", "y");
  answer("PROTOCOL CHOICE - [1 2 3 4 Q]? ", "4");
  TempDir got;
  ASSERT_EQ(transfer("Start Your Download!", {"/usr/bin/rz", "-q"}, got.path), 0);
  expect("File Successfully Transferred!");
  expect(prompt_text);
  EXPECT_TRUE(read_file(got / "GAME.ZIP") == bytes);
  const mv::Notice downloaded{mv::NoticeEvent::downloaded, "Jim Sysop", "Mary Jones", "GAME.ZIP"};
  EXPECT_EQ(telegrams("0001.msg"), mv::telegram_text(downloaded));
  flagged[0 * 15 + 7] = 0x08;
  EXPECT_EQ(node_dab(), flagged);
  // The caller saw nothing of it.
  EXPECT_EQ(caller->data().find("Error!"), std::string::npos);
}

TEST_F(SocketDoor, AFailingNoticeCommandIsToldToTheSysopAndNotTheCaller) {
  // Mary erases what Jim sent her; the notice command logs its arguments and
  // fails.
  const std::string log = *board / "notice.log";
  board->write_file("notice.sh", "#!/bin/sh\nprintf '%s/' \"$@\" >>" + log + "\nexit 7\n");
  chmod((*board / "notice.sh").c_str(), 0755);
  configure(write_user_base(board->path, Kind::text_list, board_users), *board / "notice.sh");
  board->write_file_records({file_record("Jim Sysop", "Mary Jones", "GAME.ZIP")});
  connect("Mary Jo Jones", "Mary Jones");
  caller->type("E");
  answer("  Delete? [y/N]: ", "y");
  expect("Yes");
  expect(prompt_text);
  EXPECT_EQ(read_file(log), "erased/Jim Sysop/Mary Jones/GAME.ZIP/");
  EXPECT_EQ(caller->data().find("Error!"), std::string::npos);
  close_door();
  EXPECT_EQ(caller->data().find("Error!"), std::string::npos);
  const std::string told = "   Error! - " + *board / "notice.sh" + " Ended With Status 7!";
  EXPECT_NE(log_with_times(*board).find(log_line(told)), std::string::npos)
      << log_with_times(*board);
  EXPECT_NE(
      door->err().find("Morvanto: Error! - " + *board / "notice.sh" + " Ended With Status 7!"),
      std::string::npos)
      << door->err();
}

}  // namespace
}  // namespace mvtest
