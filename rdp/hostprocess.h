#pragma once

#include <QString>

#include <sys/types.h>

// The one place in the window that starts and ends session host processes.
// Linux: posix_spawn, and pidfds to kill and reap without waiting.
namespace hostprocess {

struct Child {
    pid_t pid = -1;
    int pidfd = -1; // -1 where the kernel has none: reaped by polling then
};

// The host executable: velmora-rdphost in the application folder, unless a
// program was set (tests and benchmarks run from other folders).
QString Program();
void SetProgram(const QString& path); // empty restores the default

// Starts the host with socketEnd as its descriptor 3 and nothing else open;
// false with the reason in *error when it cannot start.
bool Spawn(int socketEnd, Child* out, QString* error);

// Lets go of a child: it gets graceMs to exit on its own (its socket is
// closed by then), then SIGKILL; reaped once it has exited. Never waits.
// Children still around when the application ends are killed.
void Retire(Child child, int graceMs);

} // namespace hostprocess
