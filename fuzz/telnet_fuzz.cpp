// The telnet decoder from arbitrary bytes a caller's program may send: the
// first byte says where the bytes are split between two reads. Data never
// grows, a folded Enter is never followed by its LF or NUL, and what the
// encoder makes of the data decodes back to the same data.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/telnet.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mv;
  if (size == 0) return 0;
  std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  size_t split = bytes.empty() ? 0 : data[0] % (bytes.size() + 1);

  TelnetCodec door;
  if (!telnet_open(door, true)) return 0;
  std::string keys, answers;
  telnet_decode(door, std::string_view(bytes).substr(0, split), keys, answers);
  telnet_decode(door, std::string_view(bytes).substr(split), keys, answers);
  check(keys.size() <= bytes.size());
  check(answers.size() <= 3 * bytes.size() + 9);
  for (size_t i = 0; i + 1 < keys.size(); ++i)
    check(!(keys[i] == '\r' && (keys[i + 1] == '\n' || keys[i + 1] == '\0')));

  // Whatever the data, it survives a trip through both codecs unchanged.
  TelnetCodec sender, receiver;
  if (!telnet_open(sender, false) || !telnet_open(receiver, false)) return 0;
  std::string wire, back, ignored;
  telnet_encode(sender, bytes, wire);
  telnet_decode(receiver, wire, back, ignored);
  check(back == bytes);
  check(ignored.empty());
  return 0;
}
