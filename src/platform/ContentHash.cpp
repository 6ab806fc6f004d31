#include "ContentHash.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint64_t kPrime1 = 0x9E3779B185EBCA87u;
constexpr uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Fu;
constexpr uint64_t kPrime3 = 0x165667B19E3779F9u;
constexpr uint64_t kPrime4 = 0x85EBCA77C2B2AE63u;

uint64_t RotateLeft(uint64_t value, int bits) {
    return (value << bits) | (value >> (64 - bits));
}

uint64_t Word(const uint8_t* bytes) {
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// One lane takes one word: multiply, rotate, multiply. Four independent
// lanes keep the multiplier busy.
uint64_t Round(uint64_t lane, uint64_t word) {
    return RotateLeft(lane + word * kPrime2, 31) * kPrime1;
}

uint64_t Avalanche(uint64_t h) {
    h ^= h >> 33;
    h *= kPrime2;
    h ^= h >> 29;
    h *= kPrime3;
    return h ^ (h >> 32);
}

}  // namespace

void TContentHash::AddStripe(const uint8_t* stripe) {
    for (int lane = 0; lane < 4; ++lane) FLanes[lane] = Round(FLanes[lane], Word(stripe + 8 * lane));
}

void TContentHash::Add(std::span<const uint8_t> bytes) {
    FTotal += bytes.size();
    const uint8_t* data = bytes.data();
    size_t left = bytes.size();
    if (FTailSize > 0) {
        const size_t take = std::min(left, kStripe - FTailSize);
        std::memcpy(FTail + FTailSize, data, take);
        FTailSize += take;
        data += take;
        left -= take;
        if (FTailSize < kStripe) return;
        AddStripe(FTail);
        FTailSize = 0;
    }
    for (; left >= kStripe; data += kStripe, left -= kStripe) AddStripe(data);
    std::memcpy(FTail, data, left);
    FTailSize = left;
}

uint64_t TContentHash::Value() const {
    uint64_t h = RotateLeft(FLanes[0], 1) + RotateLeft(FLanes[1], 7) + RotateLeft(FLanes[2], 12) +
                 RotateLeft(FLanes[3], 18);
    for (uint64_t lane : FLanes) h = (h ^ Round(0, lane)) * kPrime1 + kPrime4;
    h += FTotal;
    size_t i = 0;
    for (; i + 8 <= FTailSize; i += 8) h = RotateLeft(h ^ Round(0, Word(FTail + i)), 27) * kPrime1 + kPrime4;
    for (; i < FTailSize; ++i) h = RotateLeft(h ^ (FTail[i] * kPrime3), 11) * kPrime1;
    return Avalanche(h);
}
