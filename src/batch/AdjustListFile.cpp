#include "AnsiText.h"
#include "Batch.h"
#include "CommonTools.h"
#include "Exceptions.h"
#include "FileIo.h"

namespace {

// The rewritten entry: key, ":", the sum in plain decimal, then any fields
// behind the value as they were (centerx:10:5 becomes centerx:20:5).
std::string RewriteEntry(const TStringList& fields, int64_t sum) {
    std::string line = fields.Get(0) + ":" + IntToStr(sum);
    for (int i = 2; i < fields.Count(); ++i) line += ":" + fields.Get(i);
    return line;
}

}  // namespace

void AdjustListFile(const std::string& FFolder, TStringList& FListLines, TStringList& splitList, int32_t dx) {
    const std::string path = MatchFileNameCase(FFolder, "liste.txt");
    FListLines.LoadFromFile(path);
    const int32_t half = dx / 2;  // C++ division truncates toward zero
    for (int i = 0; i < FListLines.Count(); ++i) {
        if (FListLines.Get(i).empty()) continue;
        SplitText(FListLines.Get(i), ':', splitList, true);
        if (!SameText(splitList.Get(0), "centerx")) continue;
        const int64_t sum = int64_t{StrToInt(splitList.Get(1))} + half;
        if (sum < INT32_MIN || sum > INT32_MAX)
            throw EListValueRange("The centerx value " + IntToStr(sum) + " in line " + IntToStr(i + 1) +
                                  " of liste.txt is outside the range -2147483648 to 2147483647");
        FListLines.Put(i, RewriteEntry(splitList, sum));
    }
    FListLines.SaveToFile(path);
}
