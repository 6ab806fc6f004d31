#include "PowerCut.h"

#include <algorithm>
#include <random>
#include <stdexcept>

#include "PathDelim.h"

namespace {

bool IsNameChange(DiskChange change) {
    return change != DiskChange::Write && change != DiskChange::FlushFile && change != DiskChange::FlushFolder &&
           change != DiskChange::FlushAll;
}

bool Under(const std::string& name, const std::string& folder) {
    return name.size() > folder.size() && name.compare(0, folder.size(), folder) == 0 &&
           name[folder.size()] == kPathDelim;
}

// What one file keeps of its unflushed writes: the first `kept` of them,
// each as written or as zeros.
struct FilePlan {
    size_t kept = 0;
    std::vector<bool> zeros;
};

}  // namespace

PowerCutModel::PowerCutModel(const FolderFiles& before, std::vector<LoggedChange> log) : FLog(std::move(log)) {
    for (const auto& [name, bytes] : before) {
        if (name.back() == kPathDelim) {
            FStart[name.substr(0, name.size() - 1)] = kFolder;
        } else {
            FStart[name] = static_cast<int>(FFiles.size());
            FFiles.push_back({bytes, {}, {}});
        }
    }
    Names names = FStart;
    size_t durable = 0;
    FFileOf.assign(FLog.size(), kFolder);
    for (size_t i = 0; i < FLog.size(); ++i) {
        const LoggedChange& change = FLog[i];
        for (const std::string* path : {&change.path, &change.to})
            if (path->compare(0, kOutsideMark.size(), kOutsideMark) == 0)
                throw std::runtime_error("the log names a path outside the folder: " + DescribeChange(change));
        if (change.change == DiskChange::CreateFile) {
            FFileOf[i] = static_cast<int>(FFiles.size());
            FFiles.emplace_back();
        } else if (change.change == DiskChange::Write || change.change == DiskChange::FlushFile) {
            const auto found = names.find(change.path);
            if (found == names.end() || found->second == kFolder)
                throw std::runtime_error("the log writes to no file: " + DescribeChange(change));
            FFileOf[i] = found->second;
            File& file = FFiles[static_cast<size_t>(found->second)];
            if (change.change == DiskChange::Write) {
                file.writes.push_back({i, change.offset, &change.bytes});
            } else {
                file.flushes.push_back(i);
            }
        }
        if (IsNameChange(change.change)) {
            ApplyName(names, i);
            FNameChanges.push_back(i);
            if (change.durable) durable = FNameChanges.size();
        }
        // A folder's or the file system's flush, or (Windows) the flush of a
        // file created written through: every name before it is on the disk.
        if (change.change == DiskChange::FlushFolder || change.change == DiskChange::FlushAll ||
            (change.change == DiskChange::FlushFile && change.durable))
            durable = FNameChanges.size();
        if (change.change == DiskChange::FlushAll)
            for (File& file : FFiles) file.flushes.push_back(i);
        FDurableAfter.push_back(durable);
    }
}

void PowerCutModel::ApplyName(Names& names, size_t i) const {
    const LoggedChange& change = FLog[i];
    const auto fail = [&](const std::string& why) {
        throw std::runtime_error(std::string("change ")
                                     .append(std::to_string(i + 1))
                                     .append(" (")
                                     .append(DescribeChange(change))
                                     .append("): ")
                                     .append(why));
    };
    const auto existing = [&](const std::string& name) {
        const auto found = names.find(name);
        if (found == names.end()) fail("\"" + name + "\" is not there");
        return found->second;
    };
    switch (change.change) {
        case DiskChange::CreateFile:
            if (names.count(change.path)) fail("it is there already");
            names[change.path] = FFileOf[i];
            break;
        case DiskChange::MakeFolder:
            if (names.count(change.path)) fail("it is there already");
            names[change.path] = kFolder;
            break;
        case DiskChange::Link:
            if (existing(change.path) == kFolder || names.count(change.to)) fail("no link can be made there");
            names[change.to] = names[change.path];
            break;
        case DiskChange::Rename:
            if (existing(change.path) == kFolder) {
                Names moved;
                for (auto it = names.begin(); it != names.end();) {
                    if (Under(it->first, change.path)) {
                        moved[change.to + it->first.substr(change.path.size())] = it->second;
                        it = names.erase(it);
                    } else {
                        ++it;
                    }
                }
                names.erase(change.path);
                if (names.count(change.to)) fail("the new name is taken");
                names[change.to] = kFolder;
                names.insert(moved.begin(), moved.end());
            } else {
                const int file = names[change.path];
                if (names.count(change.to) && names[change.to] == kFolder) fail("a folder is in the way");
                names.erase(change.path);
                names[change.to] = file;
            }
            break;
        case DiskChange::RemoveFile:
            if (existing(change.path) == kFolder) fail("it is a folder");
            names.erase(change.path);
            break;
        case DiskChange::RemoveFolder:
            if (existing(change.path) != kFolder) fail("it is no folder");
            for (const auto& entry : names)
                if (Under(entry.first, change.path)) fail("it is not empty");
            names.erase(change.path);
            break;
        default:
            break;
    }
}

size_t PowerCutModel::NamesUpTo(size_t cut) const {
    return static_cast<size_t>(std::lower_bound(FNameChanges.begin(), FNameChanges.end(), cut) - FNameChanges.begin());
}

size_t PowerCutModel::DurableNamesUpTo(size_t cut) const {
    return cut == 0 ? 0 : FDurableAfter[cut - 1];
}

std::vector<PowerCutState> PowerCutModel::StatesAfter(size_t cut, int mixes, uint64_t seed) const {
    // Per file: what is on the disk for sure, and the writes after it.
    std::vector<std::vector<uint8_t>> durable(FFiles.size());
    std::vector<std::vector<Write>> unflushed(FFiles.size());
    for (size_t f = 0; f < FFiles.size(); ++f) {
        const File& file = FFiles[f];
        size_t flushed = 0;  // writes before the last flush before the cut
        for (size_t at : file.flushes)
            if (at < cut) flushed = at;
        durable[f] = file.start;
        for (const Write& write : file.writes) {
            if (write.at >= cut) break;
            if (write.at < flushed) {
                std::vector<uint8_t>& bytes = durable[f];
                bytes.resize(std::max<size_t>(bytes.size(), write.offset + write.bytes->size()));
                std::copy(write.bytes->begin(), write.bytes->end(),
                          bytes.begin() + static_cast<ptrdiff_t>(write.offset));
            } else {
                unflushed[f].push_back(write);
            }
        }
    }
    const auto content = [&](size_t f, const FilePlan& plan) {
        std::vector<uint8_t> bytes = durable[f];
        for (size_t w = 0; w < plan.kept; ++w) {
            const Write& write = unflushed[f][w];
            bytes.resize(std::max<size_t>(bytes.size(), write.offset + write.bytes->size()));
            const auto at = bytes.begin() + static_cast<ptrdiff_t>(write.offset);
            if (plan.zeros[w]) {
                std::fill(at, at + static_cast<ptrdiff_t>(write.bytes->size()), uint8_t{0});
            } else {
                std::copy(write.bytes->begin(), write.bytes->end(), at);
            }
        }
        return bytes;
    };

    std::vector<PowerCutState> states;
    Names names = FStart;
    const size_t first = DurableNamesUpTo(cut), last = NamesUpTo(cut);
    for (size_t p = 0; p < first; ++p) ApplyName(names, FNameChanges[p]);
    for (size_t p = first; p <= last; ++p) {
        if (p > first) ApplyName(names, FNameChanges[p - 1]);
        // The files there with unflushed writes, each under its first name.
        std::map<int, std::string> open;
        for (const auto& [name, f] : names)
            if (f != kFolder && !unflushed[static_cast<size_t>(f)].empty()) open.emplace(f, name);
        const auto state = [&](const std::string& data, const std::map<int, FilePlan>& plans) {
            PowerCutState s{cut, p, data, {}};
            for (const auto& [name, f] : names) {
                if (f == kFolder) {
                    s.files[name + kPathDelim] = {};
                } else {
                    const auto plan = plans.find(f);
                    s.files[name] = content(static_cast<size_t>(f), plan == plans.end() ? FilePlan{} : plan->second);
                }
            }
            states.push_back(std::move(s));
        };
        if (open.empty()) {
            state("nothing unflushed", {});
            continue;
        }
        const auto uniform = [&](bool keep, bool zero) {
            std::map<int, FilePlan> plans;
            for (const auto& entry : open) {
                const size_t count = unflushed[static_cast<size_t>(entry.first)].size();
                plans[entry.first] = {keep ? count : 0, std::vector<bool>(count, zero)};
            }
            return plans;
        };
        state("all kept", uniform(true, false));
        state("all lost", uniform(false, false));
        state("all zeroed", uniform(true, true));
        std::mt19937_64 random(seed ^ (cut * 0x9E3779B97F4A7C15u) ^ (p * 0xC2B2AE3D27D4EB4Fu));
        for (int m = 0; m < mixes; ++m) {
            std::map<int, FilePlan> plans;
            std::string data = std::string("mix ").append(std::to_string(m + 1)).append(":");
            for (const auto& [f, name] : open) {
                const size_t count = unflushed[static_cast<size_t>(f)].size();
                FilePlan plan{static_cast<size_t>(random() % (count + 1)), std::vector<bool>(count, false)};
                // Appended piece by piece: mingw's GCC warns (falsely) of an
                // overlap in one long chain of +.
                data.append(" ").append(name).append(" keeps ").append(std::to_string(plan.kept));
                data.append(" of ").append(std::to_string(count)).append(" writes");
                bool zeros = false;
                for (size_t w = 0; w < plan.kept; ++w) {
                    plan.zeros[w] = random() % 2 == 0;
                    if (!plan.zeros[w]) continue;
                    data.append(zeros ? " " : ", zeros in ").append(std::to_string(w + 1));
                    zeros = true;
                }
                data.append(";");
                plans[f] = std::move(plan);
            }
            state(data, plans);
        }
    }
    return states;
}
