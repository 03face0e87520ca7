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

// Replaces the clock (an empty function restores the system clock).
void clock_replace(std::function<ClockReading()> source);

}  // namespace mv
