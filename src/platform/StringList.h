// An ordered list of 8-bit texts, with the file rule of the list file:
// lines cut at CR LF, lone CR and lone LF; written back with CR LF each.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

class TStringList {
public:
    void Clear() { FItems.clear(); }
    void Add(std::string text) { FItems.push_back(std::move(text)); }
    int Count() const { return static_cast<int>(FItems.size()); }

    // Both fail with "List index out of bounds (%d)" outside 0..Count()-1.
    const std::string& Get(int index) const;
    void Put(int index, std::string text);

    // Replaces every item with the lines of the text.
    void SetText(std::span<const uint8_t> bytes);
    // Every item followed by CR LF, the last one too.
    std::string GetText() const;

    // Reads the whole file at once (others may read meanwhile, not write).
    void LoadFromFile(const std::string& path);

private:
    void CheckIndex(int index) const;
    std::vector<std::string> FItems;
};
