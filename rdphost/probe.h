#pragma once

#include <string>

// Test build only (velmora-rdphost-probe): one thing a compromised host might
// try, as "what:argument", run after the sandbox is in place. True when it
// worked. open:PATH, write:PATH (create or open for writing), exists:PATH,
// connect:PATH (a unix socket by name), abstract:NAME, tcp:PORT (loopback),
// kill:PID (signal 0), chmod:PATH, tiocsti:PATH (push a key into that
// terminal).
bool ProbeSandbox(const std::string& probe);
