// Failures travel as exceptions that carry the exact text the user sees.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message), FMessage(message) {}
    // The whole message; what() would end it at a NUL byte from a list file.
    const std::string& Message() const { return FMessage; }

private:
    std::string FMessage;
};

// Text that is not an integer text.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// Index outside a string list.
class EStringListError : public Exception {
public:
    using Exception::Exception;
};

// Stream failures: opening, creating, reading and writing files.
class EStreamError : public Exception {
public:
    using Exception::Exception;
};
class EFOpenError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EReadError : public EStreamError {
public:
    EReadError() : EStreamError("Stream read error") {}
};
class EWriteError : public EStreamError {
public:
    EWriteError() : EStreamError("Stream write error") {}
};

// A frame the BMP reader does not accept.
class EInvalidGraphic : public Exception {
public:
    EInvalidGraphic() : Exception("Bitmap image is not valid") {}
};

// A picture too large to be made.
class EOutOfResources : public Exception {
public:
    EOutOfResources() : Exception("Out of system resources") {}
};

class ERegistryException : public Exception {
public:
    using Exception::Exception;
};

// The text the standard error box shows for a message: a period is appended
// when the last byte sorts after '.', so "...value" gains one and "...'" not.
std::string ErrorBoxText(const std::string& message);

// The text of a failure as the error box shows it: its message, or "Out of
// memory" for an allocation that failed.
std::string FailureMessage(const std::exception& failure);
std::string FailureMessage(std::exception_ptr failure);
