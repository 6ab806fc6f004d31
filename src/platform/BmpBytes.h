// What the parts of the BMP codec share below the format: little-endian
// fields and pixel words, and buffers that grow or fail as the program
// does. Not for use outside the codec.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "Exceptions.h"

static_assert(std::endian::native == std::endian::little,
              "pixels are kept as the bytes B, G, R, 0 and copied to and from files as such");

inline uint16_t LoadU16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t LoadU32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline void StoreU16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void StoreU32(uint8_t* p, uint32_t v) {
    StoreU16(p, v);
    StoreU16(p + 2, v >> 16);
}

// A little-endian word of the pixel data in one load or store, at any
// alignment.
inline uint32_t LoadWord(const uint8_t* p) {
    uint32_t word;
    std::memcpy(&word, p, 4);
    return word;
}
inline void StoreWord(uint8_t* p, uint32_t word) {
    std::memcpy(p, &word, 4);
}

// Resizes a buffer of pixels or bytes; memory running out is the program's
// "Out of system resources", like a picture too large to make.
template <typename T>
void ResizeOrFail(std::vector<T>& buffer, size_t size) {
    try {
        buffer.resize(size);
    } catch (const std::bad_alloc&) {
        throw EOutOfResources();
    }
}
