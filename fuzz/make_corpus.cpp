// Writes the seed corpora: one small input per reading rule and per failure
// of each fuzzed routine.
//   make_corpus OUTDIR     (makes OUTDIR/bmp, OUTDIR/listfile, OUTDIR/inttext, OUTDIR/record)
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BmpBuilder.h"

namespace fs = std::filesystem;

namespace {

void Write(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

std::vector<uint8_t> Indices(size_t count) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
    return bytes;
}

std::vector<uint8_t> Truncated(std::vector<uint8_t> bytes, size_t size) {
    bytes.resize(std::min(size, bytes.size()));
    return bytes;
}

void BmpSeeds(const fs::path& dir) {
    const std::vector<uint32_t> palette2 = {0x000000, 0xFFFFFF};
    const std::vector<uint32_t> palette16(16, 0x336699);
    const std::vector<uint32_t> palette256(256, 0xCC8844);
    const std::vector<uint32_t> rgb = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x808080, 0x123456};
    struct Seed {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const std::vector<uint8_t> plain24 = MakeBmp24(3, 2, rgb);
    const std::vector<uint8_t> rle8 =
        RleStream().Run(3, 1).EndOfLine().Delta(1, 0).Absolute(3, {2, 3, 4}).EndOfBitmap().Bytes();
    const std::vector<uint8_t> rle4 =
        RleStream().Run(5, 0x12).EndOfLine().Absolute(4, {0x12, 0x34}).EndOfBitmap().Bytes();
    const std::vector<Seed> seeds = {
        {"empty", {}},
        {"rgb24-bottom-up", plain24},
        {"rgb24-top-down", MakeBmpFile({.width = 2, .height = -2, .bitCount = 24}, Indices(16))},
        {"rgb32", MakeBmpFile({.width = 2, .height = 2, .bitCount = 32}, Indices(16))},
        {"rgb16-555", MakeBmpFile({.width = 3, .height = 2, .bitCount = 16}, Indices(16))},
        {"bitfields16-565",
         MakeBmpFile({.width = 2, .height = 2, .bitCount = 16, .compression = 3, .masks = {0xF800, 0x07E0, 0x001F}},
                     Indices(8))},
        {"bitfields32",
         MakeBmpFile({.width = 2, .height = 1, .bitCount = 32, .compression = 3, .masks = {0xFF0000, 0xFF00, 0xFF}},
                     Indices(8))},
        {"bitfields-zero-channel",
         MakeBmpFile({.width = 2, .height = 1, .bitCount = 32, .compression = 3, .masks = {0xFF0000, 0, 0xFF}},
                     Indices(8))},
        {"pal1", MakeBmpFile({.width = 9, .height = 2, .bitCount = 1, .colourTable = palette2}, Indices(8))},
        {"pal4", MakeBmpFile({.width = 3, .height = 2, .bitCount = 4, .colourTable = palette16}, Indices(8))},
        {"pal8", MakeBmp8(2, 2, palette256, Indices(4))},
        {"pal8-colours-used-3",
         MakeBmpFile({.width = 4, .height = 1, .bitCount = 8, .coloursUsed = 3, .colourTable = {1, 2, 3}}, Indices(4))},
        {"pal8-colours-used-300", MakeBmpFile({.width = 1,
                                               .height = 1,
                                               .bitCount = 8,
                                               .coloursUsed = 300,
                                               .colourTable = std::vector<uint32_t>(300, 0x445566)},
                                              Indices(4))},
        {"core-header-pal8",
         MakeBmpFile({.headerSize = 12, .width = 2, .height = 2, .bitCount = 8, .colourTable = palette256},
                     Indices(8))},
        {"core-header-rgb24", MakeBmpFile({.headerSize = 12, .width = 2, .height = 1, .bitCount = 24}, Indices(8))},
        // Headers that reach past the header check's first read of 4096 bytes.
        {"large-header-pal8",
         MakeBmpFile({.headerSize = 5000, .width = 3, .height = 2, .bitCount = 8, .colourTable = palette256},
                     Indices(8))},
        {"large-header-rgb24-straddling",
         MakeBmpFile({.headerSize = 4070, .width = 4, .height = 3, .bitCount = 24}, Indices(48))},
        {"v5-header-with-masks", MakeBmpFile({.headerSize = 124,
                                              .width = 1,
                                              .height = 1,
                                              .bitCount = 32,
                                              .compression = 3,
                                              .masks = {0xFF0000, 0xFF00, 0xFF}},
                                             Indices(4))},
        {"rle8",
         MakeBmpFile({.width = 8, .height = 2, .bitCount = 8, .compression = 1, .colourTable = palette256}, rle8)},
        {"rle4",
         MakeBmpFile({.width = 8, .height = 2, .bitCount = 4, .compression = 2, .colourTable = palette16}, rle4)},
        {"rle8-top-down",
         MakeBmpFile({.width = 4, .height = -2, .bitCount = 8, .compression = 1, .colourTable = palette256}, rle8)},
        {"image-size-large",
         MakeBmpFile({.width = 1, .height = 1, .bitCount = 24, .imageSize = 0x7EEEEEEE}, Indices(4))},
        {"pixels-cut-short", Truncated(plain24, plain24.size() - 5)},
        {"fail-signature", MakeBmpFile({.signature = "XY"}, Indices(4))},
        {"fail-planes", MakeBmpFile({.planes = 0}, Indices(4))},
        {"fail-bits-3", MakeBmpFile({.bitCount = 3}, Indices(4))},
        {"fail-compression-4", MakeBmpFile({.compression = 4}, Indices(4))},
        {"fail-bitfields-8bit", MakeBmpFile({.bitCount = 8, .compression = 3, .masks = {1, 2, 4}}, Indices(4))},
        {"fail-header-size-39", MakeBmpFile({.headerSize = 39}, Indices(4))},
        {"fail-cut-in-file-header", Truncated(plain24, 9)},
        {"fail-cut-in-info-header", Truncated(plain24, 30)},
        {"fail-cut-in-masks",
         Truncated(MakeBmpFile({.bitCount = 32, .compression = 3, .masks = {0xFF0000, 0xFF00, 0xFF}}), 60)},
        {"fail-cut-in-table", Truncated(MakeBmp8(1, 1, palette256, Indices(1)), 300)},
        {"fail-huge", MakeBmpFile({.width = 3000000, .height = 2000000, .bitCount = 24})},
        {"fail-height-min", MakeBmpFile({.width = 1, .height = INT32_MIN, .bitCount = 24})},
        {"fail-colours-used-huge", MakeBmpFile({.bitCount = 8, .coloursUsed = 0x12341234})},
    };
    for (const auto& seed : seeds) Write(dir / (std::string(seed.name) + ".bmp"), seed.bytes);
}

void ListFileSeeds(const fs::path& dir) {
    // Four bytes of dx (little-endian), then the list file.
    const std::vector<std::pair<const char*, std::string>> seeds = {
        {"plain", "frames:2\r\ncenterx:100\r\ncentery:50\r\n"},
        {"cases-and-spaces", "CenterX: 100\ncenterx:\t7\n centerx:1\n{centerx}:2\n"},
        {"hex-and-signs", "centerx:$1A\rcenterx:0x1A\rcenterx:-5\rcenterx:+5\r"},
        {"more-fields", "centerx:10:5\n"},
        {"line-breaks", "a\n\rb\r\n\r\nc"},
        {"bom-and-nul", std::string("\xEF\xBB\xBF"
                                    "centerx:1\n",
                                    13) +
                            std::string("x\0y\n", 4)},
        {"fail-no-colon", "centerx\n"},
        {"fail-trailing-space", "centerx:100 \n"},
        {"fail-empty-value", "centerx:\n"},
        {"fail-range", "centerx:2147483647\n"},
    };
    const int32_t dx = 20;
    for (const auto& [name, text] : seeds) {
        std::vector<uint8_t> bytes(4);
        for (int i = 0; i < 4; ++i) bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(dx >> (8 * i));
        bytes.insert(bytes.end(), text.begin(), text.end());
        Write(dir / name, bytes);
    }
}

void IntTextSeeds(const fs::path& dir) {
    const char* seeds[] = {"0",    "  42",      "-7",  "+007",       "$1A",        "x1f",         "X1F",        "0x1A",
                           "0XFF", "$FFFFFFFF", "-$1", "$000000001", "2147483647", "-2147483648", "2147483648", "\t1",
                           "1 ",   "-",         "$",   "0x",         "",           "12a"};
    int n = 0;
    for (const char* seed : seeds) Write(dir / ("seed" + std::to_string(n++)), Bytes(seed));
}

// Records as the program writes them, of both versions, and near misses.
void RecordSeeds(const fs::path& dir) {
    const std::string head = "olvastra store 2\nkind run\nwhen 2026-12-15 10:00:00\ndx 20\ndy -4\ndepth 32\nkeep yes\n";
    const char* seeds[] = {
        "file list 12 00000000000000aa 14 00000000000000bb liste.txt\n",
        "file f000000 54 0123456789abcdef 70 fedcba9876543210 %20lead%25%0A%E9.bmp\n",
        "file f000001 1 1 1 1 ../victim.txt\n",
        "file f000002 1 1 1 1 a%4\n",
    };
    int n = 0;
    for (const char* seed : seeds) Write(dir / ("seed" + std::to_string(n++)), Bytes(head + seed + "end\n"));
    // Version 3: XXH3-128 fingerprints and the command that wrote it.
    const std::string head3 =
        "olvastra store 3\nkind run\nwhen 2026-12-16 10:00:00\ncommand 20261216T100000Z-1a2b3c4d\ndx 20\ndy -4\n"
        "depth 32\nkeep yes\n";
    Write(dir / "version3",
          Bytes(head3 + "file list 12 000000000000000000000000000000aa 14 0123456789abcdef00000000000000bb liste.txt\n"
                        "file f000000 54 0123456789abcdef0123456789abcdef 70 fedcba9876543210fedcba9876543210 %E9.bmp\n"
                        "end\n"));
    Write(dir / "version3-nocommand",
          Bytes("olvastra store 3\nkind undo\ncommand -\nkeep no\nfile f000000 1 "
                "00000000000000000000000000000001 1 00000000000000000000000000000002 a.bmp\nend\n"));
    Write(dir / "version1",
          Bytes("olvastra store 1\nkind undo\nkeep no\nfile f000000 3 00000000000000ff  two blanks.bmp\nend\n"));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_corpus OUTDIR\n");
        return 2;
    }
    const fs::path out = argv[1];
    for (const char* sub : {"bmp", "listfile", "inttext", "record"}) fs::create_directories(out / sub);
    BmpSeeds(out / "bmp");
    ListFileSeeds(out / "listfile");
    IntTextSeeds(out / "inttext");
    RecordSeeds(out / "record");
    return 0;
}
