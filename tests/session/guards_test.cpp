// The session guards on a replaced clock: the idle bell and the idle end, the
// time allowance and its arithmetic, midnight, lost carrier, the sysop's
// Alt+F2, signals, and the order of local keys and line bytes.
#include "door/session/guards.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>

#include "harness/session_fixture.h"

namespace mvtest {
namespace {

using Guards = SessionFixture;

TEST_F(Guards, IdleBellAfter240SecondsAndEndAfter300) {
  open_line();
  const int start = now;
  struct Step {
    int idle;
    bool bell_now;
  } steps[] = {{240, false}, {241, true}, {260, false}, {300, false}};
  for (const auto& st : steps) {
    SCOPED_TRACE(st.idle);
    now = start + st.idle;
    EXPECT_EQ(mv::get_key(s), 0);
    EXPECT_EQ(sent(), st.bell_now ? "\a" : "");
  }
  EXPECT_EQ(s.console.bells, 1);
  now = start + 301;
  EXPECT_EQ(end_reason_of([&] { mv::get_key(s); }), mv::EndReason::no_input);
}

TEST_F(Guards, AKeyRestartsTheIdleTimeButAByteZeroDoesNot) {
  open_line();
  const int start = now;
  now = start + 241;
  mv::get_key(s);
  EXPECT_EQ(sent(), "\a");
  type_line(std::string(1, '\0'));
  EXPECT_EQ(mv::get_key(s), 0);
  EXPECT_TRUE(s.idle_bell_sent);
  type_line("k");
  EXPECT_EQ(mv::get_key(s), 'k');
  EXPECT_FALSE(s.idle_bell_sent);
  EXPECT_EQ(s.last_key_time, start + 241);
  now = start + 241 + 241;
  mv::get_key(s);
  EXPECT_EQ(sent(), "\a");  // a second idle period, a second bell
}

TEST_F(Guards, TimeLeftIsTruncatedPlusOneAndEndsBelowZero) {
  s.time_allowed = 600;
  struct Case {
    int elapsed;
    int on, left;
  } cases[] = {{0, 0, 11},   {59, 0, 10},  {539, 8, 2}, {600, 10, 1},
               {659, 10, 1}, {660, 11, 0}, {719, 11, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.elapsed);
    now = s.logon_time + c.elapsed;
    s.last_key_time = now;
    mv::check_session_time(s);
    EXPECT_EQ(s.minutes_on, c.on);
    EXPECT_EQ(s.minutes_left, c.left);
  }
  now = s.logon_time + 720;
  s.last_key_time = now;
  EXPECT_EQ(end_reason_of([&] { mv::check_session_time(s); }), mv::EndReason::time_expired);
  EXPECT_EQ(s.minutes_left, -1);
}

TEST_F(Guards, ExtraTimeAndHugeAllowancesWrapLikeTheirFields) {
  s.time_allowed = 600;
  s.extra_time = 120;
  now = s.logon_time + 720;
  s.last_key_time = now;
  mv::check_session_time(s);
  EXPECT_EQ(s.minutes_left, 1);
  // Allowance + extra time overflow 32 bits: the sum wraps (negative), so
  // the guard ends the visit, and nothing worse happens.
  s.time_allowed = INT32_MAX;
  s.extra_time = INT32_MAX;
  EXPECT_EQ(end_reason_of([&] { mv::check_session_time(s); }), mv::EndReason::time_expired);
  s.time_allowed = INT32_MAX;
  s.extra_time = 0;
  s.logon_time = INT32_MIN + 10;  // elapsed wraps too
  EXPECT_NE(end_reason_of([&] { mv::check_session_time(s); }), mv::EndReason::normal);
}

TEST_F(Guards, MidnightMovesLogonTimeBackOnceAndResetsTheIdleBase) {
  s.logon_time = 85800;     // 23:50:00
  s.last_key_time = 86399;  // a key at 23:59:59
  now = 2;                  // 00:00:02
  mv::check_session_time(s);
  EXPECT_EQ(s.logon_time, 85800 - 86400);
  EXPECT_EQ(s.last_key_time, 2);
  now = 300;  // 00:05:00
  mv::check_session_time(s);
  EXPECT_EQ(s.minutes_on, 15);
  EXPECT_EQ(s.logon_time, -600);
}

TEST_F(Guards, LostCarrierEndsOnlyOutsideLocalMode) {
  EXPECT_EQ(end_reason_of([&] { mv::get_key(s); }), std::nullopt);  // local: no line at all
  open_line();
  EXPECT_EQ(end_reason_of([&] { mv::get_key(s); }), std::nullopt);
  close(line_master);
  line_master = -1;
  EXPECT_EQ(end_reason_of([&] { mv::get_key(s); }), mv::EndReason::carrier_lost);
}

TEST_F(Guards, LocalKeysComeFirstAndAltF2EndsTheVisit) {
  open_line();
  open_keyboard();
  type_line("m");
  type_local("l");
  EXPECT_EQ(mv::get_key(s), 'l');
  EXPECT_EQ(mv::get_key(s), 'm');
  type_local(
      "\x1b"
      "c");
  EXPECT_EQ(mv::get_key(s), -46);  // Alt+C goes back to the caller of get_key
  type_line("\x1b[1;3Q");          // the same bytes from the caller are only bytes
  EXPECT_EQ(mv::get_key(s), 27);
  s.local_mode = true;
  type_local("\x1b[1;3Q");
  EXPECT_EQ(end_reason_of([&] { mv::get_key(s); }), mv::EndReason::sysop_terminated);
}

TEST_F(Guards, ALocalTerminalThatGoesAwayIsNoLongerListenedTo) {
  open_line();
  open_keyboard();
  close(keyboard_master);
  keyboard_master = -1;
  EXPECT_EQ(mv::get_key(s), 0);
  EXPECT_EQ(s.keyboard.fd, -1);  // polls wait again instead of waking at once
  type_line("k");
  EXPECT_EQ(mv::get_key(s), 'k');  // the caller's visit goes on
}

TEST_F(Guards, SignalsEndTheVisitAtTheNextPoll) {
  mv::install_signal_guards();
  struct Case {
    int sig;
    mv::EndReason reason;
  } cases[] = {{SIGHUP, mv::EndReason::carrier_lost},
               {SIGTERM, mv::EndReason::sysop_terminated},
               {SIGINT, mv::EndReason::sysop_terminated}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sig);
    std::raise(c.sig);
    EXPECT_EQ(end_reason_of([&] { mv::get_key(s); }), c.reason);
  }
  std::raise(SIGPIPE);  // ignored
  EXPECT_EQ(end_reason_of([&] { mv::get_key(s); }), std::nullopt);
}

// The wait of an idle door ends exactly where a guard has something to do:
// a deadline too late would delay the bell or the end, one too early wakes
// the door for nothing.
TEST_F(Guards, AnIdleWaitLastsUntilTheNextSecondAGuardActs) {
  const int noon = 12 * 3600;
  struct Case {
    const char* what;
    int now, last_key, logon, allowed;
    bool bell_sent;
    int64_t seconds;
  } cases[] = {
      {"a key just now: the bell", noon, noon, noon, 3600, false, 241},
      {"the bell is due", noon + 240, noon, noon, 3600, false, 1},
      {"bell sent: the idle end", noon + 241, noon, noon, 3600, true, 60},
      {"the idle end is due", noon + 300, noon, noon, 3600, true, 1},
      // 600 s allowed, 700 s on: 100 s over, and the run ends at 120 over.
      {"the allowance ends first", noon, noon, noon - 700, 600, false, 20},
      {"the allowance just ended", noon, noon, noon - 719, 600, false, 1},
      {"midnight comes first", 86390, 86390, 86000, 3600, false, 10},
      {"midnight has passed since the last key", 5, 86390, 86000, 3600, false, 1},
      {"a huge allowance", noon, noon, noon, INT32_MAX, false, 241},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    s.last_key_time = c.last_key;
    s.logon_time = c.logon;
    s.time_allowed = c.allowed;
    s.idle_bell_sent = c.bell_sent;
    EXPECT_EQ(mv::seconds_to_next_guard(s, c.now), c.seconds);
    // Just before it, the guard has not acted yet; at it, it has.
    if (c.seconds > 1) {
      now = c.now + static_cast<int>(c.seconds) - 1;
      EXPECT_EQ(end_reason_of([&] { mv::get_key(s); }), std::nullopt);
      EXPECT_EQ(s.idle_bell_sent, c.bell_sent);
    }
  }
}

// A signal that comes while the door sleeps (or just before it starts to)
// ends the wait at once, on the system clock whose next guard is minutes
// away: this test would sit out the idle bell if the signal did not wake it.
TEST_F(Guards, ASignalEndsAnIdleWaitAtOnce) {
  mv::install_signal_guards();
  open_line();
  mv::clock_replace({});
  s.logon_time = s.last_key_time = mv::now_seconds();
  s.time_allowed = 3600;
  std::raise(SIGTERM);  // noted: the wait below must not sleep past it
  mv::release_time_slice(s);
  EXPECT_EQ(end_reason_of([&] { mv::get_key(s); }), mv::EndReason::sysop_terminated);
}

TEST(SecondsOfDay, TakesEachPartAsTheValueOfItsTwoCharacters) {
  EXPECT_EQ(mv::seconds_of_day("00:00:00"), 0);
  EXPECT_EQ(mv::seconds_of_day("23:59:59"), 86399);
  EXPECT_EQ(mv::seconds_of_day("12:3x:0"), 12 * 3600 + 3 * 60);
  EXPECT_EQ(mv::seconds_of_day(""), 0);
}

}  // namespace
}  // namespace mvtest
