#pragma once

#include "codec.h"

#include <cstdint>

// What a session host may send the window, and when: one table, checked
// before any handler runs (the way OpenSSH's monitor permits requests). A
// message the table does not permit ends the session.
namespace hostpermit {

// The session's states as the window sees them (bits, so a row lists several).
enum State : uint8_t {
    Starting = 1,     // spawned, connecting
    Asking = 2,       // a certificate question is open
    Connected = 4,    // up
    Reconnecting = 8, // dropped; the host is trying again
};

struct Permit {
    uint16_t type;
    uint8_t states;
    wire::Carry carry;
};

// The row for a message number, or nullptr: an unknown message.
const Permit* Find(uint16_t type);

// Why this message in this state is refused before it is decoded, or
// nullptr when the table permits it: unknown, out of state, a descriptor
// where none belongs, none where one must be.
const char* Refusal(uint16_t type, bool hasDescriptor, State state);

} // namespace hostpermit
