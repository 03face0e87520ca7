// The text files the door reads from outside (the door information file,
// Morvanto.Cfg, the menu and help files) from arbitrary bytes: the line
// reader never returns a line end inside a line and gives back every other
// byte in order, and the values read from lines (numbers, dates, sound codes,
// proper case) take any text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "door/exchange/recipient.h"
#include "fuzz/fuzz_check.h"
#include "platform/files.h"
#include "records/values.h"

using mvfuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mv;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::FILE* file = fmemopen(bytes.data(), bytes.size() ? bytes.size() : 1, "rb");
  if (!file) return 0;
  if (bytes.empty()) std::fgetc(file);  // an empty file: nothing to read
  TextReader reader;
  reader.file = file;
  int c = std::fgetc(file);
  reader.at_end = c == EOF;
  if (c != EOF) std::ungetc(c, file);

  std::string kept;  // every byte that is not a line end, in order
  for (char ch : bytes) {
    if (ch != '\r' && ch != '\n') kept.push_back(ch);
  }
  std::string joined;
  std::string line;
  size_t lines = 0;
  while (text_read_line(reader, line)) {
    check(line.find('\r') == std::string::npos && line.find('\n') == std::string::npos);
    joined += line;
    ++lines;
    check(lines <= bytes.size());
    (void)text_value(line);
    (void)day_number(line);
    int16_t code = soundex_code(line);
    check(code >= 0 && code <= 6666);
    std::string cased = line;
    check(proper_case(cased).size() == line.size());
    check(pad_to(line, 30).size() == 30);
  }
  check(text_at_end(reader));
  check(joined == kept);
  text_close(reader);
  return 0;
}
