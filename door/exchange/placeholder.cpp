// Until the file commands are built, their menu keys are accepted and do
// nothing. This file goes when they land.
#include "door/exchange/download.h"
#include "door/exchange/erase.h"
#include "door/exchange/lists.h"
#include "door/exchange/notify.h"
#include "door/exchange/send.h"

namespace mv {

void send_file(Session&) {}
void download_files(Session&) {}
void erase_files(Session&) {}
void list_files(Session&, ListView) {}
void notify_uploader(Session&) {}

}  // namespace mv
