#include "CommonTools.h"

void ReplaceAll(std::string& text, const std::string& pattern, const std::string& replacement) {
    if (pattern.empty()) return;
    // Each search starts again at the beginning, so an occurrence that the
    // replacement forms with its neighbours is replaced too.
    for (size_t at = text.find(pattern); at != std::string::npos; at = text.find(pattern))
        text.replace(at, pattern.size(), replacement);
}

// What replacing "\t", "{", "}" and then "  " with " " (each with ReplaceAll)
// gives, in one pass: ReplaceAll starts again at the front after every
// change, which takes quadratic time on a long run of spaces.
std::string CleanText(const std::string& text) {
    std::string cleaned;
    cleaned.reserve(text.size());
    for (char c : text) {
        if (c == '\t' || c == '{' || c == '}') c = ' ';
        if (c == ' ' && !cleaned.empty() && cleaned.back() == ' ') continue;
        cleaned += c;
    }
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
