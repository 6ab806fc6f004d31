#include "Exceptions.h"

#include <new>

std::string ErrorBoxText(const std::string& message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.'))
        return message + ".";
    return message;
}

std::string FailureMessage(const std::exception& failure) {
    if (dynamic_cast<const std::bad_alloc*>(&failure)) return "Out of memory";
    if (const auto* own = dynamic_cast<const Exception*>(&failure)) return own->Message();
    return failure.what();
}

std::string FailureMessage(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return FailureMessage(e);
    } catch (...) {
        return "Unknown failure";
    }
}
