// The board's configuration "Morvanto.Cfg": twelve text lines in the board's
// directory, read by the door and by MVEvent, each taking the values it uses,
// and an optional thirteenth (a file of twelve lines reads it as empty).
//
// Reading and judging are apart. read_board_config only reads: the values
// are what the lines say, converted the usual way (a number is the value the
// line begins with; missing lines read as empty, so as 0). What may be wrong
// with them is a list of checks, config_problems, that names every check a
// configuration fails; each program acts on the ones it has always acted on
// (the door refuses a driver that is not there, MVEvent a day count below
// one) and may show the rest.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace mv {

inline constexpr const char* config_file_name = "Morvanto.Cfg";
inline constexpr size_t config_lines = 13;

struct BoardConfig {
  std::string bbs_name;          // 1
  std::string sysop_name;        // 2
  int16_t max_active_files = 0;  // 3: files one uploader may have waiting
  int32_t max_bytes = 0;         // 4: the largest upload, given in kilobytes
  int16_t max_users = 0;         // 5: recipients of one file
  int16_t sysop_level = 0;       // 6: the security level from which a caller is a sysop
  std::string storage_dir;       // 7: the prefix of every stored file's path
  int16_t max_days = 0;          // 8: how long a sent file waits
  std::string driver_path;       // 9: the protocol driver
  bool rts_flow = false;         // 10: exactly "RTS"; anything else is XON/XOFF
  std::string user_list_path;    // 11: the BBS user list, or the board's own user base
  std::string notice_command;    // 13: a program told of each file's fate ("" none)
};

// Reads "Morvanto.Cfg" of the board directory ("." for the current one).
// The error names the file as the programs do; its path is the host's.
[[nodiscard]] Result<BoardConfig> read_board_config(std::string_view board_dir);

// What a configuration may get wrong, each with the line it is on.
enum class ConfigCheck {
  max_days_below_one,  // line 8: a day count below 1 would expire every file sent before today
  driver_missing,      // line 9: no regular file at the driver's path
};

struct ConfigProblem {
  ConfigCheck check;
  int line;  // 1-based, in Morvanto.Cfg
};

// Every check the configuration fails, in the order of their lines. The
// driver's path is looked up as written (relative to the current directory).
std::vector<ConfigProblem> config_problems(const BoardConfig& config);

// True when check is among problems.
bool fails(const std::vector<ConfigProblem>& problems, ConfigCheck check);

}  // namespace mv
