// Start-up, the frame loop and the end of the run.
#include "viewer/viewer.h"

#include "display/display.h"
#include "runtime/runtime.h"
#include "text/text.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

Viewer viewer;

void viewer_load(const char *font_file, const char *map_file)
{
    load_font(font_file, "normal");
    viewer.map = map_load(map_file);
    viewer.view = view_start(frame_buffer.height);
    viewer.links_shown = 0;
    viewer.selected_node = -1;
    viewer_map_prepare();
}

const char *viewer_font_file(const char *given)
{
    if (given)
        return given;
    // An installed viewer started where there is no font.dat takes the one
    // installed beside it; with neither, the quiet fallback (blank glyphs).
    // It is found from the program's own path, which readlink cuts short
    // without saying so: a full buffer may hold only part of it.
    static char installed[4096];
    const size_t room = sizeof installed - sizeof ZINTROVA_INSTALLED_FONT;
    const ssize_t length = readlink("/proc/self/exe", installed, room);
    size_t folder_end = length > 0 && size_t(length) < room ? size_t(length) : 0;
    while (folder_end > 0 && installed[folder_end - 1] != '/')
        --folder_end;
    if (folder_end == 0)
        return "font.dat";
    std::memcpy(installed + folder_end, ZINTROVA_INSTALLED_FONT, sizeof ZINTROVA_INSTALLED_FONT);
    if (access("font.dat", F_OK) != 0 && access(installed, R_OK) == 0)
        return installed;
    return "font.dat";
}

// The files named on the command line; null where none was. The frame's size,
// or the desktop's, asked for once the display can be asked.
static const char *map_given, *font_given;
static int32_t frame_width = 800, frame_height = 600;
static bool frame_fills_desktop;

bool viewer_start(void *instance)
{
    int32_t width, height;
    if (frame_fills_desktop && display_desktop_size(&width, &height)) {
        frame_width = std::clamp(width, int32_t(320), int32_t(16384));
        frame_height = std::clamp(height, int32_t(240), int32_t(16384));
    }
    open_display(instance, frame_width, frame_height, "Zintrova (Tremmick 2002)");
    viewer_load(viewer_font_file(font_given), map_given ? map_given : "web.dat");
    // A quit message this early has closed the display: no frame may follow.
    return pump_window_messages() == 0;
}

void viewer_passes()
{
    if (viewer.links_shown)
        link_pass();
    outline_pass();
    node_pass();
    label_pass();
}

bool viewer_frame()
{
    display_place_cursor(frame_buffer.width / 2, frame_buffer.height / 2);
    viewer_passes();
    present_and_clear(0);
    view_update(&viewer.view, frame_buffer.width, frame_buffer.height, input_state.mouse_x, input_state.mouse_y,
                input_state.mouse_buttons & display_button_left, input_state.mouse_buttons & display_button_right);
    if (display_key_down(display_key_l))
        viewer.links_shown ^= 1;
    const bool quit = pump_window_messages() != 0;
    return !quit && !display_key_down(display_key_q) && !display_key_down(display_key_escape);
}

void viewer_end()
{
    map_free(viewer.map);
    viewer.map = nullptr;
}

static const char usage[] = R"usage(usage: zintrova [--map FILE] [--font FILE] [--size WxH|desktop] [--windowed]

Shows the map FILE (default web.dat in the folder it starts in) full screen,
with the font FILE (default font.dat there, else the installed one). Move the
mouse to fly, hold the left button to zoom in and the right to zoom out, L
shows the links near the host in the middle, Q or Esc quits.

  --map FILE    the map to show; one that cannot be read is an error
  --font FILE   the font to draw text with; likewise
  --size WxH    a frame of W x H pixels instead of 800 x 600 (at least
                320 x 240, at most 16384 x 16384; ZINTROVA_SIZE=WxH alike)
  --size desktop  a frame of the desktop's own size
  --windowed    an ordinary window instead of the full screen (as
                ZINTROVA_WINDOWED=1 in the environment)
  --help        this text
  --version     the version

Exit status: 0 done, 1 a file named cannot be read, 2 wrong usage.
)usage";

const char *viewer_unreadable(const char *path)
{
    struct stat status;
    if (stat(path, &status) == 0 && S_ISDIR(status.st_mode))
        return "it is a folder";
    FILE *file = std::fopen(path, "rb");
    if (!file)
        return std::strerror(errno);
    std::fclose(file);
    return nullptr;
}

// A file named on the command line must be there to read: the quiet
// fallbacks are for the files the viewer looks for by itself.
static bool readable(const char *what, const char *path)
{
    const char *why = viewer_unreadable(path);
    if (why)
        std::fprintf(stderr, "zintrova: cannot read %s '%s': %s\n", what, path, why);
    return !why;
}

bool viewer_parse_size(const char *text, int32_t *width, int32_t *height)
{
    int32_t value[2] = {0, 0};
    int part = 0;
    const char *at = text;
    for (; *at && part < 2; ++at) {
        if (*at == 'x' && part == 0 && at != text) {
            part = 1;
            continue;
        }
        if (*at < '0' || *at > '9' || value[part] > 16384)
            return false;
        value[part] = value[part] * 10 + (*at - '0');
    }
    if (part != 1 || at[-1] == 'x' || value[0] < 320 || value[1] < 240 || value[0] > 16384 || value[1] > 16384)
        return false;
    *width = value[0];
    *height = value[1];
    return true;
}

bool viewer_set_size(const char *text)
{
    frame_fills_desktop = std::strcmp(text, "desktop") == 0;
    if (frame_fills_desktop || viewer_parse_size(text, &frame_width, &frame_height))
        return true;
    std::fprintf(stderr, "zintrova: bad size '%s': WxH, from 320x240 to 16384x16384, or desktop\n", text);
    return false;
}

// The options beside the Parts' command line; -1 to go on, else the status
// to end with before anything is opened.
static int read_options()
{
    const char *size = std::getenv("ZINTROVA_SIZE");
    if (size && *size && !viewer_set_size(size))
        return 2;
    for (int i = 1; i < runtime_argc; ++i) {
        const std::string option = runtime_argv[i];
        if (option == "--help" || option == "-h") {
            std::fputs(usage, stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        if (option == "--version") {
            std::printf("zintrova %s\n", ZINTROVA_VERSION);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        if (option == "--size") {
            if (!viewer_set_size(i + 1 < runtime_argc ? runtime_argv[i + 1] : ""))
                return 2;
            ++i;
            continue;
        }
        if (option == "--windowed") {
            // The display's back end reads its choice from the environment.
            setenv("ZINTROVA_WINDOWED", "1", 1);
            continue;
        }
        const char **target = option == "--map" ? &map_given : option == "--font" ? &font_given : nullptr;
        if (!target) {
            std::fprintf(stderr, "zintrova: %s %s (see zintrova --help)\n",
                         option.rfind('-', 0) == 0 ? "unknown option" : "unexpected operand", option.c_str());
            return 2;
        }
        if (i + 1 >= runtime_argc || !*runtime_argv[i + 1]) {
            std::fprintf(stderr, "zintrova: %s needs a file (see zintrova --help)\n", option.c_str());
            return 2;
        }
        *target = runtime_argv[++i];
    }
    if ((map_given && !readable("map", map_given)) || (font_given && !readable("font", font_given)))
        return 1;
    return -1;
}

int viewer_main(void *instance, const char *command_line)
{
    (void)command_line;
    if (const int status = read_options(); status >= 0)
        return status;
    if (viewer_start(instance))
        while (viewer_frame()) {
        }
    viewer_end();
    return 0;
}
