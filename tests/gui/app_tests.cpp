#include <gtest/gtest.h>

#include "AppTitle.h"
#include "CommandLine.h"
#include "FolderCompletion.h"
#include "FolderDrop.h"
#include "SpinRules.h"
#include "TempDir.h"
#include "WideNames.h"

TEST(ApplicationTitle, FileNameCutAtFirstDotWithLaterLettersLowered) {
    const struct {
        std::string module, title;
    } cases[] = {
        {"C:\\Programs\\Olvastra.exe", "Olvastra"},
        {"C:\\Programs\\FRAMES.EXE", "Frames"},
        {"C:\\Programs\\olvastra.exe", "olvastra"},  // the first letter keeps its case
        {"Z:\\tmp\\my.tool.v2.exe", "my"},
        {"Z:\\a.b\\Tool", "Tool"},  // a dot in a folder name does not count
        {"D:Prog.exe", "Prog"},
        {"C:\\X\\\u00C4RGER.EXE", "\u00C4rger"},  // first letter kept as it is
        {"C:\\X\\A\u00C4.EXE", "A\u00E4"},        // letters beyond A-Z fold too
        {"Z:\\\u041A\u0430\u0434\u0440\u044B\\\u041A\u0410\u0414\u0420.EXE",
         "\u041A\u0430\u0434\u0440"},                 // Cyrillic, outside code page 1252
        {"C:\\X\\\u7530\u4E2D.exe", "\u7530\u4E2D"},  // no case: as it is
        {"C:\\X\\.hidden.exe", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ApplicationTitle(c.module), c.title) << c.module;
}

TEST(SpinField, TypedCharacterFilter) {
    const struct {
        wchar_t typed;
        wchar_t separator;
        bool accepted;
    } cases[] = {
        {L'0', L'.', true},           {L'9', L'.', true},       {L'+', L'.', true},  {L'-', L'.', true},
        {L'.', L'.', true},           {L',', L'.', false},      {L',', L',', true},  {L'.', L',', false},
        {L'a', L'.', false},          {L' ', L'.', false},      {L'$', L'.', false}, {L'x', L'.', false},
        {L'\r', L'.', false},                                    // Enter
        {L'\b', L'.', true},                                     // Backspace
        {L'\x16', L'.', true},                                   // Ctrl+V
        {L'\x03', L'.', true},                                   // Ctrl+C
        {L'\x1B', L'.', true},                                   // Esc
        {L'\x7F', L'.', false},       {L'\xB2', L'.', false},    // superscript two is no digit
        {L'\x0130', L'.', false},                                // its low byte is "0"
        {L'\x012B', L'.', false},                                // its low byte is "+"
        {L'\x0660', L'.', false},     {L'\xFF10', L'.', false},  // other scripts' digits
        {L'\x066B', L'\x066B', true}, {L'\x066B', L'.', false},  // the Arabic decimal separator
        {L'\xD83D', L'.', false},                                // half of a character beyond U+FFFF
    };
    for (const auto& c : cases)
        EXPECT_EQ(SpinAcceptsChar(c.typed, c.separator), c.accepted)
            << "char U+" << std::hex << static_cast<unsigned>(c.typed) << " separator U+"
            << static_cast<unsigned>(c.separator);
}

TEST(SpinField, StepStartsFromTheValueAndHasNoBounds) {
    const struct {
        std::string text;
        int32_t delta;
        std::string stepped;
    } cases[] = {
        {"20", 1, "21"},
        {"20", -1, "19"},
        {"0", -1, "-1"},
        {"-1", -1, "-2"},
        {"abc", 1, "1"},  // not an integer text: value 0
        {"", -1, "-1"},
        {"2.5", 1, "1"},
        {"20 ", 1, "1"},  // a trailing space spoils it
        {"  +007", 1, "8"},
        {"$1A", 1, "27"},
        {"0x10", -1, "15"},
        {"2147483648", 1, "1"},  // outside the 32-bit range reads as 0
        {"2147483647", 1, "-2147483648"},
        {"-2147483648", -1, "2147483647"},
    };
    for (const auto& c : cases) EXPECT_EQ(SpinSteppedText(c.text, c.delta), c.stepped) << c.text << " " << c.delta;
}

TEST(FolderDrop, ADroppedItemGivesItsFolderWithABackslash) {
    const struct {
        std::string item;
        bool isFolder;
        std::string folder;
    } cases[] = {
        {"C:\\Frames\\Walk", true, "C:\\Frames\\Walk\\"},
        {"C:\\Frames\\Walk\\", true, "C:\\Frames\\Walk\\"},
        {"C:\\", true, "C:\\"},
        {"C:\\Frames\\Walk\\walk01.bmp", false, "C:\\Frames\\Walk\\"},
        {"C:\\Frames.v2\\liste.txt", false, "C:\\Frames.v2\\"},  // a dot in a folder name does not count
        {"\\\\server\\share\\walk01.bmp", false, "\\\\server\\share\\"},
        {"C:\\walk01.bmp", false, "C:\\"},
    };
    for (const auto& c : cases) EXPECT_EQ(DroppedFolder(c.item, c.isFolder), c.folder) << c.item;
}

TEST(FolderCompletion, SuggestsVisibleFoldersUnderWhatWasTyped) {
    const struct {
        std::wstring typed, name;
        DWORD attributes;
        std::optional<std::wstring> suggested;
    } cases[] = {
        {L"C:\\Frames\\", L"Walk", FILE_ATTRIBUTE_DIRECTORY, L"C:\\Frames\\Walk"},
        {L"c:/frames/", L"Walk Cycle", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY, L"c:/frames/Walk Cycle"},
        {L"\\\\server\\share\\", L"Run", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE, L"\\\\server\\share\\Run"},
        {L"C:\\", L".cache", FILE_ATTRIBUTE_DIRECTORY, L"C:\\.cache"},  // a dot alone does not hide it
        {L"C:\\Frames\\", L"walk01.bmp", FILE_ATTRIBUTE_ARCHIVE, std::nullopt},
        {L"C:\\Frames\\", L"liste.txt", FILE_ATTRIBUTE_NORMAL, std::nullopt},
        {L"C:\\Frames\\", L".olvastra", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN, std::nullopt},
        {L"C:\\", L"System Volume Information",
         FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, std::nullopt},
        {L"C:\\", L"Config.Msi", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_SYSTEM, std::nullopt},
        {L"C:\\Frames\\", L".", FILE_ATTRIBUTE_DIRECTORY, std::nullopt},
        {L"C:\\Frames\\", L"..", FILE_ATTRIBUTE_DIRECTORY, std::nullopt},
    };
    for (const auto& c : cases) {
        WIN32_FIND_DATAW entry{};
        entry.dwFileAttributes = c.attributes;
        c.name.copy(entry.cFileName, MAX_PATH - 1);
        EXPECT_EQ(FolderSuggestion(c.typed, entry), c.suggested) << std::string(c.name.begin(), c.name.end());
    }
}

TEST(CommandLine, ArgumentsArriveWholeInUtf8) {
    const struct {
        std::wstring commandLine;
        std::vector<std::string> arguments;
    } cases[] = {
        {L"Olvastra.exe", {}},
        {L"\"C:\\Program Files\\Olvastra\\Olvastra.exe\" \"C:\\Game\\Anims\\Walk\"", {"C:\\Game\\Anims\\Walk"}},
        // Beyond the ANSI code page, a pair of surrogates among them.
        {L"Olvastra.exe \"C:\\Gr\u00FCn\\\u8D70\u308B\\\U0001F3C3\"",
         {"C:\\Gr\xC3\xBCn\\\xE8\xB5\xB0\xE3\x82\x8B\\\xF0\x9F\x8F\x83"}},
        {L"Olvastra.exe C:\\Game Anims\\Walk", {"C:\\Game", "Anims\\Walk"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProgramArguments(c.commandLine.c_str()), c.arguments) << Narrow(c.commandLine);
}

// Started with one existing folder, the field gets its full path with a
// backslash at the end; anything else leaves the remembered folder.
TEST(CommandLine, OneExistingFolderIsTheStartFolder) {
    TempDir dir;
    MakeFolder(dir.File("Walk"));
    MakeFolder(dir.File("Walk Cycle"));
    WriteText(dir.File("walk01.bmp"), "BM");
    const std::wstring base = Wide(dir.Path());
    const std::string walk = dir.File("Walk") + "\\";
    const std::string cycle = dir.File("Walk Cycle") + "\\";
    std::wstring slashed = base;
    for (wchar_t& c : slashed)
        if (c == L'\\') c = L'/';
    const struct {
        std::wstring commandLine;
        std::optional<std::string> folder;
    } cases[] = {
        {L"Olvastra.exe", std::nullopt},
        {L"Olvastra.exe " + base + L"\\Walk", walk},
        {L"Olvastra.exe \"" + base + L"\\Walk Cycle\"", cycle},
        {L"Olvastra.exe " + base + L"\\Walk\\", walk},              // no second backslash
        {L"Olvastra.exe \"" + base + L"\\Walk Cycle\\\"", cycle},   // a script's "%~dp0": the quote escaped
        {L"Olvastra.exe \"C:\\\"", "C:\\"},                         // a drive root quoted the same way
        {L"Olvastra.exe Walk", walk},                               // relative to the current folder
        {L"Olvastra.exe " + slashed + L"/Walk", walk},              // forward slashes
        {L"Olvastra.exe " + base + L"\\walk01.bmp", std::nullopt},  // a file
        {L"Olvastra.exe " + base + L"\\Run", std::nullopt},         // missing
        {L"Olvastra.exe \"\"", std::nullopt},
        {L"Olvastra.exe " + base + L"\\Walk Cycle", std::nullopt},  // unquoted: two arguments
        {L"Olvastra.exe " + base + L"\\Walk " + base + L"\\Walk", std::nullopt},
    };
    std::wstring previous(MAX_PATH, L'\0');
    previous.resize(GetCurrentDirectoryW(MAX_PATH, previous.data()));
    ASSERT_TRUE(SetCurrentDirectoryW(base.c_str()));
    for (const auto& c : cases)
        EXPECT_EQ(StartFolder(ProgramArguments(c.commandLine.c_str())), c.folder) << Narrow(c.commandLine);
    SetCurrentDirectoryW(previous.c_str());
}
