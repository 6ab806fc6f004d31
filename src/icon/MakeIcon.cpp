// Draws the program's icon and writes it as an .ico file with 16, 32, 48
// and 256 pixel images, 32 bits with alpha. Built for the build machine and
// run by the build:   make_icon OUTPUT.ico
//
// The picture is what the program does: a small sprite frame stands on the
// bottom of a larger canvas, centred, and the canvas has grown around it.
// Shapes are laid out on a grid of 16 units, so that their straight edges
// fall on whole pixels at every size; round and slanted edges are smoothed
// by sampling each pixel 8 x 8 times.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Colour {
    double r, g, b;
};

constexpr Colour kCanvasFill = {0.86, 0.91, 0.97};
constexpr Colour kCanvasEdge = {0.18, 0.29, 0.42};
constexpr Colour kFrameFill = {1.00, 0.97, 0.91};
constexpr Colour kFrameEdge = {0.85, 0.47, 0.10};
constexpr Colour kHead = {0.95, 0.58, 0.18};
constexpr Colour kBody = {0.18, 0.43, 0.75};
constexpr Colour kArrow = {0.18, 0.29, 0.42};

// A point in units of the 16-unit grid; `inside` says whether it is part of
// the shape.
using Shape = std::function<bool(double x, double y)>;

struct Layer {
    Colour colour;
    Shape inside;
};

Shape Box(double left, double top, double right, double bottom) {
    return [=](double x, double y) { return x >= left && x < right && y >= top && y < bottom; };
}

Shape RoundedBox(double left, double top, double right, double bottom, double radius) {
    return [=](double x, double y) {
        if (x < left || x >= right || y < top || y >= bottom) return false;
        const double cx = std::clamp(x, left + radius, right - radius);
        const double cy = std::clamp(y, top + radius, bottom - radius);
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
    };
}

// What of `outer` lies outside `inner`: an outline drawn inside a shape.
Shape Outline(Shape outer, Shape inner) {
    return [=](double x, double y) { return outer(x, y) && !inner(x, y); };
}

Shape Disc(double cx, double cy, double radius) {
    return [=](double x, double y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius; };
}

// A line from (x0, y0) to (x1, y1), `width` thick, ending in a triangular
// head at (x1, y1).
Shape Arrow(double x0, double y0, double x1, double y1, double width) {
    const double dx = x1 - x0, dy = y1 - y0;
    const double length = std::hypot(dx, dy);
    const double ux = dx / length, uy = dy / length;
    const double head = width * 2.6;
    return [=](double x, double y) {
        // Along the line and across it, from the start.
        const double along = (x - x0) * ux + (y - y0) * uy;
        const double across = std::abs((x - x0) * -uy + (y - y0) * ux);
        if (along < 0 || along > length) return false;
        if (along >= length - head) return across <= (length - along) * 0.62;
        return across <= width / 2;
    };
}

std::vector<Layer> Picture(int size) {
    // One pixel in grid units. Lines are about 3/4 of a unit thick, in
    // whole pixels, so that they stay sharp.
    const double pixel = 16.0 / size;
    const double edge = pixel * std::max(1.0, std::round(0.75 / pixel));
    std::vector<Layer> layers;
    // The canvas, grown on the left, the right and the top.
    const Shape canvas = RoundedBox(1, 2, 15, 15, std::max(pixel, 1.0));
    layers.push_back({kCanvasFill, canvas});
    // The sprite frame: centred, its bottom on the canvas's bottom.
    const Shape frame = Box(5, 7, 11, 15);
    layers.push_back({kFrameFill, frame});
    layers.push_back({kFrameEdge, Outline(frame, Box(5 + edge, 7 + edge, 11 - edge, 16))});
    // Its sprite: a head above a body; on 16 pixels in whole pixels.
    if (size == 16) {
        layers.push_back({kHead, Box(7, 8, 9, 10)});
        layers.push_back({kBody, Box(6, 11, 10, 15)});
    } else {
        layers.push_back({kHead, Disc(8, 9.4, 1.35)});
        layers.push_back({kBody, RoundedBox(6.5, 11, 9.5, 15, std::min(1.0, 3 * pixel))});
    }
    if (size >= 32) {
        // Where the canvas grew: outwards from the frame's upper corners.
        const double width = std::max(pixel * 1.2, 0.6);
        layers.push_back({kArrow, Arrow(4.4, 6.4, 2.4, 4.0, width)});
        layers.push_back({kArrow, Arrow(11.6, 6.4, 13.6, 4.0, width)});
    }
    layers.push_back({kCanvasEdge, Outline(canvas, RoundedBox(1 + edge, 2 + edge, 15 - edge, 15 - edge,
                                                              std::max(pixel, 1.0) - edge / 2))});
    return layers;
}

// Premultiplied red, green, blue and alpha of one pixel.
struct Pixel {
    double r = 0, g = 0, b = 0, a = 0;
};

std::vector<Pixel> Draw(int size) {
    constexpr int kSamples = 8;
    const std::vector<Layer> layers = Picture(size);
    const double unit = 16.0 / size;
    std::vector<Pixel> pixels(static_cast<size_t>(size) * static_cast<size_t>(size));
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            Pixel& out = pixels[static_cast<size_t>(py) * static_cast<size_t>(size) + static_cast<size_t>(px)];
            for (const Layer& layer : layers) {
                int hits = 0;
                for (int sy = 0; sy < kSamples; ++sy)
                    for (int sx = 0; sx < kSamples; ++sx)
                        if (layer.inside((px + (sx + 0.5) / kSamples) * unit, (py + (sy + 0.5) / kSamples) * unit))
                            ++hits;
                const double cover = static_cast<double>(hits) / (kSamples * kSamples);
                out.r = layer.colour.r * cover + out.r * (1 - cover);
                out.g = layer.colour.g * cover + out.g * (1 - cover);
                out.b = layer.colour.b * cover + out.b * (1 - cover);
                out.a = cover + out.a * (1 - cover);
            }
        }
    }
    return pixels;
}

void Put16(std::vector<uint8_t>& out, unsigned value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}
void Put32(std::vector<uint8_t>& out, uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

uint8_t Byte(double value) {
    return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255));
}

// One image of the icon: a 32-bit bitmap with alpha, bottom-up, followed by
// the one-bit mask of its transparent pixels, as the .ico format keeps it.
std::vector<uint8_t> IconImage(int size) {
    const std::vector<Pixel> pixels = Draw(size);
    const auto side = static_cast<uint32_t>(size);
    std::vector<uint8_t> out;
    Put32(out, 40);        // header size
    Put32(out, side);      // width
    Put32(out, side * 2);  // height of colour and mask together
    Put16(out, 1);         // planes
    Put16(out, 32);        // bits per pixel
    for (int field = 0; field < 6; ++field) Put32(out, 0);
    for (int y = size - 1; y >= 0; --y) {
        for (int x = 0; x < size; ++x) {
            const Pixel& p = pixels[static_cast<size_t>(y) * side + static_cast<size_t>(x)];
            // Stored straight, not premultiplied.
            const double a = p.a > 0 ? p.a : 1;
            out.push_back(Byte(p.b / a));
            out.push_back(Byte(p.g / a));
            out.push_back(Byte(p.r / a));
            out.push_back(Byte(p.a));
        }
    }
    const uint32_t maskRow = (side + 31) / 32 * 4;
    for (int y = size - 1; y >= 0; --y) {
        std::vector<uint8_t> row(maskRow, 0);
        for (int x = 0; x < size; ++x)
            if (Byte(pixels[static_cast<size_t>(y) * side + static_cast<size_t>(x)].a) == 0)
                row[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icon OUTPUT.ico\n");
        return 2;
    }
    constexpr std::array<int, 4> kSizes = {16, 32, 48, 256};
    std::vector<std::vector<uint8_t>> images;
    for (int size : kSizes) images.push_back(IconImage(size));

    std::vector<uint8_t> file;
    Put16(file, 0);  // reserved
    Put16(file, 1);  // an icon
    Put16(file, static_cast<unsigned>(kSizes.size()));
    auto offset = static_cast<uint32_t>(6 + 16 * kSizes.size());
    for (size_t i = 0; i < kSizes.size(); ++i) {
        // 256 is written as 0 in the one byte each side has.
        file.push_back(static_cast<uint8_t>(kSizes[i] & 0xFF));
        file.push_back(static_cast<uint8_t>(kSizes[i] & 0xFF));
        file.push_back(0);  // colours: not a palette image
        file.push_back(0);  // reserved
        Put16(file, 1);     // planes
        Put16(file, 32);    // bits per pixel
        Put32(file, static_cast<uint32_t>(images[i].size()));
        Put32(file, offset);
        offset += static_cast<uint32_t>(images[i].size());
    }
    for (const auto& image : images) file.insert(file.end(), image.begin(), image.end());

    const std::string path = argv[1];
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out || std::fwrite(file.data(), 1, file.size(), out) != file.size() || std::fclose(out) != 0) {
        std::fprintf(stderr, "make_icon: cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}
