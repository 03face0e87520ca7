// What the browser knows of "MVFiles.Dat": the lines shown, the edit form and
// the state keys D, N, I, F, which change only (downloaded, informed) and
// move no counter of any user record.
#pragma once

#include "editor/browser.h"
#include "editor/editor.h"
#include "records/file_record.h"

namespace mv {

extern const BrowsedFile file_records_browser;

void browse_file_records(Editor& ed);
// The edit form on a decoded record; the state pair stays as it was.
void edit_file_record(Editor& ed, FileRecord& record);

}  // namespace mv
