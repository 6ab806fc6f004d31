// The command's texts on their way in and out: inside the command they are
// UTF-8, whatever the system's code page, and they reach the system whole.
#pragma once

#include <cstddef>
#include <memory>
#include <streambuf>
#include <string_view>

// Puts the command's arguments in UTF-8 into argc and argv. On Windows they
// come from the wide command line: the ANSI arguments hold "?" for every
// character outside the code page. Elsewhere argv stays as it is.
void UseUtf8Arguments(int& argc, char**& argv);

// While it lives, what std::cout and std::cerr are given in UTF-8 arrives
// as written. On Windows a console gets the characters themselves
// (WriteConsoleW: a console's output code page is not the process's), a
// pipe or file the UTF-8 bytes. Elsewhere the streams stay as they are.
class Utf8ConsoleStreams {
public:
    Utf8ConsoleStreams();
    ~Utf8ConsoleStreams();
    Utf8ConsoleStreams(const Utf8ConsoleStreams&) = delete;
    Utf8ConsoleStreams& operator=(const Utf8ConsoleStreams&) = delete;

private:
    std::unique_ptr<std::streambuf> FOutput, FError;
    std::streambuf* FOldOutput = nullptr;
    std::streambuf* FOldError = nullptr;
};

// How many leading bytes of `text` end with a whole UTF-8 sequence; what
// follows is the start of a character whose other bytes are still to come.
// Bytes that start no sequence count as whole: they are passed on as they are.
size_t CompleteUtf8Prefix(std::string_view text);
