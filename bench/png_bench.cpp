// The captures' PNG writer alone, on the pictures named on the command line
// (PNGs, as bench/png.sh passes zintrova-shot's) or, with none, on a
// 4096 x 4096 picture mostly black with one pixel in sixteen lit: in both of
// the screen's pixel formats, on the threads a capture of that size takes
// and on one, beside libpng at its default settings, the writer before.
//   bench_png [benchmark flags] [PICTURE.png...]
#include "platform/backend.h"

#include "runtime/threads.h"

#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

struct Picture {
    std::string name;
    int width, height;
    // Holds width * height * 3 bytes.
    std::vector<uint8_t> rgb; // red first, rows packed
};

Picture sparse_picture()
{
    Picture picture{"sparse-4096x4096", 4096, 4096, std::vector<uint8_t>(size_t(4096) * 4096 * 3, 0)};
    // The standard fixes this generator's output, so the picture is the same on every run. The
    // second draw, for the shade, is made only for a lit pixel; green and blue stay 0.
    std::mt19937 random(1);
    const uint8_t reds[] = {0x80, 0xc0, 0xe0, 0xf0};
    for (size_t p = 0; p < size_t(4096) * 4096; ++p)
        if (random() % 16 == 0)
            picture.rgb[p * 3] = reds[random() % 4];
    return picture;
}

// Returns false when the header or the pixels cannot be read. In the second case the name, size
// and buffer are already set, so a caller must discard the picture on failure.
bool read_picture(const char *path, Picture *picture)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path))
        return false;
    // Set before PNG_IMAGE_SIZE, which works out the buffer from the format; libpng converts
    // whatever the file holds to it.
    image.format = PNG_FORMAT_RGB;
    picture->name = std::filesystem::path(path).filename().string();
    picture->width = int(image.width);
    picture->height = int(image.height);
    // The zeros matter: with no background given, libpng composes transparent pixels onto what the
    // buffer holds, here black.
    picture->rgb.assign(PNG_IMAGE_SIZE(image), 0);
    return png_image_finish_read(&image, nullptr, picture->rgb.data(), 0, nullptr) != 0;
}

// The picture as the screen holds it: blue first, 3 or 4 bytes a pixel.
std::vector<uint8_t> screen_layout(const Picture &picture, int bytes)
{
    std::vector<uint8_t> screen(size_t(picture.width) * size_t(picture.height) * size_t(bytes), 0);
    // With 4 bytes a pixel, pixel 2 takes screen[8], [9] and [10] from rgb[8], [7] and [6];
    // screen[11] stays 0.
    for (size_t p = 0; p < size_t(picture.width) * size_t(picture.height); ++p)
        for (int c = 0; c < 3; ++c)
            screen[p * size_t(bytes) + size_t(c)] = picture.rgb[p * 3 + 2 - size_t(c)];
    return screen;
}

// One path for all the benchmarks: each write replaces the last, and main removes the file at the
// end.
std::string output_path() { return (std::filesystem::temp_directory_path() / "zintrova-bench-png.png").string(); }

void report_size(benchmark::State &state, const std::string &path, const Picture &picture)
{
    // The size of the file the last iteration wrote. The rate counts 3 bytes a pixel even for the
    // 4-byte format, so the figures of both formats and of libpng compare directly.
    state.counters["bytes"] = double(std::filesystem::file_size(path));
    state.SetBytesProcessed(int64_t(state.iterations()) * picture.width * picture.height * 3);
}

void register_picture(const Picture &picture)
{
    const int64_t pixels = int64_t(picture.width) * picture.height;
    for (const int bytes : {3, 4})
        for (const uint32_t workers : {prepare_workers(pixels), 1u}) {
            const std::string name =
                "png_write_screen/" + picture.name + "/" + std::to_string(bytes) + "B/threads:" + std::to_string(workers);
            // The picture is captured by copy because the benchmark runs only from
            // RunSpecifiedBenchmarks, when main's own picture is gone. The screen layout is made
            // before the timed loop. Wall time is used, as the CPU time of the calling thread
            // would leave out the work of other threads.
            benchmark::RegisterBenchmark(name.c_str(), [picture, bytes, workers](benchmark::State &state) {
                const std::vector<uint8_t> screen = screen_layout(picture, bytes);
                const std::string path = output_path();
                for (auto _ : state)
                    if (!png_write_screen(path.c_str(), screen.data(), picture.width * bytes, bytes, picture.width,
                                          picture.height, png_bands(picture.width, picture.height), workers))
                        state.SkipWithError("cannot write");
                report_size(state, path, picture);
            })->Unit(benchmark::kMillisecond)->UseRealTime();
            // When prepare_workers already gives 1, this keeps the same benchmark from being
            // registered twice.
            if (workers == 1)
                break;
        }
    const std::string name = "libpng_default/" + picture.name;
    // Registered once a picture, not once a format, since libpng is given the packed RGB itself.
    benchmark::RegisterBenchmark(name.c_str(), [picture](benchmark::State &state) {
        const std::string path = output_path();
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = png_uint_32(picture.width);
        image.height = png_uint_32(picture.height);
        image.format = PNG_FORMAT_RGB;
        for (auto _ : state)
            if (!png_image_write_to_file(&image, path.c_str(), 0, picture.rgb.data(), 0, nullptr))
                state.SkipWithError("cannot write");
        report_size(state, path, picture);
    })->Unit(benchmark::kMillisecond)->UseRealTime();
}

} // namespace

int main(int argc, char **argv)
{
    // Takes the flags it knows out of argv and lowers argc, so what remains is read as picture
    // paths and argc < 2 means none were given.
    benchmark::Initialize(&argc, argv);
    if (argc < 2)
        register_picture(sparse_picture());
    for (int i = 1; i < argc; ++i) {
        Picture picture;
        // One unreadable picture ends the program before any benchmark has run.
        if (!read_picture(argv[i], &picture)) {
            std::fprintf(stderr, "bench_png: cannot read %s as a PNG\n", argv[i]);
            return 1;
        }
        register_picture(picture);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Does nothing if no benchmark wrote the file, as when a filter matches none.
    std::filesystem::remove(output_path());
    return 0;
}
