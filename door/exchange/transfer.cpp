// Protocol transfers: the caller picks the protocol, the door builds the
// driver's command text and runs the driver on the line while it waits.
#include "door/exchange/transfer.h"

#include "door/dialogues/prompts.h"
#include "door/output/output.h"
#include "door/output/status_line.h"
#include "door/session/guards.h"
#include "platform/exec.h"
#include "platform/path.h"
#include "records/values.h"

namespace mv {

int16_t run_transfer(Session& session, std::string_view path, bool receive) {
  print_text(session, "", true);
  set_colour(session, 11, 0);
  print_text(session, "<1> X-Modem CheckSum", true);
  print_text(session, "<2> X-Modem CRC", true);
  print_text(session, "<3> Y-Modem", true);
  print_text(session, "<4> ZModem", true);
  print_text(session, "<Q> Quit To Main Menu", false);
  int key = command_prompt(session, "PROTOCOL CHOICE", "1 2 3 4 Q");

  std::string command = "port   speed";
  command[5] = static_cast<char>(48 + session.com_port);
  command += number_with_blank(session.open_speed);

  const char* option = nullptr;
  switch (key) {
    case '1':
    case '2':
      option = receive ? " rx " : " sx ";
      break;
    case '3':
      option = receive ? " rb " : " sb ";
      break;
    case '4':
      option = receive ? " rz " : " sz ";
      break;
    default:
      print_text(session, "Transfer Aborted!", true);
      return 1;
  }
  set_colour(session, 14, 0);
  print_text(session, receive ? "Start Your Upload!" : "Start Your Download!", false);
  command += option;
  command += path;

  draw_status_line(session, false);
  uint16_t status = run_protocol_driver(session, session.driver_path, command);
  draw_status_line(session, true);
  // The transfer's time does not count as idle time.
  session.last_key_time = now_seconds();
  return static_cast<int16_t>(status);
}

// argv is the program and the command text split at blanks; no shell sees it.
uint16_t run_protocol_driver(Session& session, std::string_view program, std::string_view command) {
  std::vector<std::string> args;
  size_t pos = 0;
  while (pos < command.size()) {
    size_t end = command.find(' ', pos);
    if (end == std::string_view::npos) end = command.size();
    if (end > pos) args.emplace_back(command.substr(pos, end - pos));
    pos = end + 1;
  }
  return run_program_on_line(host_path(program), args, session.port);
}

}  // namespace mv
