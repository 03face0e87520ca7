// The end-of-visit merge: only what this visit changed is written over what
// is stored, so that another line's changes to the caller's record stay.
#include "door/session/caller_record.h"

#include <gtest/gtest.h>

#include "records/values.h"

namespace mv {
namespace {

TEST(MergeUserRecord, AppliesOnlyThisVisitsChanges) {
  UserRecord snapshot = new_user_record("Ann");
  snapshot.active_files = 5;
  snapshot.active_bytes = 5000;
  snapshot.files_downloaded = 32767;

  UserRecord stored = snapshot;  // another line: one of Ann's files was taken
  stored.active_files = 4;
  stored.active_bytes = 4000;

  UserRecord visit = snapshot;  // this visit: expert mode on, one download
  visit.expert_mode = -1;
  visit.files_downloaded = static_cast<int16_t>(-32768);  // 32767 + 1, wrapped
  visit.bytes_downloaded = 100;

  UserRecord merged = merge_user_record(stored, snapshot, visit);
  EXPECT_EQ(merged.active_files, 4);
  EXPECT_EQ(merged.active_bytes, 4000);
  EXPECT_EQ(merged.expert_mode, -1);
  EXPECT_EQ(merged.files_downloaded, -32768);
  EXPECT_EQ(merged.bytes_downloaded, 100);
  EXPECT_EQ(merged.user_name, snapshot.user_name);
}

TEST(MergeUserRecord, BothSidesMovingACounterAddUp) {
  UserRecord snapshot = new_user_record("Ann");
  snapshot.active_files = 10;
  UserRecord stored = snapshot, visit = snapshot;
  stored.active_files = 9;  // another line: -1
  visit.active_files = 12;  // this visit: +2, not yet stored
  EXPECT_EQ(merge_user_record(stored, snapshot, visit).active_files, 11);
  // A change this visit already stored is not applied twice.
  stored.active_files = 12;
  EXPECT_EQ(merge_user_record(stored, snapshot, visit).active_files, 12);
}

TEST(MergeUserRecord, NothingChangedKeepsTheStoredRecordWhole) {
  UserRecord snapshot = new_user_record("Ann");
  UserRecord stored = snapshot;
  stored.user_name = pad_to("Ann B", 30);  // the sysop renamed it in MVEdit
  stored.deleted = -1;
  stored.reserved.fill(0);
  EXPECT_EQ(encode_user_record(merge_user_record(stored, snapshot, snapshot)),
            encode_user_record(stored));
}

}  // namespace
}  // namespace mv
