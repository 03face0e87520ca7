// The local clock; see clock.h.
#include "platform/clock.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace mv {

namespace {

// A function-local static is constructed on first use, so it is ready even for a caller in another
// file's static initialiser. Empty means the system clock.
std::function<ClockReading()>& replacement() {
  static std::function<ClockReading()> source;
  return source;
}

ClockReading system_reading() {
  std::time_t now = std::time(nullptr);
  std::tm tm = {};
  localtime_r(&now, &tm);
  // Room for any three ints: 11 characters each, two separators and the closing zero make 36.
  char date[48];
  char time[48];
  std::snprintf(date, sizeof date, "%02d-%02d-%04d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900);
  std::snprintf(time, sizeof time, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  return {date, time};
}

ClockReading reading() {
  return replacement() ? replacement()() : system_reading();
}

}  // namespace

int64_t monotonic_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

int64_t clock_ms_until(int64_t seconds) {
  if (replacement()) return 0;
  constexpr int64_t spare_ms = 20;
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  // With 300 ms of the current second gone, seconds = 1 gives 1000 - 300 + 20 = 720.
  return std::max<int64_t>(0, seconds * 1000 - ts.tv_nsec / 1000000 + spare_ms);
}

std::string clock_date() {
  return reading().date;
}
std::string clock_time() {
  return reading().time;
}
void clock_replace(std::function<ClockReading()> source) {
  replacement() = std::move(source);
}

}  // namespace mv
