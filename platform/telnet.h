// The telnet codec of a caller's line (RFC 854, 855, 856, 857, 858), on
// Debian's libtelnet, whose option state follows RFC 1143 so that no
// negotiation can loop. It does no I/O: bytes from the peer go in and come
// out as data plus the answers to send back; data to send goes in and comes
// out with every 255 doubled.
//
// The options are the door's: it agrees to ECHO and SGA on its side, to SGA
// and BINARY on the peer's, to BINARY on its own, and refuses all others.
// Every other command and every subnegotiation is dropped; a subnegotiation
// is held in libtelnet's bounded buffer (16 KiB at most) and, when it grows
// past that, the rest of it is discarded up to its IAC SE, never read as data.
// COMPRESS2 is refused like the rest: a peer's marker never turns on inflation.
//
// On the door's line the codec also asks the caller's program about his
// terminal (telnet_ask_terminal): its window size (NAWS, RFC 1073) and the
// character set it wants (CHARSET, RFC 2066); TelnetTerminal keeps the
// answers, later NAWS reports included.
#pragma once

#include <string>
#include <string_view>

struct telnet_t;

namespace mv {

// What the caller's telnet program said of his terminal.
struct TelnetTerminal {
  // agreed: CHARSET's WILL was agreed to and the REQUEST is out.
  enum class Answer { not_asked, waiting, agreed, refused, given };
  Answer charset = Answer::not_asked;
  Answer size = Answer::not_asked;
  std::string charset_name;  // the name the program accepted, as it wrote it
  int cols = 0, rows = 0;    // its last window size report (0: none)
  // Where the scan for refusals is in the peer's bytes (libtelnet tells no
  // refusal of an option this side asked for).
  int scan_state = 0;
  int scan_verb = 0;
};

struct TelnetCodec {
  telnet_t* telnet = nullptr;
  // CR NUL and CR LF from the peer become one CR (an Enter typed at a prompt).
  bool fold_enter = false;
  // Where the event handler puts what it decodes and what it sends, while a
  // call runs.
  std::string* data = nullptr;
  std::string* wire = nullptr;
  bool after_cr = false;    // fold_enter: the last data byte was CR
  bool discarding = false;  // inside a subnegotiation libtelnet gave up on
  // BINARY as negotiated so far, each way, and whether it was turned on
  // while this codec ran (so that it can be turned off again after).
  bool peer_binary = false;
  bool our_binary = false;
  bool peer_binary_changed = false;
  bool our_binary_changed = false;
  TelnetTerminal terminal;

  TelnetCodec() = default;
  TelnetCodec(const TelnetCodec&) = delete;
  TelnetCodec& operator=(const TelnetCodec&) = delete;
  ~TelnetCodec();
};

// False when libtelnet cannot allocate its state.
[[nodiscard]] bool telnet_open(TelnetCodec& codec, bool fold_enter);
void telnet_close(TelnetCodec& codec);

// Bytes from the peer: the data they carry is appended to data, the answers
// to send back to wire. State is kept across calls (an IAC split between two
// reads is one command).
void telnet_decode(TelnetCodec& codec, std::string_view bytes, std::string& data,
                   std::string& wire);
// Data for the peer, appended to wire with every 255 as IAC IAC.
void telnet_encode(TelnetCodec& codec, std::string_view bytes, std::string& wire);

// A server's opening: WILL ECHO, WILL SGA, DO SGA, so that the caller's
// telnet program is in character mode with the door's echo.
void telnet_offer_server_modes(TelnetCodec& codec, std::string& wire);
// Asks for BINARY both ways (on), or turns off what this codec turned on.
void telnet_binary(TelnetCodec& codec, bool on, std::string& wire);

// Asks the peer for its window size (DO NAWS) and, with charset, offers to
// choose a character set (WILL CHARSET; once agreed, a REQUEST for UTF-8,
// IBM437 or US-ASCII follows). The answers arrive in codec.terminal.
void telnet_ask_terminal(TelnetCodec& codec, bool charset, std::string& wire);
// Every question telnet_ask_terminal asked has its answer.
bool telnet_terminal_answered(const TelnetCodec& codec);

}  // namespace mv
