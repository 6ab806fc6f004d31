// The 64-bit content hash of the store's records of versions 1 and 2, kept
// only to read stores that earlier versions left on disks. It misses some
// ordinary edits (it sums positions within each 1 KiB block), so nothing
// new is fingerprinted with it: see ContentHash.h. Fed in pieces of any
// size, it gives the hash of the whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

class TLegacyContentHash {
public:
    void Add(std::span<const uint8_t> bytes);
    uint64_t Value() const;
    uint64_t Size() const { return FTotal; }

private:
    void AddStripe(const uint8_t* stripe);

    static constexpr size_t kLanes = 8;
    static constexpr size_t kStripe = 8 * kLanes;
    // Stripes between two scrambles of the lanes.
    static constexpr size_t kStripesPerBlock = 16;
    uint64_t FLanes[kLanes] = {0xC2B2AE3Du,         0x9E3779B185EBCA87u, 0xC2B2AE3D27D4EB4Fu, 0x165667B19E3779F9u,
                               0x85EBCA77C2B2AE63u, 0x85EBCA77u,         0x27D4EB2F165667C5u, 0x9E3779B1u};
    uint8_t FTail[kStripe] = {};
    size_t FTailSize = 0;
    size_t FStripes = 0;
    uint64_t FTotal = 0;
};
