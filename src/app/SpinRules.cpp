#include "SpinRules.h"

#include "AnsiText.h"

bool SpinAcceptsChar(char typed, char decimalSeparator) {
    const auto code = static_cast<unsigned char>(typed);
    if (code < 32) return typed != '\r';
    return (typed >= '0' && typed <= '9') || typed == '+' || typed == '-' || typed == decimalSeparator;
}

int32_t SpinValue(const std::string& text) {
    return TryStrToInt(text).value_or(0);
}

std::string SpinSteppedText(const std::string& text, int32_t delta) {
    const uint32_t sum = static_cast<uint32_t>(SpinValue(text)) + static_cast<uint32_t>(delta);
    return IntToStr(static_cast<int32_t>(sum));
}
