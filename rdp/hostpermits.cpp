#include "hostpermits.h"
#include "messages.h"

namespace hostpermit {
namespace {

template <class M> constexpr Permit row(uint8_t states) {
    return {M::kType, states, M::kCarry};
}

// The channels start with the session and may still speak while it
// reconnects or asks again (their threads do not stop at once).
constexpr uint8_t Live = Starting | Asking | Connected | Reconnecting;
constexpr uint8_t Drawing = Starting | Connected | Reconnecting;

constexpr Permit kPermits[] = {
    row<wire::Connected>(Starting | Reconnecting),
    row<wire::Frame>(Drawing), // a new buffer per connection and per desktop size
    row<wire::Damage>(Live),
    row<wire::CertificateQuestion>(Starting | Reconnecting), // only while connecting
    row<wire::Ended>(Live),
    row<wire::WaitStats>(Starting),
    row<wire::ClipboardOffered>(Live),
    row<wire::ClipboardData>(Asking | Connected | Reconnecting), // and only when asked for
    row<wire::ClipboardAsk>(Live),
    row<wire::Pointer>(Live),
    row<wire::Reconnecting>(Connected | Reconnecting),
    row<wire::Pong>(Asking | Connected | Reconnecting),
    row<wire::PointerPosition>(Live),
    // The channel's caps may come before Connected, or while reconnecting.
    row<wire::DisplayControl>(Live),
    // The server's connection (connect, reconnect) and sound's, printing's
    // or smart cards' sockets, whenever those channels open them.
    row<wire::Dial>(Live),
};

} // namespace

const Permit* Find(uint16_t type) {
    for (const Permit& p : kPermits)
        if (p.type == type)
            return &p;
    return nullptr;
}

const char* Refusal(uint16_t type, bool hasDescriptor, State state) {
    const Permit* p = Find(type);
    if (!p)
        return "an unknown message";
    if (!(p->states & state))
        return "a message out of state";
    if (hasDescriptor && p->carry == wire::Carry::Nothing)
        return "a descriptor where none belongs";
    if (!hasDescriptor && p->carry == wire::Carry::Memory)
        return "no descriptor where one must be";
    return nullptr; // a blob's descriptor is checked against its count
}

} // namespace hostpermit
