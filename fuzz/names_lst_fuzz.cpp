// WWIV's names.lst from arbitrary bytes: 33-byte records, the name up to the
// first NUL of 31 bytes, then the user's number (16 bits, little-endian); a
// record cut short is not read.
#include "fuzz/user_base_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mvfuzz;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Users want = expected_users(bytes, 33, [](std::string_view r, size_t) {
    return std::make_pair(before(r.substr(0, 31), std::string_view("\0", 1)),
                          static_cast<int32_t>(le(r, 31, 2)));
  });
  check(walk_bytes("names.lst", bytes, mv::NameChoice::alias) == want, "the names and numbers");
  check(walk_bytes("names.lst", bytes, mv::NameChoice::real) == want, "one name a user");
  return 0;
}
