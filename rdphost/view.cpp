// Stage 1 of the sandbox: the host's own view of the file system, built the
// way bubblewrap builds one (a fresh root of binds, then pivot_root), with
// the same few calls in code.
#include "confine.h"

#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>

namespace {

// Read-only from the system; a missing entry is skipped, a link (merged /usr)
// is made again as the same link.
const char* const kSystem[] = {"/usr", "/lib", "/lib32", "/lib64", "/libx32", "/bin", "/sbin",
                               "/etc", "/sys", "/run/systemd/resolve"};
const char* const kDevices[] = {"/dev/null", "/dev/zero", "/dev/full", "/dev/random",
                                "/dev/urandom"};
// Where the view is put together before it becomes the root (a mount of
// this namespace only).
const std::string kStage = "/tmp";

std::string failed(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

bool writeText(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    return ok;
}

bool makeFolders(const std::string& path) {
    for (size_t at = 1; at != std::string::npos;) {
        at = path.find('/', at + 1);
        const std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

// A mount point for what source is: a folder, or an empty file.
bool makeTarget(const std::string& target, bool folder) {
    if (folder)
        return makeFolders(target);
    if (!makeFolders(target.substr(0, target.rfind('/'))))
        return false;
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno == EEXIST;
    ::close(fd);
    return true;
}

// Flags a remount must keep: in a user namespace the kernel refuses to
// clear what the parent namespace set (nosuid, nodev, noexec, atime).
unsigned long keptFlags(const std::string& target) {
    struct statvfs sv {};
    if (::statvfs(target.c_str(), &sv) != 0)
        return 0;
    unsigned long f = 0;
    if (sv.f_flag & ST_NOSUID)
        f |= MS_NOSUID;
    if (sv.f_flag & ST_NODEV)
        f |= MS_NODEV;
    if (sv.f_flag & ST_NOEXEC)
        f |= MS_NOEXEC;
    if (sv.f_flag & ST_NOATIME)
        f |= MS_NOATIME;
    if (sv.f_flag & ST_NODIRATIME)
        f |= MS_NODIRATIME;
    if (sv.f_flag & ST_RELATIME)
        f |= MS_RELATIME;
    return f;
}

struct Entry {
    std::string path;
    int fd = -1;          // the source, opened in the new namespace before /tmp is covered
    bool folder = false;
    bool writable = false;
    std::string link;     // a link to make instead of a bind
};

bool isUnder(const std::string& path, const std::string& folder) {
    if (folder == "/")
        return true;
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              path[folder.size()] == '/');
}

} // namespace

std::string ResolverFolder() {
    char* resolv = ::realpath("/etc/resolv.conf", nullptr);
    if (!resolv)
        return std::string();
    const std::string real = resolv;
    ::free(resolv);
    if (real.rfind("/etc/", 0) == 0 || real.rfind("/run/systemd/resolve/", 0) == 0)
        return std::string(); // among the system's folders already
    return real.substr(0, real.rfind('/'));
}

bool HiddenFolderShared(const Confinement& c) {
    for (const std::string& h : c.hidden)
        for (const std::string& rw : c.readWrite)
            if (isUnder(h, rw))
                return true;
    return false;
}

bool EnterView(Confinement& c, std::string* why) {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    const int flags = CLONE_NEWNS | CLONE_NEWIPC;
    bool ownUserNamespace = true;
    if (::unshare(flags | CLONE_NEWUSER) != 0) {
        // Root may have user namespaces switched off and still own its mounts.
        if (uid != 0 || ::unshare(flags) != 0) {
            *why = failed("no namespaces for the session host");
            return false;
        }
        ownUserNamespace = false;
    }
    // From here on a failure leaves a half-made view: the caller must end.
    if (ownUserNamespace &&
        (!writeText("/proc/self/setgroups", "deny") ||
         !writeText("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
         !writeText("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1"))) {
        *why = failed("cannot map the user into its namespace");
        return false;
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        *why = failed("cannot make the mounts private");
        return false;
    }

    std::vector<Entry> entries;
    auto add = [&](const std::string& path, bool writable) {
        if (path.size() < 2 || path.front() != '/')
            return;
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && !writable) {
            char target[4096];
            const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
            if (n > 0 && target[0] != '/') { // merged /usr: /bin -> usr/bin
                entries.push_back({path, -1, false, false, std::string(target, size_t(n))});
                return;
            }
        }
        const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
        if (fd < 0)
            return; // nothing there to reach
        ::fstat(fd, &st);
        entries.push_back({path, fd, S_ISDIR(st.st_mode), writable, {}});
    };
    for (const char* p : kSystem)
        add(p, false);
    add(ResolverFolder(), false);
    for (const char* p : kDevices)
        add(p, true);
    for (const std::string& p : c.readWrite)
        add(p, true);
    for (const std::string& p : c.sockets)
        add(p, true);
    // Parents before what lies inside them.
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.path < b.path; });

    bool ok = ::mount("tmpfs", kStage.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") == 0;
    if (!ok)
        *why = failed("cannot mount the view's root");
    // /dev and /tmp of the view's own, /proc as it is (the kernel's ptrace
    // rules and Landlock keep other processes' entries shut).
    if (ok && (!makeFolders(kStage + "/dev") ||
               ::mount("tmpfs", (kStage + "/dev").c_str(), "tmpfs", MS_NOSUID | MS_NOEXEC,
                       "mode=0755") != 0 ||
               !makeFolders(kStage + "/dev/shm") ||
               ::mount("tmpfs", (kStage + "/dev/shm").c_str(), "tmpfs",
                       MS_NOSUID | MS_NODEV | MS_NOEXEC, "mode=1777") != 0 ||
               ::symlink("/proc/self/fd", (kStage + "/dev/fd").c_str()) != 0 ||
               !makeFolders(kStage + "/tmp") ||
               ::mount("tmpfs", (kStage + "/tmp").c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                       "mode=1777") != 0 ||
               !makeFolders(kStage + "/proc") ||
               ::mount("/proc", (kStage + "/proc").c_str(), nullptr, MS_BIND | MS_REC, nullptr) !=
                   0)) {
        *why = failed("cannot make the view's /dev, /tmp or /proc");
        ok = false;
    }
    for (Entry& e : entries) {
        const std::string target = kStage + e.path;
        if (ok && !e.link.empty()) {
            if (!makeFolders(target.substr(0, target.rfind('/'))) ||
                ::symlink(e.link.c_str(), target.c_str()) != 0) {
                *why = failed("cannot link " + e.path);
                ok = false;
            }
        } else if (ok) {
            const std::string source = "/proc/self/fd/" + std::to_string(e.fd);
            if (!makeTarget(target, e.folder) ||
                ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
                *why = failed("cannot bind " + e.path);
                ok = false;
            }
        }
        if (e.fd >= 0)
            ::close(e.fd);
    }
    for (const Entry& e : entries) {
        const std::string target = kStage + e.path;
        if (ok && e.link.empty() && !e.writable &&
            ::mount(nullptr, target.c_str(), nullptr,
                    MS_REMOUNT | MS_BIND | MS_RDONLY | keptFlags(target), nullptr) != 0) {
            *why = failed("cannot make read-only " + e.path);
            ok = false;
        }
    }
    // The application folder, where something shared holds it, becomes an
    // empty folder no one may enter or write.
    for (const std::string& h : c.hidden) {
        struct stat st {};
        const std::string target = kStage + h;
        if (ok && h.size() > 1 && ::stat(target.c_str(), &st) == 0 &&
            ::mount("tmpfs", target.c_str(), "tmpfs",
                    MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC, "mode=000,size=4k,nr_inodes=1") != 0) {
            *why = failed("cannot hide " + h);
            ok = false;
        }
    }
    if (!ok)
        return false;
    // The view becomes the root; the old one goes away (pivot_root onto
    // itself, then the old root, stacked above, is detached).
    if (::chdir(kStage.c_str()) != 0 || syscall(SYS_pivot_root, ".", ".") != 0 ||
        ::umount2(".", MNT_DETACH) != 0 || ::chdir("/") != 0) {
        *why = failed("cannot enter the view");
        return false;
    }
    if (::mount(nullptr, "/", nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY | MS_NOSUID | MS_NODEV,
                nullptr) != 0) {
        *why = failed("cannot make the view's root read-only");
        return false;
    }
    // The namespace made this process all-powerful inside it; nothing after
    // this needs that.
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct none[2] = {};
    if (syscall(SYS_capset, &header, none) != 0) {
        *why = failed("cannot drop capabilities");
        return false;
    }
    c.viewed = true;
    return true;
}
