// Both record layouts from arbitrary bytes: every whole record decodes, its
// fields feed the helpers that read them (day numbers, values, proper case),
// the single-field readers agree with the decoded record, and encoding it
// again gives back exactly the bytes it came from.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_check.h"
#include "records/file_record.h"
#include "records/user_record.h"
#include "records/values.h"

using mvfuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mv;
  for (size_t at = 0; at + user_record_size <= size; at += user_record_size) {
    UserRecord u = decode_user_record(data + at);
    check(u.user_name.size() == 30);
    check(user_record_name(data + at) == u.user_name);
    check(user_record_deleted(data + at) == u.deleted);
    UserBytes again = encode_user_record(u);
    check(std::memcmp(again.data(), data + at, user_record_size) == 0);
    std::string name = u.user_name;
    check(proper_case(name).size() == 30);
  }
  for (size_t at = 0; at + file_record_size <= size; at += file_record_size) {
    const uint8_t* b = data + at;
    FileRecord f = decode_file_record(b);
    check(file_record_from_name(b) == f.from_name && file_record_stored_as(b) == f.stored_as);
    check(file_record_date_uploaded(b) == f.date_uploaded);
    check(file_record_file_size(b) == f.file_size);
    check(file_record_state(b) == file_state(f));
    FileBytes again = encode_file_record(f);
    check(std::memcmp(again.data(), data + at, file_record_size) == 0);
    (void)day_number(f.date_uploaded);
    (void)text_value(f.description_line1);
    check(picture(f.file_size, 10).size() >= 10);
  }
  return 0;
}
