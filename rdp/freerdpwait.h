#pragma once

#include <freerdp/freerdp.h>

// While alive on a session's worker thread, FreeRDP's Sleep() calls on that
// thread wait for the server's data instead of sleeping (freerdpwait.cpp).
class FreeRdpWaitScope {
public:
    explicit FreeRdpWaitScope(freerdp* instance);
    ~FreeRdpWaitScope();
    FreeRdpWaitScope(const FreeRdpWaitScope&) = delete;
    FreeRdpWaitScope& operator=(const FreeRdpWaitScope&) = delete;
};
