#pragma once

// What the clipboard and pointer channels carry between a session host and
// the window. Plain C++: the host has no Qt. Bulk bytes (clipboard content,
// pointer pixels) travel as a sealed memfd beside their message.
#include <cstdint>
#include <cstring>
#include <string>

namespace clip {

// Kinds of content, not Windows format numbers. Text is UTF-8 with '\n' line
// ends. An image is raw ARGB32 pixels (straight alpha, rows top-down) behind
// its u32 width and height, so the window never parses a picture format a
// server chose.
enum Kind : uint8_t { Text = 1, Image = 2 };
using Kinds = uint8_t; // a set of Kind bits

// Larger content is refused both ways: a clipboard is not a file transfer.
constexpr size_t MaxBytes = 64 * 1024 * 1024;
// What the window takes from a server, per kind: it converts and holds it on
// its own thread (a 4K screenshot fits).
constexpr uint32_t MaxTextIn = 8 * 1024 * 1024;
constexpr uint32_t MaxImageIn = 8 + 3840 * 2160 * 4;
constexpr uint32_t MaxImageSide = 8192;

inline std::string PackImage(uint32_t width, uint32_t height, const void* argb) {
    if (width == 0 || height == 0 || width > MaxImageSide || height > MaxImageSide)
        return std::string();
    std::string out(8 + size_t(width) * height * 4, '\0');
    std::memcpy(&out[0], &width, 4);
    std::memcpy(&out[4], &height, 4);
    std::memcpy(&out[8], argb, size_t(width) * height * 4);
    return out;
}

// False when the bytes are not a packed image.
inline bool ImageSize(const std::string& packed, uint32_t* width, uint32_t* height) {
    if (packed.size() < 8)
        return false;
    std::memcpy(width, packed.data(), 4);
    std::memcpy(height, packed.data() + 4, 4);
    return *width > 0 && *height > 0 && *width <= MaxImageSide && *height <= MaxImageSide &&
           packed.size() == 8 + size_t(*width) * *height * 4;
}

} // namespace clip

// The remote pointer as the view shows it: an image with its hot spot, or
// hidden, or the local default arrow. Pixels as for clipboard images; the
// older monochrome pointers arrive already converted.
struct PointerShape {
    enum Kind : uint8_t { Image = 0, Hidden = 1, Default = 2 };
    Kind kind = Default;
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t hotX = 0;
    uint16_t hotY = 0;
    std::string argb; // width * height * 4 bytes for Image, else empty

    static constexpr int MaxSide = 384; // RDP's own limit
    bool valid() const {
        return kind != Image ||
               (width > 0 && height > 0 && width <= MaxSide && height <= MaxSide && hotX < width &&
                hotY < height && argb.size() == size_t(width) * height * 4);
    }
};
