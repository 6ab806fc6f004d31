#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <iostream>
#include <streambuf>
#include <string>
#include <vector>

#include "ConsoleText.h"
#include "WideNames.h"

namespace {

// Units per WriteConsoleW: older consoles refuse a buffer of 64 KB or more.
constexpr size_t kConsoleChunk = 8192;

// A standard handle's stream buffer. Lines go out whole, as soon as they
// end, so that standard output and standard error keep their order on one
// console.
class StandardHandleBuffer final : public std::streambuf {
public:
    explicit StandardHandleBuffer(DWORD which) : FHandle(GetStdHandle(which)) {
        DWORD mode = 0;
        FConsole = FHandle && FHandle != INVALID_HANDLE_VALUE && GetConsoleMode(FHandle, &mode);
    }

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        FPending += traits_type::to_char_type(c);
        if (traits_type::to_char_type(c) == '\n' && !WritePending()) return traits_type::eof();
        return c;
    }

    std::streamsize xsputn(const char* text, std::streamsize count) override {
        const std::string_view part(text, static_cast<size_t>(count));
        FPending += part;
        if (part.find('\n') != std::string_view::npos && !WritePending()) return 0;
        return count;
    }

    int sync() override { return WritePending() ? 0 : -1; }

private:
    bool WritePending() { return FConsole ? WriteToConsole() : WriteBytes(); }

    // A pipe or a file: the UTF-8 bytes, each line ended by CR LF as the C
    // run-time's text streams end them on Windows.
    bool WriteBytes() {
        std::string bytes;
        bytes.reserve(FPending.size() + FPending.size() / 32);
        for (char c : FPending) {
            if (c == '\n') bytes += '\r';
            bytes += c;
        }
        FPending.clear();
        size_t done = 0;
        while (done < bytes.size()) {
            DWORD written = 0;
            const auto size = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1 << 20));
            if (!WriteFile(FHandle, bytes.data() + done, size, &written, nullptr) || written == 0) return false;
            done += written;
        }
        return true;
    }

    // A console: its characters, whatever its output code page. A character
    // whose last bytes have not come yet waits for them.
    bool WriteToConsole() {
        const size_t complete = CompleteUtf8Prefix(FPending);
        const std::wstring text = Wide(std::string_view(FPending).substr(0, complete));
        FPending.erase(0, complete);
        for (size_t done = 0; done < text.size();) {
            size_t size = std::min(text.size() - done, kConsoleChunk);
            // A surrogate pair stays in one call.
            if (done + size < text.size() && IS_HIGH_SURROGATE(text[done + size - 1]) && size > 1) --size;
            DWORD written = 0;
            if (!WriteConsoleW(FHandle, text.data() + done, static_cast<DWORD>(size), &written, nullptr) ||
                written == 0)
                return false;
            done += written;
        }
        return true;
    }

    HANDLE FHandle;
    bool FConsole = false;
    std::string FPending;
};

}  // namespace

void UseUtf8Arguments(int& argc, char**& argv) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return;
    // Kept until the process ends, as argv is.
    static std::vector<std::string> texts;
    static std::vector<char*> values;
    texts.assign(static_cast<size_t>(count), {});
    for (int i = 0; i < count; ++i) texts[static_cast<size_t>(i)] = Narrow(wide[i]);
    LocalFree(wide);
    values.clear();
    for (std::string& text : texts) values.push_back(text.data());
    values.push_back(nullptr);
    argc = count;
    argv = values.data();
}

Utf8ConsoleStreams::Utf8ConsoleStreams()
    : FOutput(std::make_unique<StandardHandleBuffer>(STD_OUTPUT_HANDLE)),
      FError(std::make_unique<StandardHandleBuffer>(STD_ERROR_HANDLE)) {
    FOldOutput = std::cout.rdbuf(FOutput.get());
    FOldError = std::cerr.rdbuf(FError.get());
}

Utf8ConsoleStreams::~Utf8ConsoleStreams() {
    // What is still buffered goes out before the streams get their own
    // buffers back, which outlive this one.
    std::cout.flush();
    std::cerr.flush();
    std::cout.rdbuf(FOldOutput);
    std::cerr.rdbuf(FOldError);
}
