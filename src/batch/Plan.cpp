#include <algorithm>
#include <set>

#include "CommonTools.h"
#include "FileRead.h"
#include "FolderSteps.h"
#include "PathDelim.h"
#include "Pipeline.h"
#include "SystemErrors.h"
#include "Transaction.h"

namespace {

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// The frames' names in the folder, as the gate takes them.
std::string NameIn(const std::string& FFolder, const std::string& path) {
    return path.substr(FFolder.size());
}

// A link that leads to a file on another file system than the folder's:
// the store could not keep a second name of the file it replaces.
void RefuseOtherFileSystem(const TGate& gate, const Target& target) {
    if (target.inTree == target.name || !target.stamp) return;
    const std::optional<FileStamp> root = StampOf(gate.Root());
    if (root && root->volume != target.stamp->volume) ThrowCreateError(gate.Shown(target.name), CrossDeviceError());
}

// One command enlarges each file once: a frame that is a link to a file in
// another folder of the command (the innermost of them that holds it) is
// refused; that folder enlarges it.
void RefuseFileOfAnotherFolder(const TGate& gate, const Target& target, const BatchHost& host) {
    if (!host.commandFolders || target.inTree == target.name) return;
    std::string holder = gate.Resolved() + kPathDelim + target.inTree;
    for (;;) {
        const size_t delim = holder.find_last_of(kPathDelim);
        if (delim == std::string::npos || delim <= gate.Resolved().size()) return;
        holder.resize(delim);
        if (host.commandFolders->count(holder))
            throw ETargetRefused(Quoted(gate.Shown(target.name)) +
                                 " is a link to a frame of another folder of this command, which enlarges it there; "
                                 "nothing was changed");
    }
}

// Only the headers, masks and colour tables are read here: the pixels are
// read once, by the frame step. Each frame is opened once, for reading and
// writing, so that what cannot be replaced fails here too.
void CheckFrames(const TGate& gate, const TStringList& frames, int32_t dx, int32_t dy, const BatchHost& host,
                 RunPlan& plan) {
    std::vector<uint8_t> bytes;
    // The folders that hold the frames' files take their replacements (one
    // check per folder).
    std::set<std::string> takeFiles;
    for (int i = 0; i < frames.Count(); ++i) {
        const std::string& path = frames.Get(i);
        plan.inHand = {path, std::nullopt};
        const Target target = gate.Admit(NameIn(gate.Folder(), path), "");
        RefuseFileOfAnotherFolder(gate, target, host);
        // A FIFO would wait for a writer, a device may act on being opened.
        if (target.stamp && !target.stamp->regular && !target.stamp->folder) ThrowNotRegularFile(path);
        TFileReader file(gate.Root(), target.inTree, path, /*alsoForWriting=*/true);
        const BmpHeaderInfo header = ReadBmpHeader(file.Size(), [&](size_t count) {
            if (count > bytes.size()) {
                bytes.resize(std::max<size_t>(count, 4096));
                bytes.resize(file.ReadAt(0, bytes));
            }
            return std::span<const uint8_t>(bytes.data(), std::min(count, bytes.size()));
        });
        plan.inHand.size = CanvasSize{header.width, header.height};
        EnlargedSize(header.width, header.height, dx, dy);
        if (file.WriteError()) ThrowCreateError(path, file.WriteError());
        const std::string holder = target.inTree.substr(0, target.inTree.find_last_of(kPathDelim) + 1);
        if (takeFiles.insert(holder).second)
            if (const int code = CheckFolderTakesFilesIn(gate.Root(), target.inTree)) ThrowCreateError(path, code);
        RefuseOtherFileSystem(gate, target);
        plan.sizes.push_back(*plan.inHand.size);
        plan.jobs.push_back({FrameFile(gate.Root(), target.inTree, path), target, true});
        bytes.clear();
    }
    plan.inHand = {};
    // Frames that lead to one file (links to it) enlarge that file once.
    std::set<std::string> enlarged;
    for (FrameJob& job : plan.jobs) job.enlarge = enlarged.insert(job.target.inTree).second;
}

}  // namespace

void PlanRun(const std::string& FFolder, int32_t dx, int32_t dy, PlanFor purpose, const BatchHost& host,
             TStringList& FFrameFiles, RunPlan& plan) {
    const int depth = host.bitsPerPixel;
    const bool run = purpose == PlanFor::Run;
    plan.work.emplace(FFolder, /*lookOnly=*/!run);
    TWorkFolder& work = *plan.work;
    // A run that was ended from outside never happened; one that had
    // finished is done.
    StoreRecord found;
    plan.recovered = run ? work.Recover(&found) : work.PendingRecovery(&found);
    plan.sameRunFinished = plan.recovered == Recovery::Finished && found.kind == "run" && found.dx == dx &&
                           found.dy == dy && found.depth == depth;
    if (plan.sameRunFinished || work.Missing()) return;
    const std::string listPath = MatchFileNameCase(FFolder, "liste.txt");
    if (!FileExists(listPath)) return;
    plan.listFound = true;
    plan.list = work.Gate().Admit(NameIn(FFolder, listPath), "");
    FindFiles(FFolder, FFrameFiles, "BMP");
    CheckFrames(work.Gate(), FFrameFiles, dx, dy, host, plan);
    std::vector<Target> targets = {plan.list};
    for (const FrameJob& job : plan.jobs) targets.push_back(job.target);
    work.CheckPathsFit(targets.size(), targets);
    plan.framesChecked = true;
}

AdjustedList AdjustPlannedList(const RunPlan& plan, TStringList& FListLines, int32_t dx, const CenterxSeen& seen) {
    const TGate& gate = plan.work->Gate();
    const std::string shown = gate.Shown(plan.list.name);
    TFileReader file(gate.Root(), plan.list.inTree, shown, /*alsoForWriting=*/true);
    std::vector<uint8_t> bytes(static_cast<size_t>(file.Size()));
    bytes.resize(file.ReadAt(0, bytes));
    AdjustedList list;
    list.old.Add(bytes);
    FListLines.SetText(bytes);
    TStringList splitList;
    AdjustListLines(FListLines, splitList, dx, seen);
    if (file.WriteError()) ThrowCreateError(shown, file.WriteError());
    list.text = FListLines.GetText();
    return list;
}

void PlanUndo(const std::string& FFolder, UndoPlan& plan) {
    plan.work.emplace(FFolder, /*lookOnly=*/false);
    TWorkFolder& work = *plan.work;
    plan.recovered = work.Recover();
    const StoreFolder& store = work.Store();
    const StoreRecord& record = store.record;
    if (store.state != StoreFolder::State::Ours || !store.complete || record.kind != "run" || !record.keep) return;
    plan.found = true;

    // Every file must still hold what the run wrote, and the store must
    // still hold its old content whole; otherwise nothing is touched.
    const TGate& gate = work.Gate();
    for (const StoreEntry& entry : record.entries) {
        const std::string shown = gate.Shown(entry.name);
        const Target target = gate.Admit(entry.name, "Cannot undo: ");
        const auto changed = [&] {
            return EUndoRefused("Cannot undo: " + std::string("\"") + shown +
                                "\" was changed or removed since the last run");
        };
        if (!target.stamp) throw changed();
        const FileContent now = ContentIn(gate.Root(), target.inTree, shown, record.version);
        if (now.size != entry.size || now.asRecorded != entry.hash) throw changed();
        const std::string kept = KeptName(entry.id);
        if (EntryTypeIn(store.folder, kept) != EntryType::PlainFile)
            throw EUndoRefused("Cannot undo: the undo store no longer holds the old content of \"" + shown + "\"");
        const FileContent old = ContentIn(store.folder, kept, store.folder.PathOf(kept), record.version);
        if (entry.oldKnown && (old.size != entry.oldSize || old.asRecorded != entry.oldHash))
            throw EUndoRefused("Cannot undo: the undo store's copy of the old content of \"" + shown + "\" is damaged");
        CheckWritableIn(gate.Root(), target.inTree, shown);
        StoreEntry back{entry.id, entry.name, old.size, old.current, true, now.size, now.current};
        plan.entries.emplace_back(back, target);
    }
    std::vector<Target> targets;
    for (const auto& entry : plan.entries) targets.push_back(entry.second);
    work.CheckPathsFit(targets.size(), targets);
}

void StageKeptFiles(const UndoPlan& plan, TTransaction& transaction) {
    const StoreFolder& store = plan.work->Store();
    for (const auto& [entry, target] : plan.entries) {
        transaction.StageKept(entry.id, target, store.folder, KeptName(entry.id));
        transaction.Add(entry, target);
    }
}
