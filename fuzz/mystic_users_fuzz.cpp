// Mystic's users.dat from arbitrary bytes: 1,536-byte records, flags at 4
// (bit 4: deleted), the handle at 8 and the real name at 39, each a length
// byte (at most 30 counted) and its characters; record i is user i + 1. A
// record cut short is not read. The input is stretched, so that a short
// one still makes records: its bytes repeat.
#include "fuzz/user_base_fuzz.h"

namespace {

std::string pascal_field(std::string_view r, size_t at) {
  size_t length = std::min<size_t>(static_cast<uint8_t>(r[at]), 30);
  return mvfuzz::before(r.substr(at + 1, length), std::string_view());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mvfuzz;
  if (size < 2 || size > 4096) return 0;
  // The first byte gives the number of records and a cut-short tail.
  std::string bytes;
  const size_t length = (data[0] % 4) * 1536 + (data[0] & 0x80 ? 700 : 0);
  for (size_t i = 0; bytes.size() < length; ++i)
    bytes.push_back(static_cast<char>(data[1 + i % (size - 1)]));
  for (mv::NameChoice choice : {mv::NameChoice::alias, mv::NameChoice::real}) {
    Users want = expected_users(bytes, 1536, [&](std::string_view r, size_t i) {
      if (le(r, 4, 4) & 0x04) return std::make_pair(std::string(), int32_t{0});
      std::string handle = pascal_field(r, 8), real = pascal_field(r, 39);
      return std::make_pair(choice == mv::NameChoice::real && !real.empty() ? real : handle,
                            static_cast<int32_t>(i + 1));
    });
    check(walk_bytes("users.dat", bytes, choice) == want, "the live users");
  }
  return 0;
}
