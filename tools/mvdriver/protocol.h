// The six protocol options of the command text and the lrzsz program each
// runs, as a table.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mv::driver {

struct Protocol {
  bool receive = false;
  bool zmodem = false;
  // Y- and ZModem senders announce the file's length before it; X-Modem's
  // first block is the file itself.
  bool announces_length = false;
  std::vector<std::string> args;  // program first
};

// False when option is none of rx, sx, rb, sb, rz, sz.
[[nodiscard]] bool protocol_for(std::string_view option, Protocol& protocol);
// The programs the driver runs, one for each option, in the table's order
// (for a check that they are installed).
std::vector<std::string> protocol_programs();

}  // namespace mv::driver
