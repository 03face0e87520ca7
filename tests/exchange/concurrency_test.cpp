// Doors on four lines at once, each a different caller, all sending files to
// and taking files from one another through real lrzsz on their lines. The
// data files are shared; afterwards every record must be there exactly once,
// every stored file distinct and whole, and every counter must agree with
// the records.
#include <gtest/gtest.h>

#include <filesystem>
#include <latch>
#include <map>
#include <set>
#include <thread>

#include "data/data_files.h"
#include "door/door_helpers.h"
#include "exchange/file_records.h"
#include "exchange/lrzsz_peer.h"

namespace mvtest {
namespace {

namespace fs = std::filesystem;

constexpr int lines = 4;
constexpr int uploads_per_line = 3;
const char* const callers[lines] = {"Caller One", "Caller Two", "Caller Three", "Caller Four"};

// One caller's visit on his own line, driven from its own thread.
struct Line {
  int index = 0;
  std::unique_ptr<Process> door;
  std::string pending;               // bytes from the door not yet matched
  TempDir received;                  // the caller's own machine
  std::vector<std::string> uploads;  // the paths of the files he sends
  std::string failure;               // what went wrong, for the report

  // Waits for the first of texts; returns its index, or -1 on time-out. What
  // came before it and the text itself are dropped.
  int next(const std::vector<std::string>& texts, Millis timeout = 60s) {
    int which = -1;
    bool seen = door->wait_until(
        [&] {
          pending += door->take();
          size_t best = std::string::npos;
          for (size_t i = 0; i < texts.size(); ++i) {
            size_t at = pending.find(texts[i]);
            if (at != std::string::npos && (best == std::string::npos || at < best)) {
              best = at;
              which = static_cast<int>(i);
            }
          }
          if (which >= 0) pending.erase(0, best + texts[static_cast<size_t>(which)].size());
          return which >= 0;
        },
        timeout);
    if (!seen && failure.empty())
      failure =
          "line " + std::to_string(index) + " waited for \"" + texts[0] + "\"\n" + door->dump();
    return seen ? which : -1;
  }
  bool expect(const std::string& text, std::string_view keys) {
    if (next({text}) < 0) return false;
    door->type(keys);
    return true;
  }

  bool send_file(const std::string& upload) {
    if (!expect(prompt_text, "U")) return false;
    if (!expect("Enter Name Of File: ", fs::path(upload).filename().string() + "\r")) return false;
    if (!expect("Line 1: ", "from line " + std::to_string(index + 1) + "\r")) return false;
    if (!expect("Line 2: ", "\r")) return false;
    int asked = 1;
    for (int other = 0; other < lines; ++other) {
      if (other == index) continue;
      if (!expect(std::to_string(asked++) + cyan + " ] User Name: ",
                  std::string(callers[other]) + "\r"))
        return false;
    }
    if (!expect("PROTOCOL CHOICE - [1 2 3 4 Q]? ", "4")) return false;
    if (next({"Start Your Upload!"}) < 0) return false;
    std::string seen;
    // What followed the text may be the door's first protocol request.
    int peer = mv::test::run_lrzsz_peer(door->line_fd(), {"/usr/bin/sz", "-q", upload}, "", 60000,
                                        pending, &seen);
    pending = seen;
    if (next({"File Successfully Transferred!"}) < 0) {
      failure += "sz ended with " + std::to_string(peer);
      return false;
    }
    return true;
  }

  // Takes every file the Download command offers.
  bool take_files() {
    if (!expect(prompt_text, "D")) return false;
    for (;;) {
      int what = next({"Download This File [y/n]: ", "There are no files waiting", prompt_text});
      if (what < 0) return false;
      if (what > 0) {
        // Leave the prompt to be seen by the next command.
        if (what == 2) pending.insert(0, prompt_text);
        return true;
      }
      door->type("y");
      if (!expect("PROTOCOL CHOICE - [1 2 3 4 Q]? ", "4")) return false;
      if (next({"Start Your Download!"}) < 0) return false;
      std::string seen;
      int peer = mv::test::run_lrzsz_peer(door->line_fd(), {"/usr/bin/rz", "-q"}, received.path,
                                          60000, pending, &seen);
      pending = seen;
      if (next({"File Successfully Transferred!"}) < 0) {
        failure += "rz ended with " + std::to_string(peer);
        return false;
      }
    }
  }

  void visit() {
    for (const std::string& upload : uploads)
      if (!take_files() || !send_file(upload)) return;
    if (take_files()) expect(prompt_text, "Q");
  }
};

struct ConcurrencyTest : DoorTest {};

TEST_F(ConcurrencyTest, FourLinesSendingAndTakingAtOnceLoseNothing) {
  // Each caller starts with one file waiting from each of the others.
  std::vector<mv::FileRecord> seeded;
  std::map<std::string, std::string> stored;  // stored name -> bytes
  std::vector<mv::UserRecord> users;
  for (int i = 0; i < lines; ++i) users.push_back(mv::new_user_record(callers[i]));
  for (int from = 0; from < lines; ++from) {
    for (int to = 0; to < lines; ++to) {
      if (from == to) continue;
      const std::string name = std::to_string(seeded.size() + 1) + ".MVN";
      stored[name] = test_bytes(3000 + seeded.size() * 1111, static_cast<unsigned>(seeded.size()));
      board->write_file("STORE/" + name, stored[name]);
      mv::FileRecord r =
          file_record(callers[from], callers[to],
                      "P" + std::to_string(from + 1) + std::to_string(to + 1) + ".BIN",
                      static_cast<int32_t>(stored[name].size()));
      r.stored_as = mv::pad_to(name, 12);
      seeded.push_back(r);
      users[static_cast<size_t>(from)].active_files += 1;
      users[static_cast<size_t>(from)].active_bytes += r.file_size;
    }
  }
  board->write_file_records(seeded);
  board->write_users(users);
  // Room for every upload's three recipients.
  std::vector<std::string> config = board->default_config();
  config[2] = "50";
  board->write_config(config);

  Line line[lines];
  std::map<std::string, std::string> uploads;  // file name -> bytes
  for (int i = 0; i < lines; ++i) {
    Line& l = line[i];
    l.index = i;
    for (int u = 0; u < uploads_per_line; ++u) {
      const std::string file = "U" + std::to_string(i + 1) + std::to_string(u + 1) + ".BIN";
      uploads[file] =
          test_bytes(20000 + uploads.size() * 3333, 100u + static_cast<unsigned>(uploads.size()));
      l.uploads.push_back(*board / file);
      board->write_file(file, uploads[file]);
    }
    // Each line has its own node directory (caller log) and work directory.
    const std::string node = "NODE" + std::to_string(i + 1);
    fs::create_directories(*board / node);
    fs::create_directories(*board / ("WORK" + std::to_string(i + 1)));
    DoorInfo d;
    d.name = mv::to_upper(callers[i]);
    d.bbs_dir = *board / node + "/";
    d.logon_time = std::to_string(seconds_now() - 20);
    write_door_info(*board, d, "DOOR" + std::to_string(i + 1) + ".SYS");
    ProcessOptions o = door_options(
        *board, "DOOR" + std::to_string(i + 1) + ".SYS C:\\WORK" + std::to_string(i + 1));
    o.env.push_back({"MORVANTO_DRIVE_C", board->path});
    l.door = std::make_unique<Process>(o);
  }
  {
    std::latch start(lines);
    std::vector<std::thread> threads;
    for (auto& l : line)
      threads.emplace_back([&start, &l] {
        start.arrive_and_wait();
        l.visit();
      });
    for (auto& t : threads) t.join();
  }
  for (auto& l : line) {
    EXPECT_EQ(l.failure, "");
    EXPECT_EQ(l.door->wait_exit(), 0) << l.door->dump();
  }

  // Every record once: the seeded ones in their places, then each upload's
  // three records together under one stored name of its own.
  auto records = board->file_records();
  ASSERT_EQ(records.size(), seeded.size() + uploads.size() * (lines - 1));
  for (size_t n = 0; n < seeded.size(); ++n) {
    mv::FileRecord r = records[n];
    EXPECT_EQ(r.stored_as, seeded[n].stored_as);
    EXPECT_EQ(r.to_name, seeded[n].to_name);
    EXPECT_EQ(r.from_name, seeded[n].from_name);
  }
  std::set<std::string> stored_names;
  std::set<std::pair<std::string, std::string>> sent;  // (file, to) of the uploads
  for (size_t n = seeded.size(); n < records.size(); n += lines - 1) {
    const mv::FileRecord& first = records[n];
    EXPECT_TRUE(stored_names.insert(first.stored_as).second) << first.stored_as;
    EXPECT_EQ(stored.count(trimmed(first.stored_as)), 0u) << "a seeded stored name taken again";
    const std::string file = trimmed(first.file_name);
    ASSERT_EQ(uploads.count(file), 1u) << file;
    EXPECT_TRUE(board->read_file("STORE/" + trimmed(first.stored_as)) == uploads[file]) << file;
    for (size_t k = n; k < n + lines - 1; ++k) {
      EXPECT_EQ(records[k].from_name, first.from_name);
      EXPECT_EQ(records[k].file_name, first.file_name);
      EXPECT_EQ(records[k].stored_as, first.stored_as);
      EXPECT_EQ(records[k].file_size, static_cast<int32_t>(uploads[file].size()));
      EXPECT_TRUE(sent.insert({file, trimmed(records[k].to_name)}).second);
      EXPECT_EQ(trimmed(records[k].from_name), callers[file[1] - '1']);
    }
    stored[trimmed(first.stored_as)] = uploads[file];
  }
  EXPECT_EQ(sent.size(), uploads.size() * (lines - 1));
  EXPECT_EQ(stored_names.size(), uploads.size());

  // Every file taken reached its caller whole, and the counters agree with
  // the records.
  std::map<std::string, mv::UserRecord> want;
  for (const char* c : callers) want[mv::pad_to(c, 30)] = mv::new_user_record(c);
  std::map<std::string, std::set<std::string>> taken_by;
  for (const auto& r : records) {
    EXPECT_TRUE(r.downloaded == 0 || r.downloaded == -1) << r.downloaded;
    mv::UserRecord& from = want[r.from_name];
    mv::UserRecord& to = want[r.to_name];
    if (r.downloaded == -1) {
      EXPECT_EQ(r.informed, 1);
      to.files_downloaded += 1;
      to.bytes_downloaded += r.file_size;
      taken_by[r.to_name].insert(trimmed(r.file_name));
    } else {
      from.active_files += 1;
      from.active_bytes += r.file_size;
    }
  }
  for (int i = 0; i < lines; ++i) {
    const std::string name = mv::pad_to(callers[i], 30);
    std::set<std::string> files;
    for (const auto& e : fs::directory_iterator(line[i].received.path)) {
      files.insert(e.path().filename().string());
      // The record that finished it names its stored file.
      for (const auto& r : records) {
        if (r.to_name == name && trimmed(r.file_name) == e.path().filename().string()) {
          EXPECT_TRUE(read_file(e.path()) == stored[trimmed(r.stored_as)]) << e.path();
        }
      }
    }
    EXPECT_EQ(files, taken_by[name]) << callers[i];
    // Each line's own caller log tells the same.
    const std::string log = board->read_file("NODE" + std::to_string(i + 1) + "/Callers.Tmp");
    EXPECT_EQ(occurrences(log, "   Downloaded "), files.size()) << log;
    EXPECT_EQ(occurrences(log, "   Send To - "),
              static_cast<size_t>(uploads_per_line * (lines - 1)))
        << log;
    // The first Download offered the three seeded files at least.
    EXPECT_GE(files.size(), 3u) << callers[i];
    want[name].files_uploaded = uploads_per_line;
    for (int u = 1; u <= uploads_per_line; ++u)
      want[name].bytes_uploaded += static_cast<int32_t>(
          uploads["U" + std::to_string(i + 1) + std::to_string(u) + ".BIN"].size());
  }
  auto stored_users = board->users();
  ASSERT_EQ(stored_users.size(), static_cast<size_t>(lines));
  for (const auto& u : stored_users) {
    SCOPED_TRACE(u.user_name);
    const mv::UserRecord& w = want[u.user_name];
    EXPECT_EQ(u.active_files, w.active_files);
    EXPECT_EQ(u.active_bytes, w.active_bytes);
    EXPECT_EQ(u.files_downloaded, w.files_downloaded);
    EXPECT_EQ(u.bytes_downloaded, w.bytes_downloaded);
    EXPECT_EQ(u.files_uploaded, w.files_uploaded);
    EXPECT_EQ(u.bytes_uploaded, w.bytes_uploaded);
  }
  size_t store_files =
      static_cast<size_t>(std::distance(fs::directory_iterator(*board / "STORE"), {}));
  EXPECT_EQ(store_files, seeded.size() + uploads.size());
  for (int i = 1; i <= lines; ++i)
    EXPECT_EQ(std::distance(fs::directory_iterator(*board / ("WORK" + std::to_string(i))), {}), 0);
}

}  // namespace
}  // namespace mvtest
