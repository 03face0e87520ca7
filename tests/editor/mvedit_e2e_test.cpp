// The real MVEdit binary on a real terminal: a tmux session of 80 x 25 is the
// sysop's console; keys go in with send-keys, the screen comes back with
// capture-pane, and the data files are compared byte for byte afterwards.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "harness/board_lock.h"
#include "harness/files.h"
#include "harness/harness.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "records/file_record.h"
#include "records/user_record.h"
#include "records/values.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

const std::string mvedit = std::string(MORVANTO_BUILD_DIR) + "/MVEdit";

template <typename Bytes>
std::string as_string(const Bytes& b) {
  return std::string(b.begin(), b.end());
}

class MVEditSession : public ::testing::Test {
 protected:
  void TearDown() override {
    if (!socket_.empty()) system((tmux() + " kill-server 2>/dev/null").c_str());
  }

  std::string tmux() const { return "tmux -L " + socket_ + " -f /dev/null"; }

  // Starts MVEdit in the directory; when it ends the shell tells how it went.
  void start() {
    start_only();
    expect_menu();
  }
  void start_only() {
    // A server of its own for every start: a server just told to quit may
    // still hold its socket, and a new session there would meet it dying.
    static int serial = 0;
    socket_ = "mvedit" + std::to_string(getpid()) + "_" + std::to_string(++serial);
    const std::string script = script_dir_ / "mvedit.sh";
    std::ofstream(script)
        << "s=$(stty -g)\n'" << mvedit
        << "'\nr=$?\n[ \"$s\" = \"$(stty -g)\" ] && echo RESTORED\necho EXIT:$r\nsleep 600\n";
    ASSERT_EQ(
        system((tmux() + " new-session -d -x 80 -y 25 -c " + dir_.path + " 'sh " + script + "'")
                   .c_str()),
        0);
  }

  void keys(const std::string& names) { system((tmux() + " send-keys -t 0 " + names).c_str()); }
  void type(const std::string& text) {
    std::string quoted;
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    system((tmux() + " send-keys -t 0 -l '" + quoted + "'").c_str());
  }

  std::string screen() const {
    return mvtest::run_command(tmux() + " capture-pane -p -t 0").output;
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::string s = screen(), line;
    for (char c : s) {
      if (c == '\n') {
        out.push_back(line);
        line.clear();
      } else {
        line += c;
      }
    }
    return out;
  }
  // The text below the last line that starts with `marker`, with trailing
  // blanks removed from each line.
  std::vector<std::string> since(const std::string& marker) const {
    auto all = lines();
    size_t from = all.size();
    for (size_t i = all.size(); i-- > 0;) {
      if (all[i].rfind(marker, 0) == 0) {
        from = i;
        break;
      }
    }
    std::vector<std::string> out;
    for (size_t i = from; i < all.size(); ++i) out.push_back(trim_right(all[i]));
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
  }

  // Waits (without timing anything) until the screen holds the text.
  bool wait_for(const std::function<bool()>& done) const {
    for (int i = 0; i < 400; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }
  void expect_screen(const std::string& text) {
    EXPECT_TRUE(wait_for([&] { return screen().find(text) != std::string::npos; }))
        << "waiting for \"" << text << "\" on\n"
        << screen();
  }
  // The last browser page, from its "Record: [" line to the key help.
  void expect_page(const std::vector<std::string>& page) {
    EXPECT_TRUE(wait_for([&] { return since("Record: [") == page; })) << "expected page\n"
                                                                      << join(page) << "\non\n"
                                                                      << screen();
  }
  static std::string join(const std::vector<std::string>& v) {
    std::string out;
    for (auto& s : v) out += s + "\n";
    return out;
  }
  // The menu waiting for its choice.
  void expect_menu() {
    EXPECT_TRUE(wait_for([&] {
      return since("   Choice:") == std::vector<std::string>{"   Choice:"};
    })) << "waiting for the menu on\n"
        << screen();
  }
  void expect_exit() {
    expect_screen("EXIT:0");
    EXPECT_NE(screen().find("RESTORED"), std::string::npos) << "terminal mode not restored\n"
                                                            << screen();
  }

  // Sends MVEdit the signal (TERM, INT, HUP); the pane's shell is its parent.
  void kill_mvedit(const std::string& signal) {
    std::string shell = mvtest::run_command(tmux() + " list-panes -F '#{pane_pid}'").output;
    std::string child = mvtest::run_command("pgrep -P " + shell).output;
    ASSERT_FALSE(child.empty());
    system(("kill -" + signal + " " + child).c_str());
  }

  std::string bytes(const char* name) const { return mvtest::read_file(dir_ / name); }
  void put(const char* name, const std::string& data) const {
    mvtest::write_file(dir_ / name, data);
  }

  // Key A in the user browser, the form filled in with the lines out of order;
  // the record it must store.
  UserRecord add_dave_davis() {
    keys("a");
    expect_screen("Adding Empty Record. . .");
    type("dave davis");
    keys("Enter");
    type(" true");
    keys("Up Up End");  // to the last line, which holds "       0"
    type("77");
    keys("Down Down Down End BSpace");
    type("1");  // files uploaded "   1"
    keys("Escape");
    UserRecord dave;
    dave.user_name = pad_to("Dave Davis", 30);
    dave.expert_mode = -1;
    dave.files_uploaded = 1;
    dave.bytes_downloaded = 7;
    return dave;
  }

  mvtest::TempDir dir_;         // MVEdit's directory, holding only what it makes
  mvtest::TempDir script_dir_;  // the shell script that runs it
  std::string socket_;
};

const char* const user_keys[] = {"", "<+> Next Record, <-> Last Record, <Q>uit, <A>dd A Record",
                                 "<D>elete This Record, <E>dit This Record, <U>ndelete, <S>earch"};

std::vector<std::string> user_page(int n, int count, const UserRecord& r) {
  auto line = [](std::string label, std::string value) {
    return trim_right(pad_to(label, 28) + value);
  };
  std::vector<std::string> page = {
      "Record: [ " + std::to_string(n) + " of " + std::to_string(count) + " ]",
      line("User Name: ", r.user_name),
      line("Expert Mode: ", r.expert_mode ? "TRUE" : "FALSE"),
      line("Files Uploaded: ", number_with_blank(r.files_uploaded)),
      line("Bytes Uploaded: ", number_with_blank(r.bytes_uploaded)),
      line("Active Files:", number_with_blank(r.active_files)),
      line("Active Bytes:", number_with_blank(r.active_bytes)),
      line("Files Downloaded: ", number_with_blank(r.files_downloaded)),
      line("Bytes Downloaded: ", number_with_blank(r.bytes_downloaded)),
      r.deleted ? "Deleted User!" : "Active User!",
  };
  page.insert(page.end(), std::begin(user_keys), std::end(user_keys));
  return page;
}

std::vector<std::string> file_page(int n, int count, const FileRecord& r) {
  auto line = [](std::string label, std::string value) {
    return trim_right(pad_to(label, 28) + value);
  };
  std::vector<std::string> page = {
      "Record: [ " + std::to_string(n) + " of " + std::to_string(count) + " ]",
      line("From: ", r.from_name),
      line("To: ", r.to_name),
      line("File Name: ", r.file_name),
      line("Stored As: ", r.stored_as),
      line("File Size:", number_with_blank(r.file_size)),
      line("Date Uploaded:", r.date_uploaded),
      line("File Description: ", r.description_line1),
      line("                : ", r.description_line2),
  };
  if (r.downloaded) {
    page.push_back("Already Downloaded!");
    page.push_back(r.informed == -1 ? "Uploader Informed!" : "Uploader Not Informed!");
  } else {
    page.push_back("Not Downloaded Yet!");
  }
  page.insert(page.end(), {"", "<+> Next Record, <-> Last Record, <Q>uit, <A>dd A Record",
                           "<D>elete This Record, <E>dit This Record, <N>ot Downloaded",
                           "<I>nformed, <F> Not Informed"});
  return page;
}

UserRecord user(const char* name, int16_t files, int32_t bytes, int16_t deleted) {
  UserRecord r = new_user_record(name);
  r.files_uploaded = files;
  r.bytes_uploaded = bytes;
  r.active_files = 2;
  r.active_bytes = -40;
  r.deleted = deleted;
  return r;
}

TEST_F(MVEditSession, UserRecords) {
  UserRecord amy = user("Amy Adams", 1000, 12345678, 0);
  UserRecord bob = user("Bob Brown", 1, 10, 0);
  UserRecord cy = user("Cy Young", 2, 20, -1);
  const std::string start_bytes = as_string(encode_user_record(amy)) +
                                  as_string(encode_user_record(bob)) +
                                  as_string(encode_user_record(cy));
  put(users_file_name, start_bytes + "xy");  // an incomplete last record
  start();
  keys("C-c x 1");  // Ctrl-C and other keys do nothing at the menu
  expect_page(user_page(1, 3, amy));
  keys("-");  // past the first record
  expect_page(user_page(3, 3, cy));
  keys("+");  // past the last
  expect_page(user_page(1, 3, amy));
  keys("x +");
  expect_page(user_page(2, 3, bob));
  keys("d");
  bob.deleted = -1;
  expect_page(user_page(2, 3, bob));
  keys("u");
  bob.deleted = 0;
  expect_page(user_page(2, 3, bob));

  keys("s");
  expect_screen("Enter Name To Search For:");
  type("cy YOUNG");
  keys("Enter");
  expect_page(user_page(3, 3, cy));
  keys("S");
  type("Nobody");
  keys("Enter");
  expect_screen("Can't find: Nobody");
  EXPECT_EQ(since("Enter Name To Search For:").at(1), "Can't find: Nobody");
  expect_page(user_page(3, 3, cy));

  // A form walked through without a change leaves the wide counters and
  // every other byte alone, and brings the deleted record back.
  keys("e");
  expect_screen("Bytes Downloaded:");
  for (int i = 0; i < 8; ++i) keys("Enter");
  cy.deleted = 0;
  expect_page(user_page(3, 3, cy));
  keys("+ E");
  expect_screen("12345678");
  keys("Down Home Insert");
  type("X");
  keys("Escape");
  amy.expert_mode = 0;  // "XFALS" is not true
  expect_page(user_page(1, 3, amy));
  keys("e");
  expect_screen("Bytes Downloaded:");
  keys("Down");
  type("tRUe ");
  keys("Escape");
  amy.expert_mode = -1;
  expect_page(user_page(1, 3, amy));

  const UserRecord dave = add_dave_davis();
  expect_page(user_page(4, 4, dave));
  keys("Escape");
  expect_menu();
  keys("q");
  expect_exit();

  EXPECT_EQ(bytes(users_file_name),
            as_string(encode_user_record(amy)) + as_string(encode_user_record(bob)) +
                as_string(encode_user_record(cy)) + as_string(encode_user_record(dave)));
}

FileRecord file(const char* from, int32_t size, int16_t downloaded, int16_t informed) {
  FileRecord r;
  r.from_name = pad_to(from, 30);
  r.to_name = pad_to("Bob Brown", 30);
  r.file_name = pad_to("GAME.ZIP", 12);
  r.stored_as = pad_to("1.MVN", 12);
  r.file_size = size;
  r.date_uploaded = "01-02-1995";
  r.description_line1 = pad_to("A Game", 40);
  r.description_line2 = pad_to("", 40);
  r.downloaded = downloaded;
  r.informed = informed;
  return r;
}

TEST_F(MVEditSession, FileRecords) {
  FileRecord wide = file("Joe", 12345678, 0, 0);
  FileRecord done = file("Amy Adams", 10, -1, 1);
  put(files_file_name, as_string(encode_file_record(wide)) + as_string(encode_file_record(done)));
  start();
  keys("2");
  expect_page(file_page(1, 2, wide));
  keys("-");
  expect_page(file_page(2, 2, done));
  // Each state key and the lines it leads to.
  struct Step {
    const char* key;
    int16_t downloaded, informed;
  } steps[] = {{"i", -1, -1}, {"F", -1, 0}, {"n", 0, 0}, {"I", 0, -1}, {"d", -1, -1}};
  for (const auto& s : steps) {
    keys(s.key);
    done.downloaded = s.downloaded;
    done.informed = s.informed;
    expect_page(file_page(2, 2, done));
  }
  keys("+");  // past the last
  expect_page(file_page(1, 2, wide));
  keys("e");
  expect_screen("File Description:");
  for (int i = 0; i < 8; ++i) keys("Enter");
  expect_page(file_page(1, 2, wide));

  const std::string today_before = clock_date();
  keys("A");
  expect_screen("Adding Empty Record. . .");
  type("ANN o'HARA");
  keys("Down");
  type("bob");
  keys("Enter");
  type("readme.txt");
  keys("Enter");
  type("7.mvn");
  keys("Enter End BSpace");
  type("42");
  keys("Down Down");
  type("the NOTES");
  keys("Escape");
  FileRecord added = file("Ann O'hara", 42, 0, 0);
  added.to_name = pad_to("Bob", 30);
  added.file_name = pad_to("README.TXT", 12);
  added.stored_as = pad_to("7.MVN", 12);
  added.date_uploaded = today_before;
  added.description_line1 = pad_to("The Notes", 40);
  added.reserved.fill(0);
  expect_page(file_page(3, 3, added));
  keys("q");
  expect_menu();
  keys("Escape");
  expect_exit();
  if (clock_date() != today_before) GTEST_SKIP() << "the date changed during the test";

  EXPECT_EQ(bytes(files_file_name), as_string(encode_file_record(wide)) +
                                        as_string(encode_file_record(done)) +
                                        as_string(encode_file_record(added)));
}

TEST_F(MVEditSession, EmptyFilesAreCreated) {
  start();
  const std::string today = clock_date();
  keys("1");
  expect_screen("MVUsers.Dat File Not Found! - Creating. . .");
  expect_page(user_page(1, 1, new_user_record("")));
  keys("Q 2");
  expect_screen("MVFiles.Dat File Not Found! - Creating. . .");
  FileRecord first;
  first.date_uploaded = today;
  first.reserved.fill(' ');
  expect_page(file_page(1, 1, first));
  keys("Escape");
  expect_menu();
  keys("Q");
  expect_exit();
  if (clock_date() != today) GTEST_SKIP() << "the date changed during the test";
  EXPECT_EQ(bytes(users_file_name), as_string(encode_user_record(new_user_record(""))));
  EXPECT_EQ(bytes(files_file_name), as_string(encode_file_record(first)));
}

// A data file that cannot be opened is told in the browser as always, and
// on standard error (here the same terminal) with its path and reason once
// the editor has given the terminal back; the run has failed.
TEST_F(MVEditSession, AFileThatCannotBeOpenedIsToldWithItsReasonAndExitsWithOne) {
  fs::create_directory(dir_ / users_file_name);
  start();
  keys("1");
  expect_screen("MVUsers.Dat Can't Be Opened!");
  expect_menu();
  const std::string logged =
      "MVEdit: can't open " + fs::canonical(dir_.path).string() + "/MVUsers.Dat: Is a directory";
  EXPECT_EQ(screen().find(logged), std::string::npos) << "on the drawn screen\n" << screen();
  keys("2");  // the other file still works
  expect_screen("MVFiles.Dat File Not Found! - Creating. . .");
  keys("Escape");
  expect_menu();
  keys("Q");
  expect_screen("EXIT:1");
  const std::string after = screen();
  EXPECT_NE(after.find("RESTORED"), std::string::npos) << after;
  size_t at = after.find(logged);
  EXPECT_NE(at, std::string::npos) << after;
  EXPECT_EQ(after.find(logged, at + 1), std::string::npos) << "told once\n" << after;
  EXPECT_LT(at, after.find("EXIT:1")) << after;
}

TEST_F(MVEditSession, HoldsTheUsageLockAndEndsCleanlyOnSignals) {
  put(users_file_name, as_string(encode_user_record(user("Amy Adams", 1, 2, 0))));
  const std::string before = bytes(users_file_name);
  for (const char* signal : {"TERM", "INT", "HUP"}) {
    start();
    keys("1");
    expect_screen("Record: [ 1 of 1 ]");
    UsageLock lock;
    EXPECT_FALSE(usage_lock(lock, dir_.path, LockMode::exclusive, 0))
        << "MVEvent could compact under MVEdit";
    kill_mvedit(signal);
    expect_exit();
    EXPECT_TRUE(usage_lock(lock, dir_.path, LockMode::exclusive, 0)) << signal;
    usage_unlock(lock);
    EXPECT_EQ(bytes(users_file_name), before) << signal;
    system((tmux() + " kill-server 2>/dev/null").c_str());
  }
}

// A quit signal while a form or the search input waits for a key: what was
// typed there is not written, the file and the usage lock are let go, and the
// terminal comes back as after Q.
TEST_F(MVEditSession, AQuitSignalInAFormWritesNothingAndRestoresTheTerminal) {
  put(users_file_name, as_string(encode_user_record(user("Amy Adams", 1, 2, 0))));
  put(files_file_name, as_string(encode_file_record(file("Joe", 10, 0, 0))));
  const std::string users = bytes(users_file_name), files = bytes(files_file_name);
  struct Case {
    const char* browser;
    const char* key;
    const char* shown;  // once this is on the screen the key is being answered
  } cases[] = {
      {"1", "e", "Bytes Downloaded:"},         {"1", "a", "Bytes Downloaded:"},
      {"1", "s", "Enter Name To Search For:"}, {"2", "e", "File Description:"},
      {"2", "a", "File Description:"},
  };
  for (const auto& c : cases) {
    const std::string name = std::string(c.browser) + c.key;
    start();
    keys(c.browser);
    expect_screen("Record: [ 1 of 1 ]");
    keys(c.key);
    expect_screen(c.shown);
    type("Zed");
    expect_screen("Zed");
    kill_mvedit("TERM");
    expect_exit();
    UsageLock lock;
    EXPECT_TRUE(usage_lock(lock, dir_.path, LockMode::exclusive, 0)) << name;
    usage_unlock(lock);
    EXPECT_EQ(bytes(users_file_name), users) << name;
    EXPECT_EQ(bytes(files_file_name), files) << name;
    system((tmux() + " kill-server 2>/dev/null").c_str());
  }
}

// The sysop's terminal goes away in the middle of an edit: MVEdit ends as
// after Q, without the edit, though there is no terminal left to restore.
TEST(MVEditLosingItsTerminal, EndsWithExitCodeZeroAndWritesNothing) {
  mvtest::TempDir dir;
  const std::string users = as_string(encode_user_record(user("Amy Adams", 1, 2, 0)));
  std::ofstream(dir / users_file_name, std::ios::binary) << users;
  mvtest::Process editor({.program = mvedit, .cwd = dir.path, .line = false, .console = true});
  ASSERT_TRUE(editor.wait_for_local("Choice:")) << editor.dump();
  editor.type_local("1");
  ASSERT_TRUE(editor.wait_for_local("Record: [ 1 of 1 ]")) << editor.dump();
  editor.type_local("e");
  ASSERT_TRUE(editor.wait_for_local("Bytes Downloaded:")) << editor.dump();
  editor.type_local("Zed");
  ASSERT_TRUE(editor.wait_for_local("Zed")) << editor.dump();
  editor.close_console();
  EXPECT_EQ(editor.wait_exit(), 0) << editor.dump();
  UsageLock lock;
  EXPECT_TRUE(usage_lock(lock, dir.path, LockMode::exclusive, 0));
  std::ifstream in(dir / users_file_name, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), users);
}

TEST_F(MVEditSession, WaitsWhileMVEventRuns) {
  UsageLock event;
  ASSERT_TRUE(usage_lock(event, dir_.path, LockMode::exclusive, 0));
  start_only();
  expect_screen("MVEvent is running; waiting for it to finish");
  EXPECT_TRUE(mvtest::nothing_but_lock_file(dir_.path));
  usage_unlock(event);
  expect_menu();
  keys("q");
  expect_exit();
}

TEST(MVEditWithoutTerminal, SaysSoAndTouchesNothing) {
  mvtest::TempDir dir;
  std::string out = mvtest::run_command("cd " + dir.path + " && '" + mvedit +
                                        "' </dev/null 2>&1; echo \"EXIT:$?\"")
                        .output;
  EXPECT_NE(out.find("terminal"), std::string::npos) << out;
  EXPECT_NE(out.find("EXIT:1"), std::string::npos) << out;
  EXPECT_TRUE(fs::is_empty(dir.path)) << "no data file may be created";
}

}  // namespace
}  // namespace mv
