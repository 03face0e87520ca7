// The Upload command's edge cases and both commands in local mode, end to
// end with the real door: the sysop's typed paths (drives mapped onto
// temporary directories, never the host's root), the allowance and its
// refusal, the sysop's limits, several recipients sharing one stored file,
// the size limit, names that do not use up a number and the single-recipient
// form. The records, the counters and the caller log are checked byte for
// byte; where the dialogue's exact bytes matter it runs on the caller's line.
#include <gtest/gtest.h>

#include <filesystem>

#include "data/data_files.h"
#include "door/door_helpers.h"
#include "exchange/file_records.h"
#include "exchange/lrzsz_peer.h"
#include "platform/clock.h"

namespace mvtest {
namespace {

namespace fs = std::filesystem;

const std::string grey = "\x1b[0;37;40m";

// The record an upload writes, dated today.
mv::FileRecord uploaded(std::string_view to, std::string_view file, std::string_view stored,
                        int32_t size, std::string_view line1 = "", std::string_view line2 = "") {
  mv::FileRecord r;
  r.from_name = mv::pad_to("Sysop", 30);
  r.to_name = mv::pad_to(to, 30);
  r.file_name = mv::pad_to(file, 12);
  r.stored_as = mv::pad_to(stored, 12);
  r.file_size = size;
  r.date_uploaded = mv::clock_date();
  r.description_line1 = mv::pad_to(line1, 40);
  r.description_line2 = mv::pad_to(line2, 40);
  return r;
}

// A BBS user list of 31-byte records.
std::string user_list(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) {
    out.push_back(static_cast<char>(n.size()));
    out += mv::pad_to(n, 30);
  }
  return out;
}

struct SendTest : DoorTest {
  // Drives C: and A: are temporary directories: whatever a typed path or an
  // empty destination names lands there, never in the host's own root.
  TempDir drive_c, drive_a;
  std::vector<std::string> config = board->default_config();

  void SetUp() override {
    fs::create_directories(drive_c / "WORK");
    board->write_users({mv::new_user_record("Sysop"), mv::new_user_record("Mary Jones")});
  }

  // The door at its menu, in local mode (the sysop at the console) or on the
  // caller's line.
  std::unique_ptr<Process> open(bool local, std::vector<std::string> wrapper = {}) {
    board->write_config(config);
    DoorInfo d = info;
    d.speed = local ? "0" : "2400";
    d.logon_time = std::to_string(seconds_now() - 20);
    write_door_info(*board, d);
    ProcessOptions o = door_options(*board, tail);
    o.env.push_back({"MORVANTO_DRIVE_C", drive_c.path});
    o.env.push_back({"MORVANTO_DRIVE_A", drive_a.path});
    o.console = local;
    o.wrapper = std::move(wrapper);
    auto door = std::make_unique<Process>(o);
    return door;
  }

  // The local screen's cursor stands right after prompt (blanks included)
  // at the end of its row.
  static bool at_prompt(Process& door, std::string_view prompt) {
    auto [r, c] = door.local().cursor();
    std::string row = door.local().row(r);
    std::string want = trimmed(prompt);
    if (row.size() < want.size() || row.compare(row.size() - want.size(), want.size(), want) != 0)
      return false;
    return c == static_cast<int>(row.size() - want.size() + prompt.size()) + 1;
  }
  // The door's part of the local screen (the status line left out) and the
  // cursor.
  static std::string screen_state(Process& door) {
    std::string state;
    for (int r = 1; r <= 24; ++r) state += door.local().row(r) + "\n";
    auto [row, column] = door.local().cursor();
    return state + std::to_string(row) + "," + std::to_string(column);
  }
  // Waits for the prompt, types the answer and waits until the door took it.
  // The door may have asked the same question again at the same place on a
  // scrolled screen before we look, so the sign is any change of the screen.
  static void answer(Process& door, std::string_view prompt, std::string_view keys) {
    ASSERT_TRUE(door.wait_until([&] { return at_prompt(door, prompt); }))
        << "waiting for \"" << prompt << "\"\n"
        << door.dump();
    const std::string before = screen_state(door);
    door.type_local(keys);
    ASSERT_TRUE(door.wait_until([&] { return screen_state(door) != before; })) << door.dump();
  }
  static void quit(Process& door) {
    answer(door, prompt_text, "Q");
    EXPECT_EQ(door.wait_exit(), 0) << door.dump();
  }
  // Up to the first recipient's prompt of a local upload.
  static void local_upload(Process& door, std::string_view path, std::string_view line1 = "",
                           std::string_view line2 = "") {
    answer(door, prompt_text, "U");
    answer(door, "Enter Path And File Name: ", std::string(path) + "\r");
    answer(door, "Line 1: ", std::string(line1) + "\r");
    answer(door, "Line 2: ", std::string(line2) + "\r");
  }
  // Screen row r (1-24) counted up from the cursor's row.
  static std::string row_above(Process& door, int n) {
    return door.local().row(door.local().cursor().first - n);
  }
  // On the caller's line: waits for text, adds everything the door sent up
  // to then to the transcript, and types keys.
  static void step(Process& door, std::string& transcript, std::string_view text,
                   std::string_view keys) {
    ASSERT_TRUE(door.wait_for_raw(text)) << "waiting for \"" << text << "\"\n" << door.dump();
    transcript += door.take();
    door.type(keys);
  }
  // At the menu on the caller's line, with what came before it dropped.
  static void ready(Process& door, std::string_view keys) {
    ASSERT_TRUE(door.wait_for_raw(prompt_text)) << door.dump();
    door.take();
    door.type(keys);
  }
  // A remote upload of A.ZIP up to the recipients' texts.
  static void remote_upload(Process& door, std::string& transcript) {
    ready(door, "U");
    step(door, transcript, "Enter Name Of File: ", "a.zip\r");
    step(door, transcript, "Line 1: ", "one\r");
    step(door, transcript, "Line 2: ", "\r");
  }
  // The local screen holds a row that reads exactly text.
  static bool shows_row(Process& door, std::string_view text) {
    for (int r = 1; r <= 24; ++r)
      if (door.local().row(r) == text) return true;
    return false;
  }
};

TEST_F(SendTest, LocalUploadStoresTheFileATypedPathNames) {
  const std::string report = test_bytes(5000, 1), notes = test_bytes(300, 2);
  write_file(drive_c / "DATA/REPORT.TXT", report);
  write_file(drive_a / "NOTES.TXT", notes);
  auto door = open(true);
  local_upload(*door, "C:\\DATA\\REPORT.TXT", "hello WORLD", "");
  answer(*door, "[ 1 ] User Name: ", "mary jones\r");
  answer(*door, "[ 2 ] User Name: ", "\r");
  ASSERT_TRUE(door->wait_for_local("Copying File. . .Done!")) << door->dump();
  // Blanks around the typed path are dropped; a drive without a directory.
  local_upload(*door, "  a:notes.txt  ");
  answer(*door, "[ 1 ] User Name: ", "Mary Jones\r");
  answer(*door, "[ 2 ] User Name: ", "\r");
  quit(*door);

  EXPECT_TRUE(board->read_file("STORE/1.MVN") == report);
  EXPECT_TRUE(board->read_file("STORE/2.MVN") == notes);
  EXPECT_EQ(board->read_file("MVFiles.Dat"),
            records_bytes({uploaded("Mary Jones", "REPORT.TXT", "1.MVN", 5000, "Hello World"),
                           uploaded("Mary Jones", "NOTES.TXT", "2.MVN", 300)}));
  EXPECT_TRUE(read_file(drive_c / "DATA/REPORT.TXT") == report);  // left as it was
  auto users = board->users();
  EXPECT_EQ(users[0].active_files, 2);
  EXPECT_EQ(users[0].active_bytes, 5300);
  EXPECT_EQ(users[0].files_uploaded, 2);
  EXPECT_EQ(users[0].bytes_uploaded, 5300);
  const std::string to_mary = "           Send To -  " + log_line(mv::pad_to("Mary Jones", 30));
  EXPECT_EQ(log_with_times(*board), log_line("Entered Morvanto Door") + "           Uploaded  " +
                                        log_line("REPORT.TXT") + to_mary + "           Uploaded  " +
                                        log_line("NOTES.TXT") + to_mary +
                                        log_line("Morvanto Door Closed"));
}

TEST_F(SendTest, LocalUploadOfAMissingFileOrADirectoryWritesNothing) {
  fs::create_directories(drive_c / "DATA");
  write_file(drive_c / "DATA/REAL.TXT", "real");
  for (const char* typed : {"C:\\DATA\\NONE.TXT", "C:\\DATA", "C:\\DATA\\", "C:\\", "\r"}) {
    SCOPED_TRACE(typed);
    auto door = open(true);
    answer(*door, prompt_text, "U");
    answer(*door, "Enter Path And File Name: ", std::string(typed) + "\r");
    ASSERT_TRUE(door->wait_for_local("That file does not exist!")) << door->dump();
    quit(*door);
    EXPECT_EQ(entries(*board / "STORE"), 0u);
    EXPECT_EQ(board->read_file("MVFiles.Dat"), "");
    EXPECT_EQ(board->users()[0].files_uploaded, 0);
  }
  EXPECT_EQ(entries(drive_c / "DATA"), 1u);  // nothing was made at the typed path
}

// An upload whose records or counters cannot be written is not received:
// the records already appended are taken back out, the stored file is
// deleted and no counter moves; the visit ends, told on the console and in
// the caller log.
TEST_F(SendTest, AnUploadWhoseRecordsCannotBeWrittenKeepsNothing) {
  // The board's log: the host path and the system's reason, or the text
  // where the failure has none.
  const std::string here = fs::canonical(board->path).string();
  struct Case {
    const char* what;
    bool full_disk;  // else the caller's record is renamed while he types
    std::string text, err;
  } cases[] = {
      {"records cannot be written", true, "   Error! - Can't Write MVFiles.Dat!",
       "Morvanto: can't write " + here + "/MVFiles.Dat: File too large\n"},
      {"counters cannot be raised", false, "   Error! - Your Record In MVUsers.Dat Has Changed!",
       "Morvanto: Your Record In MVUsers.Dat Has Changed!\n"},
  };
  // A disk full past 8 KiB: every write beyond 16 blocks of 512 bytes fails
  // (EFBIG, its signal ignored), so the 5000-byte stored file is written
  // and a record appended to a records file of 8 KiB is not.
  const std::vector<std::string> full_disk = {"/bin/sh", "-c",
                                              "trap '' XFSZ; ulimit -f 16; exec \"$0\" \"$@\""};
  write_file(drive_c / "REPORT.TXT", test_bytes(5000, 1));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(*board / "Callers.Tmp");
    fs::remove(*board / "MVFiles.Dat");
    board->write_users({mv::new_user_record("Sysop"), mv::new_user_record("Mary Jones")});
    std::vector<mv::FileRecord> others(c.full_disk ? 32 : 1,
                                       uploaded("Mary Jones", "OTHER.TXT", "9.MVN", 10));
    board->write_file_records(others);
    const std::string files_before = board->read_file("MVFiles.Dat");
    auto door = open(true, c.full_disk ? full_disk : std::vector<std::string>{});
    local_upload(*door, "C:\\REPORT.TXT");
    answer(*door, "[ 1 ] User Name: ", "mary jones\r");
    std::vector<mv::UserRecord> users = board->users();
    if (!c.full_disk) {
      users[0].user_name = mv::pad_to("Renamed", 30);
      board->write_users(users);
    }
    door->type_local("\r");
    ASSERT_TRUE(door->wait_for_local("File Not Received!")) << door->dump();
    EXPECT_EQ(door->wait_exit(), 0) << door->dump();
    EXPECT_NE(door->local_raw().find(c.text), std::string::npos) << door->dump();
    EXPECT_EQ(door->failures(), c.err);
    EXPECT_EQ(entries(*board / "STORE"), 0u);
    EXPECT_EQ(board->read_file("MVFiles.Dat"), files_before);
    EXPECT_EQ(records_bytes(board->users()), records_bytes(users));
    EXPECT_EQ(log_with_times(*board), log_line("Entered Morvanto Door") + "           Uploaded  " +
                                          log_line("REPORT.TXT") + log_line(c.text) +
                                          log_line("Morvanto Door Closed"));
  }
}

// A work directory that cannot be made (its parent is missing): the caller
// is told at U, before he is asked anything; the caller log names the
// directory as the command line wrote it (not upper-cased: on Linux that is
// another directory), and the board's log has where it is and why.
TEST_F(SendTest, AWorkDirectoryThatCannotBeUsedIsToldAsWrittenWithItsReason) {
  board->write_config(config);
  DoorInfo d = info;
  d.logon_time = std::to_string(seconds_now() - 20);
  write_door_info(*board, d);
  ProcessOptions o = door_options(*board, "DOOR.INF Missing/Node7");
  Process door(o);
  ready(door, "U");
  ASSERT_TRUE(door.wait_for("File Transfers Are Not Available!")) << door.dump();
  ready(door, "Q");
  EXPECT_EQ(door.wait_exit(), 0) << door.dump();
  EXPECT_EQ(door.raw().find("Enter Name Of File"), std::string::npos);
  EXPECT_NE(log_with_times(*board).find(
                log_line("   Error! - Can't Make The Work Directory Missing/Node7!")),
            std::string::npos)
      << board->read_file("Callers.Tmp");
  EXPECT_EQ(door.failures(), "Morvanto: Can't Make The Work Directory Missing/Node7! (" +
                                 fs::canonical(board->path).string() +
                                 "/Missing/Node7: No such file or directory)\n");
  EXPECT_TRUE(board->file_records().empty());
}

// Four waiting files: the first to a typed directory, the second over a
// file that is there (Y), the third declined at the overwrite question,
// which ends the command before the fourth is offered. A second Download
// takes the last two to the root of drive C: (an empty destination).
TEST_F(SendTest, LocalDownloadToATypedDirectoryAsksBeforeOverwriting) {
  const fs::path out = drive_c / "OUT";
  const char* names[] = {"A.TXT", "B.TXT", "C.TXT", "D.TXT"};
  std::vector<mv::FileRecord> records;
  std::vector<std::string> stored;
  for (int i = 0; i < 4; ++i) {
    stored.push_back(
        test_bytes(1000u + static_cast<size_t>(i) * 4500u, 10u + static_cast<unsigned>(i)));
    board->write_file("STORE/" + std::to_string(i + 1) + ".MVN", stored.back());
    mv::FileRecord r = file_record("Mary Jones", i == 1 ? "SYSOP" : "Sysop", names[i],
                                   static_cast<int32_t>(stored.back().size()));
    r.stored_as = mv::pad_to(std::to_string(i + 1) + ".MVN", 12);
    records.push_back(r);
  }
  board->write_file_records(records);
  mv::UserRecord mary = mv::new_user_record("Mary Jones");
  mary.active_files = 4;
  mary.active_bytes = 1000 + 5500 + 10000 + 14500;
  board->write_users({mv::new_user_record("Sysop"), mary});
  write_file(out / "B.TXT", "old B");
  write_file(out / "C.TXT", "old C");
  write_file(drive_c / "D.TXT", "old D");

  auto door = open(true);
  answer(*door, prompt_text, "D");
  answer(*door, "A.TXT           1,000   Download This File [y/n]: ", "y");
  ASSERT_TRUE(door->wait_until([&] {
    return row_above(*door, 1) == "\xE2\x96\xA0 Local Mode Detected!";
  })) << door->dump();
  answer(*door, "Enter Destination Path: ", "C:\\OUT\r");
  answer(*door, "B.TXT           5,500   Download This File [y/n]: ", "Y");
  answer(*door, "Enter Destination Path: ", "c:\\out\\\r");
  answer(*door, "c:\\out\\B.TXT already exists!  Overwrite? [y/n]: ", "y");
  answer(*door, "C.TXT          10,000   Download This File [y/n]: ", "y");
  answer(*door, "Enter Destination Path: ", "C:\\OUT  \r");
  answer(*door, "C:\\OUT\\C.TXT already exists!  Overwrite? [y/n]: ", "n");
  ASSERT_TRUE(door->wait_until([&] { return at_prompt(*door, prompt_text); })) << door->dump();
  EXPECT_FALSE(door->local().contains("D.TXT")) << door->dump();
  EXPECT_TRUE(read_file(out / "A.TXT") == stored[0]);
  EXPECT_TRUE(read_file(out / "B.TXT") == stored[1]);
  EXPECT_EQ(read_file(out / "C.TXT"), "old C");
  EXPECT_EQ(entries(out), 3u);

  answer(*door, prompt_text, "d");
  answer(*door, "C.TXT          10,000   Download This File [y/n]: ", "y");
  answer(*door, "Enter Destination Path: ", "\r");
  answer(*door, "D.TXT          14,500   Download This File [y/n]: ", "y");
  answer(*door, "Enter Destination Path: ", "   \r");
  answer(*door, "\\D.TXT already exists!  Overwrite? [y/n]: ", "Y");
  quit(*door);
  EXPECT_TRUE(read_file(drive_c / "C.TXT") == stored[2]);
  EXPECT_TRUE(read_file(drive_c / "D.TXT") == stored[3]);
  for (int i = 0; i < 4; ++i)
    EXPECT_TRUE(board->read_file("STORE/" + std::to_string(i + 1) + ".MVN") == stored[i]);

  std::vector<mv::FileRecord> after = records;
  for (auto& r : after) {
    r.downloaded = -1;
    r.informed = 1;
  }
  EXPECT_EQ(board->read_file("MVFiles.Dat"), records_bytes(after));
  mv::UserRecord sysop = mv::new_user_record("Sysop");
  sysop.files_downloaded = 4;
  sysop.bytes_downloaded = 31000;
  mary.active_files = 0;
  mary.active_bytes = 0;
  EXPECT_EQ(board->read_file("MVUsers.Dat"), records_bytes({sysop, mary}));
  std::string log = log_line("Entered Morvanto Door");
  for (const char* n : names) log += "           Downloaded  " + log_line(n);
  EXPECT_EQ(log_with_times(*board), log + log_line("Morvanto Door Closed"));
}

// The sysop typing the storage directory as the destination of a file whose
// name is its stored name: answering Y must not delete the stored file that
// other recipients still wait for.
TEST_F(SendTest, LocalDownloadOntoTheStoredFileItselfKeepsIt) {
  config[6] = "C:\\STORE\\";
  const std::string bytes = test_bytes(2000, 20);
  write_file(drive_c / "STORE/1.MVN", bytes);
  const std::vector<mv::FileRecord> records = {
      file_record("Mary Jones", "Sysop", "1.MVN", 2000),
      file_record("Mary Jones", "Bob Brown", "1.MVN", 2000)};
  board->write_file_records(records);
  auto door = open(true);
  answer(*door, prompt_text, "D");
  answer(*door, "1.MVN           2,000   Download This File [y/n]: ", "y");
  answer(*door, "Enter Destination Path: ", "c:\\store\r");
  answer(*door, "c:\\store\\1.MVN already exists!  Overwrite? [y/n]: ", "y");
  ASSERT_TRUE(door->wait_for_local("File Successfully Transferred!")) << door->dump();
  quit(*door);
  EXPECT_TRUE(read_file(drive_c / "STORE/1.MVN") == bytes);
  auto after = board->file_records();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0].downloaded, -1);
  EXPECT_EQ(mv::encode_file_record(after[1]), mv::encode_file_record(records[1]));
}

// The same on a caller's line when the work directory is the storage
// directory: the copy sent is the stored file itself, and is not deleted
// after the transfer.
TEST_F(SendTest, RemoteDownloadFromAStoreThatIsTheWorkDirectoryKeepsTheFile) {
  config[6] = "C:\\WORK\\";
  const std::string bytes = test_bytes(5000, 21);
  write_file(drive_c / "WORK/1.MVN", bytes);
  board->write_file_records({file_record("Mary Jones", "Sysop", "1.MVN", 5000)});
  TempDir caller;
  auto door = open(false);
  ready(*door, "D");
  ASSERT_TRUE(door->wait_for_raw("Download This File [y/n]: ")) << door->dump();
  door->type("y");
  ASSERT_TRUE(door->wait_for_raw("PROTOCOL CHOICE - [1 2 3 4 Q]? ")) << door->dump();
  door->type("4");
  ASSERT_TRUE(door->wait_for_raw("Start Your Download!")) << door->dump();
  // What came after the text may be the door's first protocol bytes; what
  // the door says right after the transfer may be read by the caller's
  // program before its end is noticed, and is kept in seen.
  std::string after = door->take();
  after.erase(0, after.find("Start Your Download!") + 20);
  std::string seen;
  EXPECT_EQ(mv::test::run_lrzsz_peer(door->line_fd(), {"/usr/bin/rz", "-q"}, caller.path, 30000,
                                     after, &seen),
            0);
  ASSERT_TRUE(seen.find(prompt_text) != std::string::npos || door->wait_for_raw(prompt_text, 30s))
      << door->dump();
  door->type("Q");
  EXPECT_EQ(door->wait_exit(), 0);
  EXPECT_TRUE(read_file(caller / "1.MVN") == bytes);
  EXPECT_TRUE(read_file(drive_c / "WORK/1.MVN") == bytes);
  EXPECT_EQ(board->file_records().at(0).downloaded, -1);
}

const std::string upload_heading =
    "U\r\n\r\n" + white + ">>>>>>>>>>>>>>>> Upload File <<<<<<<<<<<<<<<<\r\n\r\n";
const std::string up_to_recipients =
    upload_heading + cyan + "Enter Name Of File: " + yellow + "a.zip\r\n" + cyan +
    "Enter file description: [2 Line Maximum]\r\n" + white +
    "        |--------------------------------------|\r\n" + cyan + "Line 1: " + magenta +
    "one\r\n" + cyan + "Line 2: " + magenta + "\r\n";
const std::string protocol_menu = "\r\n" + cyan + "<1> X-Modem CheckSum\r\n";

// The list form's texts for a caller who is not the sysop.
std::string list_form(int allowance) {
  return "\r\n" + grey + "  You may send this file to as many as " + std::to_string(allowance) +
         " users.  Enter their names below.\r\n" +
         "Hit <ENTER> on a blank line when done.  Your SysOp has configured a\r\n" +
         "maximum file size of 1,048,576 bytes.  If the file you upload is larger than\r\n" +
         "this, it will be deleted!\r\n\r\n";
}

std::string user_prompt(int i) {
  return cyan + "[" + green + " " + std::to_string(i) + cyan + " ] User Name: " + yellow;
}

// active_files against max_active_files 10: at the limit or beyond it the
// caller is refused before anything is asked; with room for one file the
// list form offers one name and asks no more.
TEST_F(SendTest, TheAllowanceRefusesAtTheLimitAndOffersWhatIsLeft) {
  for (int16_t active : {10, 12, 9}) {
    SCOPED_TRACE(active);
    mv::UserRecord me = mv::new_user_record("Sysop");
    me.active_files = active;
    me.active_bytes = 777;
    board->write_users({me, mv::new_user_record("Mary Jones")});
    const std::string users_before = board->read_file("MVUsers.Dat");
    auto door = open(false);
    std::string got;
    if (active >= 10) {
      ready(*door, "U");
      step(*door, got, "< ENTER > ", "\r");
      EXPECT_EQ(got, upload_heading + cyan + "  You currently have" + red + " " +
                         std::to_string(active) + cyan +
                         " files uploaded that have not been downloaded.\r\n" +
                         "You can not upload any more files until files you have already\r\n" +
                         "uploaded have been downloaded.\r\n\r\n" + white + "< ENTER > ");
      ASSERT_TRUE(door->wait_for_raw(prompt_text)) << door->dump();
      EXPECT_TRUE(door->take().starts_with(rub_out(10)));
    } else {
      remote_upload(*door, got);
      step(*door, got, "] User Name: ", "mary jones\r");
      step(*door, got, "PROTOCOL CHOICE - [1 2 3 4 Q]? ", "Q");
      EXPECT_EQ(
          got.substr(0, got.find(protocol_menu) + protocol_menu.size()),
          up_to_recipients + list_form(1) + user_prompt(1) + "mary jones\r\n" + protocol_menu);
      ASSERT_TRUE(door->wait_for_raw("File Not Received!")) << door->dump();
      ASSERT_TRUE(door->wait_for_raw(prompt_text)) << door->dump();
    }
    door->type("Q");
    EXPECT_EQ(door->wait_exit(), 0);
    EXPECT_EQ(board->read_file("MVUsers.Dat"), users_before);
    EXPECT_EQ(board->read_file("MVFiles.Dat"), "");
    EXPECT_EQ(entries(*board / "STORE"), 0u);
  }
}

// The caller's own name and a name the BBS does not know are refused with
// the same number asked again, so the empty line after them still ends the
// upload before anything is stored.
TEST_F(SendTest, OwnAndUnknownNamesDoNotUseUpANumber) {
  board->write_file("USERS.LST", user_list({"Mary Jones", "Bob Brown", "Sysop"}));
  auto door = open(false);
  std::string got;
  remote_upload(*door, got);
  step(*door, got, user_prompt(1), "sysop\r");
  step(*door, got, user_prompt(1), "zed quux\r");
  step(*door, got, user_prompt(1), "\r");
  step(*door, got, prompt_text, "Q");
  const std::string expected = up_to_recipients + list_form(3) + user_prompt(1) + "sysop\r\n" +
                               red + "You may not send a file to yourself!\r\n" + user_prompt(1) +
                               "zed quux\r\n" + red + "Zed Quux does not call this BBS!\r\n" +
                               user_prompt(1) + "\r\n";
  EXPECT_EQ(got.substr(0, expected.size()), expected);
  EXPECT_EQ(door->wait_exit(), 0);
  EXPECT_EQ(board->read_file("MVFiles.Dat"), "");
  EXPECT_EQ(entries(*board / "STORE"), 0u);
  EXPECT_EQ(board->users()[0].files_uploaded, 0);
  EXPECT_EQ(log_with_times(*board),
            log_line("Entered Morvanto Door") + log_line("Morvanto Door Closed"));

  // After one accepted name a refused one leaves number 2 open, and the
  // empty line then stops the asking: the upload goes on with one name.
  write_file(drive_c / "A.ZIP", "zip");
  auto local = open(true);
  local_upload(*local, "C:\\A.ZIP");
  answer(*local, "[ 1 ] User Name: ", "mary jones\r");
  answer(*local, "[ 2 ] User Name: ", "SYSOP\r");
  ASSERT_TRUE(local->wait_for_local("You may not send a file to yourself!")) << local->dump();
  answer(*local, "[ 2 ] User Name: ", "\r");
  ASSERT_TRUE(local->wait_for_local("Copying File. . .Done!")) << local->dump();
  quit(*local);
  EXPECT_EQ(board->read_file("MVFiles.Dat"),
            records_bytes({uploaded("Mary Jones", "A.ZIP", "1.MVN", 3)}));
}

// Configuration line 5 at 1: one name, asked without the list form, neither
// looked up nor refused as the caller's own; an empty name ends the upload.
TEST_F(SendTest, TheSingleRecipientFormTakesOneNameUnchecked) {
  config[4] = "1";
  board->write_file("USERS.LST", user_list({"Mary Jones"}));
  {
    SCOPED_TRACE("empty name");
    auto door = open(false);
    std::string got;
    remote_upload(*door, got);
    step(*door, got, "Send This File To: ", "  \r");
    step(*door, got, prompt_text, "Q");
    const std::string expected = up_to_recipients + "\r\n" + grey +
                                 "  Your SysOp has configured a maximum file size of 1,048,576 "
                                 "bytes.  If the file you upload "
                                 "is larger than this, it will be deleted!\r\n\r\n" +
                                 cyan + "Send This File To: " + yellow + "  \r\n";
    EXPECT_EQ(got.substr(0, expected.size()), expected);
    EXPECT_EQ(got.find("PROTOCOL"), std::string::npos);
    EXPECT_EQ(door->wait_exit(), 0);
    EXPECT_EQ(board->read_file("MVFiles.Dat"), "");
    EXPECT_EQ(entries(*board / "STORE"), 0u);
    EXPECT_EQ(board->users()[0].files_uploaded, 0);
  }
  write_file(drive_c / "A.ZIP", "zip");
  auto door = open(true);
  for (const char* name : {"sysop", " zed QUUX "}) {
    local_upload(*door, "C:\\A.ZIP");
    answer(*door, "Send This File To: ", std::string(name) + "\r");
  }
  quit(*door);
  EXPECT_EQ(board->read_file("MVFiles.Dat"),
            records_bytes({uploaded("Sysop", "A.ZIP", "1.MVN", 3),
                           uploaded("Zed Quux", "A.ZIP", "2.MVN", 3)}));
}

// One stored file for all recipients, under the lowest free number; the
// records appended after those already there; the counters moved once per
// recipient and once for the upload.
TEST_F(SendTest, ThreeRecipientsShareOneStoredFile) {
  board->write_file("STORE/1.MVN", "one");
  board->write_file("STORE/3.MVN", "three");
  const mv::FileRecord earlier = file_record("Mary Jones", "Sysop", "OLD.TXT", 3);
  board->write_file_records({earlier});
  mv::UserRecord me = mv::new_user_record("Sysop");
  me.active_files = 1;
  me.active_bytes = 100;
  me.files_uploaded = 2;
  me.bytes_uploaded = 500;
  me.files_downloaded = 4;
  me.bytes_downloaded = 44;
  const mv::UserRecord mary = mv::new_user_record("Mary Jones");
  board->write_users({me, mary});
  const std::string bytes = test_bytes(1000, 3);
  write_file(drive_c / "UP/GAME.ZIP", bytes);

  auto door = open(true);
  local_upload(*door, "C:\\UP\\GAME.ZIP", "hello WORLD", "  two  WORDS ");
  answer(*door, "[ 1 ] User Name: ", "mary jones\r");
  answer(*door, "[ 2 ] User Name: ", "BOB BROWN\r");
  answer(*door, "[ 3 ] User Name: ", " Mary Jones\r");
  ASSERT_TRUE(door->wait_for_local("Copying File. . .Done!")) << door->dump();
  EXPECT_FALSE(door->local().contains("[ 4 ]"));
  quit(*door);

  EXPECT_TRUE(board->read_file("STORE/2.MVN") == bytes);
  EXPECT_EQ(board->read_file("STORE/1.MVN"), "one");
  EXPECT_EQ(board->read_file("STORE/3.MVN"), "three");
  EXPECT_EQ(entries(*board / "STORE"), 3u);
  std::vector<mv::FileRecord> expected = {earlier};
  for (const char* to : {"Mary Jones", "Bob Brown", "Mary Jones"})
    expected.push_back(uploaded(to, "GAME.ZIP", "2.MVN", 1000, "Hello World", "  Two  Words "));
  EXPECT_EQ(board->read_file("MVFiles.Dat"), records_bytes(expected));
  me.active_files = 4;
  me.active_bytes = 3100;
  me.files_uploaded = 3;
  me.bytes_uploaded = 1500;
  EXPECT_EQ(board->read_file("MVUsers.Dat"), records_bytes({me, mary}));
  std::string log =
      log_line("Entered Morvanto Door") + "           Uploaded  " + log_line("GAME.ZIP");
  for (const char* to : {"Mary Jones", "Bob Brown", "Mary Jones"})
    log += "           Send To -  " + log_line(mv::pad_to(to, 30));
  EXPECT_EQ(log_with_times(*board), log + log_line("Morvanto Door Closed"));
}

// With a maximum of 1 kilobyte: exactly 1024 bytes are taken, one byte more
// is refused and its stored copy deleted, and the sysop has no limit.
TEST_F(SendTest, TheSizeLimitTakesExactlyTheMaximum) {
  config[3] = "1";
  struct Case {
    const char* security;
    size_t size;
    bool taken;
  } cases[] = {{"10", 1024, true}, {"10", 1025, false}, {"100", 200000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    fs::remove_all(*board / "STORE");
    fs::create_directories(*board / "STORE");
    fs::remove(*board / "MVFiles.Dat");
    fs::remove(*board / "Callers.Tmp");
    board->write_users({mv::new_user_record("Sysop"), mv::new_user_record("Mary Jones")});
    const std::string users_before = board->read_file("MVUsers.Dat");
    const std::string bytes = test_bytes(c.size, 4);
    write_file(drive_c / "BIG.DAT", bytes);
    info.security = c.security;
    auto door = open(true);
    local_upload(*door, "C:\\BIG.DAT");
    answer(*door, "[ 1 ] User Name: ", "Mary Jones\r");
    answer(*door, "[ 2 ] User Name: ", "\r");
    if (!c.taken) {
      ASSERT_TRUE(door->wait_for_local("As Defined By Your SysOp!.  Deleteing File!"))
          << door->dump();
      EXPECT_TRUE(shows_row(*door, "That File Exceeded The Maximum Size Of File Uploads"));
    }
    quit(*door);
    std::string log =
        log_line("Entered Morvanto Door") + "           Uploaded  " + log_line("BIG.DAT");
    if (c.taken) {
      EXPECT_TRUE(board->read_file("STORE/1.MVN") == bytes);
      EXPECT_EQ(board->read_file("MVFiles.Dat"),
                records_bytes(
                    {uploaded("Mary Jones", "BIG.DAT", "1.MVN", static_cast<int32_t>(c.size))}));
      EXPECT_EQ(board->users()[0].bytes_uploaded, static_cast<int32_t>(c.size));
      log += "           Send To -  " + log_line(mv::pad_to("Mary Jones", 30));
    } else {
      EXPECT_EQ(entries(*board / "STORE"), 0u);
      EXPECT_EQ(board->read_file("MVFiles.Dat"), "");
      EXPECT_EQ(board->read_file("MVUsers.Dat"), users_before);
      log += log_line("   File was too big!  Deleteing!");
    }
    EXPECT_EQ(log_with_times(*board), log + log_line("Morvanto Door Closed"));
  }
}

// Ten names at most: for the sysop (who is offered ten and not told of the
// size limit), and for a caller whose configuration allows twelve.
TEST_F(SendTest, NoUploadTakesMoreThanTenNames) {
  struct Case {
    const char* security;
    const char* max_users;
    bool told_limit;
  } cases[] = {{"100", "3", false}, {"10", "12", true}};
  write_file(drive_c / "A.ZIP", "zip");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.security);
    fs::remove(*board / "MVFiles.Dat");
    config[2] = "20";
    config[4] = c.max_users;
    info.security = c.security;
    auto door = open(true);
    local_upload(*door, "C:\\A.ZIP");
    ASSERT_TRUE(door->wait_until([&] { return at_prompt(*door, "[ 1 ] User Name: "); }))
        << door->dump();
    const std::string offer =
        "  You may send this file to as many as 10 users.  Enter their names below.";
    EXPECT_EQ(row_above(*door, 1), "");
    if (c.told_limit) {
      EXPECT_EQ(row_above(*door, 2), "this, it will be deleted!");
      EXPECT_EQ(row_above(*door, 5), offer);
    } else {
      EXPECT_EQ(row_above(*door, 2), offer);
      EXPECT_EQ(row_above(*door, 4), "Line 2:");
    }
    for (int i = 1; i <= 10; ++i)
      answer(*door,
             "[ " + std::to_string(i) + " ] User Name: ", "Caller " + std::to_string(i) + "\r");
    ASSERT_TRUE(door->wait_for_local("Copying File. . .Done!")) << door->dump();
    EXPECT_FALSE(door->local().contains("[ 11 ]"));
    quit(*door);
    auto records = board->file_records();
    ASSERT_EQ(records.size(), 10u);
    for (int i = 0; i < 10; ++i)
      EXPECT_EQ(records[i].to_name, mv::pad_to("Caller " + std::to_string(i + 1), 30));
  }
}

}  // namespace
}  // namespace mvtest
