// The host's system call filter (libseccomp): what a compromised host could
// use against the rest of the desktop, denied with EPERM. Everything else a
// FreeRDP session needs stays allowed, so the list is of denials.
#include "confine.h"

#include <seccomp.h>

#include <linux/sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Sanitizer builds: LeakSanitizer stops the process's threads with ptrace at
// exit (Landlock still keeps ptrace inside the process).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_LEAK__)
constexpr bool kPtraceAllowed = true;
#else
constexpr bool kPtraceAllowed = false;
#endif

const char* const kDenied[] = {
    // other processes and the kernel
    "ptrace", "process_vm_readv", "process_vm_writev", "pidfd_getfd", "pidfd_send_signal",
    "tkill", "kcmp", "perf_event_open", "bpf", "userfaultfd", "keyctl", "add_key",
    "request_key", "kexec_load", "kexec_file_load", "init_module", "finit_module",
    "delete_module", "iopl", "ioperm", "acct", "swapon", "swapoff", "reboot", "syslog",
    "quotactl", "lookup_dcookie", "vhangup", "uselib",
    // the view stays as it was made
    "mount", "umount2", "pivot_root", "chroot", "move_mount", "open_tree", "fsopen", "fsconfig",
    "fsmount", "fspick", "mount_setattr", "unshare", "setns", "name_to_handle_at",
    "open_by_handle_at",
    // file modes and owners
    "chmod", "fchmod", "fchmodat", "fchmodat2", "chown", "fchown", "lchown", "fchownat"};

constexpr unsigned long kNamespaces[] = {CLONE_NEWNS,  CLONE_NEWUSER, CLONE_NEWPID,
                                         CLONE_NEWNET, CLONE_NEWIPC,  CLONE_NEWUTS,
                                         CLONE_NEWCGROUP};

// Socket families a session uses: unix (sound, the window's pair), IP, and
// netlink (the resolver asks for the addresses it has).
bool familyAllowed(int f) {
    return f == AF_UNIX || f == AF_INET || f == AF_INET6 || f == AF_NETLINK;
}

} // namespace

bool SyscallFilter(std::string* why) {
    scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ALLOW);
    if (!ctx) {
        *why = "cannot make a seccomp filter";
        return false;
    }
    const uint32_t deny = SCMP_ACT_ERRNO(EPERM);
    int rc = 0;
    auto rule = [&](uint32_t action, int nr, unsigned count, const scmp_arg_cmp* args) {
        if (rc == 0 && nr != __NR_SCMP_ERROR)
            rc = seccomp_rule_add_array(ctx, action, nr, count, args);
    };
    for (const char* name : kDenied) {
        if (kPtraceAllowed && std::strcmp(name, "ptrace") == 0)
            continue;
        // A name this libseccomp does not know (fchmodat2) is looked up by
        // number; one the kernel lacks cannot be called anyway.
        int nr = seccomp_syscall_resolve_name(name);
        if (nr == __NR_SCMP_ERROR && std::strcmp(name, "fchmodat2") == 0)
            nr = 452;
        rule(deny, nr, 0, nullptr);
    }
    // Signals to this process only (the window and everything else are out
    // of reach; kill(0) and kill(-1) too).
    const scmp_datum_t self = scmp_datum_t(::getpid());
    const scmp_arg_cmp notSelf = SCMP_A0(SCMP_CMP_NE, self);
    rule(deny, SCMP_SYS(kill), 1, &notSelf);
    rule(deny, SCMP_SYS(tgkill), 1, &notSelf);
    rule(deny, SCMP_SYS(rt_sigqueueinfo), 1, &notSelf);
    rule(deny, SCMP_SYS(rt_tgsigqueueinfo), 1, &notSelf);
    // No pushing input into a terminal, nor its console tricks.
    for (const unsigned long request : {TIOCSTI, TIOCLINUX}) {
        const scmp_arg_cmp cmp = SCMP_A1(SCMP_CMP_MASKED_EQ, 0xffffffffUL, request);
        rule(deny, SCMP_SYS(ioctl), 1, &cmp);
    }
    // Personality queries only (the C library and sanitizers ask).
    const scmp_arg_cmp change = SCMP_A0(SCMP_CMP_NE, 0xffffffffUL);
    rule(deny, SCMP_SYS(personality), 1, &change);
    // No new namespaces through clone; clone3's flags sit in memory a filter
    // cannot read, so it is "not there" and the C library uses clone.
    for (const unsigned long ns : kNamespaces) {
        const scmp_arg_cmp cmp = SCMP_A0(SCMP_CMP_MASKED_EQ, ns, ns);
        rule(deny, SCMP_SYS(clone), 1, &cmp);
    }
    rule(SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0, nullptr);
    for (int f = 0; f <= 64; ++f) {
        const scmp_arg_cmp cmp = SCMP_A0(SCMP_CMP_EQ, scmp_datum_t(f));
        if (!familyAllowed(f))
            rule(SCMP_ACT_ERRNO(EAFNOSUPPORT), SCMP_SYS(socket), 1, &cmp);
    }
    const scmp_arg_cmp beyond = SCMP_A0(SCMP_CMP_GT, 64);
    rule(SCMP_ACT_ERRNO(EAFNOSUPPORT), SCMP_SYS(socket), 1, &beyond);
    if (rc == 0)
        rc = seccomp_load(ctx);
    seccomp_release(ctx);
    if (rc != 0) {
        *why = std::string("cannot load the seccomp filter: ") + std::strerror(-rc);
        return false;
    }
    return true;
}
