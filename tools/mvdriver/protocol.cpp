// The protocols: lrzsz's programs with the options every transfer gets.
#include "tools/mvdriver/protocol.h"

#include <initializer_list>

namespace mv::driver {

namespace {

struct Entry {
  const char* option;
  bool receive;
  bool zmodem;
  bool announces_length;  // see Protocol
  std::initializer_list<const char*> args;
};

// -b: binary, whatever the other side asks; -q: no progress on stderr.
const Entry protocols[] = {
    {"rx", true, false, false, {"/usr/bin/rx", "-q", "-b", "-c", "received"}},
    {"sx", false, false, false, {"/usr/bin/sx", "-q", "-b"}},
    {"rb", true, false, true, {"/usr/bin/rb", "-q", "-b", "-R"}},
    {"sb", false, false, true, {"/usr/bin/sb", "-q", "-b", "-k"}},
    {"rz", true, true, true, {"/usr/bin/rz", "-q", "-b", "-R"}},
    {"sz", false, true, true, {"/usr/bin/sz", "-q", "-b"}},
};

}  // namespace

bool protocol_for(std::string_view option, Protocol& protocol) {
  for (const Entry& e : protocols) {
    if (option != e.option) continue;
    protocol.receive = e.receive;
    protocol.zmodem = e.zmodem;
    protocol.announces_length = e.announces_length;
    protocol.args.assign(e.args.begin(), e.args.end());
    return true;
  }
  return false;
}

std::vector<std::string> protocol_programs() {
  std::vector<std::string> programs;
  for (const Entry& e : protocols) programs.emplace_back(*e.args.begin());
  return programs;
}

}  // namespace mv::driver
