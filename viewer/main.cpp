// Start-up, the frame loop and the end of the run.
#include "viewer/internal.h"
#include "viewer/viewer.h"

#include "display/display.h"
#include "runtime/runtime.h"
#include "text/text.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <exception>
#include <new>
#include <string>
#include <system_error>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

// Carries a run from the command line to the exit status. viewer_main installs the failure
// handlers, then read_options turns arguments and environment into settings and reads the files
// named, so a wrong option or a bad file ends the run before a window exists. viewer_start opens
// the display, hands what was read to the shared viewer and sets the view. viewer_frame then
// draws, presents and takes input until it returns false, and viewer_end frees the map, whose
// ownership passed from named_files to viewer.map in viewer_load.
Viewer viewer;

// The map of the working folder, where none is named: the viewer shows it
// whatever it holds, and says in one line what it could not show.
static MapGraph *working_folder_map()
{
    const int fd = open("web.dat", O_RDONLY | O_CLOEXEC);
    // errno is copied at once because later library calls may change it, and it is needed twice:
    // for the message and for the ENOENT test.
    const int error = errno;
    struct stat status;
    // Opening a folder read-only succeeds, so fstat is asked as well. Where fstat itself fails,
    // the file counts as readable and any trouble is left to map_load_fd.
    const char *why = fd < 0                                             ? std::strerror(error)
                      : fstat(fd, &status) == 0 && S_ISDIR(status.st_mode) ? "it is a folder"
                                                                           : nullptr;
    if (why) {
        // A missing web.dat gets a hint about --map; any other failure, such as refused
        // permission, gets its reason.
        if (fd < 0 && error == ENOENT)
            std::fprintf(stderr, "zintrova: no web.dat here: showing an empty map (zintrova --map FILE names one)\n");
        else
            std::fprintf(stderr, "zintrova: cannot read web.dat (%s): showing an empty map\n", why);
        if (fd >= 0)
            close(fd);
        return map_create();
    }
    // A map comes back even when check reports trouble, and here it is kept. read_named_map frees
    // it in the same case and fails.
    MapCheck check;
    MapGraph *map = map_load_fd(fd, &check);
    close(fd);
    if (check.read_error)
        std::fprintf(stderr, "zintrova: cannot read web.dat (%s): showing the records read whole\n",
                     std::strerror(check.read_error));
    else if (!check.faults.empty())
        std::fprintf(stderr,
                     "zintrova: web.dat is damaged (%s): showing the records it holds whole (zintrova-map check "
                     "web.dat says more)\n",
                     check.faults[0].c_str());
    return map;
}

// Takes over what files holds: the map pointer moves to viewer.map, which viewer_end frees.
// viewer_start opens the display before this call, as view_start works from frame_buffer.height.
void viewer_load(ViewerFiles *files, const char *font_file)
{
    if (files->font_named)
        load_font_bytes(reinterpret_cast<const uint8_t *>(files->font.data()), files->font.size(), "normal");
    else
        load_font(font_file, "normal");
    // Assigning a fresh string gives the font's memory back, which clear() need not do.
    files->font = std::string();
    // files->map is null here when none of --map, --values and --goto was given; with --goto alone
    // web.dat has been read already and is not read twice.
    viewer.map = files->map ? files->map : working_folder_map();
    files->map = nullptr;
    viewer.view = view_start(frame_buffer.height);
    viewer.links_shown = 0;
    viewer.selected_node = -1;
    viewer_map_prepare();
    link_pass_start_threads();
}

const char *viewer_font_file()
{
    // An installed viewer started where there is no font.dat takes the one
    // installed beside it; with neither, the quiet fallback (blank glyphs).
    // It is found from the program's own path, which readlink cuts short
    // without saying so: a full buffer may hold only part of it.
    static char installed[4096];
    // Room is kept for the font's name and its closing null byte, so the memcpy below fits however
    // long the folder is. ZINTROVA_INSTALLED_FONT must stay a string literal or an array: sizeof a
    // pointer would count the pointer alone.
    const size_t room = sizeof installed - sizeof ZINTROVA_INSTALLED_FONT;
    const ssize_t length = readlink("/proc/self/exe", installed, room);
    // A failed readlink gives -1 and one that may be cut short gives exactly room; both become 0
    // and so lead to plain font.dat.
    size_t folder_end = length > 0 && size_t(length) < room ? size_t(length) : 0;
    // Walks back to just past the last slash: /usr/bin/zintrova has length 17 and stops at 9,
    // keeping /usr/bin/ for the name to follow.
    while (folder_end > 0 && installed[folder_end - 1] != '/')
        --folder_end;
    if (folder_end == 0)
        return "font.dat";
    // readlink writes no null byte; this copy brings the one that ends the path.
    std::memcpy(installed + folder_end, ZINTROVA_INSTALLED_FONT, sizeof ZINTROVA_INSTALLED_FONT);
    // A font.dat in the working folder wins by existing, even if unreadable, while the installed
    // one must be readable. The result is static storage or a literal, so the caller frees
    // nothing.
    if (access("font.dat", F_OK) != 0 && access(installed, R_OK) == 0)
        return installed;
    return "font.dat";
}

// A file named on a command line, opened once: its descriptor, or -1 after
// saying why it cannot be read.
static int open_named(const char *program, const char *what, const char *path)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    struct stat status;
    const char *why = fd < 0                                             ? std::strerror(errno)
                      : fstat(fd, &status) == 0 && S_ISDIR(status.st_mode) ? "it is a folder"
                                                                           : nullptr;
    if (!why)
        return fd;
    std::fprintf(stderr, "%s: cannot read %s '%s': %s\n", program, what, path, why);
    // Of the failures told above, the folder is the one that leaves a descriptor open.
    if (fd >= 0)
        close(fd);
    return -1;
}

// The map named: loaded and checked in one reading of the file.
static bool read_named_map(const char *program, const char *path, ViewerFiles *files)
{
    const int fd = open_named(program, "map", path);
    if (fd < 0)
        return false;
    MapCheck check;
    MapGraph *map = map_load_fd(fd, &check);
    close(fd);
    // One fault is enough to refuse a map that was asked for by name, unlike the working folder's.
    // The map is still owned here, so it is freed, and files->map stays as it was.
    if (check.read_error || !check.faults.empty()) {
        if (check.read_error)
            std::fprintf(stderr, "%s: cannot read map '%s': %s\n", program, path, std::strerror(check.read_error));
        else
            std::fprintf(stderr, "%s: map '%s' is damaged: %s%s\n", program, path, check.faults[0].c_str(),
                         check.faults.size() > 1 ? " (zintrova-map check lists every fault)" : "");
        map_free(map);
        return false;
    }
    files->map = map;
    return true;
}

// Returns true also where the file goes on beyond most bytes, so a caller that must notice an
// overlong file asks for one byte more than its limit. After a read error bytes keeps what came
// before it; where the file cannot be opened it is empty.
bool viewer_read_file(const char *program, const char *what, const char *path, size_t most, std::string *bytes)
{
    bytes->clear();
    const int fd = open_named(program, what, path);
    if (fd < 0)
        return false;
    int error = 0;
    char block[65536];
    while (bytes->size() < most) {
        // Each read is capped by the block and by what is left: with most at 100000 and a first
        // read of 65536, the next asks for at most 34464. A pipe may give less each time, so a
        // short read does not end the loop.
        const ssize_t got = read(fd, block, std::min(sizeof block, most - bytes->size()));
        if (got > 0)
            bytes->append(block, size_t(got));
        else if (got == 0 || errno != EINTR) {
            // A read interrupted by a signal (EINTR) does not get here and is tried again. errno
            // is saved before close can change it, and end of file leaves 0.
            error = got < 0 ? errno : 0;
            break;
        }
    }
    close(fd);
    if (error)
        std::fprintf(stderr, "%s: cannot read %s '%s': %s\n", program, what, path, std::strerror(error));
    return error == 0;
}

// The font named: its bytes, no more than a check needs to see.
static bool read_named_font(const char *program, const char *path, ViewerFiles *files)
{
    std::string bytes;
    // The extra byte lets font_check see that a file is too long; cut at the limit, it would look
    // like a font of exactly that size.
    if (!viewer_read_file(program, "font", path, font_file_most + 1, &bytes))
        return false;
    const std::string damage = font_check(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    if (!damage.empty()) {
        std::fprintf(stderr, "%s: font '%s' is damaged: %s\n", program, path, damage.c_str());
        return false;
    }
    // Set only once the check has passed, together with the bytes, because viewer_load goes by
    // this flag to choose between them and a font file.
    files->font_named = true;
    files->font = std::move(bytes);
    return true;
}

// Gives every file named or nothing: a null name is skipped, and if the font fails after the map
// was read, the map is freed and files reset. files is overwritten on entry without freeing, so it
// must own no map by then.
bool viewer_read_named(const char *program, const char *map_file, const char *font_file, ViewerFiles *files)
{
    *files = ViewerFiles{nullptr, false, {}};
    if ((!map_file || read_named_map(program, map_file, files)) &&
        (!font_file || read_named_font(program, font_file, files)))
        return true;
    if (files->map)
        map_free(files->map);
    *files = ViewerFiles{nullptr, false, {}};
    return false;
}

// The files named on the command line, read before the display opens. The
// frame's size, or the desktop's, asked for once the display can be asked.
static ViewerFiles named_files;
static int32_t frame_width = 800, frame_height = 600;
// The width and height above still count when this is true: they are used if display_desktop_size
// fails.
static bool frame_fills_desktop;
// Where --goto starts the view, found before the display opens.
static bool goto_given;
// Filled by goto_find; viewer_start reads it only when goto_given is true.
static GotoPlace goto_place;

// The steps depend on each other: viewer_load sets the default view, which goto_view replaces, so
// the target must come second. The map is loaded even when this returns false, so viewer_end is
// owed either way.
bool viewer_start(void *instance)
{
    int32_t width, height;
    if (frame_fills_desktop && display_desktop_size(&width, &height)) {
        // The desktop's size is brought into the range --size accepts: a height of 200 becomes
        // 240, a width of 20000 becomes 16384.
        frame_width = std::clamp(width, int32_t(320), int32_t(16384));
        frame_height = std::clamp(height, int32_t(240), int32_t(16384));
    }
    open_display(instance, frame_width, frame_height, viewer_window_title);
    viewer_load(&named_files, viewer_font_file());
    if (goto_given)
        viewer.view = goto_view(goto_place, frame_buffer.width, frame_buffer.height);
    // A quit message this early has closed the display: no frame may follow.
    return pump_window_messages() == 0;
}

// Keeps the drawing order: annotated blocks go first because they lie under the map, and the line
// naming the one at the centre goes last.
void viewer_passes()
{
    annotation_pass();
    if (viewer.links_shown)
        link_pass();
    outline_pass();
    node_pass();
    label_pass();
    value_legend_pass();
    annotation_name_pass();
}

// The ordinary frame; a caller of viewer_frame_with can put in other passes or another view update
// and keep the same order of presenting, input and quitting.
bool viewer_frame() { return viewer_frame_with(viewer_passes, view_update); }

// Draws the view as it stands and moves it afterwards, so what the mouse does shows in the next
// frame. The mouse and L are read before this frame's messages are pumped, Q and Esc after.
// Returns false when the loop should end.
bool viewer_frame_with(void (*passes)(),
                       void (*update)(ViewState *view, int32_t width, int32_t height, int32_t mouse_x,
                                      int32_t mouse_y, bool left, bool right))
{
    display_place_cursor(frame_buffer.width / 2, frame_buffer.height / 2);
    passes();
    present_and_clear(0);
    update(&viewer.view, frame_buffer.width, frame_buffer.height, input_state.mouse_x, input_state.mouse_y,
           input_state.mouse_buttons & display_button_left, input_state.mouse_buttons & display_button_right);
    // Flips between 0 and 1, from the 0 set by viewer_load; the next viewer_passes acts on it.
    if (display_key_down(display_key_l))
        viewer.links_shown ^= 1;
    // Stored first so that messages are pumped in every frame, whatever the key tests say.
    const bool quit = pump_window_messages() != 0;
    return !quit && !display_key_down(display_key_q) && !display_key_down(display_key_escape);
}

// The pointer is cleared after the free so that the shared viewer holds no freed map.
void viewer_end()
{
    map_free(viewer.map);
    viewer.map = nullptr;
}

// The sizes and limits told here repeat frame_width, frame_height and the bounds in
// viewer_parse_size, so a change to one needs the other.
static const char usage[] = R"usage(usage: zintrova [--map FILE] [--font FILE] [--size WxH|desktop] [--windowed]
                [--goto TARGET] [--annotate FILE]...
                [--values FILE [--value-range MIN:MAX]]

Shows the map FILE (default web.dat in the folder it starts in) full screen,
with the font FILE (default font.dat there, else the installed one). Move the
mouse to fly, hold the left button to zoom in and the right to zoom out, L
shows the links near the host in the middle, Q or Esc quits.

  --map FILE    the map to show; one that cannot be read, or is damaged (as
                zintrova-map check tells), is an error. Without it, a
                missing or damaged web.dat is shown empty, or as far as it
                is whole, with a line on standard error saying so
  --font FILE   the font to draw text with; likewise (without it, text is
                drawn blank where there is no font)
  --size WxH    a frame of W x H pixels instead of 800 x 600 (at least
                320 x 240, at most 16384 x 16384; ZINTROVA_SIZE=WxH alike,
                which --size overrides)
  --size desktop  a frame of the desktop's own size
  --windowed    an ordinary window instead of the full screen (as
                ZINTROVA_WINDOWED=1 in the environment)
  --goto TARGET  start there instead of the whole plane, then fly as
                ever; TARGET is the first of these that matches:
                  A.B.C.D      an address: centred, its /24 filling the
                               screen
                  A.B.C.D/LEN  a prefix: the block filling the screen
                               (host bits dropped)
                  NAME         the first host of that name (case ignored),
                               as its address
                  LABEL        the first block of --annotate labelled so
                               (case ignored)
                One that matches nothing is an error
  --values FILE  colour each dot by the sum of the values of its hosts
                (FILE: the values file zintrova-map writes beside the map,
                web.dat.values), on a logarithmic scale from the smallest
                positive to the largest host value, dark violet to yellow,
                with a legend at the bottom right; circles take their
                address's sum. A file written for another map is an error.
                Without --map, web.dat is read as if named
  --value-range MIN:MAX  the scale's ends instead (0 < MIN < MAX): sums at
                or below MIN (zero and negative sums too) take the first
                colour, at or above MAX the last
  --annotate FILE  labelled prefixes drawn under the map, each block at
                least 3 pixels a side filled at a quarter in its colour,
                outlined and labelled where its label fits; the top-left
                line names the innermost one at the centre. Lines of
                FILE: PREFIX/LEN or FIRST-LAST, then #RRGGBB (else a colour
                from the label), then the label; the registries' delegated
                statistics (registry|cc|ipv4|start|count|date|status);
                prefix-to-AS tables (prefix TAB length TAB AS). Blank
                lines and # comments are passed over; any other line, or
                host bits set, is an error. Give it again for more files,
                later ones on top
  --help        this text
  --version     the version

A FILE is read once, from start to end, so a pipe serves as a file does.
With no display, ZINTROVA_PLATFORM=headless runs it in memory, driven by
the script ZINTROVA_SCRIPT names. ZINTROVA_THREADS=N (1 to 64) sets the
threads that share out the drawing of links (default: the cores, up to 8);
every count draws the same frames.

Exit status: 0 after Q, Esc or a closed window; 1 when the window cannot be
set up (no display), a file named cannot be read or is damaged (a bad
annotation line, values that do not fit the map), or memory runs out; 2
when the display device cannot be set up or the command line is wrong (a
--goto TARGET that matches nothing too). Each failure is one line on
standard error.
)usage";

// Takes digits, one x, then digits, and writes both results or neither. 1024x768 gives 1024 and
// 768; x600 fails because the x may not come first, and 800x because nothing follows it.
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
        // The bound is tested before the multiplication, so the largest value reached is 16384 *
        // 10 + 9 = 163849, far from overflowing.
        if (*at < '0' || *at > '9' || value[part] > 16384)
            return false;
        value[part] = value[part] * 10 + (*at - '0');
    }
    // part is tested first, which keeps at[-1] from being read when the text is empty. The upper
    // bound is tested again because 20000 passes the loop: it held 2000 before its last digit.
    if (part != 1 || at[-1] == 'x' || value[0] < 320 || value[1] < 240 || value[0] > 16384 || value[1] > 16384)
        return false;
    *width = value[0];
    *height = value[1];
    return true;
}

// The last size given wins: a WxH after desktop clears the flag, while desktop after a WxH leaves
// those numbers as the fallback.
bool viewer_set_size(const char *text)
{
    frame_fills_desktop = std::strcmp(text, "desktop") == 0;
    if (frame_fills_desktop || viewer_parse_size(text, &frame_width, &frame_height))
        return true;
    std::fprintf(stderr, "zintrova: bad size '%s': WxH, from 320x240 to 16384x16384, or desktop\n", text);
    return false;
}

// The program's own options, read from its arguments: -1 to go on, else
// the status to end with before any window is made. An option given wins
// over the environment's.
static int read_options()
{
    const char *map_given = nullptr, *font_given = nullptr, *target = nullptr, *values_given = nullptr;
    bool size_given = false;
    std::vector<const char *> annotations_given;
    // Options are obeyed in order, so --help after a wrong option is never reached. One given
    // twice keeps its later value, except --annotate, which adds up.
    for (int i = 1; i < runtime_argc; ++i) {
        const std::string option = runtime_argv[i];
        if (option == "--help" || option == "-h") {
            std::fputs(usage, stdout);
            // The flush brings out a failed write, such as to a full disk, while the status can
            // still tell of it.
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        if (option == "--version") {
            std::printf("zintrova %s\n", ZINTROVA_VERSION);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        if (option == "--size") {
            // A missing size is passed as an empty string, which is refused, so the step over the
            // value below happens only when there was one.
            if (!viewer_set_size(i + 1 < runtime_argc ? runtime_argv[i + 1] : ""))
                return 2;
            size_given = true;
            ++i;
            continue;
        }
        if (option == "--value-range") {
            if (i + 1 >= runtime_argc ||
                !viewer_parse_value_range(runtime_argv[i + 1], &viewer_values.range_min, &viewer_values.range_max)) {
                std::fprintf(stderr, "zintrova: bad value range '%s': MIN:MAX, finite, 0 < MIN < MAX\n",
                             i + 1 < runtime_argc ? runtime_argv[i + 1] : "");
                return 2;
            }
            viewer_values.range_given = true;
            ++i;
            continue;
        }
        if (option == "--annotate") {
            if (i + 1 >= runtime_argc || !*runtime_argv[i + 1]) {
                std::fprintf(stderr, "zintrova: --annotate needs a file (see zintrova --help)\n");
                return 2;
            }
            annotations_given.push_back(runtime_argv[++i]);
            continue;
        }
        if (option == "--windowed") {
            // The display's back end reads its choice from the environment.
            setenv("ZINTROVA_WINDOWED", "1", 1);
            continue;
        }
        // Options that take a file or a target share one path: given points at the variable to
        // fill, and null means that the word is none of them.
        const char **given = option == "--map"      ? &map_given
                             : option == "--font"   ? &font_given
                             : option == "--goto"   ? &target
                             : option == "--values" ? &values_given
                                                    : nullptr;
        if (!given) {
            // Searching back from position 0 can match only at the start, so --foo is called an
            // unknown option and foo an unexpected operand.
            std::fprintf(stderr, "zintrova: %s %s (see zintrova --help)\n",
                         option.rfind('-', 0) == 0 ? "unknown option" : "unexpected operand", option.c_str());
            return 2;
        }
        if (i + 1 >= runtime_argc || !*runtime_argv[i + 1]) {
            std::fprintf(stderr, "zintrova: %s needs %s (see zintrova --help)\n", option.c_str(),
                         given == &target ? "a target" : "a file");
            return 2;
        }
        *given = runtime_argv[++i];
    }
    // Looked at only without --size, so a bad value in the environment does not stop a run that
    // names its size. An empty value counts as unset.
    const char *size = std::getenv("ZINTROVA_SIZE");
    if (!size_given && size && *size && !viewer_set_size(size))
        return 2;
    // The number parsed is not used further here; the call serves to refuse a bad value before any
    // window is made.
    uint32_t threads = 0;
    const char *threads_given = std::getenv("ZINTROVA_THREADS");
    if (threads_given && *threads_given && !frame_workers_parse(threads_given, &threads)) {
        std::fprintf(stderr, "zintrova: bad ZINTROVA_THREADS '%s': a whole number from 1 to 64\n", threads_given);
        return 2;
    }
    // Tested after the loop so that the two options may come in either order.
    if (viewer_values.range_given && !values_given) {
        std::fprintf(stderr, "zintrova: --value-range needs --values (see zintrova --help)\n");
        return 2;
    }
    // Values are shown only over the map they were written for, so without
    // --map web.dat is read as a named map is.
    if (values_given && !map_given)
        map_given = "web.dat";
    if (!viewer_read_named("zintrova", map_given, font_given, &named_files))
        return 1;
    // Comes before the target is looked for, because goto_find takes the annotations to match
    // labels. The order given is kept, as later files lie on top.
    for (const char *path : annotations_given)
        if (!viewer_read_annotations("zintrova", path))
            return 1;
    if (target) {
        // A name is looked for in the map shown, so the working folder's is
        // read now, before any window, with its usual fallbacks.
        if (!named_files.map)
            named_files.map = working_folder_map();
        if (!goto_find(target, *named_files.map, viewer_annotations, &goto_place)) {
            std::fprintf(stderr, "zintrova: --goto %s: no address, prefix, host name or label matches it\n", target);
            return 2;
        }
        goto_given = true;
    }
    // The map is present here: without --map the name was set to web.dat above, and
    // viewer_read_named has succeeded with it.
    if (values_given && !viewer_read_values("zintrova", values_given, *named_files.map)) {
        map_free(named_files.map);
        named_files.map = nullptr;
        return 1;
    }
    return -1;
}

// The program named in the lines that end it, set by viewer_catch_failures.
static const char *failing_program = "zintrova";

// The first of the threads that come to an end says why; any other waits
// for it to end the process.
static void end_once()
{
    // test_and_set returns false to the first thread alone, which goes on. A signal can end pause,
    // hence the endless loop around it for the others.
    static std::atomic_flag ending = ATOMIC_FLAG_INIT;
    if (ending.test_and_set())
        for (;;)
            pause();
    output_abandon();
}

// Allocates nothing: there is no memory left to do it with.
[[noreturn]] static void out_of_memory()
{
    end_once();
    // Where even this line cannot be written, the status still tells.
    for (const char *part : {failing_program, ": out of memory\n"})
        if (write(STDERR_FILENO, part, std::strlen(part)) < 0)
            break;
    // _exit runs no static destructors or exit handlers, which could pull shared data from under
    // threads still running.
    _exit(1);
}

// What no routine catches ends the run in one line too. Under a memory
// limit (ulimit -v) a thread's stack may find no room where the heap still
// had some: thread creation then fails with EAGAIN.
[[noreturn]] static void uncaught()
{
    // Stays as it is when terminate was called with no exception in flight, or when what was
    // thrown does not derive from std::exception.
    const char *why = "an unknown failure";
    // Held here, the exception outlives the handlers that read it.
    if (const std::exception_ptr failure = std::current_exception()) {
        // An exception_ptr cannot be looked into directly, so it is thrown again and sorted by
        // type. system_error stands first because the std::exception handler would catch it too.
        try {
            std::rethrow_exception(failure);
        } catch (const std::system_error &error) {
            if (error.code() == std::errc::resource_unavailable_try_again)
                out_of_memory();
            why = error.what();
        } catch (const std::exception &error) {
            why = error.what();
        } catch (...) {
        }
    }
    end_once();
    std::fprintf(stderr, "%s: %s\n", failing_program, why);
    _exit(1);
}

// Sends a failed operator new, std::terminate and the runtime's own hook to handlers that do not
// return. Only the pointer program is kept, so its text must last as long as the process.
void viewer_catch_failures(const char *program)
{
    failing_program = program;
    std::set_new_handler(out_of_memory);
    std::set_terminate(uncaught);
    runtime_out_of_memory = out_of_memory;
}

int viewer_main(void *instance, const char *command_line)
{
    (void)command_line;
    // Comes first so that memory running out while options and files are read also ends in one
    // line.
    viewer_catch_failures("zintrova");
    // -1 goes on to the window; 0, 1 or 2 is the exit status itself.
    if (const int status = read_options(); status >= 0)
        return status;
    // A quit during start-up skips the frames but still frees the map and ends with status 0.
    if (viewer_start(instance))
        while (viewer_frame()) {
        }
    viewer_end();
    return 0;
}
