// Morvanto --check, the real program run in a board's directory: a sound
// board passes (exit 0, every line ok or note) and is left exactly as it
// was; each broken set-up shows its line, and fails the check (exit 1) unless
// what it found is only a note.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "harness/board_lock.h"
#include "harness/files.h"
#include "harness/harness.h"
#include "harness/user_bases.h"
#include "package/run_to_end.h"

namespace mvtest {
namespace {

namespace fs = std::filesystem;

// What one run of the check left behind: standard output split into lines, standard error kept
// whole. run_check fills it by position, so the order of the fields matters. The exit code is -1
// until a run sets it, which matches neither the 0 nor the 1 the tests expect.
struct CheckRun {
  int exit_code = -1;
  std::vector<std::string> lines;
  std::string err;

  // Compares whole lines, so an expected line must be complete, with the padding after its first
  // word. A line that merely contains the text does not count, and where it stands in the output
  // plays no part.
  bool shows(const std::string& line) const {
    for (const std::string& l : lines)
      if (l == line) return true;
    return false;
  }
  // The output put together again for failure messages, standard error after the lines of standard
  // output whatever order they were written in.
  std::string text() const {
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    return all + err;
  }
};

// Runs the program to its end and collects what it wrote. The wrapper is a command that starts the
// program in its place, such as strace or setpriv; both pass on the exit status of what they run,
// so exit_code is still the check's own.
CheckRun run_check(const Board& board, const std::vector<std::string>& args,
                   std::vector<std::string> wrapper = {},
                   std::vector<std::pair<std::string, std::string>> env = {}) {
  ProcessOptions o;
  o.program = program_path("Morvanto");
  o.args = {"--check"};
  o.args.insert(o.args.end(), args.begin(), args.end());
  // Relative arguments such as nodes/1/DOOR32.SYS are looked up from here.
  o.cwd = board.path;
  o.wrapper = std::move(wrapper);
  o.env = std::move(env);
  // LeakSanitizer cannot work under strace's ptrace.
  o.env.push_back({"ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0"});
  Finished f = run_to_end(o);
  CheckRun run{f.exit_code, {}, f.err};
  std::istringstream in(f.out);
  // getline drops the newline and gives no empty last line for output that ends in one, so
  // "a\nb\n" becomes two lines. A last line without a newline is still taken.
  for (std::string line; std::getline(in, line);) run.lines.push_back(line);
  return run;
}

// Gives "user 65534 (nobody)" where the account has that name, and just "user 65534" where the
// system knows no such account. The name is copied into the result at once, since getpwuid may
// reuse its storage on the next call.
std::string user_name(uid_t uid) {
  const passwd* p = getpwuid(uid);
  return "user " + std::to_string(uid) + (p ? " (" + std::string(p->pw_name) + ")" : "");
}

// A board set up as the README asks, and the door's command line for its
// node 1: DOOR32.SYS on standard I/O, a work directory the door makes.
struct SoundBoard {
  // The order of these members matters: dir is made from board, and args from dir, and members are
  // initialized in the order they are declared.
  std::unique_ptr<Board> board = Board::standard();
  // The absolute path with symbolic links resolved, so that arguments and expected lines spell the
  // directory in one way even if the temporary directory is reached through a link.
  std::string dir = fs::canonical(board->path).string();
  // The broken set-ups change these by index: 1 is the work directory, 2 the switches. Those that
  // need the line named by a drop file assign a list of two, which drops /STDIO.
  std::vector<std::string> args = {"nodes/1/DOOR32.SYS", dir + "/work", "/STDIO"};
  std::vector<std::pair<std::string, std::string>> env;

  SoundBoard() {
    // The counts written here come back in the expected lines: 2 user records, 0 file records, 3
    // names in the user list and 3 lines of help. Changing one means changing the line that
    // reports it.
    board->write_users({user_record("John Smith"), user_record("Mary Jones")});
    board->write_file_records({});
    board->write_file("USERS.LST",
                      user_list_bytes({{"John Smith"}, {"Mary Jones"}, {"Bob Brown"}}));
    board->write_lines("Morvanto.Hlp", {"U Upload", "  Sends a file.", "-END-"});
    // The sixth line gives the caller's name and the eleventh the node, which the check reports as
    // "the caller John Smith, node 1".
    board->write_lines("nodes/1/DOOR32.SYS", {"2", "-1", "38400", "Test BBS", "1", "John Smith",
                                              "JS", "10", "60", "1", "1"});
  }

  // The caller on serial port 7 (DORINFO1.DEF's COM7), MORVANTO_COM7 naming device.
  void on_serial_port_7(const std::string& device) {
    board->write_lines("nodes/1/DORINFO1.DEF", {"Test BBS", "Sysop", "", "COM7", "2400 BAUD,N,8,1",
                                                "", "JOHN", "SMITH", "", "1", "10", "60"});
    // Without /STDIO, so that the line is the COM7 of the drop file and the variable below decides
    // which device that is.
    args = {"nodes/1/DORINFO1.DEF", dir + "/work"};
    env.push_back({"MORVANTO_COM7", device});
  }

  void configure(size_t line, const std::string& text) {
    std::vector<std::string> config = board->default_config();
    config.resize(std::max(config.size(), line));
    config[line - 1] = text;
    board->write_config(config);
  }

  CheckRun check(std::vector<std::string> wrapper = {}) const {
    return run_check(*board, args, std::move(wrapper), env);
  }

  // In a line, "@" stands for the board's directory and "{me}" for the
  // user who runs the tests.
  std::string expand(std::string line) const {
    // Replaces every "@", searching from the start again after each one, so the directory's path
    // must not contain an "@" itself. The two marks below are replaced once at most, and a line
    // without marks comes back as it was.
    for (size_t at; (at = line.find('@')) != std::string::npos;) line.replace(at, 1, dir);
    if (size_t at = line.find("{me}"); at != std::string::npos)
      line.replace(at, 4, user_name(geteuid()));
    if (size_t at = line.find("{uid}"); at != std::string::npos)
      line.replace(at, 5, std::to_string(geteuid()));
    return line;
  }
};

// Every name below the board with its mode and bytes.
std::map<std::string, std::string> tree_of(const std::string& root) {
  // Keyed by the name relative to root, so two snapshots can be compared with ==. A name added,
  // removed or changed in mode or bytes makes them differ; the mode of root itself, owners and
  // times are not covered.
  std::map<std::string, std::string> tree;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    struct stat st;
    // lstat describes a symbolic link itself, not its target. st_mode also holds the file type, so
    // a file replaced by a directory of the same name shows too.
    lstat(e.path().c_str(), &st);
    std::string what = std::to_string(st.st_mode);
    if (e.is_regular_file()) what += " " + read_file(e.path());
    tree[fs::relative(e.path(), root).string()] = what;
  }
  return tree;
}

TEST(Check, ASoundBoardPassesAndIsLeftAsItWas) {
  SoundBoard s;
  // Taken after the set-up and before the run, so that any difference at the end is the check's
  // doing.
  const auto before = tree_of(s.dir);
  CheckRun run = s.check();
  EXPECT_EQ(run.exit_code, 0) << run.text();
  EXPECT_EQ(run.err, "");
  // rfind with position 0 tests only the start of the line. The first word is padded to six
  // characters, hence four spaces after "ok" and two after "note".
  for (const std::string& line : run.lines)
    EXPECT_TRUE(line.rfind("ok    ", 0) == 0 || line.rfind("note  ", 0) == 0) << line;
  // These lines must be among the output; others may stand beside them, as long as they passed the
  // loop above.
  for (const char* line : {
           "ok    @/STORE: line 7, the store: this user may create in it; 30000 of 30000 stored "
           "names are free",
           "ok    @/USERS.LST: line 11, the user list (a list of 31-byte records): 3 names to "
           "check "
           "a recipient's name against",
           "ok    @/MVUsers.Dat: 2 records of 64 bytes; this user may read, write and lock it",
           "ok    @/MVFiles.Dat: 0 records of 256 bytes; this user may read, write and lock it",
           "ok    @/Morvanto.Hlp: the help: 3 lines",
           "note  @/Morvanto.Clr: the menu for ANSI callers: missing: they see the built-in menu",
           "note  @/Morvanto.Lck: the usage lock: missing: the first program makes it",
           "ok    @/nodes/1/DOOR32.SYS: DOOR32.SYS: the caller John Smith, node 1",
           "ok    @/nodes/1/DOOR32.SYS: the line: standard input and output (/STDIO)",
           "ok    @/nodes/1/Callers.Tmp: the caller log: this user may append to it",
           "ok    @/work: the work directory: missing; the door makes it (mode 0700) when needed",
       })
    EXPECT_TRUE(run.shows(s.expand(line))) << s.expand(line) << "\n" << run.text();
  // Nothing made, written or left behind: no lock file, work directory or caller log.
  EXPECT_EQ(tree_of(s.dir), before);
}

// One broken set-up: what is done to the sound board (and its command line),
// the line the check must show, and its exit status.
struct Broken {
  const char* name;
  // Gets a complete sound board just before the check runs, and may change its files,
  // configuration, arguments or environment.
  std::function<void(SoundBoard&)> make;
  const char* line;  // SoundBoard::expand's
  int exit_code = 1;
  // Set for a set-up that gives a directory to another user, which only root may do; the test
  // passes over it otherwise.
  bool needs_root = false;
};

// The fields are given by position, so a case that sets needs_root must also write out its exit
// status, even when it is the usual 1.
const Broken broken[] = {
    {"no store", [](SoundBoard& t) { fs::remove_all(t.dir + "/STORE"); },
     "FAIL  @/STORE: line 7, the store: can't open: No such file or directory"},
    {"a store that is a file",
     [](SoundBoard& t) {
       // The sound board has a directory of this name, which must go before a file can take its
       // place.
       fs::remove_all(t.dir + "/STORE");
       t.board->write_file("STORE", "");
     },
     "FAIL  @/STORE: line 7, the store: not a directory"},
    {"no user list (a note)", [](SoundBoard& t) { fs::remove(t.dir + "/USERS.LST"); },
     "note  @/USERS.LST: line 11, the user list (a list of 31-byte records): missing: every "
     "recipient's name is taken unchecked",
     0},
    {"a user list that is a directory",
     [](SoundBoard& t) {
       fs::remove(t.dir + "/USERS.LST");
       fs::create_directory(t.dir + "/USERS.LST");
     },
     "FAIL  @/USERS.LST: line 11, the user list (a list of 31-byte records): not a regular file"},
    {"a user database that is no database",
     [](SoundBoard& t) {
       t.configure(11, t.dir + "/users.sq3");
       // Bytes without an SQLite header. The expected line still calls the file a Magicka
       // users.sq3, so the kind has to be settled before the contents prove unreadable.
       t.board->write_file("users.sq3", std::string(4096, 'x'));
     },
     "FAIL  @/users.sq3: line 11, the user list (Magicka users.sq3): can't read: file is not a "
     "database"},
    {"a day count of 0", [](SoundBoard& t) { t.configure(8, "0"); },
     "FAIL  @/Morvanto.Cfg line 8: 0 days: a sent file must wait at least 1 day, MVEvent refuses "
     "to run"},
    {"no recipients allowed", [](SoundBoard& t) { t.configure(5, ""); },
     "FAIL  @/Morvanto.Cfg line 5: 0 recipients: a caller can name nobody to send a file to"},
    {"line 9 names nothing", [](SoundBoard& t) { t.configure(9, t.dir + "/bin/mvdriver"); },
     "FAIL  @/bin/mvdriver: line 9, the protocol driver: No such file or directory"},
    {"line 9 names a file that is no program",
     [](SoundBoard& t) {
       t.configure(9, t.dir + "/mvdriver");
       t.board->write_file("mvdriver", "not a program");
       // Takes away every execute bit. Root too is refused a file that has none, so the case gives
       // the same result whoever runs the tests.
       fs::permissions(t.dir + "/mvdriver", fs::perms(0644));
     },
     "FAIL  @/mvdriver: line 9, the protocol driver: can't run it: Permission denied"},
    {"a notice command that is not there",
     [](SoundBoard& t) { t.configure(13, t.dir + "/notify"); },
     "FAIL  @/notify: line 13, the notice command: No such file or directory"},
    {"a work directory that cannot be made",
     [](SoundBoard& t) { t.args[1] = t.dir + "/var/node1"; },
     "FAIL  @/var/node1: the work directory: missing, and it can't be made: No such file or "
     "directory"},
    {"a work directory others may write in",
     [](SoundBoard& t) {
       fs::create_directory(t.dir + "/work");
       // Set explicitly because the umask would normally take the write bits from a newly created
       // directory. 0777 has no sticky bit; with it the mode would be 1777.
       fs::permissions(t.dir + "/work", fs::perms(0777));
     },
     "FAIL  @/work: the work directory: other users may write in it and its sticky bit is off"},
    {"a work directory another user owns",
     [](SoundBoard& t) {
       fs::create_directory(t.dir + "/work");
       // A failed ASSERT here leaves only this lambda; the test goes on to run the check and
       // reports its line as well.
       ASSERT_EQ(chown((t.dir + "/work").c_str(), 65534, 65534), 0);
     },
     "FAIL  @/work: the work directory: owned by user 65534, not by this program's user {uid}", 1,
     true},
    {"a board directory others may write in",
     [](SoundBoard& t) { fs::permissions(t.dir, fs::perms(0777)); },
     "FAIL  @: the board's directory: owned by {me}, mode 0777: other users may write in "
     "it; only the board's user may"},
    {"a drop file that is missing",
     [](SoundBoard& t) { fs::remove(t.dir + "/nodes/1/DOOR32.SYS"); },
     "FAIL  @/nodes/1/DOOR32.SYS: DOOR32.SYS: can't open: No such file or directory: the door "
     "refuses the call"},
    {"a drop file that does not parse",
     [](SoundBoard& t) {
       // Three lines only, so the tenth, where the caller's name belongs, is missing and counts as
       // empty.
       t.board->write_lines("nodes/1/DOOR.SYS", {"garbage", "", "what?"});
       t.args = {"nodes/1/DOOR.SYS", t.dir + "/work"};
     },
     "FAIL  @/nodes/1/DOOR.SYS: DOOR.SYS: names no caller (his name's line is empty)"},
    {"a drop file's port line that names no line",
     [](SoundBoard& t) {
       std::vector<std::string> lines(52, "");
       lines[0] = "MODEM";
       lines[9] = "John Smith";
       t.board->write_lines("nodes/1/DOOR.SYS", lines);
       t.args = {"nodes/1/DOOR.SYS", t.dir + "/work"};
     },
     "FAIL  @/nodes/1/DOOR.SYS: the line: a port line that names no line: the visit ends as lost "
     "carrier before the caller sees anything"},
    {"a serial port that is not there",
     [](SoundBoard& t) { t.on_serial_port_7(t.dir + "/ttyUSB9"); },
     "FAIL  @/ttyUSB9: the line: serial port 7 (MORVANTO_COM7): No such file or directory"},
    {"a serial port set to a descriptor that is no number",
     [](SoundBoard& t) { t.on_serial_port_7("fd:0x"); },
     "FAIL  fd:0x: the line: serial port 7 (MORVANTO_COM7): not a descriptor number: the door "
     "refuses the line"},
    {"an unknown switch (a note)", [](SoundBoard& t) { t.args[2] = "/STDIO/UTF-8"; },
     "note  the command line: \"/UTF-8\" is no switch: the door ignores it", 0},
    {"a leftover journal (a note)",
     [](SoundBoard& t) { t.board->write_file("MVData.Jnl", "MVJ1 cut short"); },
     "note  @/MVData.Jnl: a journal cut off while it was written: the next program to lock a data "
     "file removes it",
     0},
    {"a journal that is no regular file",
     [](SoundBoard& t) { fs::create_directory(t.dir + "/MVData.Jnl"); },
     "FAIL  @/MVData.Jnl: not a regular file: every lock of a data file fails while it is there"},
    {"a leftover rewrite of MVEvent (a note)",
     [](SoundBoard& t) { t.board->write_file("MVFiles.New", ""); },
     "note  @/MVFiles.New: left by an MVEvent run that was killed: the next run removes it", 0},
    {"a data file that is not whole records",
     [](SoundBoard& t) { t.board->write_file("MVUsers.Dat", std::string(64 * 2 + 5, '\0')); },
     "FAIL  @/MVUsers.Dat: 133 bytes, 2 records of 64 bytes and 5 bytes more: not whole records "
     "(a damaged or foreign file)"},
    {"a data file that is a directory",
     [](SoundBoard& t) {
       // Remade as a directory, which the system refuses to open for writing. That is why the
       // expected line carries the system's own message.
       fs::remove(t.dir + "/MVFiles.Dat");
       fs::create_directory(t.dir + "/MVFiles.Dat");
     },
     "FAIL  @/MVFiles.Dat: can't open: Is a directory"},
    {"a missing data file (a note)", [](SoundBoard& t) { fs::remove(t.dir + "/MVFiles.Dat"); },
     "note  @/MVFiles.Dat: missing: the door makes it empty", 0},
};

TEST(Check, EachBrokenSetUpShowsItsLine) {
  for (const Broken& b : broken) {
    SCOPED_TRACE(b.name);
    // Passes over this one case and says so; GTEST_SKIP would end the whole test and lose the
    // cases after it.
    if (b.needs_root && geteuid() != 0) {
      std::printf("not run without root: %s\n", b.name);
      continue;
    }
    // A new board for each case, so that no damage carries over and the exit status is due to this
    // set-up alone.
    SoundBoard s;
    b.make(s);
    CheckRun run = s.check();
    const std::string line = s.expand(b.line);
    EXPECT_TRUE(run.shows(line)) << line << "\n" << run.text();
    EXPECT_EQ(run.exit_code, b.exit_code) << run.text();
    // A note is no fault: the board with nothing else wrong passes.
    if (b.exit_code == 0) {
      for (const std::string& l : run.lines) EXPECT_NE(l.rfind("FAIL", 0), 0u) << l;
    }
  }
}

// Line 11 naming each board's own user base: the check says which kind it
// took the file for and counts the names a recipient is checked against
// (a deleted user is no recipient).
TEST(Check, EachBoardsUserBaseIsNamedAndItsNamesCounted) {
  // Three users, one of them deleted, so each kind of base must give 2 names.
  const std::vector<BoardUser> users = {
      {"Johnny", "John Smith"}, {"Maz", "Mary Jones"}, {"Gone", "Bob Brown", BoardUser::deleted}};
  for (mv::UserBaseKind kind :
       {mv::UserBaseKind::bbs_user_list, mv::UserBaseKind::synchronet_names,
        mv::UserBaseKind::synchronet_users, mv::UserBaseKind::wwiv_names,
        mv::UserBaseKind::enigma_database, mv::UserBaseKind::magicka_database,
        mv::UserBaseKind::mystic_users, mv::UserBaseKind::text_list}) {
    SCOPED_TRACE(user_base_place(kind));
    SoundBoard s;
    const std::string path = write_user_base(s.dir, kind, users);
    s.configure(11, path);
    CheckRun run = s.check();
    EXPECT_EQ(run.exit_code, 0) << run.text();
    const std::string line = "ok    " + path + ": line 11, the user list (" +
                             mv::user_base_kind_name(kind) +
                             "): 2 names to check a recipient's name against";
    EXPECT_TRUE(run.shows(line)) << line << "\n" << run.text();
  }
}

// Locks as another program holds them: MVEvent's usage lock, a door's lock
// of a data file while it changes it; both are waited for, never faults.
TEST(Check, LocksOthersHoldAreNotes) {
  SoundBoard s;
  // Held until the test ends, so through the whole run of the check. Declared after the board, it
  // is released before the board is destroyed.
  BoardLockHold event(s.dir, false);
  ASSERT_TRUE(event.held());
  CheckRun run = s.check();
  EXPECT_EQ(run.exit_code, 0) << run.text();
  EXPECT_TRUE(run.shows(s.expand(
      "note  @/Morvanto.Lck: the usage lock: MVEvent holds it just now: a door waits until it is "
      "done")))
      << run.text();
}

// A mount without a lock manager refuses every lock (ENOLCK): that is a
// fault, never a lock taken as granted.
TEST(Check, ALockThatCannotBeHadFails) {
  if (system("command -v strace >/dev/null") != 0) GTEST_SKIP() << "strace is not installed";
  SoundBoard s;
  // strace makes the fcntl calls on MVUsers.Dat fail with ENOLCK without carrying them out; -P
  // leaves other files alone, so the failure can be tied to this one. Its trace goes to /dev/null
  // and stays out of the check's standard error.
  CheckRun run = s.check({"strace", "-f", "-qq", "-o", "/dev/null", "-P", s.dir + "/MVUsers.Dat",
                          "-e", "trace=fcntl", "-e", "inject=fcntl:error=ENOLCK"});
  EXPECT_EQ(run.exit_code, 1) << run.text();
  EXPECT_TRUE(run.shows(s.expand(
      "FAIL  @/MVUsers.Dat: can't lock: No locks available (no lock manager on this mount)")))
      << run.text();
}

// The board as root set it up, checked by the user the board runs its doors
// as (here nobody): he may not make the data files, nor read the user list.
TEST(Check, ABoardAnotherUserSetUpFailsForTheDoorsUser) {
  if (geteuid() != 0) GTEST_SKIP() << "running the check as another user needs root";
  if (system("command -v setpriv >/dev/null") != 0) GTEST_SKIP() << "setpriv is not installed";
  SoundBoard s;
  // 0755 lets another user enter and list the directory but not create in it; 0600 below keeps the
  // user list to its owner, root. Each mode brings about one of the expected failures.
  fs::permissions(s.dir, fs::perms(0755));
  fs::permissions(s.dir + "/USERS.LST", fs::perms(0600));
  // Changes user and group and then runs the check. Root's supplementary groups are cleared as
  // well, since they would otherwise stay and could still grant access.
  CheckRun run = s.check({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  EXPECT_EQ(run.exit_code, 1) << run.text();
  // The plain literals are wrapped in std::string because the first entry is one, and a braced
  // list in a range-for needs a single type.
  for (const std::string& line : {
           "FAIL  @: the board's directory: owned by " + user_name(0) + ", mode 0755: " +
               user_name(65534) + ", who runs this check, may not create in it: Permission denied",
           std::string("FAIL  @/USERS.LST: line 11, the user list (a list of 31-byte records): "
                       "can't open: Permission denied"),
           std::string("FAIL  @/MVUsers.Dat: can't open: Permission denied"),
       })
    EXPECT_TRUE(run.shows(s.expand(line))) << s.expand(line) << "\n" << run.text();
}

}  // namespace
}  // namespace mvtest
