// The editor's menu, and what the browser knows of "MVUsers.Dat": the lines
// shown, the edit form, the keys D and U (deleted) and the search S.
#pragma once

#include <cstdint>

#include "editor/browser.h"
#include "editor/editor.h"
#include "platform/files.h"
#include "records/user_record.h"

namespace mv {

// The menu; returns '1', '2' or 'Q'.
char editor_menu(Editor& ed);

extern const BrowsedFile user_records_browser;

void browse_user_records(Editor& ed);
// The edit form on a decoded record (saving it always clears deleted).
void edit_user_record(Editor& ed, UserRecord& record);
// Asks for a name; the number of the first record carrying it, else current.
int32_t search_user_record(Editor& ed, int32_t current, RecordFile& file);

}  // namespace mv
