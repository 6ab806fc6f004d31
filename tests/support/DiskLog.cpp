#include "DiskLog.h"

#include <stdexcept>

#include "PathDelim.h"

namespace {

std::string Relative(const std::string& folder, const std::string& path) {
    // The folder itself, as FlushFolder is given it: with or without its separator.
    if (path == folder || path + kPathDelim == folder) return "";
    if (path.compare(0, folder.size(), folder) == 0) return path.substr(folder.size());
    return kOutsideMark + path;
}

void Put(std::string& text, const std::string& field) {
    text += std::to_string(field.size()) + ":" + field + " ";
}

std::string Take(const std::string& text, size_t& at) {
    const size_t colon = text.find(':', at);
    if (colon == std::string::npos) throw std::runtime_error("disk log cut short");
    const size_t size = std::stoull(text.substr(at, colon - at));
    if (colon + 1 + size + 1 > text.size() || text[colon + 1 + size] != ' ')
        throw std::runtime_error("disk log cut short");
    at = colon + 1 + size + 1;
    return text.substr(colon + 1, size);
}

const char* const kNames[] = {"create",      "write",       "flush",         "rename",       "link",
                              "remove file", "make folder", "remove folder", "flush folder", "flush all"};

}  // namespace

LoggedChange LoggedChangeIn(const std::string& folder, const DiskEvent& event) {
    LoggedChange change{event.change,
                        Relative(folder, event.path),
                        {},
                        event.offset,
                        std::vector<uint8_t>(event.bytes.begin(), event.bytes.end()),
                        event.durable};
    if (!event.to.empty()) change.to = Relative(folder, event.to);
    return change;
}

std::string FormatDiskLog(const std::vector<LoggedChange>& log) {
    std::string text;
    for (const LoggedChange& change : log) {
        Put(text, std::to_string(static_cast<int>(change.change)));
        Put(text, change.path);
        Put(text, change.to);
        Put(text, std::to_string(change.offset));
        Put(text, std::string(change.bytes.begin(), change.bytes.end()));
        Put(text, change.durable ? "1" : "0");
        text += "\n";
    }
    return text;
}

std::vector<LoggedChange> ParseDiskLog(const std::string& text) {
    std::vector<LoggedChange> log;
    size_t at = 0;
    while (at < text.size()) {
        LoggedChange change;
        const int kind = std::stoi(Take(text, at));
        if (kind < 0 || kind > static_cast<int>(DiskChange::FlushAll))
            throw std::runtime_error(std::string("disk log names no change ").append(std::to_string(kind)));
        change.change = static_cast<DiskChange>(kind);
        change.path = Take(text, at);
        change.to = Take(text, at);
        change.offset = std::stoull(Take(text, at));
        const std::string bytes = Take(text, at);
        change.bytes.assign(bytes.begin(), bytes.end());
        change.durable = Take(text, at) == "1";
        if (at >= text.size() || text[at] != '\n') throw std::runtime_error("disk log cut short");
        ++at;
        log.push_back(std::move(change));
    }
    return log;
}

std::string DescribeChange(const LoggedChange& change) {
    std::string text = kNames[static_cast<int>(change.change)];
    text += " \"" + change.path + "\"";
    if (change.change == DiskChange::Write)
        text.append(" at ")
            .append(std::to_string(change.offset))
            .append(", ")
            .append(std::to_string(change.bytes.size()))
            .append(" bytes");
    if (!change.to.empty()) text += " to \"" + change.to + "\"";
    if (change.durable) text += " (write-through)";
    return text;
}
