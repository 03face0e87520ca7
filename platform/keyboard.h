// The local keyboard: bytes from the host terminal decoded into PC key codes.
//
// A character gives its CP437 code (UTF-8 input mapped back to CP437 where it
// has a form there); a key without one gives minus its PC scan code: Alt+C -46,
// Alt+F2 -105, F1-F10 -59..-68, Up -72, Down -80, Left -75, Right -77, Home -71,
// End -79, Insert -82, Delete -83, Alt+letter minus the letter's scan code.
// xterm, VT and Linux-console encodings are understood. An ESC that no
// sequence follows within a short delay is the key ESC (27).
//
// Backspace is 8 whether the terminal sends 8 or 127 (DEL), as the PC's
// Backspace key gives 8; the Delete key is -83. Enter is 13 for CR, LF or
// CR LF. Also: PgUp -73, PgDn -81, Shift+Tab -15, F11/F12 -133/-134, Shift,
// Ctrl and Alt with F1-F10 -84.., -94.., -104..; Alt+digit -120..-129; a
// byte 0 (Ctrl+Space) is -3. Arrows and the other cursor keys with Shift,
// Ctrl or Alt give the plain key. Complete sequences that mean no key are
// swallowed, never delivered as loose characters; so are UTF-8 characters
// with no CP437 form and those that would read as a control code.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace mv {

// The key codes the programs name; every other code is written as the
// arithmetic above (a character, or minus its scan code).
inline constexpr int key_backspace = 8, key_tab = 9, key_enter = 13, key_esc = 27;
inline constexpr int key_up = -72, key_down = -80, key_left = -75, key_right = -77;
inline constexpr int key_home = -71, key_end = -79, key_insert = -82, key_delete = -83;
inline constexpr int key_page_up = -73, key_page_down = -81, key_back_tab = -15;
inline constexpr int key_alt_c = -46, key_alt_o = -24, key_alt_bracket = -26;
inline constexpr int key_alt_f2 = -105;

// The decoder alone, fed bytes and a clock in milliseconds; no I/O.
struct KeyDecoder {
  std::string pending;        // bytes of an unfinished sequence
  int64_t pending_since = 0;  // when its last byte came
  std::deque<int> keys;       // decoded, not yet taken
  bool after_cr = false;      // the last byte was CR: an LF right after it is the same Enter
};

void key_decoder_feed(KeyDecoder& decoder, std::string_view bytes, int64_t now_ms);
// The next key, or 0 when none is complete yet.
int key_decoder_next(KeyDecoder& decoder, int64_t now_ms);
// Milliseconds from now_ms until an unfinished sequence is decided (-1: none).
int key_decoder_pending_ms(const KeyDecoder& decoder, int64_t now_ms);

struct Keyboard {
  int fd = -1;  // -1: no local keyboard
  KeyDecoder decoder;
};

// Reads from fd (the attached console terminal).
void keyboard_open(Keyboard& keyboard, int fd);
void keyboard_close(Keyboard& keyboard);
// Non-blocking: reads what is waiting and returns the next key, or 0. The
// descriptor is never made non-blocking (it is shared with the screen's
// output). When the terminal is gone (end of file, hang-up) fd becomes -1, so
// that a caller waiting in poll(2) on it does not spin.
int keyboard_poll(Keyboard& keyboard);
// Milliseconds until a pending lone ESC should be decided (-1: none pending).
int keyboard_pending_ms(const Keyboard& keyboard);

}  // namespace mv
