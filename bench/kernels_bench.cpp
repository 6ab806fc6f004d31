// The in-memory kernels of a batch run, without the disk: decoding 8 and
// 24-bit frames, drawing the enlarged canvas, encoding at 32, 24 and 16 bits,
// and what a batch does per frame, an 8 or 24-bit file drawn enlarged straight
// from its bytes, and an 8-bit one kept at its depth (indices drawn, shown in
// colours and written). Reported in megapixels per second of the frame (decode) or
// canvas (draw, from file, encode).
#include <benchmark/benchmark.h>

#include <span>
#include <string>
#include <vector>

#include "Batch.h"
#include "Bitmap.h"
#include "CommonTools.h"
#include "FrameStep.h"

namespace {

constexpr int32_t kDx = 21;
constexpr int32_t kDy = 11;

void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// A bottom-up BI_RGB file of non-uniform pixels.
std::vector<uint8_t> MakeFile(int32_t width, int32_t height, int bits) {
    const size_t table = bits == 8 ? 256 * 4 : 0;
    const size_t rowSize = (static_cast<size_t>(width) * static_cast<size_t>(bits) + 31) / 32 * 4;
    std::vector<uint8_t> file(54 + table + rowSize * static_cast<size_t>(height));
    file[0] = 'B';
    file[1] = 'M';
    Put32(file, 2, static_cast<uint32_t>(file.size()));
    Put32(file, 10, static_cast<uint32_t>(54 + table));
    Put32(file, 14, 40);
    Put32(file, 18, static_cast<uint32_t>(width));
    Put32(file, 22, static_cast<uint32_t>(height));
    file[26] = 1;
    file[28] = static_cast<uint8_t>(bits);
    for (size_t i = 54; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
    return file;
}

void Decode(benchmark::State& state, int bits) {
    const auto width = static_cast<int32_t>(state.range(0));
    const auto height = static_cast<int32_t>(state.range(1));
    const std::vector<uint8_t> file = MakeFile(width, height, bits);
    TBitmap picture;
    for (auto _ : state) {
        picture.LoadFromBytes(file);
        benchmark::DoNotOptimize(picture.Bits());
    }
    state.counters["MP/s"] =
        benchmark::Counter(static_cast<double>(width) * height * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}

void Draw(benchmark::State& state) {
    const auto width = static_cast<int32_t>(state.range(0));
    const auto height = static_cast<int32_t>(state.range(1));
    TBitmap picture, surface;
    picture.LoadFromBytes(MakeFile(width, height, 24));
    for (auto _ : state) {
        DrawEnlarged(picture, kDx, kDy, surface);
        benchmark::DoNotOptimize(surface.Bits());
    }
    state.counters["MP/s"] = benchmark::Counter(static_cast<double>(width + kDx) * (height + kDy) * 1e-6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

void DrawFromFile(benchmark::State& state, int bits) {
    const auto width = static_cast<int32_t>(state.range(0));
    const auto height = static_cast<int32_t>(state.range(1));
    const std::vector<uint8_t> file = MakeFile(width, height, bits);
    TBitmap picture, surface;
    for (auto _ : state) {
        const TBmpFrame frame(file);
        DrawFrame(frame, kDx, kDy, 32, picture, surface);
        benchmark::DoNotOptimize(surface.Bits());
    }
    state.counters["MP/s"] = benchmark::Counter(static_cast<double>(width + kDx) * (height + kDy) * 1e-6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

// An 8-bit frame written at its own depth: its indices drawn enlarged, shown
// in the table's colours and written with its table, the pieces dropped.
void KeepDepth(benchmark::State& state) {
    const auto width = static_cast<int32_t>(state.range(0));
    const auto height = static_cast<int32_t>(state.range(1));
    const std::vector<uint8_t> file = MakeFile(width, height, 8);
    TBitmap picture, surface;
    FrameBuffers buffers;
    for (auto _ : state) {
        const TBmpFrame frame(file);
        DrawFrameToWrite(frame, kDx, kDy, 8, picture, surface, buffers);
        EncodeFrame(surface, 8, buffers,
                    [](std::span<const uint8_t> piece) { benchmark::DoNotOptimize(piece.data()); });
    }
    state.counters["MP/s"] = benchmark::Counter(static_cast<double>(width + kDx) * (height + kDy) * 1e-6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

// The file written as a batch writes it, in pieces through one reused
// buffer, each piece copied on as a write would copy it.
void Encode(benchmark::State& state, int bits) {
    const auto width = static_cast<int32_t>(state.range(0));
    const auto height = static_cast<int32_t>(state.range(1));
    TBitmap picture;
    picture.LoadFromBytes(MakeFile(width, height, 24));
    std::vector<uint8_t> piece, out;
    for (auto _ : state) {
        out.clear();
        EncodeBmpInPieces(picture, bits, piece,
                          [&](std::span<const uint8_t> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); });
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["MP/s"] =
        benchmark::Counter(static_cast<double>(width) * height * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}

// A list file line of 10 MB of spaces, which cleaning shrinks to one.
void CleanLongLine(benchmark::State& state) {
    const std::string line(10u << 20, ' ');
    for (auto _ : state) benchmark::DoNotOptimize(CleanText(line));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(line.size()));
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->Args({256, 256})->Args({1024, 768});
}

}  // namespace

BENCHMARK_CAPTURE(Decode, bpp8, 8)->Apply(Sizes);
BENCHMARK_CAPTURE(Decode, bpp24, 24)->Apply(Sizes);
BENCHMARK(Draw)->Apply(Sizes);
BENCHMARK_CAPTURE(DrawFromFile, bpp8, 8)->Apply(Sizes);
BENCHMARK_CAPTURE(DrawFromFile, bpp24, 24)->Apply(Sizes);
BENCHMARK(KeepDepth)->Apply(Sizes);
BENCHMARK_CAPTURE(Encode, bpp32, 32)->Apply(Sizes);
BENCHMARK_CAPTURE(Encode, bpp24, 24)->Apply(Sizes);
BENCHMARK_CAPTURE(Encode, bpp16, 16)->Apply(Sizes);
BENCHMARK(CleanLongLine)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
