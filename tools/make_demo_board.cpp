// make_demo_board DIR: writes the data files of the demo board into DIR (the
// committed demo/board/ is its output): four callers in MVUsers.Dat, four
// file records in MVFiles.Dat with their stored files under store/, and the
// BBS user list USERS.LST. See demo/board/README.md for the contents.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "records/file_record.h"
#include "records/user_record.h"
#include "records/values.h"

namespace {

// The table of uploads drives main: each row becomes one encoded file record, one stored file
// under store/, and changes to the counters of the callers it names. The user records are built
// before the rows are processed and stay in memory, since later rows may still change them. They
// are encoded only after the last row, and then the three data files are written. A stored file
// that can't be written ends the run before any of those three.
struct Sent {
  const char* from;
  const char* to;
  const char* file_name;
  const char* stored_as;
  const char* date;
  const char* line1;
  const char* line2;
  const char* content;
  int16_t downloaded;
  int16_t informed;
};

// One upload per record; the stored files' sizes are their record's file_size.
const Sent sent[] = {
    {"Mary Jones", "Sysop", "AGENDA.TXT", "1.MVN", "12-18-2026", "Agenda for the club meeting",
     "Please bring the minutes",
     "Club meeting, January 9th\r\n1. Minutes\r\n2. New board software\r\n3. Any other "
     "business\r\n",
     0, 0},
    {"John Smith", "Sysop", "BUGS.TXT", "2.MVN", "12-20-2026", "Problems I found in the file area",
     "", "The file area times out on long listings.\r\n", 0, 0},
    {"Sysop", "Mary Jones", "WELCOME.TXT", "3.MVN", "12-15-2026", "Welcome to the Demo BBS",
     "Read this first", "Welcome to the Demo BBS!\r\nBe kind to the other callers.\r\n", -1, 1},
    {"Bob Brown", "John Smith", "OLDNEWS.TXT", "4.MVN", "01-01-2020", "News from 2019",
     "Never picked up", "Old news.\r\n", 0, 0},
};

// The first name is also the record that main's user lookup falls back to, so each sender and
// recipient in the table needs an entry here.
const char* callers[] = {"Sysop", "John Smith", "Mary Jones", "Bob Brown"};
const char* bbs_users[] = {"Sysop",        "John Smith", "Mary Jones",  "Bob Brown",
                           "Alice Walker", "Jon Smyth",  "Marie Jonas", "Robert Brown"};

bool write_file(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // The close comes first so that it runs even after a short write; its result counts because
  // buffered bytes may fail only when flushed.
  return std::fclose(f) == 0 && ok;
}

template <typename Bytes>
void append(std::string& out, const Bytes& b) {
  // The element count is used as a byte count, so the elements must be one byte wide.
  out.append(reinterpret_cast<const char*>(b.data()), b.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_demo_board DIR\n");
    return 2;
  }
  std::string dir = argv[1];
  mkdir(dir.c_str(), 0755);
  mkdir((dir + "/store").c_str(), 0755);

  std::string files;
  std::vector<mv::UserRecord> users;
  for (const char* name : callers) users.push_back(mv::new_user_record(name));
  // Returns a reference so that counters change in place; it stays valid because the vector no
  // longer grows. Names are compared in their padded form, as the records hold them.
  auto user = [&](const char* name) -> mv::UserRecord& {
    for (auto& u : users) {
      if (u.user_name == mv::pad_to(name, 30)) return u;
    }
    return users[0];
  };
  for (const Sent& s : sent) {
    mv::FileRecord r;
    r.from_name = mv::pad_to(s.from, 30);
    r.to_name = mv::pad_to(s.to, 30);
    r.file_name = mv::pad_to(s.file_name, 12);
    r.stored_as = mv::pad_to(s.stored_as, 12);
    // Each CR LF counts as two bytes: "Old news.\r\n" gives 11.
    r.file_size = static_cast<int32_t>(std::string(s.content).size());
    r.date_uploaded = s.date;
    r.description_line1 = mv::pad_to(s.line1, 40);
    r.description_line2 = mv::pad_to(s.line2, 40);
    r.downloaded = s.downloaded;
    r.informed = s.informed;
    append(files, mv::encode_file_record(r));
    if (!write_file(dir + "/store/" + s.stored_as, s.content)) return 1;

    // The counters as the door's upload and download leave them.
    mv::UserRecord& sender = user(s.from);
    sender.files_uploaded = static_cast<int16_t>(sender.files_uploaded + 1);
    sender.bytes_uploaded += r.file_size;
    // WELCOME.TXT has downloaded -1 and informed 1, so its 57 bytes go to Mary Jones's downloads
    // and leave Sysop's active counters alone.
    if (s.downloaded == 0) {
      sender.active_files = static_cast<int16_t>(sender.active_files + 1);
      sender.active_bytes += r.file_size;
    } else if (s.informed == 1) {
      mv::UserRecord& recipient = user(s.to);
      recipient.files_downloaded = static_cast<int16_t>(recipient.files_downloaded + 1);
      recipient.bytes_downloaded += r.file_size;
    }
  }
  std::string user_bytes;
  for (const auto& u : users) append(user_bytes, mv::encode_user_record(u));

  std::string list;  // 31-byte records: a length byte, then the name filled with blanks to 30
  for (const char* name : bbs_users) {
    std::string n = name;
    // The length is taken before padding: "Sysop" stores 5, then 30 characters.
    list.push_back(static_cast<char>(n.size()));
    list += mv::pad_to(n, 30);
  }
  bool ok = write_file(dir + "/MVUsers.Dat", user_bytes) &&
            write_file(dir + "/MVFiles.Dat", files) && write_file(dir + "/USERS.LST", list);
  return ok ? 0 : 1;
}
