// Synchronet's user.tab from arbitrary bytes: 1,000-byte lines (the last byte
// the line end), fields each ended by a tab; a user is live when the line
// has 17 fields at least before any line feed and field 16's hex digits
// have neither 1 (deleted) nor 40 (inactive); his alias is field 1, his real
// name field 2 (the alias where it is empty); line i is user i + 1. The
// input is stretched into whole lines: its bytes repeat, tabs given by the
// byte 0xFF so that a short input still has fields.
#include "fuzz/user_base_fuzz.h"

namespace {

uint32_t hex(std::string_view text) {
  uint32_t v = 0;
  for (char c : text) {
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    if (d < 0) break;
    v = v << 4 | static_cast<uint32_t>(d);
  }
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mvfuzz;
  if (size < 2 || size > 4096) return 0;
  const size_t length = (data[0] % 4) * 1000 + (data[0] & 0x80 ? 300 : 0);
  std::string bytes;
  for (size_t i = 0; bytes.size() < length; ++i) {
    char c = static_cast<char>(data[1 + i % (size - 1)]);
    bytes.push_back(c == '\xff' ? '\t' : c);
  }
  for (mv::NameChoice choice : {mv::NameChoice::alias, mv::NameChoice::real}) {
    Users want = expected_users(bytes, 1000, [&](std::string_view r, size_t i) {
      std::string_view line = r.substr(0, 999);
      line = line.substr(0, std::min(line.find('\n'), line.size()));
      std::vector<std::string_view> fields;
      while (fields.size() < 17) {
        size_t tab = line.find('\t');
        if (tab == std::string_view::npos) break;
        fields.push_back(line.substr(0, tab));
        line.remove_prefix(tab + 1);
      }
      if (fields.size() < 17 || (hex(fields[16]) & 0x41) != 0 || fields[1].empty())
        return std::make_pair(std::string(), int32_t{0});
      std::string_view name =
          choice == mv::NameChoice::real && !fields[2].empty() ? fields[2] : fields[1];
      return std::make_pair(std::string(name), static_cast<int32_t>(i + 1));
    });
    check(walk_bytes("user.tab", bytes, choice) == want, "the live users");
  }
  return 0;
}
