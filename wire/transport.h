#pragma once

// The transport between the window and a session host: an AF_UNIX
// SOCK_SEQPACKET socket pair, one message per datagram, at most one
// descriptor (SCM_RIGHTS) beside it; and the blob helpers (sealed memfds).

#include "codec.h"

#include <cstddef>
#include <string>

namespace wire {

// The host's end of the socket pair.
constexpr int kHostFd = 3;
// The host's only argument, in the zygote (messages.h); a session host has none.
constexpr const char* kZygoteArgument = "--zygote";

// Sends one message and passFd (when >= 0), or the packet's own descriptor.
// Never raises SIGPIPE; dontWait makes a full socket an error instead of a
// wait. False when the packet is not ok or was not sent whole.
bool Send(int sock, const Packet& p, int passFd = -1, bool dontWait = false);

enum class Received {
    Message,   // in buf, size bytes; its descriptor, if any, in *fd
    Empty,     // nothing waiting (dontWait)
    Closed,    // the peer is gone
    Malformed, // something no message can be: too long, under two bytes,
               // more than one descriptor, other control data
};

// Receives one message into buf (kMaxMessage bytes). A malformed one has
// its descriptors closed.
Received Receive(int sock, char* buf, size_t* size, Fd* fd, bool dontWait);

// Whether fd is a sealed memfd of exactly size bytes: nothing can write,
// shrink or grow it under the reader.
bool IsBlob(int fd, size_t size);

// Reads a blob's size bytes (at most max) from fd. False, with *out empty,
// when the count is over max, when a count of 0 comes with a descriptor or a
// count above 0 without one, or the descriptor is not IsBlob of that size.
bool ReadBlob(const Fd& fd, uint32_t size, size_t max, std::string* out);

// Whether fd is a memfd sealed against shrinking with at least size bytes:
// safe to map shared for reading (the framebuffer).
bool IsSharedMemory(int fd, size_t size);

} // namespace wire
