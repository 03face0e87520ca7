// The telnet codec on libtelnet; see telnet.h. libtelnet reports everything
// through one event handler: the handler below appends data and outgoing
// bytes to the strings of the call that is running, and keeps the little
// state the door needs on top (Enter folding, BINARY, a dropped subnegotiation).
#include "platform/telnet.h"

#include <cstddef>
#include <cstring>
// libtelnet.h uses size_t without including what defines it.
#include <libtelnet.h>

namespace mv {

namespace {

// Not among libtelnet's names.
constexpr unsigned char telopt_charset = 42;
enum CharsetCommand : unsigned char { charset_request = 1, charset_accepted, charset_rejected };

// us: what we agree to do; him: what we agree to let the peer do.
const telnet_telopt_t door_options[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

// The caller's terminal: our WILL CHARSET agreed to is answered with the
// REQUEST (UTF-8 first, the rest in the door's order of preference); the
// REQUEST's answer and every window size report are kept. True when the
// event was one of these.
bool on_terminal_event(TelnetCodec& codec, telnet_t* telnet, const telnet_event_t* event) {
  TelnetTerminal& t = codec.terminal;
  using Answer = TelnetTerminal::Answer;
  const bool open_question = t.charset == Answer::waiting || t.charset == Answer::agreed;
  if (event->type == TELNET_EV_DO && event->neg.telopt == telopt_charset) {
    static const char request[] = "\x01;UTF-8;IBM437;CP437;US-ASCII";
    if (t.charset != Answer::waiting) return true;
    t.charset = Answer::agreed;
    telnet_subnegotiation(telnet, telopt_charset, request, sizeof request - 1);
    return true;
  }
  if (event->type == TELNET_EV_DONT && event->neg.telopt == telopt_charset) {
    if (open_question) t.charset = Answer::refused;
    return true;
  }
  if (event->type == TELNET_EV_WONT && event->neg.telopt == TELNET_TELOPT_NAWS) {
    if (t.size == Answer::waiting) t.size = Answer::refused;
    return true;
  }
  if (event->type != TELNET_EV_SUBNEGOTIATION || codec.discarding) return false;
  const auto* b = reinterpret_cast<const unsigned char*>(event->sub.buffer);
  const size_t n = event->sub.size;
  if (event->sub.telopt == TELNET_TELOPT_NAWS) {
    if (n == 4) {
      t.cols = b[0] << 8 | b[1];
      t.rows = b[2] << 8 | b[3];
      t.size = Answer::given;
    }
    return true;
  }
  if (event->sub.telopt != telopt_charset) return false;
  if (t.charset != Answer::agreed || n == 0) return true;
  if (b[0] == charset_accepted) {
    t.charset_name.assign(event->sub.buffer + 1, n - 1);
    t.charset = Answer::given;
  } else if (b[0] == charset_rejected) {
    t.charset = Answer::refused;
  }
  return true;
}

// The peer's refusals of what telnet_ask_terminal asked (a DONT CHARSET, a
// WONT NAWS), which libtelnet takes without an event: the commands are
// scanned as they pass, subnegotiations skipped. Returns how many bytes go
// to libtelnet before the refusal is applied (all of them when there is
// none), so that everything is taken in the order the peer sent it; the
// option refused, or -1, in `refused`.
size_t scan_to_refusal(TelnetTerminal& t, std::string_view bytes, int& refused) {
  enum { data, command, option, sub, sub_command };
  refused = -1;
  for (size_t i = 0; i < bytes.size(); ++i) {
    auto b = static_cast<unsigned char>(bytes[i]);
    switch (t.scan_state) {
      case data:
        if (b == TELNET_IAC) t.scan_state = command;
        break;
      case command:
        t.scan_verb = b;
        t.scan_state = b >= TELNET_WILL && b <= TELNET_DONT ? option : b == TELNET_SB ? sub : data;
        break;
      case option:
        t.scan_state = data;
        if ((t.scan_verb == TELNET_DONT && b == telopt_charset) ||
            (t.scan_verb == TELNET_WONT && b == TELNET_TELOPT_NAWS)) {
          refused = b;
          return i + 1;
        }
        break;
      case sub:
        if (b == TELNET_IAC) t.scan_state = sub_command;
        break;
      default:  // sub_command: IAC SE ends it, IAC IAC is a byte of it
        t.scan_state = b == TELNET_SE ? data : sub;
        break;
    }
  }
  return bytes.size();
}

// A question of telnet_ask_terminal still open is answered no.
void apply_refusal(TelnetTerminal& t, int option) {
  using Answer = TelnetTerminal::Answer;
  if (option == telopt_charset && (t.charset == Answer::waiting || t.charset == Answer::agreed))
    t.charset = Answer::refused;
  if (option == TELNET_TELOPT_NAWS && t.size == Answer::waiting) t.size = Answer::refused;
}

void add_data(TelnetCodec& codec, const char* bytes, size_t size) {
  if (codec.discarding || !codec.data) return;
  if (!codec.fold_enter) {
    codec.data->append(bytes, size);
    return;
  }
  for (size_t i = 0; i < size; ++i) {
    char c = bytes[i];
    bool folded = codec.after_cr && (c == '\n' || c == '\0');
    codec.after_cr = c == '\r';
    if (!folded) codec.data->push_back(c);
  }
}

void on_event(telnet_t* telnet, telnet_event_t* event, void* user) {
  TelnetCodec& codec = *static_cast<TelnetCodec*>(user);
  if (on_terminal_event(codec, telnet, event)) return;
  switch (event->type) {
    case TELNET_EV_DATA:
      add_data(codec, event->data.buffer, event->data.size);
      break;
    case TELNET_EV_SEND:
      if (codec.wire) codec.wire->append(event->data.buffer, event->data.size);
      break;
    case TELNET_EV_IAC:
      // The end of a subnegotiation whose body libtelnet stopped holding.
      if (event->iac.cmd == TELNET_SE) codec.discarding = false;
      break;
    case TELNET_EV_WILL:
    case TELNET_EV_WONT:
      if (event->neg.telopt == TELNET_TELOPT_BINARY) {
        codec.peer_binary = event->type == TELNET_EV_WILL;
        codec.peer_binary_changed = codec.peer_binary;
      }
      break;
    case TELNET_EV_DO:
    case TELNET_EV_DONT:
      if (event->neg.telopt == TELNET_TELOPT_BINARY) {
        codec.our_binary = event->type == TELNET_EV_DO;
        codec.our_binary_changed = codec.our_binary;
      }
      break;
    case TELNET_EV_COMPRESS:
      // libtelnet starts inflating the peer's stream on any IAC SB
      // COMPRESS2 IAC SE, negotiated or not, and would read what follows
      // as zlib data (and drop it at the first error). The door never
      // agrees to COMPRESS2, so the inflater is ended at once by handing it
      // a header zlib rejects; the bytes after the marker are then read
      // as plain telnet, as if the marker were any other refused
      // subnegotiation.
      if (event->compress.state == 1) {
        static const char rejected_header[2] = {'\xFF', '\xFF'};
        telnet_recv(telnet, rejected_header, sizeof rejected_header);
      }
      break;
    case TELNET_EV_WARNING:
      // libtelnet stops buffering a subnegotiation at its size limit and
      // goes back to reading data: the rest of that body must not become keys.
      if (event->error.msg && std::strstr(event->error.msg, "size limit")) codec.discarding = true;
      break;
    default:
      // Subnegotiations (TTYPE, ENVIRON, ...), errors of options we refused,
      // and the other commands (AYT, BREAK, NOP, ...) mean nothing here.
      break;
  }
}

// Points the handler at the strings of one call.
struct Call {
  TelnetCodec& codec;
  Call(TelnetCodec& c, std::string* data, std::string& wire) : codec(c) {
    codec.data = data;
    codec.wire = &wire;
  }
  ~Call() {
    codec.data = nullptr;
    codec.wire = nullptr;
  }
};

}  // namespace

TelnetCodec::~TelnetCodec() {
  telnet_close(*this);
}

bool telnet_open(TelnetCodec& codec, bool fold_enter) {
  telnet_close(codec);
  codec.telnet = telnet_init(door_options, on_event, 0, &codec);
  codec.fold_enter = fold_enter;
  return codec.telnet != nullptr;
}

void telnet_close(TelnetCodec& codec) {
  if (codec.telnet) telnet_free(codec.telnet);
  codec.telnet = nullptr;
  codec.after_cr = codec.discarding = false;
  codec.peer_binary = codec.our_binary = false;
  codec.peer_binary_changed = codec.our_binary_changed = false;
  codec.terminal = {};
}

void telnet_decode(TelnetCodec& codec, std::string_view bytes, std::string& data,
                   std::string& wire) {
  if (!codec.telnet || bytes.empty()) return;
  Call call(codec, &data, wire);
  while (!bytes.empty()) {
    int refused = -1;
    size_t take = telnet_terminal_answered(codec) ? bytes.size()
                                                  : scan_to_refusal(codec.terminal, bytes, refused);
    telnet_recv(codec.telnet, bytes.data(), take);
    apply_refusal(codec.terminal, refused);
    bytes.remove_prefix(take);
  }
}

void telnet_encode(TelnetCodec& codec, std::string_view bytes, std::string& wire) {
  if (!codec.telnet || bytes.empty()) return;
  Call call(codec, nullptr, wire);
  telnet_send(codec.telnet, bytes.data(), bytes.size());
}

void telnet_offer_server_modes(TelnetCodec& codec, std::string& wire) {
  if (!codec.telnet) return;
  Call call(codec, nullptr, wire);
  telnet_negotiate(codec.telnet, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(codec.telnet, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(codec.telnet, TELNET_DO, TELNET_TELOPT_SGA);
}

void telnet_binary(TelnetCodec& codec, bool on, std::string& wire) {
  if (!codec.telnet) return;
  Call call(codec, nullptr, wire);
  if (on) {
    telnet_negotiate(codec.telnet, TELNET_DO, TELNET_TELOPT_BINARY);
    telnet_negotiate(codec.telnet, TELNET_WILL, TELNET_TELOPT_BINARY);
    return;
  }
  if (codec.peer_binary_changed) telnet_negotiate(codec.telnet, TELNET_DONT, TELNET_TELOPT_BINARY);
  if (codec.our_binary_changed) telnet_negotiate(codec.telnet, TELNET_WONT, TELNET_TELOPT_BINARY);
  codec.peer_binary_changed = codec.our_binary_changed = false;
}

void telnet_ask_terminal(TelnetCodec& codec, bool charset, std::string& wire) {
  if (!codec.telnet) return;
  Call call(codec, nullptr, wire);
  codec.terminal.size = TelnetTerminal::Answer::waiting;
  telnet_negotiate(codec.telnet, TELNET_DO, TELNET_TELOPT_NAWS);
  if (!charset) return;
  codec.terminal.charset = TelnetTerminal::Answer::waiting;
  telnet_negotiate(codec.telnet, TELNET_WILL, telopt_charset);
}

bool telnet_terminal_answered(const TelnetCodec& codec) {
  using Answer = TelnetTerminal::Answer;
  const TelnetTerminal& t = codec.terminal;
  return t.charset != Answer::waiting && t.charset != Answer::agreed && t.size != Answer::waiting;
}

}  // namespace mv
