#pragma once

// The byte-level codec of the messages between the window and a session
// host: a writer, a reader, and Encode/Decode driven by each message's one
// field list (messages.h), so a message is never encoded and decoded by two
// hands. Plain C++ and POSIX: the host has no Qt.

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>
#include <string_view>
#include <type_traits>
#include <utility>

namespace wire {

// No message is longer; a longer datagram is a broken message.
constexpr size_t kMaxMessage = 64 * 1024;

// Owns one descriptor.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(o.release()) {}
    Fd& operator=(Fd&& o) noexcept {
        reset(o.release());
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

// Bulk bytes: on the wire a u32 count, the bytes in a sealed memfd passed
// beside the message (none when the count is 0). Encoding takes bytes (or,
// with none, a size and a memfd the sender already has: one copy of the
// local clipboard serves every answer); decoding gives only size, since the
// reader decides whether and how much it reads (ReadBlob in transport.h).
struct Blob {
    std::string bytes;
    uint32_t size = 0;
    static Blob of(std::string b) {
        Blob x;
        x.size = uint32_t(b.size());
        x.bytes = std::move(b);
        return x;
    }
    bool operator==(const Blob&) const = default;
};

// What a message carries beside its bytes.
enum class Carry : uint8_t {
    Nothing,
    Blob,   // a sealed memfd holding exactly the blob's bytes
    Memory, // a memfd sealed against shrinking, mapped shared (the framebuffer)
    Socket, // a connected socket, or none (window -> host only)
};

// One encoded message and the descriptor it carries, if any.
struct Packet {
    std::string bytes;
    Fd fd;
    bool ok = true; // false: too long, or its blob could not be made
    // Clears the bytes (a message that held a password).
    void wipe() {
        std::memset(bytes.data(), 0, bytes.size());
        bytes.clear();
    }
};

// A received message's bytes (not owned).
struct View {
    const char* data = nullptr;
    size_t size = 0;
    uint16_t type() const {
        uint16_t t = 0;
        if (size >= sizeof t)
            std::memcpy(&t, data, sizeof t);
        return t;
    }
};

// Defined in transport.cpp: a sealed memfd with these bytes, or none.
Fd MakeBlob(const void* data, size_t size);

class Writer {
public:
    explicit Writer(uint16_t type) { put(type); }
    void put(uint8_t v) { raw(&v, sizeof v); }
    void put(uint16_t v) { raw(&v, sizeof v); }
    void put(uint32_t v) { raw(&v, sizeof v); }
    void put(int32_t v) { raw(&v, sizeof v); }
    void put(uint64_t v) { raw(&v, sizeof v); }
    void put(bool v) { put(uint8_t(v ? 1 : 0)); }
    void put(const std::string& s) {
        put(uint32_t(s.size()));
        raw(s.data(), s.size());
    }
    // Without bytes, size is written and the sender passes its own descriptor.
    void put(const Blob& b) {
        if (b.bytes.empty()) {
            put(b.size);
            return;
        }
        put(uint32_t(b.bytes.size()));
        p_.fd = MakeBlob(b.bytes.data(), b.bytes.size());
        if (!p_.fd)
            p_.ok = false;
    }
    // A list: its length, then each element's fields (T::fields).
    template <class T> void put(const std::vector<T>& list) {
        put(uint32_t(list.size()));
        for (const T& e : list)
            T::fields(e, [this](const auto& v) { put(v); });
    }
    Packet take() {
        if (p_.bytes.size() > kMaxMessage)
            p_.ok = false;
        return std::move(p_);
    }

private:
    void raw(const void* p, size_t n) { p_.bytes.append(static_cast<const char*>(p), n); }
    Packet p_;
};

// A read past the end yields zeros and clears ok(). Bytes after the last
// field a reader knows are ignored: a message grows by appending fields.
class Reader {
public:
    explicit Reader(View v) : p_(v.data), n_(v.size) {}
    bool ok() const { return ok_; }
    bool atEnd() const { return at_ == n_; }
    void get(uint8_t& v) { fixed(v); }
    void get(uint16_t& v) { fixed(v); }
    void get(uint32_t& v) { fixed(v); }
    void get(int32_t& v) { fixed(v); }
    void get(uint64_t& v) { fixed(v); }
    void get(bool& v) {
        uint8_t b = 0;
        fixed(b);
        v = b != 0;
    }
    void get(std::string& s) {
        uint32_t len = 0;
        fixed(len);
        if (!ok_ || len > n_ - at_) {
            ok_ = false;
            s.clear();
            return;
        }
        s.assign(p_ + at_, len);
        at_ += len;
    }
    void get(Blob& b) {
        b.bytes.clear();
        fixed(b.size);
    }
    // A length no message's remaining bytes could hold is refused before
    // anything is allocated for it.
    template <class T> void get(std::vector<T>& list) {
        list.clear();
        uint32_t count = 0;
        fixed(count);
        if (!ok_ || count > n_ - at_) {
            ok_ = false;
            return;
        }
        for (uint32_t i = 0; i < count && ok_; ++i) {
            T e;
            T::fields(e, [this](auto& v) { get(v); });
            list.push_back(e);
        }
        if (!ok_)
            list.clear();
    }

private:
    template <class T> void fixed(T& v) {
        v = T{};
        if (n_ - at_ < sizeof v) {
            ok_ = false;
            at_ = n_;
            return;
        }
        std::memcpy(&v, p_ + at_, sizeof v);
        at_ += sizeof v;
    }
    const char* p_;
    size_t n_;
    size_t at_ = 0;
    bool ok_ = true;
};

// Every message M has kType, kCarry, kMaxBlob and one field list,
// M::fields(m, f), which both of these walk.
template <class M> Packet Encode(const M& m) {
    Writer w(M::kType);
    M::fields(m, [&w](const auto& v) { w.put(v); });
    return w.take();
}

// What may follow the last field: a newer sender's fields (the host reading
// the window), or nothing (the window reading a host of its own build).
enum class Rest { Ignored, Refused };

// False when the bytes are not a whole M, or its blob is over M's limit.
template <class M> bool Decode(View v, M& m, Rest rest = Rest::Ignored) {
    if (v.type() != M::kType)
        return false;
    Reader r(v);
    uint16_t type = 0;
    r.get(type);
    bool fits = true;
    M::fields(m, [&r, &fits](auto& f) {
        r.get(f);
        if constexpr (std::is_same_v<std::decay_t<decltype(f)>, Blob>)
            fits = fits && f.size <= M::kMaxBlob;
    });
    return r.ok() && fits && (rest == Rest::Ignored || r.atEnd());
}

} // namespace wire
