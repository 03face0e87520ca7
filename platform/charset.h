// Character sets: the programs' texts, files and records are CP437; a
// terminal may want UTF-8 or plain ASCII instead. One table of CP437's
// Unicode forms serves the sysop's console (the renderer) and the caller's
// line (door/output/caller_terminal.h), and the codecs here are pure: bytes
// in, bytes out, state only where a character may be split between reads.
//
// Bytes 0-31 and 127 are controls on a line (a CR, an ESC of a colour
// sequence) and pass every codec unchanged; only 128-255 are translated.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mv {

enum class Charset { cp437, utf8, ascii };

// "CP437", "UTF-8" or "ASCII", as the sysop and the log read it.
const char* charset_name(Charset charset);
// The charset a name means (case ignored): the names boards and telnet
// clients use for the three ("UTF-8", "IBM437", "US-ASCII", ...).
std::optional<Charset> charset_named(std::string_view name);

// CP437 character code to its Unicode code point, and back (-1: no CP437 form).
// 1-31 and 127 are the PC's glyphs (263A for 1 ...), 0 is U+0000, 255 U+00A0;
// ASCII code points give themselves, and each glyph gives its code too.
char32_t cp437_to_unicode(uint8_t ch);
int unicode_to_cp437(char32_t cp);

// A code point as UTF-8, appended.
void append_utf8(std::string& out, char32_t cp);

// The nearest plain ASCII character of a CP437 character: a box-drawing
// piece as + - |, a letter as its base letter, anything else a close form.
// Below 128 the byte itself.
char ascii_fold(uint8_t ch);

// True when text holds a byte of 128 or above, which only CP437 lines send
// as it is.
bool has_upper_half(std::string_view text);
// CP437 text as a terminal of the charset needs it, appended to out.
void encode_for_terminal(Charset charset, std::string_view cp437, std::string& out);

// What a UTF-8 terminal types, decoded into CP437. A character split
// between two reads decodes as if it came whole; a character CP437 has not
// got (or one whose CP437 form is a control code) becomes "?"; a broken or
// overlong sequence is dropped, never half passed on.
struct Utf8Reader {
  char32_t cp = 0;
  uint8_t need = 0;  // continuation bytes still to come
  uint8_t lead = 0;  // the first byte of the character under way
  uint8_t have = 0;  // continuation bytes taken so far
};
void utf8_to_cp437(Utf8Reader& reader, std::string_view bytes, std::string& out);
// True when text is whole UTF-8 as utf8_to_cp437 decodes it (no stray
// continuation byte, overlong form, surrogate, code point past U+10FFFF or
// cut-off sequence) and holds a character beyond ASCII: text a UTF-8 source
// wrote, not CP437 bytes.
bool is_utf8_beyond_ascii(std::string_view text);
// True while a character is half read.
inline bool utf8_pending(const Utf8Reader& reader) {
  return reader.need > 0;
}

// Control bytes in texts that come from outside (a drop file, a record, a
// caller) and reach a terminal or a log. C0 (0-31) and DEL (127) move the
// cursor or start a sequence on every terminal. C1 (128-159) does the same
// on an 8-bit terminal (0x9B is CSI), but in CP437, the door's text inside,
// the same bytes are letters (Ç ü é ... ƒ) that a caller's terminal shows as
// such; no byte value tells the two apart. So:
// - a caller's screen: a field of a record loses C0 and DEL; 128-255 stay,
//   the caller sees his CP437 letters and box characters;
// - a name taken from a drop file (or the door information file) loses C0,
//   DEL and C1 before it is used: it is an identity, stored in the records,
//   compared with the board's lists and shown on every terminal and log. A
//   name that is whole UTF-8 (a board that writes its files in UTF-8) is
//   first made CP437, as everything inside is; then C0 and DEL go, and a
//   byte of 0x80-0x9F is written as the plain letter it is in CP437 (Jürgen
//   as Jurgen, ¢ as c), so that no C1 byte is left and the name still reads;
//   letters from 0xA0 up (á í ó ú ñ Ñ and the box characters) stay;
// - a line for a log (Callers.Tmp, MVXfer.Log) or standard error, read on
//   the sysop's terminal of whatever kind: C0, DEL and C1 become '?'.
std::string without_controls(std::string_view text);
std::string name_without_controls(std::string_view text);
// True when name_without_controls gives text back as it is for certain
// (plain printable ASCII): a walk over a user base copies only other names.
bool name_is_plain(std::string_view text);
std::string log_safe(std::string_view text);

}  // namespace mv
