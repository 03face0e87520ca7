// Until the file commands are built, their menu keys are accepted and do
// nothing. This file goes when they land.
#include "door/exchange/download.h"
#include "door/exchange/send.h"

namespace mv {

void send_file(Session&) {}
void download_files(Session&) {}

}  // namespace mv
