#include "ContentHash.h"

#include <cstring>
#include <new>

// Header-only, from the copy the build puts beside the sources. Debian's
// 0.8.1 header trips -Warray-bounds where it is inlined into short inputs.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wshadow"
#endif
#define XXH_INLINE_ALL
#include "xxhash.h"
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace {

XXH3_state_t* State(unsigned char* bytes) {
    return std::launder(reinterpret_cast<XXH3_state_t*>(bytes));
}

const XXH3_state_t* State(const unsigned char* bytes) {
    return std::launder(reinterpret_cast<const XXH3_state_t*>(bytes));
}

ContentFingerprint FromHash(XXH128_hash_t hash) {
    return {hash.high64, hash.low64};
}

}  // namespace

TContentHash::TContentHash() {
    static_assert(sizeof(XXH3_state_t) <= kStateSize && alignof(XXH3_state_t) <= 64);
    new (FState) XXH3_state_t;
    XXH3_128bits_reset(State(FState));
}

TContentHash::TContentHash(const TContentHash& other) : FSize(other.FSize) {
    new (FState) XXH3_state_t;
    XXH3_copyState(State(FState), State(other.FState));
}

TContentHash& TContentHash::operator=(const TContentHash& other) {
    XXH3_copyState(State(FState), State(other.FState));
    FSize = other.FSize;
    return *this;
}

void TContentHash::Add(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return;  // an empty file's bytes may have no address
    XXH3_128bits_update(State(FState), bytes.data(), bytes.size());
    FSize += bytes.size();
}

ContentFingerprint TContentHash::Value() const {
    return FromHash(XXH3_128bits_digest(State(FState)));
}

ContentFingerprint FingerprintOf(std::span<const uint8_t> bytes) {
    return FromHash(XXH3_128bits(bytes.empty() ? nullptr : bytes.data(), bytes.size()));
}
