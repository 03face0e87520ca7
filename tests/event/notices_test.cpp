// MVEvent tells the board of the files its expiry pass finished: a telegram
// to each sender on a Synchronet board (found by either of his names, for
// MVEvent cannot know whether the doors run with /ALIAS) and the notice
// command; a command that fails is shown and logged, and the run is still
// done.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "board/notice.h"
#include "event/event_helpers.h"
#include "harness/user_bases.h"

namespace mvtest {
namespace {

TEST(MVEventNotices, EachExpiredFilesSenderIsToldByTheBoard) {
  TempDir dir;
  const std::string base = write_user_base(dir.path, mv::UserBaseKind::synchronet_users,
                                           {{"Jim Sysop", "James Sysop"},
                                            {"Mary Jones", "Mary Jo Jones"},
                                            {"Bob Brown", "Robert Brown"}});
  fs::create_directories(dir / "sbbs/data/msgs");
  write_file(dir / "sbbs/ctrl/node.dab", node_dab_bytes({{3, 1, 0}}));
  write_file(dir / "notice.sh", "#!/bin/sh\nprintf '%s/' \"$@\" >>" + dir / "notice.log" +
                                    "\necho >>" + dir / "notice.log" + "\nexit 1\n");
  chmod((dir / "notice.sh").c_str(), 0755);
  std::vector<std::string> config = event_config("STORE/", "30");
  config[10] = base;
  config.push_back(dir / "notice.sh");
  std::string text;
  for (const std::string& l : config) text += l + "\r\n";
  write_file(dir / "Morvanto.Cfg", text);
  std::string files;
  for (const mv::FileRecord& r :
       {file_record("James Sysop", "Mary Jo Jones", "1.MVN", days_ago(40), 0, 0),  // real name
        file_record("Bob Brown", "Jim Sysop", "2.MVN", days_ago(1), 0, 0),         // still waits
        file_record("Bob Brown", "Mary Jones", "3.MVN", days_ago(100), 0, 0)}) {   // alias
    mv::FileBytes b = mv::encode_file_record(r);
    files.append(b.begin(), b.end());
  }
  write_file(dir / "MVFiles.Dat", files);

  ProgramRun run =
      run_command("cd '" + dir.path + "' && '" MORVANTO_BUILD_DIR "/MVEvent' 2>" + dir / "stderr");
  EXPECT_EQ(run.exit_code, 0) << run.output;

  const mv::Notice jim{mv::NoticeEvent::expired, "James Sysop", "Mary Jo Jones", "FILE.TXT", 30};
  const mv::Notice bob{mv::NoticeEvent::expired, "Bob Brown", "Mary Jones", "FILE.TXT", 30};
  EXPECT_EQ(read_file(dir / "sbbs/data/msgs/0001.msg"), mv::telegram_text(jim));
  EXPECT_EQ(read_file(dir / "sbbs/data/msgs/0003.msg"), mv::telegram_text(bob));
  EXPECT_EQ(static_cast<uint8_t>(read_file(dir / "sbbs/ctrl/node.dab")[7]), 0x08);
  EXPECT_EQ(read_file(dir / "notice.log"),
            "expired/James Sysop/Mary Jo Jones/FILE.TXT/\n"
            "expired/Bob Brown/Mary Jones/FILE.TXT/\n");
  const std::string failed = "Error! - " + dir / "notice.sh" + " Ended With Status 1!";
  EXPECT_NE(run.output.find(failed + "\r\n"), std::string::npos) << run.output;
  EXPECT_NE(read_file(dir / "stderr").find("MVEvent: " + failed), std::string::npos);
  // The expiry itself is done: the first is told at logon too, the third
  // was too old to wait for that and is gone.
  std::string after = read_file(dir / "MVFiles.Dat");
  ASSERT_EQ(after.size(), 2 * mv::file_record_size);
  EXPECT_EQ(mv::decode_file_record(reinterpret_cast<const uint8_t*>(after.data())).informed, 3);
}

// A fault's text names line 13's command as the sysop wrote it: a control
// byte in it moves no cursor on the console or in the log.
TEST(MVEventNotices, AFaultsControlBytesReachNeitherTheConsoleNorTheLog) {
  TempDir dir;
  std::vector<std::string> config = event_config("STORE/", "30");
  config.push_back(dir /
                   "no\x1b[2Jtice\x9b"
                   "2J.sh");
  std::string text;
  for (const std::string& l : config) text += l + "\r\n";
  write_file(dir / "Morvanto.Cfg", text);
  const mv::FileBytes b =
      mv::encode_file_record(file_record("Bob Brown", "Mary Jones", "1.MVN", days_ago(40), 0, 0));
  write_file(dir / "MVFiles.Dat", std::string(b.begin(), b.end()));

  ProgramRun run =
      run_command("cd '" + dir.path + "' && '" MORVANTO_BUILD_DIR "/MVEvent' 2>" + dir / "stderr");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  const std::string err = read_file(dir / "stderr");
  EXPECT_NE(run.output.find("Error! - Can't Run " + dir / "no[2Jtice\x9b"
                                                          "2J.sh!\r\n"),
            std::string::npos)
      << run.output;
  EXPECT_NE(err.find("MVEvent: Error! - Can't Run " +
                     dir / "no?[2Jtice?2J.sh!: " + std::strerror(ENOENT) + "\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(run.output.find('\x1b'), std::string::npos);
  EXPECT_EQ(err.find_first_of("\x1b\x9b"), std::string::npos);
}

}  // namespace
}  // namespace mvtest
