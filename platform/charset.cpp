// The CP437 table and the codecs on it; see charset.h.
#include "platform/charset.h"

#include <array>
#include <cctype>

namespace mv {

namespace {

// CP437 as the PC draws it: the control codes have glyphs too.
constexpr char16_t cp437_table[256] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// Code points that are commonly typed for a CP437 character whose table
// entry is a look-alike (Greek beta for the sharp s, and so on).
constexpr struct {
  char32_t cp;
  uint8_t ch;
} cp437_aliases[] = {
    {0x03B2, 0xE1}, {0x2211, 0xE4}, {0x03BC, 0xE6}, {0x2126, 0xEA},
    {0x2205, 0xED}, {0x03D5, 0xED}, {0x2208, 0xEE},
};

// The nearest ASCII for 128-255, one character each so that a screen keeps
// its columns: letters, box drawing, blocks and shades, Greek and symbols.
constexpr char ascii_folds[] =
    "CueaaaaceeeiiiAA"   // 80
    "EaAooouuyOUcLYPf"   // 90
    "aiounNao?--//!<>"   // A0
    ".:#|++++++|+++++"   // B0
    "++++-++++++++-++"   // C0
    "+++++++++++#####"   // D0
    "asGpSsutFOOd8fen"   // E0
    "=+><()/~o..vn2# ";  // F0
// These are 128 folds and the closing zero; a character lost or added above would shift the folds
// after it to wrong codes.
static_assert(sizeof ascii_folds == 129);

// Three bytes are enough because the table entries from 128 up all lie below 0x10000, where
// append_utf8 writes at most three.
struct Glyph {
  char bytes[3];
  uint8_t size;
};

// UTF-8 of CP437 128-255, for the line.
const std::array<Glyph, 128>& upper_glyphs() {
  static const std::array<Glyph, 128> table = [] {
    std::array<Glyph, 128> t{};
    for (size_t i = 0; i < t.size(); ++i) {
      std::string s;
      append_utf8(s, cp437_table[i + 128]);
      t[i].size = static_cast<uint8_t>(s.size());
      for (size_t k = 0; k < s.size(); ++k) t[i].bytes[k] = s[k];
    }
    return t;
  }();
  return table;
}

// Takes the code point of a finished multi-byte character. The section sign, U+00A7, sits at 21 in
// the table and so gives '?', as do U+2302, which is 127, and the -1 of a character without a
// CP437 form.
void emit(char32_t cp, std::string& out) {
  int ch = unicode_to_cp437(cp);
  // A typed glyph of a control code must not become the control.
  out.push_back(ch >= 128 || (ch >= 32 && ch < 127) ? static_cast<char>(ch) : '?');
}

// The second byte of a three- or four-byte character is narrower for some
// leads: no overlong forms, no surrogates, nothing past U+10FFFF.
bool second_byte_fits(uint8_t lead, uint8_t b) {
  // E0 A0 is the first pair to reach 0x800 (0x20 << 6); less fits in two bytes.
  if (lead == 0xE0) return b >= 0xA0;
  // ED A0 would begin U+D800, the first surrogate.
  if (lead == 0xED) return b <= 0x9F;
  // F0 90 begins U+10000; less fits in three bytes.
  if (lead == 0xF0) return b >= 0x90;
  // F4 8F leads up to U+10FFFF, and F4 90 would begin U+110000.
  if (lead == 0xF4) return b <= 0x8F;
  return true;
}

// Called only while r.need is 0. An ASCII byte goes straight out, controls included; it and an
// unusable byte leave r untouched, so the next byte again starts a character.
void start_character(Utf8Reader& r, uint8_t b, std::string& out) {
  if (b < 0x80) {
    out.push_back(static_cast<char>(b));
  } else if (b >= 0xC2 && b <= 0xDF) {
    // The mask keeps the lead's payload bits: C3 gives cp 3 and need 1. C0 and C1 could only
    // encode values below 0x80.
    r = {static_cast<char32_t>(b & 0x1F), 1, b, 0};
  } else if (b >= 0xE0 && b <= 0xEF) {
    r = {static_cast<char32_t>(b & 0x0F), 2, b, 0};
  } else if (b >= 0xF0 && b <= 0xF4) {
    r = {static_cast<char32_t>(b & 0x07), 3, b, 0};
  }
  // Anything else (a stray continuation byte, C0, C1, F5-FF) starts nothing.
}

}  // namespace

const char* charset_name(Charset charset) {
  switch (charset) {
    case Charset::utf8:
      return "UTF-8";
    case Charset::ascii:
      return "ASCII";
    case Charset::cp437:
      break;
  }
  return "CP437";
}

// Separators go and letters are raised before comparing, so the names below must be written in
// that reduced form: "ANSI_X3.4-1968" becomes ANSIX3.41968, its dot kept. An unknown or empty name
// gives nullopt.
std::optional<Charset> charset_named(std::string_view name) {
  std::string n;
  for (char c : name) {
    if (c != '-' && c != '_' && c != ' ')
      n.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  if (n == "UTF8") return Charset::utf8;
  if (n == "CP437" || n == "IBM437" || n == "437" || n == "IBMPC" || n == "PC8")
    return Charset::cp437;
  if (n == "USASCII" || n == "ASCII" || n == "ANSIX3.41968" || n == "ISO646US")
    return Charset::ascii;
  return std::nullopt;
}

char32_t cp437_to_unicode(uint8_t ch) {
  return cp437_table[ch];
}

// The table is searched before the aliases, so an exact character wins over a look-alike; U+2126
// is not in the table and gets 0xEA from the aliases. Glyphs can give codes 1-31 and 127, which is
// why emit filters the result.
int unicode_to_cp437(char32_t cp) {
  if (cp < 0x80) return static_cast<int>(cp);
  for (int i = 0; i < 256; ++i) {
    if (cp437_table[i] == cp && cp437_table[i] >= 0x80) return i;
  }
  for (const auto& a : cp437_aliases) {
    if (a.cp == cp) return a.ch;
  }
  return -1;
}

// The size of cp picks the form, and each continuation byte carries six bits: U+2502 gives E2 94
// 82. Surrogates and values past U+10FFFF are not checked for, so the caller must pass a valid
// code point.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

char ascii_fold(uint8_t ch) {
  return ch < 128 ? static_cast<char>(ch) : ascii_folds[ch - 128];
}

bool has_upper_half(std::string_view text) {
  for (char c : text) {
    if (static_cast<uint8_t>(c) >= 128) return true;
  }
  return false;
}

// Bytes below 128 are appended in runs, and each higher byte ends a run. For UTF-8, 'a', 0xB3, 'b'
// appends "a", then E2 94 82, then "b" after the loop. The view must not be of out itself, since
// appending may move its storage.
void encode_for_terminal(Charset charset, std::string_view cp437, std::string& out) {
  if (charset == Charset::cp437) {
    out.append(cp437);
    return;
  }
  const auto& glyphs = upper_glyphs();
  size_t run = 0;  // start of the plain bytes not yet appended
  for (size_t i = 0; i < cp437.size(); ++i) {
    auto b = static_cast<uint8_t>(cp437[i]);
    if (b < 128) continue;
    out.append(cp437.substr(run, i - run));
    run = i + 1;
    if (charset == Charset::ascii) {
      out.push_back(ascii_folds[b - 128]);
    } else {
      const Glyph& g = glyphs[b - 128];
      out.append(g.bytes, g.size);
    }
  }
  // After a translated last byte run equals the size, which substr accepts and answers with an
  // empty view.
  out.append(cp437.substr(run));
}

// The reader carries the unfinished character between calls, so each stream needs its own. C3 A9
// gives cp 3, then (3 << 6) | 0x29 = 0xE9, which the table has at 0x82. A character still pending
// at the end of bytes writes nothing yet.
void utf8_to_cp437(Utf8Reader& reader, std::string_view bytes, std::string& out) {
  for (char c : bytes) {
    auto b = static_cast<uint8_t>(c);
    if (reader.need == 0) {
      start_character(reader, b, out);
      continue;
    }
    // Only the byte right after the lead can have a narrower range; later ones need just the
    // continuation bits.
    bool fits = (b & 0xC0) == 0x80 && (reader.have > 0 || second_byte_fits(reader.lead, b));
    if (!fits) {
      // The character under way is broken: dropped, and this byte starts afresh.
      reader = {};
      // E2 followed by 'A' loses the E2 but still writes 'A'.
      start_character(reader, b, out);
      continue;
    }
    reader.cp = (reader.cp << 6) | (b & 0x3F);
    ++reader.have;
    if (--reader.need == 0) {
      emit(reader.cp, out);
      reader = {};
    }
  }
}

// One bad sequence anywhere makes it false: a CP437 name with ü as 0x81 fails there, on a
// continuation byte without a lead. Empty and pure ASCII text are false too.
bool is_utf8_beyond_ascii(std::string_view text) {
  bool beyond_ascii = false;
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<uint8_t>(text[i]);
    // The lead bytes start_character takes, and what each needs after it.
    const size_t length = b < 0x80                 ? 1
                          : b >= 0xC2 && b <= 0xDF ? 2
                          : b >= 0xE0 && b <= 0xEF ? 3
                          : b >= 0xF0 && b <= 0xF4 ? 4
                                                   : 0;
    // Tested before the loop below so that text[i + k] stays inside the text.
    if (length == 0 || i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto c = static_cast<uint8_t>(text[i + k]);
      if ((c & 0xC0) != 0x80 || (k == 1 && !second_byte_fits(b, c))) return false;
    }
    beyond_ascii = beyond_ascii || length > 1;
    i += length;
  }
  return beyond_ascii;
}

namespace {

bool is_c0_or_del(unsigned char c) {
  return c < 0x20 || c == 0x7F;
}

bool is_c1(unsigned char c) {
  return c >= 0x80 && c <= 0x9F;
}

}  // namespace

std::string without_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (!is_c0_or_del(static_cast<unsigned char>(c))) out += c;
  return out;
}

// Decoding must come before the byte tests, because UTF-8 continuation bytes overlap the C1 range.
// A UTF-8 ü, C3 BC, becomes 0x81 and then 'u'.
std::string name_without_controls(std::string_view text) {
  std::string cp437;
  if (is_utf8_beyond_ascii(text)) {
    Utf8Reader reader;
    utf8_to_cp437(reader, text, cp437);
    // The view now points into cp437, so that string is declared outside this block and must not
    // change while text is read.
    text = cp437;
  }
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (is_c0_or_del(b)) continue;
    out += is_c1(b) ? ascii_fold(b) : c;
  }
  return out;
}

// Bytes from 0xA0 up are refused too, although they can survive name_without_controls, because
// they may belong to UTF-8 that it would decode. Empty text is plain.
bool name_is_plain(std::string_view text) {
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (is_c0_or_del(b) || b >= 0x80) return false;
  }
  return true;
}

// Controls are replaced one for one, so the length stays, and a line feed inside the text cannot
// start a new log line.
std::string log_safe(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const auto b = static_cast<unsigned char>(c);
    if (is_c0_or_del(b) || is_c1(b)) c = '?';
  }
  return out;
}

}  // namespace mv
