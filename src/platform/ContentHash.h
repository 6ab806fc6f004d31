// A 64-bit hash of a file's content, for telling whether a file still holds
// what a run wrote. Not a cryptographic hash: it catches changes, not
// forgeries. Fed in pieces of any size, it gives the hash of the whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

class TContentHash {
public:
    void Add(std::span<const uint8_t> bytes);
    uint64_t Value() const;
    uint64_t Size() const { return FTotal; }

private:
    void AddStripe(const uint8_t* stripe);

    static constexpr size_t kStripe = 32;  // four lanes of 8 bytes
    uint64_t FLanes[4] = {0x60EA27EEADC0B5D6u, 0xC2B2AE3D27D4EB4Fu, 0u, 0x61C8864E7A143579u};
    uint8_t FTail[kStripe] = {};
    size_t FTailSize = 0;
    uint64_t FTotal = 0;
};
