// Makes a folder of animation frames for benchmarks and command tests:
//   make_frames FOLDER COUNT WIDTH HEIGHT 24|8
// Frames are non-uniform (a moving pattern with noise), 24-bit BI_RGB or
// 8-bit with a 256-colour table, stored bottom-up; plus a liste.txt.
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

std::vector<uint8_t> Header(int32_t width, int32_t height, int bits, uint32_t tableEntries) {
    const uint32_t rowSize = (static_cast<uint32_t>(width) * static_cast<uint32_t>(bits) + 31) / 32 * 4;
    const uint32_t offset = 54 + tableEntries * 4;
    std::vector<uint8_t> out = {'B', 'M'};
    Put32(out, offset + rowSize * static_cast<uint32_t>(height));
    Put32(out, 0);
    Put32(out, offset);
    Put32(out, 40);
    Put32(out, static_cast<uint32_t>(width));
    Put32(out, static_cast<uint32_t>(height));
    Put16(out, 1);
    Put16(out, static_cast<uint32_t>(bits));
    Put32(out, 0);
    Put32(out, rowSize * static_cast<uint32_t>(height));
    for (int i = 0; i < 4; ++i) Put32(out, 0);
    return out;
}

uint32_t Noise(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 24;
}

std::vector<uint8_t> Frame(int index, int32_t width, int32_t height, int bits) {
    uint32_t state = static_cast<uint32_t>(index) * 2654435761u + 1;
    const uint32_t rowSize = (static_cast<uint32_t>(width) * static_cast<uint32_t>(bits) + 31) / 32 * 4;
    std::vector<uint8_t> out = Header(width, height, bits, bits == 8 ? 256 : 0);
    if (bits == 8)
        for (uint32_t i = 0; i < 256; ++i) Put32(out, (i * 3 & 0xFF) << 16 | (255 - i) << 8 | (i * 7 & 0xFF));
    for (int32_t row = 0; row < height; ++row) {
        const int32_t y = height - 1 - row;  // bottom-up
        std::vector<uint8_t> line(rowSize, 0);
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t pattern = static_cast<uint32_t>((x + index) ^ (y * 3));
            if (bits == 8) {
                line[static_cast<size_t>(x)] = static_cast<uint8_t>(pattern + (Noise(state) & 7));
            } else {
                uint8_t* p = &line[static_cast<size_t>(x) * 3];
                p[0] = static_cast<uint8_t>(pattern);
                p[1] = static_cast<uint8_t>(y + index);
                p[2] = static_cast<uint8_t>(Noise(state));
            }
        }
        out.insert(out.end(), line.begin(), line.end());
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: make_frames FOLDER COUNT WIDTH HEIGHT 24|8\n");
        return 2;
    }
    const std::string folder = argv[1];
    const int count = std::atoi(argv[2]);
    const int32_t width = std::atoi(argv[3]);
    const int32_t height = std::atoi(argv[4]);
    const int bits = std::atoi(argv[5]);
    if (count < 0 || width <= 0 || height <= 0 || (bits != 24 && bits != 8)) {
        std::fprintf(stderr, "make_frames: bad arguments\n");
        return 2;
    }
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame%05d.bmp", i);
        const std::vector<uint8_t> bytes = Frame(i, width, height, bits);
        std::ofstream(folder + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::ofstream(folder + "/liste.txt", std::ios::binary)
        << "frames:" << count << "\r\ncenterx:" << width / 2 << "\r\ncentery:" << height << "\r\n";
    return 0;
}
