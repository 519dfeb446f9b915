#include "tests/support.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

std::string make_temp_dir()
{
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/zintrova-test-XXXXXX";
    if (!mkdtemp(pattern.data()))
        std::abort();
    return pattern;
}

void write_file(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

bool file_exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

ViewerRun run_viewer(const std::string &dir, const std::string &script)
{
    write_file(dir + "/script.txt", script);
    const std::string command = "cd '" + dir + "' && ZINTROVA_PLATFORM=headless ZINTROVA_SCRIPT=script.txt '" +
                                ZINTROVA_BIN + "' > output.txt 2>&1 < /dev/null";
    const int status = std::system(command.c_str());
    ViewerRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, {}};
    std::ifstream in(dir + "/output.txt", std::ios::binary);
    run.output.assign(std::istreambuf_iterator<char>(in), {});
    return run;
}

uint32_t Image::pixel(int x, int y) const
{
    const uint8_t *p = rgb.data() + (size_t(y) * size_t(width) + size_t(x)) * 3;
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

bool read_png(const std::string &path, Image *image)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str()))
        return false;
    if (png.format != PNG_FORMAT_RGB) {
        png_image_free(&png);
        return false;
    }
    image->width = int(png.width);
    image->height = int(png.height);
    image->rgb.assign(PNG_IMAGE_SIZE(png), 0);
    return png_image_finish_read(&png, nullptr, image->rgb.data(), 0, nullptr) != 0;
}
