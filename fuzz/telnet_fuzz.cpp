// The telnet decoder from arbitrary bytes a caller's program may send: the
// first byte says where the bytes are split between two reads. Data never
// grows, the door's keys are the plain data with each CR LF and CR NUL made
// one CR whatever the split, and what the encoder makes of any data decodes
// back to the same data.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_check.h"
#include "platform/telnet.h"

using mvfuzz::check;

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
  check(keys.size() <= bytes.size(), "keys outgrow the input");
  check(answers.size() <= 3 * bytes.size() + 9, "answers outgrow the input");
  TelnetCodec plain;
  if (!telnet_open(plain, false)) return 0;
  std::string plain_data, more;
  telnet_decode(plain, bytes, plain_data, more);
  std::string folded;
  for (size_t i = 0; i < plain_data.size(); ++i) {
    folded.push_back(plain_data[i]);
    bool pair = plain_data[i] == '\r' && i + 1 < plain_data.size() &&
                (plain_data[i + 1] == '\n' || plain_data[i + 1] == '\0');
    if (pair) ++i;
  }
  check(keys == folded, "keys depend on the split");

  // Whatever the data, it survives a trip through both codecs unchanged.
  TelnetCodec sender, receiver;
  if (!telnet_open(sender, false) || !telnet_open(receiver, false)) return 0;
  std::string wire, back, ignored;
  telnet_encode(sender, bytes, wire);
  telnet_decode(receiver, wire, back, ignored);
  check(back == bytes, "data changed on the way through");
  check(ignored.empty(), "plain data drew answers");
  return 0;
}
