// What the tests share (declared in support.h): temporary folders, files,
// running the tools and the headless viewer as programs, reading PNGs, and
// the in-memory test frame.
#include "tests/support.h"

#include "draw/draw.h"
#include "mapdata/mapdata.h"
#include "text/text.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

// Folders made by this process, removed when it exits; a forked child (a
// death test) leaves them to its parent.
static std::vector<std::string> temp_dirs;
// Set when the first folder is made, and meaningless while temp_dirs is empty.
static pid_t temp_dirs_owner;

static void remove_temp_dirs()
{
    // A fork copies both the list and the exit handler, so only the process id tells the child
    // from the process that made the folders.
    if (getpid() != temp_dirs_owner)
        return;
    for (const std::string &dir : temp_dirs) {
        // The error_code overload keeps a failed removal from throwing, which in an exit handler
        // would end the program through std::terminate.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
}

std::string make_temp_dir()
{
    const char *base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp writes over the six X's in place, so pattern then
    // holds the real folder name.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/zintrova-test-XXXXXX";
    if (!mkdtemp(pattern.data()))
        std::abort();
    // Registers the handler once. Since this happens after temp_dirs was constructed, the handler
    // runs before the vector's destructor.
    if (temp_dirs.empty()) {
        temp_dirs_owner = getpid();
        std::atexit(remove_temp_dirs);
    }
    temp_dirs.push_back(pattern);
    return pattern;
}

void write_file(const std::string &path, const std::string &text)
{
    // The temporary stream closes at the end of this statement, so a command started next reads
    // the whole text.
    std::ofstream(path, std::ios::binary) << text;
}

bool file_exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// A file that cannot be opened reads as "", the same as an empty one, so comparing two reads
// proves something only if one is known not to be empty.
std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::set<std::string> files_in(const std::string &dir)
{
    std::set<std::string> names;
    std::error_code ignored;
    for (const auto &entry : std::filesystem::directory_iterator(dir, ignored))
        names.insert(entry.path().filename().string());
    return names;
}

Loaded load_map(const std::string &path)
{
    MapGraph *g = map_load(path.c_str());
    Loaded out;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has to
    // return one.
    EXPECT_EQ(g->node_data, reinterpret_cast<MapNode *>(g->nodes.data));
    EXPECT_EQ(g->link_data, reinterpret_cast<MapLink *>(g->links.data));
    for (int32_t i = 0; i < g->nodes.count; ++i)
        out.nodes.push_back({g->node_data[i].address, g->node_data[i].name});
    for (int32_t i = 0; i < g->links.count; ++i)
        out.links.push_back({g->link_data[i].end_a, g->link_data[i].end_b});
    map_free(g);
    return out;
}

void remove_all_fonts()
{
    // slot and count are read afresh on each turn, since remove_font may change both; the slot
    // test covers a registry with no table yet.
    while (font_registry.slot && font_registry.fonts.count > 0)
        remove_font(font_registry.slot[0]);
}

// Standard streams go through files in dir that are removed afterwards, so files_in(dir) shows
// just what the program itself left. args reaches the shell unquoted and may hold several words or
// quotes of its own; dir and program must contain no single quote. The exit code is -1 if the
// shell did not exit normally.
ProgramRun run_program(const std::string &dir, const std::string &program, const std::string &args,
                    const std::string &input)
{
    write_file(dir + "/stdin.txt", input);
    const std::string command = "cd '" + dir + "' && '" + program + "' " + args +
                                " < stdin.txt > stdout.txt 2> stderr.txt";
    const int status = std::system(command.c_str());
    ProgramRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(dir + "/stdout.txt"),
                read_file(dir + "/stderr.txt")};
    for (const char *file : {"/stdin.txt", "/stdout.txt", "/stderr.txt"})
        std::filesystem::remove(dir + file);
    return run;
}

// Returns the first offending line, or "" if there is none. 79 characters pass and 80 do not; a
// tab, a carriage return or a byte above '~' also fails its line.
std::string help_line_too_wide(const std::string &help)
{
    std::istringstream lines(help);
    std::string line;
    while (std::getline(lines, line)) {
        bool ascii = true;
        for (const char c : line)
            ascii = ascii && c >= ' ' && c <= '~';
        if (!ascii || line.size() > 79)
            return line;
    }
    return "";
}

ProgramRun run_command(const std::string &dir, const std::string &command)
{
    // The parentheses make the redirections cover the whole command; without them only the last
    // part of a list or pipeline would be captured. A pipe or < inside still replaces /dev/null.
    const std::string line = "cd '" + dir + "' && (" + command + ") < /dev/null > stdout.txt 2> stderr.txt";
    const int status = std::system(line.c_str());
    ProgramRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(dir + "/stdout.txt"),
                   read_file(dir + "/stderr.txt")};
    for (const char *file : {"/stdout.txt", "/stderr.txt"})
        std::filesystem::remove(dir + file);
    return run;
}

// GoogleTest allows only letters, digits and underscores in parameter names; 4 gives "4Bytes".
std::string pixel_size_name(const ::testing::TestParamInfo<int> &info)
{
    return std::to_string(info.param) + "Bytes";
}

// Each case starts with a web.dat holding "old", which shows that a refused run did not overwrite
// it. With an empty dir each case gets a fresh folder; otherwise all share dir and can use files
// the caller put there.
void expect_refusals(const std::string &program, std::span<const Refusal> cases, const std::string &dir)
{
    for (const Refusal &c : cases) {
        const std::string folder = dir.empty() ? make_temp_dir() : dir;
        write_file(folder + "/web.dat", "old");
        const ProgramRun run = run_program(folder, program, c.args, c.input);
        EXPECT_EQ(run.exit_code, c.status) << c.args << " " << c.input;
        EXPECT_EQ(run.err, c.message) << c.args << " " << c.input;
        EXPECT_EQ(read_file(folder + "/web.dat"), "old") << c.args << " " << c.input;
    }
}

ViewerRun run_viewer(const std::string &dir, const std::string &script, const std::string &options)
{
    write_file(dir + "/script.txt", script);
    // 2>&1 has to follow the redirection to output.txt, or errors would miss the file. The cd
    // makes relative names in the script and options resolve in dir.
    const std::string command = "cd '" + dir + "' && ZINTROVA_PLATFORM=headless ZINTROVA_SCRIPT=script.txt '" +
                                ZINTROVA_BIN + "' " + options + " > output.txt 2>&1 < /dev/null";
    const int status = std::system(command.c_str());
    return ViewerRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(dir + "/output.txt")};
}

uint32_t Image::pixel(int x, int y) const
{
    // Rows are packed with no padding: at width 800, pixel (2, 1) starts at byte (800 + 2) * 3 =
    // 2406. The caller keeps x and y inside the picture.
    const uint8_t *p = rgb.data() + (size_t(y) * size_t(width) + size_t(x)) * 3;
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

bool read_png(const std::string &path, Image *image)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str()))
        return false;
    // Only plain 8-bit RGB is taken, so no conversion of alpha, grey or palette can hide a
    // difference between two pictures.
    if (png.format != PNG_FORMAT_RGB) {
        // Frees what the begin call allocated; on the other path png_image_finish_read does that.
        png_image_free(&png);
        return false;
    }
    image->width = int(png.width);
    image->height = int(png.height);
    image->rgb.assign(PNG_IMAGE_SIZE(png), 0);
    return png_image_finish_read(&png, nullptr, image->rgb.data(), 0, nullptr) != 0;
}

std::string first_difference(const Image &want, const Image &got)
{
    // Sizes are compared first because the loop below indexes both pictures by want's bounds.
    if (want.width != got.width || want.height != got.height)
        return "size " + std::to_string(got.width) + "x" + std::to_string(got.height) + ", want " +
               std::to_string(want.width) + "x" + std::to_string(want.height);
    for (int y = 0; y < want.height; ++y)
        for (int x = 0; x < want.width; ++x)
            if (want.pixel(x, y) != got.pixel(x, y)) {
                char text[96];
                std::snprintf(text, sizeof text, "pixel (%d, %d) is %06X, want %06X", x, y, got.pixel(x, y),
                              want.pixel(x, y));
                return text;
            }
    return "";
}

// The fill covers the padding too, so changed() can spot writes past a row's end: 10 pixels of 4
// bytes with padding 8 give a pitch of 48. frame_buffer points into memory, so memory must be
// sized first and not resized while the frame is in use.
void TestFrame::open(int bpp, uint8_t fill, int32_t width, int32_t height, int32_t padding)
{
    bytes_per_pixel = bpp;
    const int32_t pitch = width * bpp + padding;
    memory.assign(size_t(pitch) * size_t(height), fill);
    frame_buffer = FrameBuffer{memory.data(), pitch, width, height, bpp, 0, 0};
    primitives = PrimitiveTable{};
    primitives.text_blend_mode = 3;
    // Chosen after the frame and the table are set, since these calls are passed nothing and the
    // reset above would undo earlier changes to the table.
    select_pixel_routines();
    select_blend_routines();
}

uint32_t TestFrame::pixel(int x, int y) const
{
    const uint8_t *p = memory.data() + size_t(y) * size_t(frame_buffer.pitch) + size_t(x) * size_t(bytes_per_pixel);
    // Bytes lie blue, green, red, the reverse of Image, but the result is 0xRRGGBB in both. A
    // fourth byte is ignored.
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

void TestFrame::set(int x, int y, uint32_t colour)
{
    // Leaves a fourth byte as it was, so changed() does not report it.
    uint8_t *p = memory.data() + size_t(y) * size_t(frame_buffer.pitch) + size_t(x) * size_t(bytes_per_pixel);
    p[0] = uint8_t(colour);
    p[1] = uint8_t(colour >> 8);
    p[2] = uint8_t(colour >> 16);
}

// Lists pixels row by row that differ from the fill; one drawn in exactly the fill's bytes goes
// unnoticed. Stray writes to padding or a fourth byte fail the test here instead of appearing in
// the list.
std::vector<std::pair<int, int>> TestFrame::changed(uint8_t fill) const
{
    std::vector<std::pair<int, int>> found;
    const int32_t pitch = frame_buffer.pitch, width = frame_buffer.width;
    for (int y = 0; y < frame_buffer.height; ++y) {
        const uint8_t *row = memory.data() + size_t(y) * size_t(pitch);
        for (int i = width * bytes_per_pixel; i < pitch; ++i)
            EXPECT_EQ(row[i], fill) << "padding of row " << y;
        for (int x = 0; x < width; ++x) {
            const uint8_t *p = row + size_t(x) * size_t(bytes_per_pixel);
            if (bytes_per_pixel == 4) {
                EXPECT_EQ(p[3], fill) << "fourth byte of " << x << "," << y;
            }
            if (p[0] != fill || p[1] != fill || p[2] != fill)
                found.push_back({x, y});
        }
    }
    return found;
}

std::vector<std::string> script_captures(const std::string &script)
{
    std::istringstream lines(script);
    std::vector<std::string> names;
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string command, present, name;
        // Lines with fewer than three words are skipped; "capture 3 frame.png" yields frame.png.
        if (words >> command >> present >> name && command == "capture")
            names.push_back(name);
    }
    return names;
}

// Writes the two counts, then the nodes, then the links, for at least one host. A node is a 4-byte
// address and the 0 byte that ends its empty name, hence 5 bytes in the reserve, and a link is 8.
std::string chain_map_bytes(int32_t hosts)
{
    std::string map = Bytes().i32(hosts).i32(hosts - 1).s;
    map.reserve(8 + 5 * size_t(hosts) + 8 * size_t(hosts));
    // The multiplier is odd, so the product modulo 2^32 gives each host a different address: host
    // 1 gets 2654435761, host 2 wraps to 1013904226. The unsigned type makes the wrap well
    // defined.
    for (int32_t i = 0; i < hosts; ++i)
        map += Bytes().i32(int64_t(uint32_t(i) * 2654435761u)).raw(std::string(1, '\0')).s;
    for (int32_t i = 0; i + 1 < hosts; ++i)
        map += Bytes().link(i, i + 1).s;
    return map;
}
