// The key decoder on arbitrary bytes in arbitrary chunks and at arbitrary
// times: no crash, every key a valid code, nothing left pending for ever.
// And where the chunks come with no time between them, the keys are the same
// as for the bytes in one piece: a sequence split across reads decodes as if
// it came whole.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/keyboard.h"

using mvfuzz::check;

namespace {

bool valid_key(int k) {
  return k >= -140 && k <= 255;
}

// Takes every key that is complete at now.
void drain(mv::KeyDecoder& d, int64_t now, std::vector<int>& keys) {
  for (int k; (k = mv::key_decoder_next(d, now)) != 0;) {
    check(valid_key(k));
    keys.push_back(k);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  mv::KeyDecoder timed, still;
  std::string all;
  std::vector<int> still_keys;
  int64_t now = 0;
  size_t i = 0;
  while (i < size) {
    // Each chunk: a length byte, a time step byte, then the bytes.
    size_t len = data[i] % 16;
    now += i + 1 < size ? data[i + 1] : 0;
    i += 2;
    if (i > size) break;
    len = len < size - i ? len : size - i;
    std::string_view chunk(reinterpret_cast<const char*>(data + i), len);
    i += len;
    all += chunk;

    mv::key_decoder_feed(timed, chunk, now);
    std::vector<int> ignored;
    drain(timed, now, ignored);
    check(timed.pending.size() <= 70);

    mv::key_decoder_feed(still, chunk, 0);
    drain(still, 0, still_keys);
  }
  std::vector<int> ignored;
  drain(timed, now + 1000, ignored);
  check(timed.pending.empty() && mv::key_decoder_pending_ms(timed, now + 1000) == -1);

  drain(still, 1000, still_keys);
  check(still.pending.empty());
  mv::KeyDecoder whole;
  std::vector<int> whole_keys;
  mv::key_decoder_feed(whole, all, 0);
  drain(whole, 0, whole_keys);
  drain(whole, 1000, whole_keys);
  check(still_keys == whole_keys);
  return 0;
}
