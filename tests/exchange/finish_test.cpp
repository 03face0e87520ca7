// finish_file_record on the data files of a temporary board: the record is
// finished, the first user record of the sender's exact name loses one
// active file and its bytes with the zero floor, a download adds to the
// caller's own counters, and nothing at all changes when the record is no
// longer wanted or a record cannot be trusted.
#include "door/exchange/finish.h"

#include <gtest/gtest.h>

#include "exchange/file_records.h"
#include "harness/session_fixture.h"

namespace mvtest {
namespace {

using ReleaseCounts = SessionFixture;  // for its temporary working directory and session

const auto waiting = [](const mv::FileRecord& r) { return mv::file_state(r).waiting(); };

TEST_F(ReleaseCounts, FirstExactNameLosesOneFileWithAZeroFloor) {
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
    std::vector<mv::UserRecord> users = {
        user_record("Tester", 0, 0), user_record("MARY JONES", 5, 5000),
        user_record("Mary Jones", c.files, c.bytes), user_record("Mary Jones", 7, 7000),
        user_record("Bob Brown", 1, 1)};
    write_file(mv::users_file_name, records_bytes(users));
    const mv::FileRecord sent = file_record("Mary Jones", "Tester", "A.TXT", c.size);
    write_file(mv::files_file_name, records_bytes({sent}));
    mv::FileRecord finished;
    ASSERT_TRUE(mv::finish_file_record(s, 1, mv::Informed::erased, waiting, finished));
    users[2].active_files = c.files_after;
    users[2].active_bytes = c.bytes_after;
    EXPECT_EQ(read_file(mv::users_file_name), records_bytes(users));
    EXPECT_EQ(read_file(mv::files_file_name), records_bytes({finished}));
    EXPECT_EQ(finished.downloaded, -1);
    EXPECT_EQ(finished.informed, 2);
  }
}

TEST_F(ReleaseCounts, ADownloadMovesTheCallersCountersAndTheSendersTogether) {
  struct Case {
    const char* what;
    const char* from;
    std::vector<mv::UserRecord> before, after;
  } cases[] = {
      {"another sender",
       "Mary Jones",
       {user_record("Tester", 2, 20), user_record("Mary Jones", 1, 300)},
       {user_record("Tester", 2, 20), user_record("Mary Jones", 0, 0)}},
      // Both changes land in the one record, neither over the other.
      {"sent to himself",
       "Tester",
       {user_record("Tester", 2, 500)},
       {user_record("Tester", 1, 200)}},
      {"a sender without a record",
       "Gone Away",
       {user_record("Tester", 2, 20)},
       {user_record("Tester", 2, 20)}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.before[0].files_downloaded = 4;
    c.before[0].bytes_downloaded = 4000;
    c.after[0].files_downloaded = 5;
    c.after[0].bytes_downloaded = 4300;
    write_file(mv::users_file_name, records_bytes(c.before));
    write_file(mv::files_file_name, records_bytes({file_record(c.from, "Tester", "A.TXT", 300)}));
    mv::FileRecord finished;
    ASSERT_TRUE(mv::finish_file_record(s, 1, mv::Informed::downloaded, waiting, finished));
    EXPECT_EQ(finished.informed, 1);
    EXPECT_EQ(read_file(mv::users_file_name), records_bytes(c.after));
    EXPECT_EQ(read_file(mv::files_file_name), records_bytes({finished}));
    EXPECT_EQ(records_bytes({s.user_record}),
              records_bytes({c.after[0]}));  // the session copy follows
  }
}

TEST_F(ReleaseCounts, NothingChangesWhenTheRecordIsNoLongerWantedOrTheCallersIsAnothers) {
  const std::string users =
      records_bytes({user_record("Tester", 0, 0), user_record("Mary Jones", 1, 300)});
  const std::string files =
      records_bytes({file_record("Mary Jones", "Tester", "A.TXT", 300, -1, 1)});
  write_file(mv::users_file_name, users);
  write_file(mv::files_file_name, files);
  mv::FileRecord finished;
  EXPECT_FALSE(mv::finish_file_record(s, 1, mv::Informed::erased, waiting, finished));
  EXPECT_EQ(read_file(mv::users_file_name), users);
  EXPECT_EQ(read_file(mv::files_file_name), files);

  // The sysop renamed the caller's record meanwhile: nothing of this visit
  // may land in it, nor anywhere else.
  const std::string renamed =
      records_bytes({user_record("Somebody Else", 0, 0), user_record("Mary Jones", 1, 300)});
  const std::string waiting_file =
      records_bytes({file_record("Mary Jones", "Tester", "A.TXT", 300)});
  write_file(mv::users_file_name, renamed);
  write_file(mv::files_file_name, waiting_file);
  EXPECT_EQ(end_reason_of([&] {
              (void)mv::finish_file_record(s, 1, mv::Informed::downloaded, waiting, finished);
            }),
            mv::EndReason::failure);
  EXPECT_EQ(read_file(mv::users_file_name), renamed);
  EXPECT_EQ(read_file(mv::files_file_name), waiting_file);
  EXPECT_FALSE(std::filesystem::exists(mv::journal_file_name));
}

}  // namespace
}  // namespace mvtest
