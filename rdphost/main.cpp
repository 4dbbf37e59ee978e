// velmora-rdphost: one remote desktop session in a process of its own. The
// window starts it with one end of a socket pair as descriptor 3 and sends
// the connection's settings as the first message (wire/messages.h). It
// never sees the store: a server that breaks FreeRDP finds only this one
// session here.
#include "configfolder.h"
#include "confine.h"
#include "hostlink.h"
#include "rdpreason.h"
#include "redirect.h"
#include "session.h"
#include "sound.h"

#include <freerdp/addin.h>
#include <freerdp/client/channels.h>
#include <freerdp/primitives.h>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

#ifdef VELMORA_HOST_PROBE
constexpr int kProbeOpened = 0x7001;
constexpr int kProbeRefused = 0x7002;
#endif

// FreeRDP's process-wide parts, before the connect rather than during it.
void initFreeRdp() {
    // Channels are built into libfreerdp-client; tell the loader where (and
    // about our sound device beside them).
    freerdp_register_addin_provider(LoadAddinEntry, 0);
    // Picks the SIMD codec routines now, not on the first frame, and without
    // FreeRDP's autodetect benchmark (0.3-1.3 s of CPU measured here); there
    // is no GPU path in this build to choose anyway.
    primitives_set_hints(PRIMITIVES_ONLY_CPU);
    primitives_get();
}

} // namespace

int main() {
    std::signal(SIGPIPE, SIG_IGN);
    // Whatever this process creates (known_hosts2 among it) is the user's alone.
    ::umask(077);
    // The window gone means the session is over, whatever it was doing.
    const pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        return 1;

    HostLink link(wire::kHostFd);
    wire::Start settings;
    if (!link.readStart(settings))
        return 2;

    // Before the first byte goes to the server and before any other thread:
    // FreeRDP's private config folder, then the confinement (the system, that
    // folder, and what the connection redirects; never the store).
    const std::string config = FreeRdpConfigFolder();
    if (const std::string why = PrepareFreeRdpConfigFolder(config); !why.empty()) {
        std::fprintf(stderr, "velmora-rdphost: %s\n", why.c_str());
        link.end(RdpReason::ConfigFolderFailed);
    }
    std::vector<std::string> writable = RedirectedFolders(settings);
    writable.push_back(config);
    for (const std::string& sound : SoundDevicePaths())
        writable.push_back(sound);
    if (settings.ports) {
        for (const std::string& port : LocalSerialPorts())
            writable.push_back(port);
    }
    if (std::string why; !ConfineProcess(writable, &why)) {
        std::fprintf(stderr, "velmora-rdphost: %s\n", why.c_str());
        link.end(RdpReason::InternalError);
    }
#ifdef VELMORA_HOST_PROBE
    // Test build only: whether the confined host can open this file.
    if (const char* probe = std::getenv("VELMORA_HOST_PROBE_OPEN")) {
        const int fd = ::open(probe, O_RDONLY | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
        link.end(fd >= 0 ? kProbeOpened : kProbeRefused);
    }
#endif

    initFreeRdp();
    Session session(link, settings);
    link.listen([&session](wire::View m, wire::Fd fd) { session.onMessage(m, std::move(fd)); });
    const int reason = session.run();
    std::memset(settings.password.data(), 0, settings.password.size());
    link.end(reason);
}
