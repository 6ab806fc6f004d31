// List file bytes in, adjusted bytes or a failure out. Lines that are not
// centerx entries pass through byte for byte, the line count never changes,
// and the written text reads back as the same lines.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "AnsiText.h"
#include "Batch.h"
#include "CommonTools.h"
#include "Exceptions.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

bool StartsAsCenterxEntry(const std::string& line) {
    return line.size() >= 8 && SameText(line.substr(0, 7), "centerx") && line[7] == ':';
}

// CleanText as its rule is written: each pattern replaced with ReplaceAll.
std::string CleanTextByReplacing(const std::string& text) {
    std::string cleaned = text;
    for (const char* pattern : {"\t", "{", "}", "  "}) ReplaceAll(cleaned, pattern, " ");
    return cleaned;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    int32_t dx;
    std::memcpy(&dx, data, 4);
    const std::span<const uint8_t> text(data + 4, size - 4);

    TStringList read, lines, split;
    read.SetText(text);
    lines.SetText(text);
    for (int i = 0; i < read.Count(); ++i) Check(CleanText(read.Get(i)) == CleanTextByReplacing(read.Get(i)));
    try {
        AdjustListLines(lines, split, dx);
    } catch (const EConvertError&) {
        return 0;
    } catch (const EStringListError&) {
        return 0;
    } catch (const EListValueRange&) {
        return 0;
    }
    Check(lines.Count() == read.Count());
    for (int i = 0; i < lines.Count(); ++i)
        if (!StartsAsCenterxEntry(read.Get(i))) Check(lines.Get(i) == read.Get(i));

    const std::string written = lines.GetText();
    TStringList back;
    back.SetText(std::span(reinterpret_cast<const uint8_t*>(written.data()), written.size()));
    Check(back.Count() == lines.Count());
    for (int i = 0; i < back.Count(); ++i) Check(back.Get(i) == lines.Get(i));
    return 0;
}
