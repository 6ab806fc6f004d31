#include "CommonTools.h"

void ReplaceAll(std::string& text, const std::string& pattern, const std::string& replacement) {
    if (pattern.empty()) return;
    // Each search starts again at the beginning, so an occurrence that the
    // replacement forms with its neighbours is replaced too.
    for (size_t at = text.find(pattern); at != std::string::npos; at = text.find(pattern))
        text.replace(at, pattern.size(), replacement);
}

std::string CleanText(const std::string& text) {
    std::string cleaned = text;
    for (const char* pattern : {"\t", "{", "}", "  "})
        ReplaceAll(cleaned, pattern, " ");
    return cleaned;
}

void SplitText(const std::string& text, char delimiter, TStringList& list, bool clean) {
    list.Clear();
    const std::string rest = clean ? CleanText(text) : text;
    size_t start = 0;
    for (size_t at = rest.find(delimiter); at != std::string::npos; at = rest.find(delimiter, start)) {
        list.Add(rest.substr(start, at - start));
        start = at + 1;
    }
    list.Add(rest.substr(start));
}
