#include "SpinRules.h"

#include "AnsiText.h"

bool SpinAcceptsChar(wchar_t typed, wchar_t decimalSeparator) {
    if (typed < 32) return typed != L'\r';
    return (typed >= L'0' && typed <= L'9') || typed == L'+' || typed == L'-' || typed == decimalSeparator;
}

int32_t SpinValue(const std::string& text) {
    return TryStrToInt(text).value_or(0);
}

std::string SpinSteppedText(const std::string& text, int32_t delta) {
    const uint32_t sum = static_cast<uint32_t>(SpinValue(text)) + static_cast<uint32_t>(delta);
    return IntToStr(static_cast<int32_t>(sum));
}
