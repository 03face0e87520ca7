// The early ends of a visit; see visit_end.h.
#include "door/session/visit_end.h"

#include <utility>

namespace mv {

void end_visit(EndReason reason) {
  throw VisitEnd{reason, {}, std::nullopt};
}

void fail_visit(const DataError& error) {
  // Indexed by the numeric value of error.step, so the order of the words must follow the values
  // of the steps, and a further step needs its word here.
  static constexpr const char* steps[] = {"Access", "Lock", "Read", "Write"};
  fail_visit_with("   Error! - Can't " + std::string(steps[static_cast<int>(error.step)]) + " " +
                      error.file + "!",
                  error);
}

void fail_visit_with(std::string text) {
  throw VisitEnd{EndReason::failure, std::move(text), std::nullopt};
}

void fail_visit_with(std::string text, DataError cause) {
  throw VisitEnd{EndReason::failure, std::move(text), std::move(cause)};
}

RecordFile open_data_file(const Session& session, std::string_view name, int record_length) {
  RecordFile file;
  // fail_visit prints error.file, so the error takes the plain name first; the path that data_path
  // built stays out of that text.
  if (Result<> opened = record_open(file, data_path(session.board_dir, name), record_length);
      !opened)
    fail_visit(renamed(opened.error(), std::string(name)));
  return file;
}

std::string data_directory_of(const RecordFile& file) {
  // "/a/b.dat" gives "/a", a bare "b.dat" gives ".", and "/b.dat" keeps the slash as "/" instead
  // of becoming empty.
  size_t slash = file.path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : file.path.substr(0, slash);
}

int32_t record_count_locked(RecordFile& file, std::string_view name) {
  DataLock lock(file, LockMode::shared, name);
  return record_count(file);
}

}  // namespace mv
