#pragma once

// Keeps the window process out of core dumps and debuggers of other users:
// its memory holds the protection password's key and every stored password.
void DisableCoreDumps();
