#pragma once

// The messages between the window and a session host (velmora-rdphost, one
// process per connected tab). Plain C++ and POSIX only: the host has no Qt.
//
// Transport: an AF_UNIX SOCK_SEQPACKET socket pair; the host gets its end as
// descriptor kHostFd and nothing else from the window (the settings, password
// included, travel as the first message, never in argv or the environment).
// One message per datagram: a 16-bit type, then its fields in the order
// listed below. Integers in host byte order (both ends are on one machine);
// a string is a u32 byte count and that many UTF-8 bytes. A reader ignores
// fields past those it knows, so a message grows by appending fields; a new
// message takes a new number, and a side that gets a type it does not know
// ignores it. Closing the socket ends the session: the host exits at once.
//
// Window -> host
//   Start              Settings (see below); first and once
//   Stop               end the session, a connect in progress too; the host
//                      answers Ended and exits
//   Key                u32 scan code (low byte set-1 code, 0x100 extended;
//                      0x146 Pause), u8 down
//   Mouse              u16 pointer flags (wire::Ptr*), u16 x, u16 y
//   FocusIn            u16 lock key states (wire::Sync*)
//   Visible            u8 on screen: 0 asks the server to suppress its output,
//                      1 resumes it and asks for the whole screen
//   CertificateAnswer  u32 question id, u8 CertificateReply
//   ClipboardOffer     u8 clip::Kinds the local clipboard holds now (0: none)
//   ClipboardRequest   u8 clip::Kind: the window wants the server's content
//   ClipboardAnswer    u8 clip::Kind, blob: the local content the server
//                      asked for (ClipboardAsk); empty when there is none
//   Ping               u32 id: sent now and then while connected; the host
//                      answers Pong from its session loop, so a host whose
//                      loop is stuck stays silent and is ended
//
// Host -> window
//   Connected          the session is up
//   Frame              u32 width, u32 height, u32 stride; carries a memfd
//                      (SCM_RIGHTS) with the framebuffer, 32-bit BGRX, sealed
//                      against shrinking; replaces the previous one
//   Damage             i32 x, y, width, height: that part of the frame changed
//   CertificateQuestion u32 id, str host, u16 port, str common name, subject,
//                      issuer, fingerprint, u8 changed, str old subject, old
//                      issuer, old fingerprint, u32 FreeRDP's verify flags
//   Ended              i32 reason (RdpReason); the host exits after it
//   WaitStats          u32 early wakes of the connect wait, u32 FreeRDP's
//                      Sleep calls during the connect (once connected)
//   ClipboardOffered   u8 clip::Kinds the server's clipboard holds now
//   ClipboardData      u8 clip::Kind, blob: the answer to ClipboardRequest
//                      (empty: the server had nothing)
//   ClipboardAsk       u8 clip::Kind: the server pastes; the window answers
//                      with ClipboardAnswer, always
//   Pointer            u8 PointerShape::Kind, u16 width, height, hot x, hot y,
//                      blob: the pixels of an Image pointer
//   Reconnecting       u32 try (from 1): the connection dropped and is being
//                      made again; Connected follows when it is back
//   Pong               u32 id: the answer to Ping with that id
//   PointerPosition    u16 x, u16 y: the server moved the pointer there
//
// A blob is a u32 byte count; the bytes travel in a sealed memfd passed with
// the message (none when the count is 0). Content kinds and pixel layouts
// are in channeldata.h.

#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>

namespace sessionmsg {

constexpr int kHostFd = 3;
constexpr size_t kMaxMessage = 64 * 1024;
// Largest framebuffer side either end accepts.
constexpr uint32_t kMaxSide = 8192;

enum Type : uint16_t {
    Start = 1,
    Stop = 2,
    Key = 3,
    Mouse = 4,
    FocusIn = 5,
    Visible = 6,
    CertificateAnswer = 7,
    ClipboardOffer = 8,
    ClipboardRequest = 9,
    ClipboardAnswer = 10,
    Ping = 11,

    Connected = 100,
    Frame = 101,
    Damage = 102,
    CertificateQuestion = 103,
    Ended = 104,
    WaitStats = 105,
    ClipboardOffered = 106,
    ClipboardData = 107,
    ClipboardAsk = 108,
    Pointer = 109,
    Reconnecting = 110,
    Pong = 111,
    PointerPosition = 112,
};

enum CertificateReply : uint8_t { Reject = 0, AcceptOnce = 1, AcceptAlways = 2 };

// Protocol values of the input fields (the host checks them against FreeRDP's).
namespace wire {
constexpr uint16_t PtrWheelNegative = 0x0100;
constexpr uint16_t PtrWheel = 0x0200;
constexpr uint16_t PtrHWheel = 0x0400;
constexpr uint16_t PtrMove = 0x0800;
constexpr uint16_t PtrButton1 = 0x1000;
constexpr uint16_t PtrButton2 = 0x2000;
constexpr uint16_t PtrButton3 = 0x4000;
constexpr uint16_t PtrDown = 0x8000;
constexpr uint16_t SyncScrollLock = 0x01;
constexpr uint16_t SyncNumLock = 0x02;
constexpr uint16_t SyncCapsLock = 0x04;
} // namespace wire

// One connection's settings: what the Start message carries.
struct Settings {
    std::string server;
    int32_t port = 3389;
    std::string domain;
    std::string user;
    std::string password;
    int32_t width = 1024;
    int32_t height = 768;
    int32_t depth = 16;
    bool console = false;
    bool drives = false;
    bool printers = false;
    bool ports = false;
    bool smartCards = false;
    int32_t keepAliveMs = 0;
    bool visible = true; // on screen when the session starts
};

class Writer {
public:
    explicit Writer(Type t) { u16(t); }
    Writer& u8(uint8_t v) { return raw(&v, sizeof v); }
    Writer& u16(uint16_t v) { return raw(&v, sizeof v); }
    Writer& u32(uint32_t v) { return raw(&v, sizeof v); }
    Writer& i32(int32_t v) { return raw(&v, sizeof v); }
    Writer& str(std::string_view s) {
        u32(uint32_t(s.size()));
        return raw(s.data(), s.size());
    }
    const std::string& bytes() const { return b_; }
    // Clears the bytes (a message that held a password).
    void wipe() {
        std::memset(b_.data(), 0, b_.size());
        b_.clear();
    }

private:
    Writer& raw(const void* p, size_t n) {
        b_.append(static_cast<const char*>(p), n);
        return *this;
    }
    std::string b_;
};

// Reads one received message; a read past the end yields zeros and clears ok().
class Reader {
public:
    Reader(const char* data, size_t size) : p_(data), n_(size) { type_ = Type(u16()); }
    Type type() const { return type_; }
    bool ok() const { return ok_; }
    uint8_t u8() { return get<uint8_t>(); }
    uint16_t u16() { return get<uint16_t>(); }
    uint32_t u32() { return get<uint32_t>(); }
    int32_t i32() { return get<int32_t>(); }
    std::string str() {
        const uint32_t len = u32();
        if (!ok_ || len > n_ - at_) {
            ok_ = false;
            return {};
        }
        std::string s(p_ + at_, len);
        at_ += len;
        return s;
    }

private:
    template <class T> T get() {
        T v{};
        if (n_ - at_ < sizeof v) {
            ok_ = false;
            at_ = n_;
            return v;
        }
        std::memcpy(&v, p_ + at_, sizeof v);
        at_ += sizeof v;
        return v;
    }
    const char* p_;
    size_t n_;
    size_t at_ = 0;
    bool ok_ = true;
    Type type_;
};

inline Writer EncodeStart(const Settings& s) {
    Writer w(Start);
    w.str(s.server).i32(s.port).str(s.domain).str(s.user).str(s.password);
    w.i32(s.width).i32(s.height).i32(s.depth);
    w.u8(s.console).u8(s.drives).u8(s.printers).u8(s.ports).u8(s.smartCards);
    w.i32(s.keepAliveMs).u8(s.visible);
    return w;
}

inline bool DecodeStart(Reader& r, Settings& s) {
    s.server = r.str();
    s.port = r.i32();
    s.domain = r.str();
    s.user = r.str();
    s.password = r.str();
    s.width = r.i32();
    s.height = r.i32();
    s.depth = r.i32();
    s.console = r.u8();
    s.drives = r.u8();
    s.printers = r.u8();
    s.ports = r.u8();
    s.smartCards = r.u8();
    s.keepAliveMs = r.i32();
    s.visible = r.u8();
    return r.ok() && r.type() == Start;
}

// Sends one message, with a descriptor when passFd >= 0. Never raises
// SIGPIPE; dontWait makes a full socket an error instead of a wait.
inline bool Send(int fd, const Writer& w, int passFd = -1, bool dontWait = false) {
    iovec iov{const_cast<char*>(w.bytes().data()), w.bytes().size()};
    msghdr m{};
    m.msg_iov = &iov;
    m.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (passFd >= 0) {
        m.msg_control = control;
        m.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&m);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &passFd, sizeof passFd);
    }
    const int flags = MSG_NOSIGNAL | (dontWait ? MSG_DONTWAIT : 0);
    for (;;) {
        const ssize_t n = sendmsg(fd, &m, flags);
        if (n >= 0)
            return size_t(n) == w.bytes().size();
        if (errno != EINTR)
            return false;
    }
}

// A blob's bytes in a sealed memfd (nothing can change them once sent), or
// -1 when it cannot be made. The caller passes it with Send and closes it.
inline int BlobFd(const void* data, size_t size) {
    const int fd = memfd_create("velmora-blob", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return -1;
    const char* p = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, p + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            close(fd);
            return -1;
        }
        done += size_t(n);
    }
    if (fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads a blob of size bytes (at most max) from its descriptor and closes
// it. False when it is missing, shorter, or larger than max.
inline bool ReadBlob(int fd, size_t size, size_t max, std::string* out) {
    out->clear();
    if (size == 0) {
        if (fd >= 0)
            close(fd);
        return true;
    }
    struct stat st {};
    bool ok = fd >= 0 && size <= max && fstat(fd, &st) == 0 && size_t(st.st_size) >= size;
    if (ok) {
        out->resize(size);
        size_t done = 0;
        while (done < size) {
            const ssize_t n = pread(fd, &(*out)[done], size - done, off_t(done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += size_t(n);
        }
        ok = done == size;
        if (!ok)
            out->clear();
    }
    if (fd >= 0)
        close(fd);
    return ok;
}

enum class Received { Message, Empty, Closed };

// Receives one message into buf (kMaxMessage bytes) and its descriptor, if
// any, into *passedFd (else -1). Empty: nothing waiting (dontWait). Closed:
// the peer is gone, or sent something no message can be.
inline Received Receive(int fd, char* buf, size_t* size, int* passedFd, bool dontWait) {
    *passedFd = -1;
    iovec iov{buf, kMaxMessage};
    msghdr m{};
    m.msg_iov = &iov;
    m.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)] = {};
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    ssize_t n;
    do
        n = recvmsg(fd, &m, MSG_CMSG_CLOEXEC | (dontWait ? MSG_DONTWAIT : 0));
    while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return Received::Empty;
    for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int passed;
            std::memcpy(&passed, CMSG_DATA(c) + i * sizeof(int), sizeof passed);
            if (*passedFd < 0)
                *passedFd = passed;
            else
                close(passed); // one descriptor per message at most
        }
    }
    if (n <= 0 || (m.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) || n < 2) {
        if (*passedFd >= 0)
            close(*passedFd);
        *passedFd = -1;
        return Received::Closed;
    }
    *size = size_t(n);
    return Received::Message;
}

} // namespace sessionmsg
