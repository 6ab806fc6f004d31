// Makes a folder of animation frames for benchmarks and command tests:
//   make_frames FOLDER COUNT WIDTH HEIGHT 1|4|8|16|24|32|rle4|rle8
// Frames are non-uniform (a moving pattern with noise), stored bottom-up:
// BI_RGB at 16 (5-5-5), 24 or 32 bits, or 1, 4 or 8 bits with a full colour
// table, uncompressed or run-length encoded; plus a liste.txt.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

struct Format {
    int bits;
    uint32_t compression;  // 0 BI_RGB, 1 BI_RLE8, 2 BI_RLE4
};

std::vector<uint8_t> Header(int32_t width, int32_t height, Format format, uint32_t tableEntries, uint32_t imageSize) {
    const uint32_t offset = 54 + tableEntries * 4;
    std::vector<uint8_t> out = {'B', 'M'};
    Put32(out, offset + imageSize);
    Put32(out, 0);
    Put32(out, offset);
    Put32(out, 40);
    Put32(out, static_cast<uint32_t>(width));
    Put32(out, static_cast<uint32_t>(height));
    Put16(out, 1);
    Put16(out, static_cast<uint32_t>(format.bits));
    Put32(out, format.compression);
    Put32(out, imageSize);
    for (int i = 0; i < 4; ++i) Put32(out, 0);
    return out;
}

// One row of indices as runs of equal pixels, then the end of the line.
void PutRunLengthRow(std::vector<uint8_t>& out, const std::vector<uint32_t>& row, bool fourBit) {
    for (size_t x = 0; x < row.size();) {
        size_t run = 1;
        while (x + run < row.size() && run < 255 && row[x + run] == row[x]) ++run;
        out.push_back(static_cast<uint8_t>(run));
        out.push_back(static_cast<uint8_t>(fourBit ? row[x] * 0x11 : row[x]));
        x += run;
    }
    out.push_back(0);
    out.push_back(0);
}

uint32_t Noise(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 24;
}

// Pixel x, y of frame `index`: a colour index at 8 bits or fewer, else
// 0x00RRGGBB (5-5-5 at 16 bits).
uint32_t Pixel(int index, int32_t x, int32_t y, int bits, uint32_t& state) {
    const uint32_t pattern = static_cast<uint32_t>((x + index) ^ (y * 3));
    if (bits <= 8) return (pattern + (Noise(state) & 7)) & ((1u << bits) - 1);
    const uint32_t blue = pattern & 0xFF, green = static_cast<uint32_t>(y + index) & 0xFF, red = Noise(state);
    if (bits == 16) return (red >> 3) << 10 | (green >> 3) << 5 | blue >> 3;
    return red << 16 | green << 8 | blue;
}

std::vector<uint8_t> Frame(int index, int32_t width, int32_t height, Format format) {
    uint32_t state = static_cast<uint32_t>(index) * 2654435761u + 1;
    const int bits = format.bits;
    const uint32_t rowSize = (static_cast<uint32_t>(width) * static_cast<uint32_t>(bits) + 31) / 32 * 4;
    std::vector<uint8_t> pixels;
    for (int32_t row = 0; row < height; ++row) {
        const int32_t y = height - 1 - row;  // bottom-up
        std::vector<uint32_t> values;
        for (int32_t x = 0; x < width; ++x) values.push_back(Pixel(index, x, y, bits, state));
        if (format.compression != 0) {
            PutRunLengthRow(pixels, values, bits == 4);
            continue;
        }
        std::vector<uint8_t> line(rowSize, 0);
        for (size_t x = 0; x < values.size(); ++x) {
            if (bits < 8) {
                const size_t perByte = static_cast<size_t>(8 / bits);
                const auto shift =
                    static_cast<uint32_t>(8 - bits) - static_cast<uint32_t>(x % perByte) * uint32_t(bits);
                line[x / perByte] = static_cast<uint8_t>(line[x / perByte] | values[x] << shift);
            } else {
                for (size_t b = 0; b < static_cast<size_t>(bits / 8); ++b)
                    line[x * static_cast<size_t>(bits / 8) + b] = static_cast<uint8_t>(values[x] >> (8 * b));
            }
        }
        pixels.insert(pixels.end(), line.begin(), line.end());
    }
    if (format.compression != 0) {
        pixels.push_back(0);  // end of bitmap
        pixels.push_back(1);
    }
    const uint32_t entries = bits <= 8 ? 1u << bits : 0;
    std::vector<uint8_t> out = Header(width, height, format, entries, static_cast<uint32_t>(pixels.size()));
    // Entry i: i spread over 0 ... 255, in three different colour ramps.
    for (uint32_t i = 0; i < entries; ++i) {
        const uint32_t v = i * (255 / (entries - 1));
        Put32(out, (v * 3 & 0xFF) << 16 | (255 - v) << 8 | (v * 7 & 0xFF));
    }
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

bool ParseFormat(const std::string& text, Format& format) {
    if (text == "rle8" || text == "rle4") {
        format = {text == "rle8" ? 8 : 4, text == "rle8" ? 1u : 2u};
        return true;
    }
    for (const int bits : {1, 4, 8, 16, 24, 32}) {
        if (text == std::to_string(bits)) {
            format = {bits, 0};
            return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: make_frames FOLDER COUNT WIDTH HEIGHT 1|4|8|16|24|32|rle4|rle8\n");
        return 2;
    }
    const std::string folder = argv[1];
    const int count = std::atoi(argv[2]);
    const int32_t width = std::atoi(argv[3]);
    const int32_t height = std::atoi(argv[4]);
    Format format{};
    if (count < 0 || width <= 0 || height <= 0 || !ParseFormat(argv[5], format)) {
        std::fprintf(stderr, "make_frames: bad arguments\n");
        return 2;
    }
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame%05d.bmp", i);
        const std::vector<uint8_t> bytes = Frame(i, width, height, format);
        std::ofstream(folder + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::ofstream(folder + "/liste.txt", std::ios::binary)
        << "frames:" << count << "\r\ncenterx:" << width / 2 << "\r\ncentery:" << height << "\r\n";
    return 0;
}
