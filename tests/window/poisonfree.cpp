// Linked into the window tests: freed memory is overwritten before it is
// returned, so a handler that reads a released record (its texts, its
// myid) fails loudly instead of reading stale but plausible values.
// (The address sanitizer cannot run here: the engine is loaded with
// RTLD_DEEPBIND.)
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <new>

namespace {
void Poison(void* p) noexcept {
    if (p)
        std::memset(p, 0xdd, malloc_usable_size(p));
    std::free(p);
}

void* Allocate(std::size_t n) {
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t n) {
    return Allocate(n);
}
void* operator new[](std::size_t n) {
    return Allocate(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return std::malloc(n ? n : 1);
}
void operator delete(void* p) noexcept {
    Poison(p);
}
void operator delete[](void* p) noexcept {
    Poison(p);
}
void operator delete(void* p, std::size_t) noexcept {
    Poison(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    Poison(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    Poison(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    Poison(p);
}
