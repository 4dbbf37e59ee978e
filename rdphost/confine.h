#pragma once

#include <string>
#include <vector>

// Confines this process for good, before it talks to any server: no new
// privileges (no set-user-id gains through exec), then Landlock where the
// kernel has it: the system may be read and executed (/usr, /lib*, /bin,
// /sbin, /etc, /proc, /sys, /dev), a few devices written (/dev/null,
// /dev/urandom...), and readWrite (folders or files) fully used; nothing else,
// so the application folder with the store stays out of reach. Where the
// kernel has no Landlock it carries on with no-new-privileges only and says so
// once on stderr. Applies to the calling thread and the threads it starts
// later: call it before any other thread exists. False with why when a step
// failed; the process must not go on then.
bool ConfineProcess(const std::vector<std::string>& readWrite, std::string* why);

// The Landlock ABI version the kernel offers; 0 when it has none.
int LandlockAbi();
