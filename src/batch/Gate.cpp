#include "Gate.h"

#include "FileRead.h"
#include "SystemErrors.h"

namespace {

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

}  // namespace

TGate::TGate(const std::string& folder) : FFolder(folder), FOpenedAt(FileClockNow()) {
    FOpenError = OpenFolder(FFolder, FRoot);
    if (FOpenError == 0) FOpenError = ResolvedFolderPath(FRoot, FResolved);
    if (FOpenError == 0) FMargin = StampMarginOf(FRoot);
}

Target TGate::Admit(const std::string& name, const std::string& context) const {
    Target target{name, name, std::nullopt};
    std::string resolved;
    FileStamp stamp;
    if (const int code = WhereLeadsIn(FRoot, name, resolved, stamp)) {
        if (IsMissingError(code)) return target;
        throw ETargetRefused(context + Quoted(Shown(name)) + " is a link that leads nowhere (" + SystemErrorText(code) +
                             "); nothing was changed");
    }
    target.stamp = stamp;
    if (resolved.empty()) return target;
    const std::optional<std::string> below = PathBelow(resolved, FResolved);
    if (!below)
        throw ETargetRefused(context + Quoted(Shown(name)) +
                             " is a link to a file outside the folder; nothing was changed");
    // The name itself (on Windows every file is resolved, and comes back in
    // the letter case the folder holds it in), or where a link leads.
    if (!SameName(*below, name)) target.inTree = *below;
    return target;
}

bool TGate::Unchanged(const Target& target, uint64_t size, const ContentFingerprint& hash) const {
    const std::optional<FileStamp> now = StampIn(FRoot, target.inTree);
    if (!target.stamp) return !now;
    if (!now || !now->Unchanged(*target.stamp)) return false;
    if (!StampTooCloseToTell(*now, FOpenedAt, FMargin)) return true;
    TFileReader file(FRoot, target.inTree, Shown(target.name));
    TContentHash content;
    std::vector<uint8_t> buffer(1 << 16);
    for (size_t got; (got = file.ReadAt(content.Size(), buffer)) > 0;) content.Add(std::span(buffer.data(), got));
    return content.Size() == size && content.Value() == hash;
}

void TGate::Restamp(Target& target, const FileStamp& stamp) {
    target.stamp = stamp;
}
