// The clock-bound guards once end to end, the door on a clock that runs
// thirty times as fast (libfaketime): the idle bell after 240 seconds, the
// end after 300, with the caller log as the sysop reads it.
#include <gtest/gtest.h>

#include "door/door_helpers.h"

namespace mvtest {
namespace {

using ClockTest = DoorTest;

TEST_F(ClockTest, AnIdleCallerGetsOneBellAndIsLetGoAfterFiveMinutes) {
  write_door_info(*board, [&] {
    DoorInfo d = info;
    d.logon_time = std::to_string(seconds_now() - 20);
    return d;
  }());
  ProcessOptions o = door_options(*board, tail);
  o.wrapper = {"faketime", "-f", "+0 x30"};
  Process door(o);
  ASSERT_TRUE(door.wait_for(prompt_text)) << door.dump();
  door.take();
  ASSERT_TRUE(door.wait_for_raw("\a", 15s)) << door.dump();  // 241 s: about 8 s here
  EXPECT_EQ(door.take(), "\a");
  EXPECT_EQ(door.wait_exit(20s), 0) << door.dump();  // 301 s
  EXPECT_EQ(door.take(), "\r\n");                    // the status line's erasure, nothing else
  EXPECT_EQ(door.out(), "   No Input For Five Minutes!\n");
  EXPECT_EQ(log_with_times(*board), log_line("Entered Morvanto Door") +
                                        log_line("   No Input For Five Minutes!") +
                                        log_line("Morvanto Door Closed"));
}

}  // namespace
}  // namespace mvtest
