// The local clock as the programs see it: the date as "mm-dd-yyyy" and the
// time of day as "hh:mm:ss". Unit tests replace it; end-to-end tests run the
// programs under libfaketime instead.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace mv {

std::string clock_date();
std::string clock_time();

struct ClockReading {
  std::string date;  // mm-dd-yyyy
  std::string time;  // hh:mm:ss
};

// Milliseconds of the monotonic clock: for waits, deadlines and durations,
// which the time of day (set by the sysop, by NTP, by libfaketime) must not move.
int64_t monotonic_ms();

// Milliseconds of real time from now until the time of day first reads
// `seconds` whole seconds past the second it reads now, with a few
// milliseconds to spare (the seconds of the clock's text may lag the
// precise time by a tick): how long a wait for a time of day sleeps. 0 for
// a replaced clock, which moves only when its owner moves it.
int64_t clock_ms_until(int64_t seconds);

// Replaces the clock (an empty function restores the system clock).
void clock_replace(std::function<ClockReading()> source);

}  // namespace mv
