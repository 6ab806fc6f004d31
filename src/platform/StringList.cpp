#include "StringList.h"

#include "AnsiText.h"
#include "Exceptions.h"
#include "FileRead.h"

void TStringList::CheckIndex(int index) const {
    if (index < 0 || index >= Count()) throw EStringListError("List index out of bounds (" + IntToStr(index) + ")");
}

const std::string& TStringList::Get(int index) const {
    CheckIndex(index);
    return FItems[static_cast<size_t>(index)];
}

void TStringList::Put(int index, std::string text) {
    CheckIndex(index);
    FItems[static_cast<size_t>(index)] = std::move(text);
}

void TStringList::SetText(std::span<const uint8_t> bytes) {
    FItems.clear();
    size_t start = 0;
    size_t i = 0;
    while (i < bytes.size()) {
        uint8_t c = bytes[i];
        if (c != '\r' && c != '\n') {
            ++i;
            continue;
        }
        FItems.emplace_back(reinterpret_cast<const char*>(bytes.data() + start), i - start);
        // CR LF is one break; LF CR is two.
        i += (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ? 2 : 1;
        start = i;
    }
    // A break at the very end starts no further line.
    if (start < bytes.size())
        FItems.emplace_back(reinterpret_cast<const char*>(bytes.data() + start), bytes.size() - start);
}

std::string TStringList::GetText() const {
    size_t size = 0;
    for (const auto& item : FItems) size += item.size() + 2;
    std::string text;
    text.reserve(size);
    for (const auto& item : FItems) {
        text += item;
        text += "\r\n";
    }
    return text;
}

void TStringList::LoadFromFile(const std::string& path) {
    std::vector<uint8_t> bytes = ReadWholeFile(path);
    SetText(bytes);
}
