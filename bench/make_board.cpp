// make_board DIR FILE_RECORDS USER_RECORDS [STORED_FILES]: writes a board for
// the MVEvent benchmark into DIR: Morvanto.Cfg (storage "STORE\", 30 days),
// MVUsers.Dat and MVFiles.Dat with a fixed mix of records naming the stored
// files 1.MVN to 30000.MVN (the door's range) in turn, and the first
// STORED_FILES of those (default all) in STORE/. The mix: 40% waiting, 20% expiring, 10% expiring
// untold (very old), 15% finished and told (dropped), 15% finished not yet told; one user record in
// ten is marked deleted.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "records/file_record.h"
#include "records/user_record.h"
#include "records/values.h"

namespace {

std::string days_ago(int days) {
  time_t t = time(nullptr) - static_cast<time_t>(days) * 86400;
  struct tm tm;
  localtime_r(&t, &tm);
  char text[16];
  strftime(text, sizeof text, "%m-%d-%Y", &tm);
  return text;
}

bool write_file(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: make_board DIR FILE_RECORDS USER_RECORDS [STORED_FILES]\n");
    return 2;
  }
  std::string dir = argv[1];
  long files = std::atol(argv[2]);
  long users = std::atol(argv[3]);
  const long names = 30000;
  long stored = argc > 4 ? std::atol(argv[4]) : names;
  if (users < 1) return 2;
  mkdir(dir.c_str(), 0755);
  mkdir((dir + "/STORE").c_str(), 0755);
  std::string cfg;
  for (const char* line : {"Bench BBS", "Sysop", "10", "1024", "3", "100", "STORE\\", "30",
                           "MVDRIVER", "RTS", "USERS.LST", ""})
    cfg += std::string(line) + "\r\n";
  if (!write_file(dir + "/Morvanto.Cfg", cfg)) return 1;

  std::string bytes;
  bytes.reserve(static_cast<size_t>(users) * mv::user_record_size);
  for (long i = 0; i < users; ++i) {
    mv::UserRecord u = mv::new_user_record("User " + std::to_string(i + 1));
    u.active_files = 20;
    u.active_bytes = 2000000;
    u.deleted = i % 10 == 9 ? -1 : 0;
    mv::UserBytes b = mv::encode_user_record(u);
    bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
  }
  if (!write_file(dir + "/MVUsers.Dat", bytes)) return 1;

  const std::string recent = days_ago(3), old = days_ago(45), very_old = days_ago(400);
  bytes.clear();
  bytes.reserve(static_cast<size_t>(files) * mv::file_record_size);
  unsigned seed = 12345;
  for (long i = 0; i < files; ++i) {
    seed = seed * 1103515245u + 12345u;
    mv::FileRecord r;
    r.from_name = mv::pad_to("User " + std::to_string(seed % static_cast<unsigned>(users) + 1), 30);
    r.to_name =
        mv::pad_to("User " + std::to_string((seed >> 8) % static_cast<unsigned>(users) + 1), 30);
    r.file_name = mv::pad_to("FILE" + std::to_string(i % 10000) + ".ZIP", 12);
    r.stored_as = mv::pad_to(std::to_string(i % names + 1) + ".MVN", 12);
    r.file_size = static_cast<int32_t>(1000 + seed % 100000);
    r.description_line1 = mv::pad_to("Benchmark file " + std::to_string(i), 40);
    int kind = static_cast<int>(i % 20);
    if (kind < 8) {
      r.date_uploaded = recent;
    } else if (kind < 12) {
      r.date_uploaded = old;
    } else if (kind < 14) {
      r.date_uploaded = very_old;
    } else {
      r.date_uploaded = recent;
      r.downloaded = -1;
      r.informed = kind < 17 ? -1 : 1;
    }
    mv::FileBytes b = mv::encode_file_record(r);
    bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
  }
  if (!write_file(dir + "/MVFiles.Dat", bytes)) return 1;
  for (long n = 1; n <= stored; ++n) {
    if (!write_file(dir + "/STORE/" + std::to_string(n) + ".MVN", "stored file\r\n")) return 1;
  }
  return 0;
}
