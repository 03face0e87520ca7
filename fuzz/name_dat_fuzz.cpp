// Synchronet's name.dat from arbitrary bytes: record i (27 bytes) is user
// i + 1, his alias the bytes up to the first ETX (or NUL) of the first 25;
// an empty alias is a deleted user's slot; a record cut short is not read.
#include "fuzz/user_base_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mvfuzz;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Users want = expected_users(bytes, 27, [](std::string_view r, size_t i) {
    return std::make_pair(before(r.substr(0, 25), std::string_view("\x03\0", 2)),
                          static_cast<int32_t>(i + 1));
  });
  check(walk_bytes("name.dat", bytes, mv::NameChoice::alias) == want, "the aliases");
  check(walk_bytes("name.dat", bytes, mv::NameChoice::real) == want, "no real names: the alias");
  return 0;
}
