#pragma once

#include <string>
#include <vector>

// The session host's sandbox, in two stages, so that a host forked from a
// pre-started process applies the same sequence: EnterView once in the
// process that will run (or fork) the session, before any other thread and
// before any server data; ConfineProcess in the very process that then talks
// to the server (a forked child calls it itself: seccomp and Landlock bind
// the caller and what it starts later).

// A host forked by the zygote (zygote.h) runs both stages itself after the
// fork, single-threaded, with its own session's entries, exactly as a
// spawned host: the zygote enters no view and confines nothing.

// What a host may see and use.
struct Confinement {
    std::vector<std::string> hidden;    // never seen: the application folder (store,
                                        // engine library, executables)
    std::vector<std::string> readWrite; // used fully: redirected folders, FreeRDP's
                                        // config folder, sound and serial devices
    std::vector<std::string> sockets;   // the only unix sockets by name the host may reach:
                                        // sound, printing, smart cards
    int serverPort = 0;                 // the only TCP port it may connect to (and DNS's)
    bool viewed = false;                // EnterView succeeded: /tmp is the view's own
};

// Stage 1, the view: a mount namespace (in a user namespace of its own where
// the kernel allows one; plain root needs none) whose root holds the system
// read-only, a private /tmp and /dev with the few harmless devices, and the
// readWrite and sockets entries at their own paths; nothing else, and the
// hidden folders covered by an empty read-only folder where they lie inside
// something shared. Capabilities the namespace gave are dropped at the end.
// False with why when namespaces are not available; the process is then
// unchanged only if the first step failed, so the caller must end or go on
// without a view (see HiddenFolderShared).
bool EnterView(Confinement& c, std::string* why);

// The folder of the resolver's file where a network manager keeps it outside
// the system's folders; empty otherwise. Read-only in both stages.
std::string ResolverFolder();

// Whether a readWrite folder holds a hidden one: without a view, such a
// session must not start (the server would see the store through the drive).
bool HiddenFolderShared(const Confinement& c);

// Stage 2, for good: no-new-privileges, Landlock where the kernel has it (the
// system read-only, readWrite entries fully, TCP connect only to the
// server's port and DNS, abstract unix sockets and signals kept inside the
// sandbox), then the system call filter (SyscallFilter). Applies to the
// calling thread and the threads it starts later: call it before any other
// thread exists. False with why when a step failed; the process must not go
// on then.
bool ConfineProcess(const Confinement& c, std::string* why);

// The seccomp filter alone (part of ConfineProcess): signals only to this
// process; no ptrace, mount family, namespaces, bpf, keys, module or kexec
// calls, perf events, userfaultfd, personality changes; no chmod or chown
// family; no TIOCSTI or TIOCLINUX; sockets only of the unix, IP and netlink
// families. A denied call fails with EPERM (clone3 with ENOSYS, so the C
// library falls back to clone, whose flags can be checked).
bool SyscallFilter(std::string* why);

// The Landlock ABI version the kernel offers; 0 when it has none.
int LandlockAbi();
