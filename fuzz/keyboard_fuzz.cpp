// The key decoder on arbitrary bytes in arbitrary chunks and at arbitrary
// times: no crash, every key a valid code, nothing left pending for ever.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/keyboard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  mv::KeyDecoder d;
  int64_t now = 0;
  size_t i = 0;
  while (i < size) {
    // Each chunk: a length byte, a time step byte, then the bytes.
    size_t len = data[i] % 16;
    now += i + 1 < size ? data[i + 1] : 0;
    i += 2;
    if (i > size) break;
    len = len < size - i ? len : size - i;
    mv::key_decoder_feed(d, std::string_view(reinterpret_cast<const char*>(data + i), len), now);
    i += len;
    for (int k; (k = mv::key_decoder_next(d, now)) != 0;) {
      if (k > 255 || k < -140) std::abort();
    }
    if (d.pending.size() > 70) std::abort();
  }
  for (int k; (k = mv::key_decoder_next(d, now + 1000)) != 0;) {
    if (k > 255 || k < -140) std::abort();
  }
  if (!d.pending.empty() || mv::key_decoder_pending_ms(d, now + 1000) != -1) std::abort();
  return 0;
}
