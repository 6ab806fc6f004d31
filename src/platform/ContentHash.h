// The fingerprint of a file's content in the store's record: XXH3-128, fed
// in pieces of any size. Not a cryptographic hash: it tells a file changed
// since from one that holds what a run wrote, it does not stop a forger.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

struct ContentFingerprint {
    uint64_t high = 0;
    uint64_t low = 0;  // the whole 64-bit hash of records of versions 1 and 2
    bool operator==(const ContentFingerprint&) const = default;
};

class TContentHash {
public:
    TContentHash();
    TContentHash(const TContentHash& other);
    TContentHash& operator=(const TContentHash& other);

    void Add(std::span<const uint8_t> bytes);
    ContentFingerprint Value() const;
    uint64_t Size() const { return FSize; }

private:
    // The hash's running state, whose layout only ContentHash.cpp knows.
    static constexpr size_t kStateSize = 576;
    alignas(64) unsigned char FState[kStateSize];
    uint64_t FSize = 0;
};

// The fingerprint of `bytes` whole.
ContentFingerprint FingerprintOf(std::span<const uint8_t> bytes);
