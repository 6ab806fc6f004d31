#include "AnsiText.h"
#include "Batch.h"
#include "CommonTools.h"
#include "Exceptions.h"
#include "FileRead.h"

namespace {

// The rewritten entry: key, ":", the sum in plain decimal, then whatever
// followed the value in the line as read, byte for byte (centerx:10:5 becomes
// centerx:20:5; tabs and braces there are not cleaned). Cleaning neither adds
// nor removes a colon, so the value ends at the line's second colon.
std::string RewriteEntry(const std::string& line, const std::string& key, int64_t sum) {
    std::string rewritten = key + ":" + IntToStr(sum);
    const size_t valueEnd = line.find(':', line.find(':') + 1);
    if (valueEnd != std::string::npos) rewritten.append(line, valueEnd);
    return rewritten;
}

}  // namespace

void AdjustListLines(TStringList& FListLines, TStringList& splitList, int32_t dx, const CenterxSeen& seen) {
    const int32_t half = dx / 2;  // C++ division truncates toward zero
    for (int i = 0; i < FListLines.Count(); ++i) {
        if (FListLines.Get(i).empty()) continue;
        SplitText(FListLines.Get(i), ':', splitList, true);
        if (!SameText(splitList.Get(0), "centerx")) continue;
        const int32_t value = StrToInt(splitList.Get(1));
        const int64_t sum = int64_t{value} + half;
        if (sum < INT32_MIN || sum > INT32_MAX)
            throw EListValueRange("The centerx value " + IntToStr(sum) + " in line " + IntToStr(i + 1) +
                                  " of liste.txt is outside the range -2147483648 to 2147483647");
        FListLines.Put(i, RewriteEntry(FListLines.Get(i), splitList.Get(0), sum));
        if (seen) seen(value, static_cast<int32_t>(sum));
    }
}

void AdjustListFile(const std::string& FFolder, TStringList& FListLines, TStringList& splitList, int32_t dx,
                    const ListFileSaver& save, const CenterxSeen& seen) {
    const std::string path = MatchFileNameCase(FFolder, "liste.txt");
    FListLines.LoadFromFile(path);
    AdjustListLines(FListLines, splitList, dx, seen);
    save(path, FListLines.GetText());
}
