// Bad frames in a real folder: each sits among good frames and a list file,
// and the whole run is checked by its outcome and by every file's bytes.
// A refused frame must end the run before anything is written; a frame the
// reading rules accept must come out as the expected picture.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <iostream>
#endif

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "Batch.h"
#include "BatchHarness.h"
#include "Bitmap.h"
#include "BmpBuilder.h"
#include "FileIo.h"
#include "TempDir.h"

namespace {

const std::string kNotValid = "Bitmap image is not valid";
const std::string kReadError = "Stream read error";
const std::string kOutOfResources = "Out of system resources";

constexpr uint32_t kBlack = 0x000000, kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF;
constexpr uint32_t kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3;
constexpr int32_t kMaxInt = std::numeric_limits<int32_t>::max();
constexpr int32_t kMinInt = std::numeric_limits<int32_t>::min();

// A picture as the reading rules see it: pixels 0x00RRGGBB from the top row.
struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;
};

struct BadFrame {
    std::string name;
    std::vector<uint8_t> file;
    std::string message;  // the run's failure; empty: the frame is legal and reads as `picture`
    Picture picture{};
    int32_t dx = 4;
    int32_t dy = 2;
};

std::vector<uint8_t> Cut(std::vector<uint8_t> file, size_t size) {
    file.resize(size);
    return file;
}

std::vector<uint8_t> WithU32(std::vector<uint8_t> file, size_t offset, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) file[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    return file;
}

std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<uint8_t> bytes;
    for (int v : values) bytes.push_back(static_cast<uint8_t>(v));
    return bytes;
}

// 2 x 2 at 24 bits, red green over blue white: stored bottom row first.
std::vector<uint8_t> Rows24() {
    return PadRows({Bytes({0xFF, 0, 0, 0xFF, 0xFF, 0xFF}), Bytes({0, 0, 0xFF, 0, 0xFF, 0})}, 8);
}
const Picture kRows24Picture{2, 2, {kRed, kGreen, kBlue, kWhite}};

// A header whose fields are refused, with enough bytes behind it that only
// the fields can be the reason.
std::vector<uint8_t> Header(const BmpFields& fields) {
    return MakeBmpFile(fields, std::vector<uint8_t>(64, 0));
}

std::vector<uint8_t> Rle8(const RleStream& data, uint32_t imageSize = 0) {
    return MakeBmpFile({.width = 4,
                        .height = 2,
                        .bitCount = 8,
                        .compression = kBiRle8,
                        .imageSize = imageSize,
                        .coloursUsed = 4,
                        .colourTable = {kRed, kGreen, kBlue, kWhite}},
                       data.Bytes());
}

Picture Rows(std::vector<uint32_t> top, std::vector<uint32_t> bottom) {
    Picture p{static_cast<int32_t>(top.size()), 2, std::move(top)};
    p.pixels.insert(p.pixels.end(), bottom.begin(), bottom.end());
    return p;
}

// Every length that ends inside the file header, the info header, the
// masks or the colour table.
void AddCutsInsideTheHeaders(std::vector<BadFrame>& cases) {
    const struct {
        const char* what;
        std::vector<uint8_t> file;
        size_t headersEnd;
    } files[] = {
        {"8 bits with 4 colours",
         MakeBmpFile(
             {.width = 2, .height = 2, .bitCount = 8, .coloursUsed = 4, .colourTable = {kRed, kGreen, kBlue, kWhite}},
             std::vector<uint8_t>(8, 1)),
         14 + 40 + 4 * 4},
        {"16 bits with masks",
         MakeBmpFile(
             {.width = 2, .height = 2, .bitCount = 16, .compression = kBiBitfields, .masks = {0xF800, 0x07E0, 0x1F}},
             std::vector<uint8_t>(8, 1)),
         14 + 40 + 12},
        {"core header, 1 bit",
         MakeBmpFile({.headerSize = 12, .width = 2, .height = 2, .bitCount = 1, .colourTable = {kRed, kBlue}},
                     std::vector<uint8_t>(8, 0xFF)),
         14 + 12 + 2 * 3},
    };
    for (const auto& f : files) {
        for (size_t size = 1; size < f.headersEnd; ++size)
            cases.push_back(
                {std::string(f.what) + " cut to " + std::to_string(size) + " bytes", Cut(f.file, size), kReadError});
    }
}

std::vector<BadFrame> BadFrames() {
    const std::vector<uint32_t> fourColours = {kRed, kGreen, kBlue, kWhite};
    auto size = [](int32_t w, int32_t h, uint16_t bpp = 24) {
        return MakeBmpFile({.width = w, .height = h, .bitCount = bpp});
    };
    auto mask32 = [](std::vector<uint32_t> masks) {
        // 1 x 1, the pixel's bytes 11 22 33 AB
        return MakeBmpFile({.bitCount = 32, .compression = kBiBitfields, .masks = std::move(masks)},
                           Bytes({0x11, 0x22, 0x33, 0xAB}));
    };
    const auto valid24 = MakeBmpFile({.width = 2, .height = 2}, Rows24());

    std::vector<BadFrame> cases = {
        // Info header size.
        {"header size 0", Header({.headerSize = 0}), kNotValid},
        {"header size 1", Header({.headerSize = 1}), kNotValid},
        {"header size 39", Header({.headerSize = 39}), kNotValid},
        {"header size 0xFFFFFFFF", WithU32(valid24, 14, 0xFFFFFFFF), kReadError},
        {"header size larger than the file", WithU32(valid24, 14, static_cast<uint32_t>(valid24.size())), kReadError},
        // Width and height.
        {"width 0", size(0, 2), "", {0, 2, {}}},
        {"height 0", size(2, 0), "", {2, 0, {}}},
        {"width -1", size(-1, 2), kNotValid},
        {"width -2147483648", size(kMinInt, 2), kNotValid},
        {"width 2147483647", size(kMaxInt, 1), kOutOfResources},
        {"height -2147483648", size(2, kMinInt), kNotValid},
        {"a row of 2^32 bytes", size(0x40000000, 1, 32), kOutOfResources},
        {"2^34 bytes in all", size(0x08000000, 32, 32), kOutOfResources},
        {"byte count past 64 bits", size(kMaxInt, kMaxInt, 32), kOutOfResources},
        {"byte count past 64 bits, top-down", size(kMaxInt, -kMaxInt, 32), kOutOfResources},
        {"3000000 x 2000000", size(3000000, 2000000), kOutOfResources},
        // Bits per pixel and planes.
        {"0 bits per pixel", Header({.bitCount = 0}), kNotValid},
        {"2 bits per pixel", Header({.bitCount = 2}), kNotValid},
        {"3 bits per pixel", Header({.bitCount = 3}), kNotValid},
        {"64 bits per pixel", Header({.bitCount = 64}), kNotValid},
        {"30000 bits per pixel", Header({.bitCount = 30000}), kNotValid},
        {"planes 0", Header({.planes = 0}), kNotValid},
        {"planes 30000", Header({.planes = 30000}), kNotValid},
        // Colour table.
        {"colours used 0x12341234", Header({.bitCount = 8, .coloursUsed = 0x12341234}), kReadError},
        {"8-bit index beyond the table",
         MakeBmpFile({.width = 2, .bitCount = 8, .coloursUsed = 2, .colourTable = {kRed, kGreen}},
                     Bytes({1, 200, 0, 0})),
         "",
         {2, 1, {kGreen, kBlack}}},
        {"4-bit index beyond the table",
         MakeBmpFile({.width = 2, .bitCount = 4, .coloursUsed = 1, .colourTable = {kBlue}}, Bytes({0x0F, 0, 0, 0})),
         "",
         {2, 1, {kBlue, kBlack}}},
        // Bitfield masks.
        {"masks all zero", mask32({0, 0, 0}), "", {1, 1, {kBlack}}},
        {"masks all 0xFFFFFFFF", mask32({0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}), kNotValid},
        {"red mask 0xFFFFFFFF alone", mask32({0xFFFFFFFF, 0, 0}), "", {1, 1, {0xAB0000}}},
        {"masks overlapping", mask32({0xFF00, 0x0FF0, 0x000F}), kNotValid},
        {"mask wider than a 16-bit pixel",
         Header({.bitCount = 16, .compression = kBiBitfields, .masks = {0x1F0000, 0x03E0, 0x001F}}), kNotValid},
        // Compression.
        {"BI_BITFIELDS at 8 bits", Header({.bitCount = 8, .compression = kBiBitfields, .masks = {4, 2, 1}}), kNotValid},
        {"compression 4", Header({.compression = 4}), kNotValid},
        {"compression 5", Header({.compression = 5}), kNotValid},
        {"compression 6", Header({.bitCount = 32, .compression = 6, .masks = {4, 2, 1}}), kNotValid},
        {"compression 1000", Header({.compression = 1000}), kNotValid},
        // Run-length data: clipped, never wrapped, never written outside.
        {"RLE8 run past the row", Rle8(RleStream().Run(6, 1).EndOfLine().Run(4, 2).EndOfBitmap()), "",
         Rows({kBlue, kBlue, kBlue, kBlue}, {kGreen, kGreen, kGreen, kGreen})},
        {"RLE8 delta past the row", Rle8(RleStream().Delta(10, 0).Run(2, 1).EndOfLine().Run(4, 3).EndOfBitmap()), "",
         Rows({kWhite, kWhite, kWhite, kWhite}, {kBlack, kBlack, kBlack, kBlack})},
        {"RLE8 delta past the picture", Rle8(RleStream().Run(4, 1).Delta(0, 5).Run(4, 2).EndOfBitmap()), "",
         Rows({kBlack, kBlack, kBlack, kBlack}, {kGreen, kGreen, kGreen, kGreen})},
        {"RLE8 ends of line past the picture", Rle8(RleStream().EndOfLine().EndOfLine().EndOfLine().Run(4, 1)), "",
         Rows({kBlack, kBlack, kBlack, kBlack}, {kBlack, kBlack, kBlack, kBlack})},
        {"RLE8 without end of bitmap", Rle8(RleStream().Run(4, 1).EndOfLine().Run(2, 2)), "",
         Rows({kBlue, kBlue, kBlack, kBlack}, {kGreen, kGreen, kGreen, kGreen})},
        {"RLE8 absolute run past the end of the file", Rle8(RleStream().Raw({0, 4, 1, 2})), "",
         Rows({kBlack, kBlack, kBlack, kBlack}, {kGreen, kBlue, kBlack, kBlack})},
        {"RLE8 delta cut off by the end of the file", Rle8(RleStream().Run(4, 3).Raw({0, 2, 1})), "",
         Rows({kBlack, kBlack, kBlack, kBlack}, {kWhite, kWhite, kWhite, kWhite})},
        {"RLE4 run past the row",
         MakeBmpFile({.width = 3, .bitCount = 4, .compression = kBiRle4, .coloursUsed = 4, .colourTable = fourColours},
                     RleStream().Run(7, 0x12).EndOfBitmap().Bytes()),
         "",
         {3, 1, {kGreen, kBlue, kGreen}}},
        {"RLE8 declaring a top-down height",
         MakeBmpFile({.width = 4,
                      .height = -2,
                      .bitCount = 8,
                      .compression = kBiRle8,
                      .coloursUsed = 4,
                      .colourTable = fourColours},
                     RleStream().Run(4, 1).EndOfBitmap().Bytes()),
         kNotValid},
        // Image size and pixel data.
        {"image size 0x7EEEEEEE", MakeBmpFile({.width = 2, .height = 2, .imageSize = 0x7EEEEEEE}, Rows24()), "",
         kRows24Picture},
        {"RLE8 with image size 0x7EEEEEEE", Rle8(RleStream().Run(4, 1).EndOfLine().Run(4, 2).EndOfBitmap(), 0x7EEEEEEE),
         "", Rows({kBlue, kBlue, kBlue, kBlue}, {kGreen, kGreen, kGreen, kGreen})},
        {"pixel data cut inside the second row",
         Cut(valid24, 14 + 40 + 8 + 2),
         "",
         {2, 2, {kBlack, kBlack, kBlue, kWhite}}},
        {"pixel data missing", Cut(valid24, 14 + 40), "", {2, 2, {kBlack, kBlack, kBlack, kBlack}}},
        // Enlarged sizes that cannot be made are refused before writing.
        {"enlarged past 2^28 pixels", valid24, kOutOfResources, {}, 16384, 16384},
        {"enlarged width past 32 bits", valid24, kOutOfResources, {}, kMaxInt, 0},
        {"enlarged height past 32 bits", valid24, kOutOfResources, {}, 0, kMaxInt},
        {"enlarged to a negative width", valid24, kOutOfResources, {}, -8, 0},
    };
    AddCutsInsideTheHeaders(cases);
    return cases;
}

// The enlarged picture worked out the slow way, pixel by pixel.
Picture Enlarged(const Picture& p, int32_t dx, int32_t dy) {
    Picture out{p.width + dx, p.height + dy, {}};
    const uint32_t fill = p.pixels.empty() ? kBlack : p.pixels[0];
    for (int32_t y = 0; y < out.height; ++y) {
        for (int32_t x = 0; x < out.width; ++x) {
            const int32_t sx = x - dx / 2, sy = y - dy;
            const bool inside = sx >= 0 && sy >= 0 && sx < p.width && sy < p.height;
            out.pixels.push_back(inside ? p.pixels[static_cast<size_t>(sy * p.width + sx)] : fill);
        }
    }
    return out;
}

Picture ReadPicture(const std::string& path) {
    TBitmap bitmap;
    bitmap.LoadFromBytes(ReadBytes(path));
    return {bitmap.Width(), bitmap.Height(), PixelsOf(bitmap)};
}

std::vector<uint32_t> Gradient(int32_t width, int32_t height) {
    std::vector<uint32_t> pixels;
    for (int32_t i = 0; i < width * height; ++i) pixels.push_back(static_cast<uint32_t>(i * 0x0A1B2C) & 0xFFFFFF);
    return pixels;
}

}  // namespace

TEST(BadFrameInAFolder, IsRefusedBeforeAnythingIsWrittenOrComesOutAsItsPicture) {
    TempDir dir;
    const Picture good{5, 3, Gradient(5, 3)};
    int n = 0;
    for (const auto& c : BadFrames()) {
        SCOPED_TRACE(c.name);
        const std::string folder = dir.File("case" + std::to_string(n++));
        MakeFolder(folder);
        // Good frames on both sides in name order; the file system may list them in any order.
        WriteBytes(Join(folder, "a.bmp"), MakeBmp24(good.width, good.height, good.pixels));
        WriteBytes(Join(folder, "m.bmp"), c.file);
        WriteBytes(Join(folder, "z.bmp"), MakeBmp24(good.width, good.height, good.pixels));
        WriteText(Join(folder, "liste.txt"), "frames:3\ncenterx:100\n");
        const FolderFiles before = SnapshotFiles(folder);

        const RecordedRun outcome = RecordRun(folder, c.dx, c.dy);

        if (!c.message.empty()) {
            EXPECT_EQ(outcome.failure, c.message);
            EXPECT_TRUE(outcome.boxes.empty());
            EXPECT_TRUE(SnapshotFiles(folder) == before) << "a file changed, appeared or vanished";
            continue;
        }
        ASSERT_EQ(outcome.failure, "");
        EXPECT_EQ(outcome.boxes, std::vector<std::string>{"Finished"});
        EXPECT_EQ(FolderNames(folder), (std::vector<std::string>{".olvastra", "a.bmp", "liste.txt", "m.bmp", "z.bmp"}));
        EXPECT_EQ(ReadText(Join(folder, "liste.txt")),
                  "frames:3\r\ncenterx:" + std::to_string(100 + c.dx / 2) + "\r\n");
        const Picture expected = Enlarged(c.picture, c.dx, c.dy);
        const Picture written = ReadPicture(Join(folder, "m.bmp"));
        EXPECT_EQ(written.width, expected.width);
        EXPECT_EQ(written.height, expected.height);
        EXPECT_EQ(written.pixels, expected.pixels);
        const Picture goodWritten = ReadPicture(Join(folder, "z.bmp"));
        EXPECT_EQ(goodWritten.pixels, Enlarged(good, c.dx, c.dy).pixels);
    }
}

#ifndef _WIN32
namespace {

bool MakeSocket(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) ::close(fd);  // the socket's file stays
    return bound;
}

// The fault this catches is a wait forever on a FIFO. Rather than hang the
// whole test run, the process ends after far longer than a run of three
// small frames takes.
class Watchdog {
public:
    explicit Watchdog(unsigned seconds) {
        std::signal(SIGALRM, [](int) {
            const char text[] = "watchdog: the run still waits on a file that is no frame\n";
            (void)!::write(2, text, sizeof text - 1);
            std::_Exit(1);
        });
        ::alarm(seconds);
    }
    ~Watchdog() {
        ::alarm(0);
        std::signal(SIGALRM, SIG_DFL);
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
};

}  // namespace

// Only a regular file is a frame. A FIFO, a socket or a device named like
// one ends the run and the dry run in the preflight, with the file named,
// before anything is written, and without waiting for a writer.
TEST(SpecialFileNamedLikeAFrame, IsRefusedBeforeAnythingIsWrittenWithoutWaiting) {
    const struct {
        const char* what;
        std::function<bool(const std::string& path)> make;
        bool optional;  // a device needs root, and a system that lets it make one
    } cases[] = {
        {"a FIFO", [](const std::string& p) { return ::mkfifo(p.c_str(), 0666) == 0; }, false},
        {"a symbolic link to a FIFO",
         [](const std::string& p) {
             return ::mkfifo((p + ".fifo").c_str(), 0666) == 0 && ::symlink((p + ".fifo").c_str(), p.c_str()) == 0;
         },
         false},
        {"a unix socket", MakeSocket, false},
        {"a character device",
         [](const std::string& p) { return ::mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; }, true},
    };
    const Picture good{5, 3, Gradient(5, 3)};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteBytes(dir.File("a.bmp"), MakeBmp24(good.width, good.height, good.pixels));
        WriteBytes(dir.File("z.bmp"), MakeBmp24(good.width, good.height, good.pixels));
        WriteText(dir.File("liste.txt"), "frames:3\ncenterx:100\n");
        if (!c.make(dir.File("m.bmp"))) {
            const std::string reason = std::strerror(errno);
            if (!c.optional) FAIL() << "cannot make " << c.what << ": " << reason;
            std::cout << "[  SKIPPED ] " << c.what << ": cannot make one here: " << reason << "\n";
            continue;
        }
        const FolderFiles before = SnapshotFiles(dir.Path());
        const std::string message = "Cannot open file \"" + dir.File("m.bmp") + "\". Not a regular file";

        RecordedRun run;
        DryRunReport report;
        std::string dryRun;
        {
            const Watchdog watchdog(120);
            run = RecordRun(dir.Path(), 4, 2);
            dryRun = FailureOf(DryRunFolder(dir.Path(), 4, 2, BatchHost{}, report));
        }

        EXPECT_EQ(run.failure, message);
        EXPECT_TRUE(run.boxes.empty());
        EXPECT_EQ(dryRun, message);
        EXPECT_FALSE(report.framesChecked);
        EXPECT_TRUE(SnapshotFiles(dir.Path()) == before) << "a file changed, appeared or vanished";
    }
}
#endif
