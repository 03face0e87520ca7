// release_uploader_counts on "MVUsers.Dat": the first record of the sender's
// exact name loses one active file and its bytes, with the zero floor; other
// records and a name in another letter case stay as they are.
#include "door/exchange/release.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "exchange/file_records.h"
#include "harness/session_fixture.h"

namespace mvtest {
namespace {

using ReleaseCounts = SessionFixture;  // for its temporary working directory

// Only the two active counters are set; the other fields keep what new_user_record gives them.
mv::UserRecord user(std::string_view name, int16_t files, int32_t bytes) {
  mv::UserRecord u = mv::new_user_record(name);
  u.active_files = files;
  u.active_bytes = bytes;
  return u;
}

// Joins the encoded records in order, so comparing against the file checks every record and its
// position, not just the counters.
std::string bytes_of(const std::vector<mv::UserRecord>& users) {
  std::string out;
  for (const auto& u : users) {
    auto b = mv::encode_user_record(u);
    out.append(b.begin(), b.end());
  }
  return out;
}

TEST_F(ReleaseCounts, FirstExactNameLosesOneFileWithAZeroFloor) {
  // The floor follows the file count: wherever files end at 0 the bytes do too, even 5 - 300. With
  // 2 files and 100 bytes, one file is left and the bytes go to -200 unfloored. -32768 less one
  // would wrap to 32767 in 16 bits and slip past a floor applied afterwards.
  struct Case {
    const char* what;
    int16_t files;
    int32_t bytes, size;
    int16_t files_after;
    int32_t bytes_after;
  } cases[] = {
      {"plain", 3, 1000, 300, 2, 700},
      {"last active file", 1, 300, 300, 0, 0},
      {"already at zero", 0, 0, 300, 0, 0},
      {"negative (left by the event)", -2, -600, 300, 0, 0},
      {"lowest count does not wrap round", -32768, 5, 300, 0, 0},
      {"bytes out of step stay out of step", 2, 100, 300, 1, -200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The upper-case namesake comes first to catch a match that ignores case, and the second Mary
    // Jones catches an update of more than the first match.
    std::vector<mv::UserRecord> users = {user("MARY JONES", 5, 5000),
                                         user("Mary Jones", c.files, c.bytes),
                                         user("Mary Jones", 7, 7000), user("Bob Brown", 1, 1)};
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the call below reads them.
    std::ofstream(mv::users_file_name, std::ios::binary | std::ios::trunc) << bytes_of(users);
    mv::release_uploader_counts(file_record("Mary Jones", "Bob Brown", "A.TXT", c.size, -1, 2));
    users[1].active_files = c.files_after;
    users[1].active_bytes = c.bytes_after;
    std::ifstream f(mv::users_file_name, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), bytes_of(users));
  }
}

TEST_F(ReleaseCounts, UnknownSenderWritesNothing) {
  // The four extra bytes would be lost if the file were rewritten from its whole records.
  const std::string before = bytes_of({user("Bob Brown", 1, 1)}) + "tail";  // an incomplete record
  std::ofstream(mv::users_file_name, std::ios::binary) << before;
  // The recipient does have a record here, so a lookup by the wrong name would change the file.
  mv::release_uploader_counts(file_record("Gone Away", "Bob Brown", "A.TXT", 10, -1, 2));
  std::ifstream f(mv::users_file_name, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), before);
}

}  // namespace
}  // namespace mvtest
