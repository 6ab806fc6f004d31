#include "StoreRecord.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <set>

#include "AnsiText.h"
#include "PathDelim.h"

namespace {

const std::string_view kHeaders[] = {"olvastra store 1", "olvastra store 2", "olvastra store 3"};

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int HexValue(char c) {
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

// Version 2 writes every byte but the printable ASCII ones, and "%", as
// %XX: a name then holds no blank, and spaces at either end survive.
// Version 1 wrote only line breaks and "%" that way.
bool NeedsEscape(unsigned char c, bool version1) {
    if (version1) return c == '%' || c == '\n' || c == '\r';
    return c == '%' || c <= 0x20 || c >= 0x7F;
}

std::string EscapeName(std::string_view name) {
    std::string escaped;
    for (char c : name) {
        if (NeedsEscape(static_cast<unsigned char>(c), false)) {
            char code[4];
            std::snprintf(code, sizeof code, "%%%02X", static_cast<unsigned char>(c));
            escaped += code;
        } else {
            escaped += c;
        }
    }
    return escaped;
}

bool UnescapeName(std::string_view text, std::string& name) {
    name.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            name += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return false;
        if (!IsHexDigit(text[i + 1]) || !IsHexDigit(text[i + 2])) return false;
        name += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
        i += 2;
    }
    return true;
}

// Splits off the text up to the next blank; false when there is none.
bool NextField(std::string_view& rest, std::string_view& field) {
    const size_t space = rest.find(' ');
    if (space == std::string_view::npos) return false;
    field = rest.substr(0, space);
    rest.remove_prefix(space + 1);
    return true;
}

bool ParseUnsigned(std::string_view text, int base, uint64_t& value) {
    if (text.empty() || text.size() > (base == 16 ? 16u : 20u)) return false;
    value = 0;
    for (char c : text) {
        const bool digit = base == 16 ? IsHexDigit(c) : (c >= '0' && c <= '9');
        if (!digit) return false;
        const uint64_t next = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(HexValue(c));
        if (base == 10 && (value > UINT64_MAX / 10 || next < value * 10)) return false;
        value = next;
    }
    return true;
}

// 16 hex digits up to version 2, 32 from version 3 on.
bool ParseHash(std::string_view text, int version, ContentFingerprint& hash) {
    hash = {};
    if (version < 3) return ParseUnsigned(text, 16, hash.low);
    return text.size() == 32 && ParseUnsigned(text.substr(0, 16), 16, hash.high) &&
           ParseUnsigned(text.substr(16), 16, hash.low);
}

std::string FormatHash(const ContentFingerprint& hash) {
    char text[40];
    std::snprintf(text, sizeof text, "%016" PRIx64 "%016" PRIx64, hash.high, hash.low);
    return text;
}

// "ID SIZE HASH NAME" (version 1) or "ID OLDSIZE OLDHASH SIZE HASH NAME".
bool ParseFileLine(std::string_view rest, int version, StoreEntry& entry) {
    const bool version1 = version == 1;
    std::string_view id, size, hash;
    if (!NextField(rest, id) || !IsEntryId(id)) return false;
    entry.id = std::string(id);
    if (!version1) {
        std::string_view oldSize, oldHash;
        if (!NextField(rest, oldSize) || !NextField(rest, oldHash) || !ParseUnsigned(oldSize, 10, entry.oldSize) ||
            !ParseHash(oldHash, version, entry.oldHash))
            return false;
        entry.oldKnown = true;
    }
    if (!NextField(rest, size) || !NextField(rest, hash) || !ParseUnsigned(size, 10, entry.size) ||
        !ParseHash(hash, version, entry.hash))
        return false;
    // Version 1 wrote blanks as they are; its name is all that follows.
    if (!version1 && rest.find(' ') != std::string_view::npos) return false;
    return UnescapeName(rest, entry.name) && IsPlainName(entry.name);
}

// Each file is named once, under an id of its own.
bool EntriesAreDistinct(const std::vector<StoreEntry>& entries) {
    std::set<std::string> ids, names;
    for (const StoreEntry& entry : entries)
        if (!ids.insert(entry.id).second || !names.insert(entry.name).second) return false;
    return true;
}

}  // namespace

bool IsCommandId(std::string_view id) {
    if (id.empty() || id.size() > 64) return false;
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_' ||
              c == ':' || c == '.'))
            return false;
    return true;
}

bool IsEntryId(std::string_view id) {
    if (id == "list") return true;
    if (id.size() < 7 || id.size() > 20 || id[0] != 'f') return false;
    for (char c : id.substr(1))
        if (c < '0' || c > '9') return false;
    return true;
}

bool IsPlainName(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string_view::npos ||
        name.find('/') != std::string_view::npos || name.find(kPathDelim) != std::string_view::npos)
        return false;
#ifdef _WIN32
    if (name.find(':') != std::string_view::npos) return false;
#endif
    for (std::string_view own : {".olvastra", ".olvastra-pending", ".olvastra-lock"})
        if (SameText(name, own)) return false;
    return true;
}

std::string FormatRecord(const StoreRecord& record) {
    std::string text = std::string(kHeaders[kRecordVersion - 1]) + "\n";
    text += "kind " + record.kind + "\n";
    text += "when " + record.when + "\n";
    text += "command " + (record.command.empty() ? std::string("-") : record.command) + "\n";
    text += "dx " + IntToStr(record.dx) + "\n";
    text += "dy " + IntToStr(record.dy) + "\n";
    text += "depth " + IntToStr(record.depth) + "\n";
    text += std::string("keep ") + (record.keep ? "yes" : "no") + "\n";
    for (const StoreEntry& entry : record.entries) {
        text += "file " + entry.id + " " + std::to_string(entry.oldSize) + " " + FormatHash(entry.oldHash) + " " +
                std::to_string(entry.size) + " " + FormatHash(entry.hash) + " " + EscapeName(entry.name) + "\n";
    }
    return text + "end\n";
}

bool ParseRecord(std::string_view text, StoreRecord& record) {
    record = StoreRecord();
    if (text.empty() || text.back() != '\n') return false;  // cut short
    std::vector<std::string_view> lines;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (lines.size() < 2 || lines.back() != "end") return false;
    const auto header = std::find(std::begin(kHeaders), std::end(kHeaders), lines.front());
    if (header == std::end(kHeaders)) return false;
    record.version = static_cast<int>(header - std::begin(kHeaders)) + 1;
    bool kindSeen = false;
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        std::string_view rest = lines[i];
        std::string_view key;
        if (!NextField(rest, key)) return false;
        const std::string value(rest);
        if (key == "kind") {
            if (value != "run" && value != "undo") return false;
            record.kind = value;
            kindSeen = true;
        } else if (key == "when") {
            record.when = value;
        } else if (key == "command" && record.version >= 3) {
            if (value != "-" && !IsCommandId(value)) return false;
            record.command = value == "-" ? "" : value;
        } else if (key == "dx" || key == "dy" || key == "depth") {
            const auto number = TryStrToInt(value);
            if (!number) return false;
            (key == "dx" ? record.dx : key == "dy" ? record.dy : record.depth) = *number;
        } else if (key == "keep") {
            record.keep = value == "yes";
        } else if (key == "file") {
            StoreEntry entry;
            if (!ParseFileLine(rest, record.version, entry)) return false;
            record.entries.push_back(std::move(entry));
        }
    }
    return kindSeen && EntriesAreDistinct(record.entries);
}

std::string RecordTime() {
    // Several folders of a tree are prepared at once; the C library's time
    // zone state is shared, so one at a time.
    static std::mutex zone;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    {
        const std::lock_guard<std::mutex> hold(zone);
#ifdef _WIN32
        if (localtime_s(&local, &now) != 0) return {};
#else
        if (localtime_r(&now, &local) == nullptr) return {};
#endif
    }
    char text[32] = "";
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}
