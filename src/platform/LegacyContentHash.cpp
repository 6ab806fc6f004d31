#include "LegacyContentHash.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define OLV_HASH_SSE2 1
#endif

namespace {

constexpr uint64_t kPrime1 = 0x9E3779B185EBCA87u;
constexpr uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Fu;
constexpr uint64_t kPrime3 = 0x165667B19E3779F9u;
constexpr uint32_t kPrime32 = 0x9E3779B1u;

// A fixed key that each lane's word is mixed with before it is multiplied.
constexpr uint64_t kKey[8] = {0xBE4BA423396CFEB8u, 0x1CAD21F72C81017Cu, 0xDB979083E96DD4DEu, 0x1F67B3B7A4A44072u,
                              0x78E5C0CC4EE679CBu, 0x2172FFCC7DD05A82u, 0x8E2443F7744608B8u, 0x4C263A81E69035E0u};

uint64_t RotateLeft(uint64_t value, int bits) {
    return (value << bits) | (value >> (64 - bits));
}

uint64_t Word(const uint8_t* bytes) {
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

uint64_t Avalanche(uint64_t h) {
    h ^= h >> 33;
    h *= kPrime2;
    h ^= h >> 29;
    h *= kPrime3;
    return h ^ (h >> 32);
}

}  // namespace

// One 32 x 32 bit product per word keeps the multiplier from being the
// bottleneck; the word itself also goes into the neighbouring lane, so that
// no change of a word can cancel out in the product alone.
void TLegacyContentHash::AddStripe(const uint8_t* stripe) {
#ifdef OLV_HASH_SSE2
    // The same sums, two lanes at a time: the product of the low and high
    // halves of each keyed word, and the neighbour's word with the halves
    // of the register swapped.
    for (size_t pair = 0; pair < kLanes; pair += 2) {
        const __m128i word = _mm_loadu_si128(reinterpret_cast<const __m128i*>(stripe + 8 * pair));
        const __m128i keyed = _mm_xor_si128(word, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kKey + pair)));
        const __m128i product = _mm_mul_epu32(keyed, _mm_srli_epi64(keyed, 32));
        const __m128i neighbour = _mm_shuffle_epi32(word, _MM_SHUFFLE(1, 0, 3, 2));
        __m128i lanes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(FLanes + pair));
        lanes = _mm_add_epi64(lanes, _mm_add_epi64(product, neighbour));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(FLanes + pair), lanes);
    }
#else
    for (size_t lane = 0; lane < kLanes; ++lane) {
        const uint64_t word = Word(stripe + 8 * lane);
        const uint64_t keyed = word ^ kKey[lane];
        FLanes[lane ^ 1] += word;
        FLanes[lane] += (keyed & 0xFFFFFFFFu) * (keyed >> 32);
    }
#endif
    if (++FStripes % kStripesPerBlock == 0) {
        for (size_t lane = 0; lane < kLanes; ++lane) {
            uint64_t value = FLanes[lane];
            value ^= value >> 47;
            value ^= kKey[lane];
            FLanes[lane] = value * kPrime32;
        }
    }
}

void TLegacyContentHash::Add(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return;  // an empty file's bytes may have no address, which memcpy must not get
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

uint64_t TLegacyContentHash::Value() const {
    uint64_t h = FTotal * kPrime1;
    for (size_t lane = 0; lane < kLanes; ++lane) h = RotateLeft(h ^ Avalanche(FLanes[lane] + kKey[lane]), 27) * kPrime1;
    size_t i = 0;
    for (; i + 8 <= FTailSize; i += 8) h = RotateLeft(h ^ Avalanche(Word(FTail + i) ^ kKey[i / 8]), 31) * kPrime1;
    for (; i < FTailSize; ++i) h = RotateLeft(h ^ (FTail[i] * kPrime3), 11) * kPrime1;
    return Avalanche(h);
}
