// The telnet codec asked about the caller's terminal (NAWS and CHARSET),
// then fed arbitrary bytes a caller's program may send: the first byte says
// where they are split between two reads. The data never grows, the answers
// stay bounded, and what the codec learnt (the size, the charset, which
// questions are answered) is the same however the bytes were split.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "platform/telnet.h"

using mvfuzz::check;

namespace {

struct Learnt {
  std::string data;
  mv::TelnetTerminal terminal;
  bool answered = false;
};

Learnt feed(std::string_view first, std::string_view second) {
  Learnt l;
  mv::TelnetCodec codec;
  if (!mv::telnet_open(codec, true)) std::abort();
  std::string wire;
  mv::telnet_ask_terminal(codec, true, wire);
  mv::telnet_decode(codec, first, l.data, wire);
  mv::telnet_decode(codec, second, l.data, wire);
  check(wire.size() <= 3 * (first.size() + second.size()) + 64, "answers outgrow the input");
  l.terminal = codec.terminal;
  l.answered = mv::telnet_terminal_answered(codec);
  return l;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  size_t split = bytes.empty() ? 0 : data[0] % (bytes.size() + 1);
  Learnt parts =
      feed(std::string_view(bytes).substr(0, split), std::string_view(bytes).substr(split));
  Learnt whole = feed(bytes, "");
  check(parts.data.size() <= bytes.size(), "data outgrows the input");
  check(parts.data == whole.data, "a split changed the data");
  const mv::TelnetTerminal& a = parts.terminal;
  const mv::TelnetTerminal& b = whole.terminal;
  check(a.charset == b.charset && a.size == b.size && a.charset_name == b.charset_name &&
            a.cols == b.cols && a.rows == b.rows && parts.answered == whole.answered,
        "a split changed what the codec learnt");
  check(a.cols >= 0 && a.cols <= 65535 && a.rows >= 0 && a.rows <= 65535, "a size out of range");
  check(a.charset_name.size() <= bytes.size(), "a charset name out of nothing");
  return 0;
}
