// velmora-rdphost: one remote desktop session in a process of its own. The
// window starts it with one end of a socket pair as descriptor 3 and sends
// the connection's settings as the first message (sessionmessages.h). It
// never sees the store: a server that breaks FreeRDP finds only this one
// session here.
#include "hostlink.h"
#include "rdpreason.h"
#include "session.h"

#include <freerdp/addin.h>
#include <freerdp/client/channels.h>
#include <freerdp/primitives.h>

#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

namespace {

// FreeRDP's process-wide parts, before the connect rather than during it.
void initFreeRdp() {
    // Channels are built into libfreerdp-client; tell the loader where.
    freerdp_register_addin_provider(freerdp_channels_load_static_addin_entry, 0);
    // Picks the SIMD codec routines now, not on the first frame, and without
    // FreeRDP's autodetect benchmark (0.3-1.3 s of CPU measured here); there
    // is no GPU path in this build to choose anyway.
    primitives_set_hints(PRIMITIVES_ONLY_CPU);
    primitives_get();
}

} // namespace

int main() {
    std::signal(SIGPIPE, SIG_IGN);
    // The window gone means the session is over, whatever it was doing.
    const pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        return 1;

    HostLink link(sessionmsg::kHostFd);
    sessionmsg::Settings settings;
    if (!link.readStart(settings))
        return 2;

    // Before the first byte goes to the server, this is where FreeRDP's
    // private config folder is prepared and the process confines itself
    // (no new privileges, Landlock: the system, that folder, and
    // RedirectedFolders(settings) only).

    initFreeRdp();
    Session session(link, settings);
    link.listen([&session](sessionmsg::Reader& r) { session.onMessage(r); });
    const int reason = session.run();
    std::memset(settings.password.data(), 0, settings.password.size());
    link.end(reason);
}
