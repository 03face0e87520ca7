// The board's configuration; see board_config.h.
#include "data/board_config.h"

#include <algorithm>

#include "data/journal.h"
#include "platform/files.h"
#include "platform/path.h"
#include "records/values.h"

namespace mv {

namespace {

// One check: the line it is on and whether a configuration fails it.
struct CheckRule {
  ConfigCheck check;
  int line;
  bool (*failed)(const BoardConfig&);
};

// Rules run in table order and config_problems keeps that order, so a new rule belongs at its
// line's place.
constexpr CheckRule check_rules[] = {
    {ConfigCheck::max_days_below_one, 8, [](const BoardConfig& c) { return c.max_days < 1; }},
    {ConfigCheck::driver_missing, 9,
     [](const BoardConfig& c) { return !file_exists(c.driver_path); }},
};

}  // namespace

Result<BoardConfig> read_board_config(std::string_view board_dir) {
  Result<std::vector<std::string>> lines =
      text_read_lines(data_path(board_dir, config_file_name), config_lines);
  if (!lines) return renamed(lines.error(), config_file_name);
  const std::vector<std::string>& l = *lines;

  // value counts lines from 1 while l counts from 0: value(8) reads l[7], the line just after
  // l[6].
  auto value = [&](size_t n) { return text_value(l[n - 1]); };
  BoardConfig c;
  c.bbs_name = l[0];
  c.sysop_name = l[1];
  c.max_active_files = to_int16(value(3));
  // The product is formed in 64 bits because 2097152 kilobytes make 2147483648, one more than an
  // int32_t holds; to_int32 then gets the true product. A line of 100 gives 102400.
  c.max_bytes = to_int32(int64_t{to_int32(value(4))} * 1024);
  c.max_users = to_int16(value(5));
  c.sysop_level = to_int16(value(6));
  c.storage_dir = l[6];
  c.max_days = to_int16(value(8));
  c.driver_path = l[8];
  c.rts_flow = l[9] == "RTS";
  c.user_list_path = l[10];
  // Index 12 is the thirteenth line; l[11], the twelfth, is not taken into the configuration.
  c.notice_command = l[12];
  return c;
}

std::vector<ConfigProblem> config_problems(const BoardConfig& config) {
  std::vector<ConfigProblem> problems;
  // No rule ends the loop, so one configuration can yield both problems.
  for (const CheckRule& rule : check_rules)
    if (rule.failed(config)) problems.push_back({rule.check, rule.line});
  return problems;
}

bool fails(const std::vector<ConfigProblem>& problems, ConfigCheck check) {
  return std::any_of(problems.begin(), problems.end(),
                     [&](const ConfigProblem& p) { return p.check == check; });
}

}  // namespace mv
