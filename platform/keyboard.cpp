// The local keyboard: terminal bytes decoded into PC key codes.
//
// The decoder is a small state machine over `pending`, the bytes of an
// unfinished escape sequence or UTF-8 character. A sequence is decided when
// its final byte arrives, or when no further byte came within a short delay
// (a lone ESC is the Esc key only once nothing followed it). Sequences split
// across reads therefore decode as if they came in one piece.
#include "platform/keyboard.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/clock.h"
#include "platform/console.h"

namespace mv {

namespace {

// A human never types Esc and the next key within this; a terminal sends a
// whole sequence at once. Longer unfinished sequences get more time, since
// they are surely sequences and may be split by a slow link.
constexpr int64_t esc_delay_ms = 50;
constexpr int64_t sequence_delay_ms = 500;
constexpr size_t max_sequence = 64;

constexpr uint8_t esc = 0x1b;

// PC scan codes of the letters A-Z, for Alt+letter.
constexpr int letter_scan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                 49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

// Modifier bits as xterm encodes them (parameter - 1).
constexpr int mod_shift = 1, mod_alt = 2, mod_ctrl = 4;

// F1-F12 with their modifiers as the PC gives them; Alt wins over Ctrl over Shift.
int function_key(int n, int mods) {
  if (n <= 10) {
    int i = n - 1;
    if (mods & mod_alt) return -(104 + i);
    if (mods & mod_ctrl) return -(94 + i);
    if (mods & mod_shift) return -(84 + i);
    return -(59 + i);
  }
  int i = n - 11;
  if (mods & mod_alt) return -(139 + i);
  if (mods & mod_ctrl) return -(137 + i);
  if (mods & mod_shift) return -(135 + i);
  return -(133 + i);
}

int delay_for(const std::string& pending) {
  return static_cast<int>(pending.size() <= 2 && static_cast<uint8_t>(pending[0]) == esc
                              ? esc_delay_ms
                              : sequence_delay_ms);
}

// Numeric parameters of a sequence; false when it holds anything else
// (private markers, intermediates), which no key sends.
bool parse_params(std::string_view params, int (&n)[2], int& last) {
  n[0] = n[1] = 0;
  last = 0;
  int index = 0, value = 0;
  for (char c : params) {
    if (c >= '0' && c <= '9') {
      if (value < 10000) value = value * 10 + (c - '0');
    } else if (c == ';') {
      if (index < 2) n[index] = value;
      ++index;
      value = 0;
    } else {
      return false;
    }
  }
  if (index < 2) n[index] = value;
  last = value;
  return true;
}

int cursor_key(char final) {
  switch (final) {
    case 'A':
      return key_up;
    case 'B':
      return key_down;
    case 'C':
      return key_right;
    case 'D':
      return key_left;
    case 'H':
      return key_home;
    case 'F':
      return key_end;
    default:
      return 0;
  }
}

// ESC [ params final.
int csi_key(std::string_view params, char final, bool alt) {
  int n[2];
  int last;
  if (!parse_params(params, n, last)) return 0;
  int mods = n[1] > 1 ? n[1] - 1 : 0;
  if (alt) mods |= mod_alt;
  if (int key = cursor_key(final)) return key;
  if (final == 'Z') return key_back_tab;
  if (final >= 'P' && final <= 'S') return function_key(final - 'P' + 1, mods);
  if (final != '~' && final != '^' && final != '$' && final != '@') return 0;
  // rxvt marks Ctrl and Shift in the final byte instead.
  if (final == '^' || final == '@') mods |= mod_ctrl;
  if (final == '$' || final == '@') mods |= mod_shift;
  int code = n[0];
  switch (code) {
    case 1:
    case 7:
      return key_home;
    case 4:
    case 8:
      return key_end;
    case 2:
      return key_insert;
    case 3:
      return key_delete;
    case 5:
      return key_page_up;
    case 6:
      return key_page_down;
    default:
      break;
  }
  if (code >= 11 && code <= 15) return function_key(code - 10, mods);
  if (code >= 17 && code <= 21) return function_key(code - 11, mods);
  if (code == 23 || code == 24) return function_key(code - 12, mods);
  return 0;
}

// ESC O [modifier] final: cursor keys in application mode, F1-F4, keypad.
int ss3_key(std::string_view params, char final, bool alt) {
  int n[2];
  int last;
  if (!parse_params(params, n, last)) return 0;
  int mods = last > 1 ? last - 1 : 0;
  if (alt) mods |= mod_alt;
  if (int key = cursor_key(final)) return key;
  if (final >= 'P' && final <= 'S') return function_key(final - 'P' + 1, mods);
  if (final == 'M') return 13;
  if (final == 'X') return '=';
  if (final >= 'j' && final <= 'y') return "*+,-./0123456789"[final - 'j'];
  return 0;
}

void push(KeyDecoder& d, int key) {
  d.keys.push_back(key);
  d.after_cr = false;
}

void feed_byte(KeyDecoder& d, uint8_t b, int64_t now);

void plain_byte(KeyDecoder& d, uint8_t b) {
  if (b == '\n' && d.after_cr) {
    d.after_cr = false;
    return;
  }
  if (b == '\r') {
    push(d, 13);
    d.after_cr = true;
    return;
  }
  int key = b == 127 ? 8 : b == '\n' ? 13 : b == 0 ? -3 : b;
  push(d, key);
}

void utf8_byte(KeyDecoder& d, uint8_t b, int64_t now) {
  std::string& p = d.pending;
  auto lead = static_cast<uint8_t>(p[0]);
  size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  bool ok = (b & 0xC0) == 0x80;
  if (ok && p.size() == 1) {
    // Overlong forms and surrogates are not characters.
    if ((lead == 0xE0 && b < 0xA0) || (lead == 0xED && b > 0x9F) || (lead == 0xF0 && b < 0x90) ||
        (lead == 0xF4 && b > 0x8F)) {
      ok = false;
    }
  }
  if (!ok) {
    p.clear();
    feed_byte(d, b, now);
    return;
  }
  p += static_cast<char>(b);
  d.pending_since = now;
  if (p.size() < need) return;
  char32_t cp = lead & (need == 2 ? 0x1F : need == 3 ? 0x0F : 0x07);
  for (size_t i = 1; i < need; ++i) cp = (cp << 6) | (static_cast<uint8_t>(p[i]) & 0x3F);
  p.clear();
  // Only the upper half: a glyph such as U+263A would otherwise type a control code.
  int ch = unicode_to_cp437(cp);
  if (ch >= 128) push(d, ch);
}

void esc_byte(KeyDecoder& d, uint8_t b, int64_t now) {
  std::string& p = d.pending;
  d.pending_since = now;
  // ESC ESC [ ... or ESC ESC O ...: Alt with a key that sends a sequence (the
  // Linux console's Alt+F2 comes only this way, if at all).
  bool alt = p.size() >= 2 && static_cast<uint8_t>(p[1]) == esc;
  size_t start = alt ? 2 : 1;
  if (p.size() == start) {
    if (b == '[' || b == 'O') {
      p += static_cast<char>(b);
      return;
    }
    if (alt) {  // ESC ESC x: the Esc key, then whatever x begins
      push(d, 27);
      p.assign(1, static_cast<char>(esc));
      esc_byte(d, b, now);
      return;
    }
    if (b == esc) {
      p += static_cast<char>(b);
      return;
    }
    p.clear();
    if ((b | 0x20) >= 'a' && (b | 0x20) <= 'z') {
      push(d, -letter_scan[(b | 0x20) - 'a']);
    } else if (b >= '1' && b <= '9') {
      push(d, -(120 + (b - '1')));
    } else if (b == '0') {
      push(d, -129);
    } else {
      push(d, 27);
      feed_byte(d, b, now);
    }
    return;
  }
  char kind = p[start];
  size_t body = p.size() - start - 1;          // bytes after '[' or 'O'
  if (kind == '[' && body == 0 && b == '[') {  // the Linux console's ESC [ [ A..E
    p += static_cast<char>(b);
    return;
  }
  if (kind == '[' && body >= 1 && p[start + 1] == '[') {
    p.clear();
    if (b >= 'A' && b <= 'E') {
      push(d, function_key(b - 'A' + 1, alt ? mod_alt : 0));
    } else if (b < 0x20 || b >= 0x7F) {
      feed_byte(d, b, now);
    }
    return;
  }
  if (b >= 0x20 && b <= 0x3F) {
    // An endless sequence is cut short and marked so that its end swallows it.
    if (p.size() >= max_sequence) p.replace(start + 1, std::string::npos, "?");
    p += static_cast<char>(b);
    return;
  }
  if (b >= 0x40 && b <= 0x7E) {
    std::string_view params(p.data() + start + 1, body);
    auto final = static_cast<char>(b);
    int key = kind == '[' ? csi_key(params, final, alt) : ss3_key(params, final, alt);
    p.clear();
    if (key != 0) push(d, key);
    return;
  }
  // A control byte, ESC or a byte of 128 and above cannot stand inside a
  // sequence: the unfinished one is dropped and the byte taken afresh.
  p.clear();
  feed_byte(d, b, now);
}

void feed_byte(KeyDecoder& d, uint8_t b, int64_t now) {
  if (d.pending.empty()) {
    if (b == esc || (b >= 0xC2 && b <= 0xF4)) {
      d.pending.assign(1, static_cast<char>(b));
      d.pending_since = now;
    } else if (b < 0x80) {
      plain_byte(d, b);
    }
    // Other bytes of 128 and above begin no UTF-8 character: dropped.
    return;
  }
  if (static_cast<uint8_t>(d.pending[0]) == esc) {
    esc_byte(d, b, now);
  } else {
    utf8_byte(d, b, now);
  }
}

// The delay ran out: what the unfinished bytes mean on their own.
void resolve_pending(KeyDecoder& d) {
  std::string p = std::move(d.pending);
  d.pending.clear();
  if (static_cast<uint8_t>(p[0]) != esc) return;  // half a UTF-8 character
  auto alt_of = [](char c) { return c == 'O' ? key_alt_o : key_alt_bracket; };
  if (p.size() == 1) {
    push(d, 27);
  } else if (p.size() == 2 && static_cast<uint8_t>(p[1]) == esc) {
    push(d, 27);
    push(d, 27);
  } else if (p.size() == 2) {
    push(d, alt_of(p[1]));
  } else if (p.size() == 3 && static_cast<uint8_t>(p[1]) == esc) {
    push(d, 27);
    push(d, alt_of(p[2]));
  }
  // Longer: a broken sequence, swallowed.
}

void resolve_if_due(KeyDecoder& d, int64_t now) {
  if (!d.pending.empty() && now - d.pending_since >= delay_for(d.pending)) resolve_pending(d);
}

}  // namespace

void key_decoder_feed(KeyDecoder& decoder, std::string_view bytes, int64_t now_ms) {
  resolve_if_due(decoder, now_ms);
  for (char c : bytes) feed_byte(decoder, static_cast<uint8_t>(c), now_ms);
}

int key_decoder_next(KeyDecoder& decoder, int64_t now_ms) {
  if (decoder.keys.empty()) resolve_if_due(decoder, now_ms);
  if (decoder.keys.empty()) return 0;
  int key = decoder.keys.front();
  decoder.keys.pop_front();
  return key;
}

int key_decoder_pending_ms(const KeyDecoder& decoder, int64_t now_ms) {
  if (decoder.pending.empty()) return -1;
  int64_t left = decoder.pending_since + delay_for(decoder.pending) - now_ms;
  return left < 0 ? 0 : static_cast<int>(left);
}

void keyboard_open(Keyboard& keyboard, int fd) {
  keyboard.fd = fd;
  keyboard.decoder = KeyDecoder{};
}

void keyboard_close(Keyboard& keyboard) {
  keyboard.fd = -1;
  keyboard.decoder = KeyDecoder{};
}

int keyboard_poll(Keyboard& keyboard) {
  // Bounded, so that a flood of input cannot hold the caller here.
  for (int reads = 0; keyboard.fd >= 0 && reads < 16; ++reads) {
    struct pollfd p = {keyboard.fd, POLLIN, 0};
    int ready = poll(&p, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    if (!(p.revents & POLLIN)) {
      if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) keyboard.fd = -1;
      break;
    }
    char buf[256];
    ssize_t n = read(keyboard.fd, buf, sizeof buf);
    if (n > 0) {
      key_decoder_feed(keyboard.decoder, std::string_view(buf, static_cast<size_t>(n)),
                       monotonic_ms());
      if (static_cast<size_t>(n) < sizeof buf) break;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      keyboard.fd = -1;  // end of file or a hang-up: the terminal is gone
    }
  }
  return key_decoder_next(keyboard.decoder, monotonic_ms());
}

int keyboard_pending_ms(const Keyboard& keyboard) {
  return key_decoder_pending_ms(keyboard.decoder, monotonic_ms());
}

}  // namespace mv
