// The two browsers on real data files in a temporary directory, with keys
// from a script that can also play a door writing the file meanwhile.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "data/data_files.h"
#include "editor/browser.h"
#include "editor/file_editor.h"
#include "editor/user_editor.h"
#include "harness/files.h"
#include "platform/clock.h"
#include "records/values.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

// Fixture for both browsers: each test gets a directory of its own and a console model in memory,
// and keys come from key_source instead of a keyboard. What was drawn is read back from the
// model's cells, what was stored from the bytes of the file.
class Browser : public ::testing::Test {
 protected:
  void SetUp() override {
    console_init(ed_.console);
    ed_.directory = dir_.path;
    // A new file record carries the current date, so the clock is pinned to make its bytes
    // predictable.
    clock_replace([] { return ClockReading{"12-24-2026", "10:00:00"}; });
  }
  // The replaced clock is not part of the fixture object, so it has to be undone here or it would
  // outlive the test.
  void TearDown() override { clock_replace({}); }

  // Keys in order; an action runs when the key at its index is asked for.
  void script(std::vector<int> keys,
              std::vector<std::pair<size_t, std::function<void()>>> actions = {}) {
    // The position next_ is not reset here. A loop that plays several scripts sets it to 0 before
    // each one, or the new keys would be read from where the old ones stopped.
    keys_ = std::move(keys);
    actions_ = std::move(actions);
    ed_.key_source = [this] {
      // Actions run before their key is handed over: with keys e, A, n and an action at 2, the
      // browser has already been given e and A, so the form is open when the action runs.
      for (auto& [at, action] : actions_) {
        if (at == next_) action();
      }
      // Once the keys are used up the answer is Esc, which closes a form and then the browser, so
      // a script that is too short ends the run instead of hanging it.
      return next_ < keys_.size() ? keys_[next_++] : key_esc;
    };
  }

  std::string path(const char* name) const { return dir_ / name; }
  std::string bytes(const char* name) const { return mvtest::read_file(path(name)); }
  void put(const char* name, const std::string& data) const {
    mvtest::write_file(path(name), data);
  }
  bool on_screen(std::string_view text) const {
    // Each row is searched by itself, so a text that runs over the end of a row is not found.
    // Colours are ignored.
    for (const auto& row : ed_.console.screen.cells) {
      std::string line;
      for (const auto& cell : row) line += static_cast<char>(cell.ch);
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  // A door's write to the file, through its own open of the file.
  void door_write_user(int32_t n, const UserRecord& r) const {
    // Record numbers count from 1. Writing number 2 to a file of one record appends it, which the
    // test of A relies on.
    RecordFile f;
    ASSERT_TRUE(record_open(f, path(users_file_name), user_record_size));
    RecordLock lock(f, LockMode::exclusive);
    ASSERT_TRUE(write_user_record(f, n, r));
    record_close(f);
  }
  void door_write_file(int32_t n, const FileRecord& r) const {
    RecordFile f;
    ASSERT_TRUE(record_open(f, path(files_file_name), file_record_size));
    RecordLock lock(f, LockMode::exclusive);
    ASSERT_TRUE(write_file_record(f, n, r));
  }

  mvtest::TempDir dir_;
  Editor ed_;
  std::vector<int> keys_;
  std::vector<std::pair<size_t, std::function<void()>>> actions_;
  size_t next_ = 0;
};

std::string as_string(const auto& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TEST_F(Browser, EmptyFilesGetOneBlankRecord) {
  script({'q'});
  browse_user_records(ed_);
  // The blank user record is 30 + 20 + 12 + 2 = 64 bytes: the name, the numbers, the reserved
  // bytes and the deleted flag.
  EXPECT_EQ(bytes(users_file_name), std::string(30, ' ') + std::string(20, '\0') +
                                        std::string(12, ' ') + std::string(2, '\0'));
  EXPECT_TRUE(on_screen("MVUsers.Dat File Not Found! - Creating. . ."));
  EXPECT_TRUE(on_screen("Record: [ 1 of 1 ]"));

  // next_ is still 1 after the first script, so this list of one key already counts as used up and
  // the Esc comes from the fallback in key_source.
  script({key_esc});
  browse_file_records(ed_);
  // The first 84 blanks are two names of 30 and two file names of 12. After the size and the
  // pinned date come two description lines of 40, 74 reserved bytes and the state pair, 256 bytes
  // together.
  EXPECT_EQ(bytes(files_file_name), std::string(84, ' ') + std::string(4, '\0') + "12-24-2026" +
                                        std::string(80 + 74, ' ') + std::string(4, '\0'));
  EXPECT_TRUE(on_screen("MVFiles.Dat File Not Found! - Creating. . ."));
  EXPECT_TRUE(on_screen("Not Downloaded Yet!"));
}

TEST_F(Browser, ShortFileHoldsNoRecordAndIsWrittenOver) {
  // 30 bytes are less than one record of 64, so the file counts as empty and the blank record goes
  // to its start, over the old bytes.
  put(users_file_name, std::string(30, 'x'));
  script({'Q'});
  browse_user_records(ed_);
  EXPECT_EQ(bytes(users_file_name).size(), 64u);
  EXPECT_EQ(bytes(users_file_name).substr(0, 30), std::string(30, ' '));
  EXPECT_TRUE(on_screen("MVUsers.Dat File Not Found! - Creating. . ."));
}

TEST_F(Browser, EditKeepsWhatADoorWroteMeanwhile) {
  UserRecord joe = new_user_record("Joe Caller");
  joe.files_uploaded = 3;
  put(users_file_name, as_string(encode_user_record(joe)));
  // E, then the name line typed over while a door raises the counter.
  std::vector<int> keys = {'e', 'A', 'n', 'n'};
  // Typing Ann over "Joe Caller" leaves "Ann Caller"; the seven deletes take away the blank and
  // the six letters behind it.
  keys.insert(keys.end(), 7, key_delete);
  keys.insert(keys.end(), {key_esc, 'q'});
  UserRecord door = joe;
  door.files_uploaded = 4;
  door.active_files = 1;
  script(keys, {{2, [&] { door_write_user(1, door); }}});
  browse_user_records(ed_);
  // Only the edited name may differ from what the door wrote. Storing the form's whole copy of the
  // record would set files_uploaded back from 4 to 3.
  UserRecord expected = door;
  expected.user_name = pad_to("Ann", 30);
  EXPECT_EQ(bytes(users_file_name), as_string(encode_user_record(expected)));
}

TEST_F(Browser, FileEditKeepsTheStateADoorSetMeanwhile) {
  FileRecord sent;
  sent.from_name = pad_to("Joe Caller", 30);
  sent.description_line1 = pad_to("Old", 40);
  put(files_file_name, as_string(encode_file_record(sent)));
  // E, Up twice to the first description line, typed over while the
  // recipient downloads the file.
  std::vector<int> keys = {'e', key_up, key_up, 'N', 'e', 'w', key_esc, 'q'};
  FileRecord downloaded = sent;
  downloaded.downloaded = -1;
  downloaded.informed = 1;
  // Index 3 is the N, so the door writes after the form has been opened with the old state and the
  // cursor has moved, but before anything is typed.
  script(keys, {{3, [&] { door_write_file(1, downloaded); }}});
  browse_file_records(ed_);
  FileRecord expected = downloaded;
  expected.description_line1 = pad_to("New", 40);
  EXPECT_EQ(bytes(files_file_name), as_string(encode_file_record(expected)));
  // This line is drawn only for a downloaded record, so the page after the edit shows the door's
  // state. An informed value of 1 counts as not informed, as only -1 means informed.
  EXPECT_TRUE(on_screen("Uploader Not Informed!"));
}

TEST_F(Browser, DeleteKeepsWhatADoorWroteMeanwhile) {
  UserRecord joe = new_user_record("Joe Caller");
  put(users_file_name, as_string(encode_user_record(joe)));
  UserRecord door = joe;
  door.files_downloaded = 9;
  // The door writes when the first key is asked for, after the page was drawn. D therefore has to
  // set the flag in the record as it now stands in the file, or the 9 would be lost.
  script({'d', 'q'}, {{0, [&] { door_write_user(1, door); }}});
  browse_user_records(ed_);
  UserRecord expected = door;
  expected.deleted = -1;
  EXPECT_EQ(bytes(users_file_name), as_string(encode_user_record(expected)));
  EXPECT_TRUE(on_screen("Deleted User!"));
}

TEST_F(Browser, AddAppendsBehindARecordADoorAppendedMeanwhile) {
  UserRecord a = new_user_record("Amy");
  UserRecord b = new_user_record("Bob");
  put(users_file_name, as_string(encode_user_record(a)));
  // A, the form typed and closed while a door appends record 2.
  script({'a', 'C', 'y', key_esc, 'q'}, {{2, [&] { door_write_user(2, b); }}});
  browse_user_records(ed_);
  // The added record must land at 3: its place is settled when the form is stored, not when A is
  // pressed, or it would overwrite Bob at 2.
  UserRecord added;
  added.user_name = pad_to("Cy", 30);
  EXPECT_EQ(bytes(users_file_name), as_string(encode_user_record(a)) +
                                        as_string(encode_user_record(b)) +
                                        as_string(encode_user_record(added)));
  EXPECT_TRUE(on_screen("Record: [ 3 of 3 ]"));
}

TEST_F(Browser, FileStateKeysChangeOnlyTheStatePair) {
  FileRecord r;
  r.from_name = pad_to("Joe", 30);
  r.file_size = 1000;
  r.reserved.fill(0);
  // 2 is neither of the values the keys store (-1 and 0), so it shows that N leaves informed
  // alone.
  r.informed = 2;
  r.downloaded = -1;
  const FileBytes start = encode_file_record(r);
  put(files_file_name, as_string(start));
  struct Case {
    std::vector<int> keys;
    int16_t downloaded, informed;
    std::vector<const char*> lines;
  } cases[] = {
      {{'q'}, -1, 2, {"Already Downloaded!", "Uploader Not Informed!"}},
      {{'n', 'q'}, 0, 2, {"Not Downloaded Yet!"}},
      {{'i', 'q'}, 0, -1, {"Not Downloaded Yet!"}},
      {{'D', 'q'}, -1, -1, {"Already Downloaded!", "Uploader Informed!"}},
      {{'f', 'q'}, -1, 0, {"Already Downloaded!", "Uploader Not Informed!"}},
  };
  // The file is not written anew between cases, so each starts from the state the one before left.
  // The case of i expects downloaded 0 only because n has just cleared it; the order of the rows
  // matters.
  for (const auto& c : cases) {
    next_ = 0;
    console_init(ed_.console);
    script(c.keys);
    browse_file_records(ed_);
    FileBytes expected = start;
    FileRecord e = r;
    e.downloaded = c.downloaded;
    e.informed = c.informed;
    expected = encode_file_record(e);
    EXPECT_EQ(bytes(files_file_name), as_string(expected)) << c.keys[0];
    for (const char* line : c.lines) EXPECT_TRUE(on_screen(line)) << c.keys[0] << ": " << line;
  }
}

TEST_F(Browser, SearchFindsTheFirstExactName) {
  put(users_file_name, as_string(encode_user_record(new_user_record(""))) +
                           as_string(encode_user_record(new_user_record("Amy Adams"))) +
                           as_string(encode_user_record(new_user_record("Amy Adams"))) +
                           as_string(encode_user_record(new_user_record("AMY ADAMS"))));
  RecordFile file;
  ASSERT_TRUE(record_open(file, path(users_file_name), user_record_size));
  struct Case {
    const char* typed;
    int32_t found;
  } cases[] = {{"aMY adams", 2}, {"", 1}, {"Amy", 9}, {"Amy Adams ", 2}};
  // Case and trailing blanks do not count, but the whole name must match: "Amy" does not find "Amy
  // Adams". An empty input is a blank name and finds the blank record 1.
  for (const auto& c : cases) {
    next_ = 0;
    std::vector<int> keys;
    for (const char* p = c.typed; *p; ++p) keys.push_back(*p);
    keys.push_back(key_enter);
    script(keys);
    // The 9 passed in stands for the current record. The file has only four, so getting 9 back can
    // only mean that nothing was found and the browser stays where it was.
    EXPECT_EQ(search_user_record(ed_, 9, file), c.found) << c.typed;
  }
  EXPECT_TRUE(on_screen("Can't find: Amy                           "));
  record_close(file);
}

// An open record file on a descriptor of the given open mode.
RecordFile opened(const std::string& path, int flags, int record_length) {
  RecordFile file;
  // The result of open is not checked here; a failed open leaves a negative descriptor in the
  // file.
  file.fd.reset(open(path.c_str(), flags | O_CLOEXEC));
  file.record_length = record_length;
  return file;
}

TEST_F(Browser, AChangeThatCannotBeLockedIsReportedAndWritesNothing) {
  const std::string users = as_string(encode_user_record(new_user_record("Joe Caller")));
  FileRecord waiting;
  waiting.from_name = pad_to("Joe Caller", 30);
  const std::string files = as_string(encode_file_record(waiting));
  put(users_file_name, users);
  put(files_file_name, files);
  // A read-only descriptor reads and takes shared locks, but its exclusive
  // lock fails, as a lock refused by the system would.
  struct Case {
    const BrowsedFile& browsed;
    const char* name;
    std::vector<int> keys;
  } cases[] = {
      {user_records_browser, users_file_name, {'d', 'q'}},
      {user_records_browser, users_file_name, {'u', 'q'}},
      {user_records_browser, users_file_name, {'e', 'X', key_esc, 'q'}},
      {user_records_browser, users_file_name, {'a', 'X', key_esc, 'q'}},
      {file_records_browser, files_file_name, {'n', 'q'}},
      {file_records_browser, files_file_name, {'d', 'q'}},
      {file_records_browser, files_file_name, {'e', 'X', key_esc, 'q'}},
      {file_records_browser, files_file_name, {'a', key_esc, 'q'}},
  };
  for (const auto& c : cases) {
    next_ = 0;
    console_init(ed_.console);
    script(c.keys);
    RecordFile file = opened(path(c.name), O_RDONLY, c.browsed.record_size);
    // browse_open_file takes a file that is already open, which lets the test choose the
    // descriptor's mode.
    browse_open_file(ed_, c.browsed, file);
    EXPECT_TRUE(on_screen(std::string(c.name) + " Can't Be Locked!")) << c.name << " " << c.keys[0];
    EXPECT_EQ(bytes(users_file_name), users) << c.keys[0];
    EXPECT_EQ(bytes(files_file_name), files) << c.keys[0];
  }
}

TEST_F(Browser, AFileThatCannotBeReadOrWrittenIsReportedAndNotBrowsed) {
  put(users_file_name, as_string(encode_user_record(new_user_record("Joe Caller"))));
  // These keys are counted instead of scripted, to tell a browser that gave up at once from one
  // that drew a page and waited.
  int asked = 0;
  ed_.key_source = [&] {
    ++asked;
    return key_esc;
  };
  {
    // A write-only descriptor cannot take the shared lock of a read.
    RecordFile file = opened(path(users_file_name), O_WRONLY, user_record_size);
    browse_open_file(ed_, user_records_browser, file);
    EXPECT_TRUE(on_screen("MVUsers.Dat Can't Be Locked!"));
    EXPECT_FALSE(on_screen("Record: ["));
    // The screen is set up afresh so that the message found below comes from the search and not
    // from the browser before it.
    console_init(ed_.console);
    EXPECT_EQ(search_user_record(ed_, 7, file), 7);
    EXPECT_TRUE(on_screen("MVUsers.Dat Can't Be Locked!"));
    EXPECT_FALSE(on_screen("Can't find:"));
  }
  {
    // Every write to /dev/full fails, so the first record of its empty
    // "file" is never there to browse.
    console_init(ed_.console);
    RecordFile file = opened("/dev/full", O_RDWR, file_record_size);
    // With a failed open the messages below could appear for another reason than the full device.
    ASSERT_GE(file.fd.get(), 0);
    browse_open_file(ed_, file_records_browser, file);
    EXPECT_TRUE(on_screen("MVFiles.Dat File Not Found! - Creating. . ."));
    EXPECT_TRUE(on_screen("MVFiles.Dat Write Error!"));
    EXPECT_FALSE(on_screen("Record: ["));
  }
  EXPECT_EQ(asked, 1) << "only the search asked for its name";
}

TEST_F(Browser, AnEditOfARecordThatIsGoneIsReportedAndNotWritten) {
  const std::string amy = as_string(encode_user_record(new_user_record("Amy")));
  put(users_file_name, amy + as_string(encode_user_record(new_user_record("Bob"))));
  // Record 2 is edited while the file is cut back to record 1 behind the
  // editor's back: the edit has no record to land on.
  script({'+', 'e', 'X', key_esc, 'q'},
         {{2, [&] { ASSERT_EQ(truncate(path(users_file_name).c_str(), user_record_size), 0); }}});
  browse_user_records(ed_);
  EXPECT_TRUE(on_screen("MVUsers.Dat Read Error!"));
  EXPECT_TRUE(on_screen("Record: [ 1 of 1 ]"));
  // A write of record 2 would have made the file grow again to 128 bytes; it must stay at Amy's
  // 64.
  EXPECT_EQ(bytes(users_file_name), amy);
}

TEST_F(Browser, AFileThatCannotBeOpenedIsReported) {
  // In a directory that does not exist the file can be neither opened nor created, whatever rights
  // the user running the test has.
  ed_.directory = dir_ / "missing";
  int asked = 0;
  ed_.key_source = [&] {
    ++asked;
    return key_esc;
  };
  browse_user_records(ed_);
  EXPECT_TRUE(on_screen("MVUsers.Dat Can't Be Opened!"));
  browse_file_records(ed_);
  EXPECT_TRUE(on_screen("MVFiles.Dat Can't Be Opened!"));
  EXPECT_EQ(asked, 0) << "no key is waited for";
}

}  // namespace
}  // namespace mv
