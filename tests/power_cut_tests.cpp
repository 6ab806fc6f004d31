// A power cut keeps on the disk only what was flushed, in any order the
// file system may choose (see the model in support/PowerCut.h). The test
// logs every change a whole run or undo makes to the disk, then, for every
// point the power may go and every state the disk may then hold, lays that
// state out, runs recovery on it and checks that the folder is the old one
// or the whole new one, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "BatchHarness.h"
#include "ContentHash.h"
#include "DiskLog.h"
#include "FileIo.h"
#include "PathDelim.h"
#include "PowerCut.h"
#include "TempDir.h"
#include "Transaction.h"

namespace {

LoggedChange Logged(DiskChange change, std::string path, std::string to = "", std::string bytes = "",
                    uint64_t offset = 0, bool durable = false) {
    return {change, std::move(path), std::move(to), offset, std::vector<uint8_t>(bytes.begin(), bytes.end()), durable};
}

std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

ContentFingerprint Fingerprint(const FolderFiles& files) {
    TContentHash hash;
    for (const auto& [name, bytes] : files) {
        const std::string head = name + '\0' + std::to_string(bytes.size()) + '\0';
        hash.Add(std::span(reinterpret_cast<const uint8_t*>(head.data()), head.size()));
        hash.Add(bytes);
    }
    return hash.Value();
}

// The names whose content differs between the two snapshots, or that only
// one of them has.
std::string Differences(const FolderFiles& a, const FolderFiles& b) {
    std::string text;
    for (const auto& [name, bytes] : a) {
        const auto other = b.find(name);
        if (other == b.end()) {
            text += "-" + name + " ";
        } else if (other->second != bytes) {
            bool zeros = true;
            for (uint8_t byte : bytes) zeros = zeros && byte == 0;
            text += "~" + name + (bytes.empty() ? "(empty)" : zeros ? "(zeros)" : "") + " ";
        }
    }
    for (const auto& entry : b)
        if (!a.count(entry.first)) text += "+" + entry.first + " ";
    return text;
}

}  // namespace

// The model itself, on a log small enough to know its states by hand: a
// flushed write never comes out lost or zeroed, names before a folder's
// flush are always there, names after it may be missing from the last one
// back, a file's flush makes no name durable, and a flush of the whole
// file system makes every write and every name before it durable.
TEST(PowerCutModel, KeepsWhatWasFlushedAndNothingMore) {
    const std::string a = Join("p", "a"), b = Join("p", "b");
    const PowerCutModel model({}, {
                                      Logged(DiskChange::MakeFolder, "p"),                // 1
                                      Logged(DiskChange::CreateFile, a),                  // 2
                                      Logged(DiskChange::Write, a, "", "abc"),            // 3
                                      Logged(DiskChange::FlushFile, a),                   // 4
                                      Logged(DiskChange::Write, a, "", "de", 3),          // 5
                                      Logged(DiskChange::CreateFile, b),                  // 6
                                      Logged(DiskChange::FlushFolder, "p"),               // 7
                                      Logged(DiskChange::Rename, b, "c"),                 // 8
                                      Logged(DiskChange::Link, a, "d"),                   // 9
                                      Logged(DiskChange::Rename, "c", "e", "", 0, true),  // 10
                                      Logged(DiskChange::RemoveFile, "d"),                // 11
                                      Logged(DiskChange::Write, a, "", "fg", 5),          // 12
                                      Logged(DiskChange::CreateFile, "g"),                // 13
                                      Logged(DiskChange::FlushAll, ""),                   // 14
                                      Logged(DiskChange::Rename, "g", "h"),               // 15
                                  });
    const struct {
        size_t cut;
        size_t firstNames, lastNames;  // the name changes the disk may hold
        std::set<std::string> contentsOfA;
    } cases[] = {
        {2, 0, 2, {""}},
        {3, 0, 2, {"", "abc", std::string(3, '\0')}},
        // The file's flush makes its data durable, but not its name.
        {5, 0, 2, {"abc", "abcde", std::string("abc\0\0", 5)}},
        {7, 3, 3, {"abc", "abcde", std::string("abc\0\0", 5)}},
        {9, 3, 5, {"abc", "abcde", std::string("abc\0\0", 5)}},
        // A write-through rename: every name change up to it is durable.
        {11, 6, 7, {"abc", "abcde", std::string("abc\0\0", 5)}},
        {13,
         6,
         8,
         {"abc", "abcde", std::string("abc\0\0", 5), "abcdefg", std::string("abc\0\0\0\0", 7),
          std::string("abcde\0\0", 7), std::string("abc\0\0fg", 7)}},
        // The whole file system's flush: everything before it is there.
        {14, 8, 8, {"abcdefg"}},
        {15, 8, 9, {"abcdefg"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "cut after " << c.cut);
        EXPECT_EQ(model.DurableNamesUpTo(c.cut), c.firstNames);
        EXPECT_EQ(model.NamesUpTo(c.cut), c.lastNames);
        std::set<size_t> names;
        std::set<std::string> contents;
        for (const PowerCutState& state : model.StatesAfter(c.cut, 8, 1)) {
            names.insert(state.names);
            if (state.files.count(a)) contents.insert(std::string(state.files.at(a).begin(), state.files.at(a).end()));
            // A second name holds the same file.
            if (state.files.count("d")) {
                EXPECT_EQ(state.files.at("d"), state.files.at(a)) << state.data;
            }
            // A name that went away earlier (by rename) is not there with the new one.
            EXPECT_FALSE(state.files.count(b) && state.files.count("c")) << state.data;
        }
        std::set<size_t> expected;
        for (size_t p = c.firstNames; p <= c.lastNames; ++p) expected.insert(p);
        EXPECT_EQ(names, expected);
        EXPECT_EQ(contents, c.contentsOfA);
    }
    // All of it, all kept: the folder as the changes left it.
    const std::vector<PowerCutState> last = model.StatesAfter(model.Changes(), 0, 1);
    const FolderFiles whole = {{Join("p", ""), {}}, {a, Bytes("abcdefg")}, {"e", {}}, {"h", {}}};
    EXPECT_TRUE(std::any_of(last.begin(), last.end(), [&](const PowerCutState& s) {
        return s.names == 9 && s.data == "nothing unflushed" && s.files == whole;
    }));
}

// On Windows a file created written through is on the disk, name and all,
// once flushed; a plain file's flush still makes no name durable.
TEST(PowerCutModel, AFileCreatedWrittenThroughMakesTheNamesBeforeItDurable) {
    const PowerCutModel model({}, {
                                      Logged(DiskChange::CreateFile, "a"),                  // 1
                                      Logged(DiskChange::FlushFile, "a"),                   // 2
                                      Logged(DiskChange::CreateFile, "b"),                  // 3
                                      Logged(DiskChange::FlushFile, "b", "", "", 0, true),  // 4
                                      Logged(DiskChange::CreateFile, "c"),                  // 5
                                  });
    EXPECT_EQ(model.DurableNamesUpTo(2), 0u);
    EXPECT_EQ(model.DurableNamesUpTo(3), 0u);
    EXPECT_EQ(model.DurableNamesUpTo(4), 2u);
    EXPECT_EQ(model.DurableNamesUpTo(5), 2u);
    EXPECT_EQ(model.NamesUpTo(5), 3u);
}

TEST(PowerCut, RecoveryGivesTheOldOrTheWholeNewFolderFromEveryStateTheDiskMayHold) {
    // Under Wine a process takes long to start: there an even sample of
    // the distinct states is checked, natively all of them.
#ifdef _WIN32
    const size_t kMostChecked = 150;
#else
    const size_t kMostChecked = SIZE_MAX;
#endif
    const int kMixes = 4;
    const struct {
        const char* what;
        const char* mode;
        bool keep;
        int runsBefore;
    } cases[] = {
        {"a first run", "run", true, 0},
        {"a run after a completed one, whose store it replaces", "run", true, 1},
        {"a run that keeps no undo store", "run", false, 1},
        {"an undo", "undo", true, 1},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string master = dir.File("master"), log = dir.File("log"), work = dir.File("work");
        std::filesystem::remove_all(master);
        MakeFrames(master);
        for (int i = 0; i < c.runsBefore; ++i) ASSERT_EQ(Child("run", master), 0);
        const FolderFiles before = SnapshotFiles(master);
        ASSERT_EQ(Child(c.mode, master, 1, c.keep, 0, log), 0);
        const FolderFiles done = SnapshotFiles(master);
        const FolderFiles after = WithoutTimes(done);
        ASSERT_NE(after, WithoutTimes(before));
        const PowerCutModel model(before, ParseDiskLog(ReadText(log)));

        // The log holds every change: replayed whole, it gives the folder
        // the operation left.
        const std::vector<PowerCutState> whole = model.StatesAfter(model.Changes(), 0, 1);
        ASSERT_TRUE(std::any_of(whole.begin(), whole.end(), [&](const PowerCutState& s) {
            return s.names == model.NamesUpTo(model.Changes()) && s.files == done;
        })) << "the log does not replay to the folder after the operation";

        std::vector<PowerCutState> distinct;
        std::set<std::pair<uint64_t, uint64_t>> seen;
        size_t states = 0;
        for (size_t cut = 1; cut <= model.Changes(); ++cut) {
            for (PowerCutState& state : model.StatesAfter(cut, kMixes, 0x5EED)) {
                ++states;
                if (const ContentFingerprint f = Fingerprint(state.files); seen.insert({f.high, f.low}).second)
                    distinct.push_back(std::move(state));
            }
        }
        const size_t stride = distinct.size() <= kMostChecked ? 1 : (distinct.size() + kMostChecked - 1) / kMostChecked;
        size_t checked = 0, old = 0, whole_new = 0;
        std::vector<std::string> failures;
        for (size_t i = 0; i < distinct.size(); i += stride) {
            const PowerCutState& state = distinct[i];
            ++checked;
            std::ostringstream at;
            at << "cut after change " << state.cut << " of " << model.Changes() << " ("
               << DescribeChange(model.Change(state.cut - 1)) << "), " << state.names << " of "
               << model.NamesUpTo(state.cut) << " name changes on the disk (" << model.DurableNamesUpTo(state.cut)
               << " flushed), data " << state.data << ": ";
            const std::string where = at.str();
            Restore(work, state.files);
            const int code = Child("recover", work);
            if (code != 0) {
                Restore(work, state.files);
                failures.push_back(where + "recovery fails (" + std::to_string(code) +
                                   "): " + FailureOf([&] { RecoverFolder(work + kPathDelim); }));
                continue;
            }
            const FolderFiles recovered = SnapshotFiles(work);
            if (recovered == before) {
                ++old;
            } else if (WithoutTimes(recovered) == after) {
                ++whole_new;
            } else {
                failures.push_back(where + "recovery leaves neither; against the old folder " +
                                   Differences(before, recovered) + "; against the new " +
                                   Differences(after, WithoutTimes(recovered)));
            }
        }
        std::cout << "[ power cut ] " << c.what << ": " << model.Changes() << " changes, " << states << " states, "
                  << distinct.size() << " distinct, " << checked << " checked: " << old << " old, " << whole_new
                  << " new, " << failures.size() << " neither or not recovered" << std::endl;
        std::string shown;
        for (size_t i = 0; i < failures.size() && i < (std::getenv("OLV_SHOW_ALL") ? failures.size() : 12); ++i)
            shown += "\n  " + failures[i];
        EXPECT_TRUE(failures.empty()) << failures.size() << " of " << checked << " states fail:" << shown;
        EXPECT_GT(old, 0u);
        EXPECT_GT(whole_new, 0u);
    }
}

// A command over a tree commits its folders together, with one flush of the
// file system between their steps in place of each folder's own flushes:
// after a power cut at any point, each folder recovers to its old or its
// whole new self, whatever the others do.
TEST(PowerCut, FoldersCommittedTogetherRecoverEachToTheOldOrTheWholeNewFolder) {
#ifdef _WIN32
    const size_t kMostChecked = 100;
#else
    const size_t kMostChecked = 1500;
#endif
    TempDir dir;
    const std::string master = dir.File("master"), log = dir.File("log"), work = dir.File("work");
    const std::vector<std::string> folders = {"a", "b"};
    for (const std::string& folder : folders) MakeFrames(Join(master, folder));
    const FolderFiles before = SnapshotFiles(master);
    ASSERT_EQ(Child("tree", master, 1, true, 0, log), 0);
    const PowerCutModel model(before, ParseDiskLog(ReadText(log)));
    std::map<std::string, FolderFiles> old, enlarged;
    for (const std::string& folder : folders) {
        old[folder] = SnapshotFiles(Join(master, folder));
        enlarged[folder] = WithoutTimes(SnapshotFiles(Join(master, folder)));
    }
    Restore(work, before);
    for (const std::string& folder : folders) old[folder] = SnapshotFiles(Join(work, folder));

    std::vector<PowerCutState> distinct;
    std::set<std::pair<uint64_t, uint64_t>> seen;
    for (size_t cut = 1; cut <= model.Changes(); ++cut)
        for (PowerCutState& state : model.StatesAfter(cut, 2, 0x7EE5))
            if (const ContentFingerprint f = Fingerprint(state.files); seen.insert({f.high, f.low}).second)
                distinct.push_back(std::move(state));
    const size_t stride = (distinct.size() + kMostChecked - 1) / kMostChecked;
    size_t checked = 0, mixed = 0;
    std::vector<std::string> failures;
    for (size_t i = 0; i < distinct.size(); i += std::max<size_t>(stride, 1)) {
        const PowerCutState& state = distinct[i];
        ++checked;
        Restore(work, state.files);
        size_t enlargedNow = 0;
        for (const std::string& folder : folders) {
            const std::string path = Join(work, folder);
            if (Child("recover", path) != 0) {
                failures.push_back("cut " + std::to_string(state.cut) + ", " + state.data + ": " + folder +
                                   " does not recover");
                continue;
            }
            const FolderFiles now = SnapshotFiles(path);
            if (WithoutTimes(now) == enlarged[folder]) {
                ++enlargedNow;
            } else if (!(now == old[folder])) {
                failures.push_back("cut " + std::to_string(state.cut) + " (" +
                                   DescribeChange(model.Change(state.cut - 1)) + "), " + std::to_string(state.names) +
                                   " names, " + state.data + ": " + folder +
                                   " is neither: " + Differences(old[folder], now));
            }
        }
        if (enlargedNow == 1) ++mixed;
    }
    std::cout << "[ power cut ] folders committed together: " << model.Changes() << " changes, " << distinct.size()
              << " distinct states, " << checked << " checked, " << failures.size() << " failing" << std::endl;
    std::string shown;
    for (size_t i = 0; i < failures.size() && i < 12; ++i) shown += "\n  " + failures[i];
    EXPECT_TRUE(failures.empty()) << failures.size() << " of " << checked << " states fail:" << shown;
    EXPECT_GT(mixed, 0u) << "no state had one folder new and the other old";
}
