// The local clock as the programs see it: the date as "mm-dd-yyyy" and the
// time of day as "hh:mm:ss". Unit tests replace it; end-to-end tests run the
// programs under libfaketime instead.
#pragma once

#include <functional>
#include <string>

namespace mv {

std::string clock_date();
std::string clock_time();

struct ClockReading {
  std::string date;  // mm-dd-yyyy
  std::string time;  // hh:mm:ss
};

// Replaces the clock (an empty function restores the system clock).
void clock_replace(std::function<ClockReading()> source);

}  // namespace mv
