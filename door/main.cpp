// Morvanto, the door: one caller on one line, or the sysop at the console.
// The BBS's command line, joined by blanks, is the door's command tail.
#include <string>

#include "door/menu.h"

int main(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  mv::Session session;
  mv::main_menu(session, tail);
}
