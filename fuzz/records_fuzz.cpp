// Both record layouts from arbitrary bytes: every whole record decodes, its
// fields feed the helpers that read them (day numbers, values, proper case),
// and encoding it again gives back exactly the bytes it came from.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "records/file_record.h"
#include "records/user_record.h"
#include "records/values.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mv;
  for (size_t at = 0; at + user_record_size <= size; at += user_record_size) {
    UserRecord u = decode_user_record(data + at);
    check(u.user_name.size() == 30);
    UserBytes again = encode_user_record(u);
    check(std::memcmp(again.data(), data + at, user_record_size) == 0);
    std::string name = u.user_name;
    check(proper_case(name).size() == 30);
  }
  for (size_t at = 0; at + file_record_size <= size; at += file_record_size) {
    FileRecord f = decode_file_record(data + at);
    FileBytes again = encode_file_record(f);
    check(std::memcmp(again.data(), data + at, file_record_size) == 0);
    (void)day_number(f.date_uploaded);
    (void)text_value(f.description_line1);
    check(picture(f.file_size, 10).size() >= 10);
  }
  return 0;
}
