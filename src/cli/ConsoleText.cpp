#include "ConsoleText.h"

namespace {

// The length of the sequence a lead byte starts; 0 for a byte that is no lead.
size_t SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 0;
}

bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

}  // namespace

size_t CompleteUtf8Prefix(std::string_view text) {
    // The last lead byte lies at most three bytes from the end.
    size_t start = text.size();
    while (start > 0 && text.size() - start < 3 && IsContinuation(static_cast<unsigned char>(text[start - 1]))) --start;
    if (start == 0) return text.size();
    const size_t lead = start - 1;
    const size_t length = SequenceLength(static_cast<unsigned char>(text[lead]));
    return length > text.size() - lead ? lead : text.size();
}
