// The protocols: lrzsz's programs with the options every transfer gets.
#include "tools/mvdriver/protocol.h"

#include <initializer_list>

namespace mv::driver {

namespace {

struct Entry {
  const char* option;
  bool receive;
  bool zmodem;
  std::initializer_list<const char*> args;
};

// -b: binary, whatever the other side asks; -q: no progress on stderr.
const Entry protocols[] = {
    {"rx", true, false, {"/usr/bin/rx", "-q", "-b", "-c", "received"}},
    {"sx", false, false, {"/usr/bin/sx", "-q", "-b"}},
    {"rb", true, false, {"/usr/bin/rb", "-q", "-b", "-R"}},
    {"sb", false, false, {"/usr/bin/sb", "-q", "-b", "-k"}},
    {"rz", true, true, {"/usr/bin/rz", "-q", "-b", "-R"}},
    {"sz", false, true, {"/usr/bin/sz", "-q", "-b"}},
};

}  // namespace

bool protocol_for(std::string_view option, Protocol& protocol) {
  for (const Entry& e : protocols) {
    if (option != e.option) continue;
    protocol.option = e.option;
    protocol.receive = e.receive;
    protocol.zmodem = e.zmodem;
    protocol.announces_length = option != "rx" && option != "sx";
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
