// The door's output on a real line: an Output whose serial port is a pty
// (the test reads the master), with the sysop's console and the local ANSI
// interpreter set up and ANSI on, as start-up leaves them.
#pragma once

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <cstdlib>

#include "door/output/local_ansi.h"
#include "door/output/output.h"
#include "platform/serial.h"

namespace mv {

struct PtyOutput : ::testing::Test {
  Output out;
  int master = -1;
  void SetUp() override {
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    setenv("MORVANTO_COM1", ttyname(slave), 1);
    ASSERT_TRUE(port_open(out.port, "COM1:38400,N,8,1,RB512,RTS"));
    close(slave);
    console_init(out.console);
    local_ansi_init(out.ansi, out.console);
    out.ansi_enabled = true;
  }
  void TearDown() override {
    port_close(out.port);
    close(master);
  }
};

}  // namespace mv
