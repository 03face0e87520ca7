// The door's side of the board's own notices (board/notice.h): what the
// commands tell the board when a file is sent, downloaded or erased, and how
// a failure of the board's files reaches the sysop.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "board/notice.h"
#include "door/session/session.h"

namespace mv {

// How this visit tells the board: line 11's base, the caller's kind of
// name, line 13's command.
NoticeSettings notice_settings(const Session& session);

// Tells the notices; every fault goes to the sysop (tell_board_fault), none
// to the caller. Nothing happens unless the board wants notices.
void tell_board(Session& session, const std::vector<Notice>& notices);

// A failure of one of the board's files or of the notice command: a line on
// the sysop's screen and in the caller log (tell_sysop), and on standard
// error with where it happened and the system's reason, unless standard
// error is the caller's line.
void tell_board_fault(Session& session, const std::string& text, std::string_view where,
                      std::string_view reason);

// The name as the data files hold it, without its padding.
std::string record_name(std::string_view field);

}  // namespace mv
