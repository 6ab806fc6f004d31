// Failures travel as exceptions that carry the exact text the user sees.
#pragma once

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

// A centerx sum that does not fit the list file's 32-bit values.
class EListValueRange : public Exception {
public:
    using Exception::Exception;
};

class ERegistryException : public Exception {
public:
    using Exception::Exception;
};

// A failed step of the run-time's own text file output (the session log).
// ErrorCode is the system's error code; Location names the failing step and
// becomes the eight digits of the run-time error box.
class EInOutError : public Exception {
public:
    EInOutError(int errorCode, unsigned location)
        : Exception("I/O error " + std::to_string(errorCode)), FErrorCode(errorCode), FLocation(location) {}
    int ErrorCode() const { return FErrorCode; }
    unsigned Location() const { return FLocation; }

private:
    int FErrorCode;
    unsigned FLocation;
};

// The text the standard error box shows for a message: a period is appended
// when the last byte sorts after '.', so "...value" gains one and "...'" not.
std::string ErrorBoxText(const std::string& message);
