// The real program on the real-screen back end, as a user meets it: an X
// server of the test's own (Xvfb) with a window manager (openbox), xdotool
// for the mouse and keys, ImageMagick's import for screenshots, which must
// equal the headless captures of the same input.
#include "tests/support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool have_tool(const char *tool)
{
    return std::system(("command -v " + std::string(tool) + " > /dev/null 2>&1").c_str()) == 0;
}

int shell(const std::string &command) { return std::system(command.c_str()); }

// Runs argv with this environment in `dir`, output to `output` (or nowhere).
pid_t start(const std::vector<std::string> &argv, const std::vector<std::string> &env, const std::string &dir = ".",
            const std::string &output = "/dev/null", int keep_fd = -1)
{
    std::vector<char *> args, vars;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    for (const std::string &v : env)
        vars.push_back(const_cast<char *>(v.c_str()));
    args.push_back(nullptr);
    vars.push_back(nullptr);
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    const int in = open("/dev/null", O_RDONLY), out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || chdir(dir.c_str()) != 0)
        _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    for (int fd = 3; fd < 256; ++fd)
        if (fd != keep_fd)
            close(fd);
    execve(args[0], args.data(), vars.data());
    _exit(127);
}

// The exit code, -1 for a signal, -2 if it is still running after `limit`.
int wait_for(pid_t pid, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (std::chrono::steady_clock::now() > end)
            return -2;
        std::this_thread::sleep_for(20ms);
    }
}

void stop(pid_t pid, int signal = SIGKILL)
{
    if (pid > 0 && kill(pid, signal) == 0)
        waitpid(pid, nullptr, 0);
}

// This process's environment without the variables that would choose another
// back end or window, plus `extra`.
std::vector<std::string> viewer_env(const std::vector<std::string> &extra)
{
    std::vector<std::string> env;
    for (char **v = environ; *v; ++v) {
        const std::string var = *v;
        bool dropped = false;
        for (const char *name : {"ZINTROVA_", "SDL_", "DISPLAY=", "WAYLAND_DISPLAY="})
            dropped = dropped || var.rfind(name, 0) == 0;
        if (!dropped)
            env.push_back(var);
    }
    // The X libraries keep what they allocate until exit; the leak checker
    // of the sanitizer build would count it against the viewer.
    env.push_back("ASAN_OPTIONS=detect_leaks=0");
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// A folder holding the shipped map and font, where the viewer runs.
std::string data_dir()
{
    const std::string dir = make_temp_dir();
    for (const char *name : {"web.dat", "font.dat"})
        fs::copy_file(fs::path(ZINTROVA_DATA_DIR) / name, fs::path(dir) / name);
    return dir;
}

// What the headless viewer captures on the shipped data with this script
// (which must end the run) and these options.
Image headless_frame(const std::string &script, const std::string &capture, const std::string &options = "")
{
    const std::string dir = data_dir();
    const ViewerRun run = run_viewer(dir, script, options);
    EXPECT_EQ(run.exit_code, 0) << run.output;
    Image image;
    EXPECT_TRUE(read_png(dir + "/" + capture, &image)) << script;
    return image;
}

class Screen : public testing::Test {
protected:
    static pid_t server, window_manager;
    static std::string display; // ":N", empty when the desk could not be set up
    static std::string why_not; // a tool is missing: skipped
    static std::string broken;  // the tools are there but failed: failed

    static void SetUpTestSuite() { set_up_desk("800x600x24"); }

    // An X server with a screen of this size, and a window manager on it.
    static void set_up_desk(const char *screen)
    {
        for (const char *tool : {"Xvfb", "openbox", "xdotool", "import"})
            if (!have_tool(tool)) {
                why_not = std::string(tool) + " is not installed (scripts/setup.sh installs Xvfb, openbox, "
                                              "xdotool and ImageMagick)";
                return;
            }
        // -displayfd: the server picks a free display and writes its number
        // once it accepts clients, so parallel tests never collide.
        const std::string logs = make_temp_dir();
        int ready[2];
        if (pipe(ready) != 0) {
            broken = "no pipe";
            return;
        }
        server = start({"/usr/bin/env", "Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0", screen,
                        "-noreset", "-nolisten", "tcp"},
                       viewer_env({}), ".", logs + "/xvfb.txt", ready[1]);
        close(ready[1]);
        // Read through the newline: the server may write it separately and
        // dies if the pipe is closed before.
        std::string number;
        for (char c; number.size() < 16 && read(ready[0], &c, 1) == 1 && c != '\n';)
            number += c;
        close(ready[0]);
        if (number.empty()) {
            broken = "Xvfb did not start";
            return;
        }
        display = ":" + number;
        setenv("DISPLAY", display.c_str(), 1);
        // Openbox runs the startup command once it manages the screen.
        const std::string flag = logs + "/ready", log = logs + "/openbox.txt";
        window_manager =
            start({"/usr/bin/env", "openbox", "--startup", "touch " + flag}, viewer_env({"DISPLAY=" + display}), ".", log);
        for (int i = 0; i < 1500 && !file_exists(flag); ++i)
            std::this_thread::sleep_for(20ms);
        if (!file_exists(flag)) {
            broken = "openbox did not start on " + display + ": " + read_file(log) +
                     "; Xvfb said: " + read_file(logs + "/xvfb.txt");
        }
    }

    static void TearDownTestSuite()
    {
        // Terminated, the server removes its socket and lock file.
        stop(window_manager, SIGTERM);
        stop(server, SIGTERM);
    }

    void SetUp() override
    {
        if (!why_not.empty())
            GTEST_SKIP() << why_not;
        ASSERT_EQ(broken, "");
        shell("xdotool mouseup 1 mouseup 3 > /dev/null 2>&1");
    }

    void TearDown() override { stop(viewer); }

    pid_t viewer = -1;
    std::string dir, output;

    // Starts the viewer (full screen, unless the options say otherwise) on the
    // shipped data and waits until its window is shown and focused.
    void launch(const std::vector<std::string> &options = {})
    {
        dir = data_dir();
        output = dir + "/output.txt";
        std::vector<std::string> argv = {ZINTROVA_BIN};
        argv.insert(argv.end(), options.begin(), options.end());
        viewer = start(argv, viewer_env({"DISPLAY=" + display}), dir, output);
        ASSERT_EQ(shell("timeout 20 xdotool search --sync --onlyvisible --name '^Zintrova' > /dev/null"), 0)
            << "no window";
        // Keys go to the focused window, the window manager's close too.
        bool focused = false;
        for (int i = 0; i < 200 && !focused; ++i, std::this_thread::sleep_for(50ms))
            focused = shell("xdotool getwindowfocus getwindowname 2> /dev/null | grep -q '^Zintrova'") == 0;
        ASSERT_TRUE(focused) << "the window never had the focus";
    }

    // The whole screen, or the window `window` names (an id, or a command
    // that prints one).
    Image screenshot(const std::string &window = "root")
    {
        const std::string path = dir + "/screen.png";
        Image image;
        EXPECT_EQ(shell("import -window \"" + window + "\" png24:'" + path + "'"), 0);
        EXPECT_TRUE(read_png(path, &image));
        return image;
    }

    // Screenshots until one equals `want` or the time is up; "" on success,
    // else how the last one differed.
    std::string wait_for_screen(const Image &want, std::chrono::milliseconds limit = 10s)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        std::string difference;
        do {
            difference = first_difference(want, screenshot());
            if (difference.empty())
                return difference;
            std::this_thread::sleep_for(100ms);
        } while (std::chrono::steady_clock::now() < end);
        return difference;
    }

    // The screen (or the window `window` names) once it has stopped changing
    // (the same picture five times over a second and a half), however slowly
    // a loaded machine draws.
    Image settled_screen(const std::string &window = "root")
    {
        Image last = screenshot(window);
        const auto end = std::chrono::steady_clock::now() + 20s;
        for (int same = 0; same < 4 && std::chrono::steady_clock::now() < end;) {
            std::this_thread::sleep_for(300ms);
            Image next = screenshot(window);
            same = first_difference(last, next).empty() ? same + 1 : 0;
            last = std::move(next);
        }
        return last;
    }

    // Held over several frames: a key pressed and released between two
    // keyboard snapshots is never seen.
    static void hold(const std::string &keys)
    {
        shell("xdotool keydown " + keys + " sleep 0.3 keyup " + keys);
    }

    // Waits for the viewer to end; the code it ended with, and nothing printed.
    void expect_end(int code)
    {
        const int got = wait_for(viewer, 10s);
        EXPECT_EQ(got, code);
        if (got != -2)
            viewer = -1; // reaped; TearDown stops it otherwise
        EXPECT_EQ(read_file(output), "");
    }
};

// For screenshot(): the viewer's own window.
const char viewer_window[] = "$(xdotool search --name '^Zintrova' | head -1)";

pid_t Screen::server = -1, Screen::window_manager = -1;
std::string Screen::display, Screen::why_not, Screen::broken;

const char start_script[] = "capture 1 start.png\nkeydown 1 Q\n";

TEST_F(Screen, FirstFramesEqualTheHeadlessCaptureAndQEnds)
{
    const Image start = headless_frame(start_script, "start.png");
    launch();
    EXPECT_EQ(wait_for_screen(start), "");
    hold("q");
    expect_end(0);
}

// A mouse's relative motion and an absolute pointer's jump (VNC, a virtual
// machine's tablet) pan alike.
TEST_F(Screen, RelativeAndAbsoluteMovesPanAsTheScriptedMove)
{
    const Image start = headless_frame(start_script, "start.png");
    const Image moved = headless_frame("move 5 440 270\ncapture 300 moved.png\nkeydown 300 Q\n", "moved.png");
    ASSERT_NE(first_difference(start, moved), "");
    for (const char *move : {"mousemove_relative -- 40 -30", "mousemove 440 270"}) {
        shell("xdotool mousemove 400 300");
        launch();
        ASSERT_EQ(wait_for_screen(start), "") << move;
        shell(std::string("xdotool ") + move);
        EXPECT_EQ(wait_for_screen(moved), "") << move;
        hold("Escape");
        expect_end(0);
    }
}

// The window lets the pointer go while another window has the keyboard, the
// pointer's moves meanwhile fly nowhere, and the window catches it again once
// it has the keyboard back.
TEST_F(Screen, WindowReleasesThePointerWhileNotFocused)
{
    const auto pointer_at = [](int x, int y) {
        shell("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.3");
        return shell("xdotool getmouselocation | grep -q '^x:" + std::to_string(x) + " y:" + std::to_string(y) + " '") == 0;
    };
    launch({"--windowed", "--size", "320x240"});
    EXPECT_FALSE(pointer_at(5, 5)) << "the focused window should keep the pointer";
    const Image before = settled_screen(viewer_window);

    const pid_t other = start({"/usr/bin/env", "display", "-title", "other", "-geometry", "+0+0",
                               std::string(ZINTROVA_DATA_DIR) + "/capture.png"},
                              viewer_env({"DISPLAY=" + display}));
    EXPECT_EQ(shell("timeout 20 xdotool search --sync --onlyvisible --name '^other' windowactivate --sync > /dev/null"), 0);
    EXPECT_TRUE(pointer_at(5, 5));
    for (int x = 300; x <= 500; x += 20)
        shell("xdotool mousemove " + std::to_string(x) + " 300 sleep 0.05");
    // Left outside the window, the pointer jumps into it with the keyboard:
    // where it lands is no move either.
    shell("xdotool mousemove 799 599");
    stop(other);

    ASSERT_EQ(shell("xdotool search --name '^Zintrova' windowactivate --sync > /dev/null 2>&1"), 0);
    EXPECT_EQ(first_difference(before, settled_screen(viewer_window)), "");
    EXPECT_FALSE(pointer_at(5, 5));
    hold("Escape");
    expect_end(0);
}

// A window opened away from the pointer catches it, and the pointer's jump
// into the window is where the pointer is, not a move: the start view stays.
TEST_F(Screen, WindowOpenedAwayFromThePointerShowsTheStartView)
{
    const Image start = headless_frame(start_script, "start.png", "--size 320x240");
    shell("xdotool mousemove 799 599");
    launch({"--windowed", "--size", "320x240"});
    EXPECT_EQ(first_difference(start, settled_screen(viewer_window)), "");
    EXPECT_NE(shell("xdotool getmouselocation | grep -q '^x:799 y:599 '"), 0) << "the window never caught the pointer";
    hold("Escape");
    expect_end(0);
}

TEST_F(Screen, LeftButtonZoomsInAndLShowsLinks)
{
    const Image start = headless_frame(start_script, "start.png");
    const Image links =
        headless_frame("keydown 2 L\nkeyup 3 L\ncapture 5 links.png\nkeydown 5 Q\n", "links.png");
    ASSERT_NE(first_difference(start, links), "");
    launch();
    ASSERT_EQ(wait_for_screen(start), "");

    // L flips the links once per frame while held, so press until they show.
    bool shown = false;
    for (int press = 0; press < 8 && !shown; ++press) {
        shell("xdotool keydown l sleep 0.05 keyup l");
        shown = wait_for_screen(links, 1s).empty();
    }
    EXPECT_TRUE(shown);

    shell("xdotool mousedown 1 sleep 0.3 mouseup 1");
    std::this_thread::sleep_for(500ms);
    // Zoomed in, the plane's left edge has left the screen.
    const Image zoomed = screenshot();
    EXPECT_EQ(start.pixel(130, 300), 0x008060u);
    EXPECT_NE(zoomed.pixel(130, 300), 0x008060u);
    hold("q");
    expect_end(0);
}

TEST_F(Screen, WindowManagersCloseEndsWithZero)
{
    // The window manager closes the active window: a key sent before the
    // window is up and active (on a loaded machine) would close nothing.
    const Image start = headless_frame(start_script, "start.png");
    launch();
    ASSERT_EQ(wait_for_screen(start), "");
    // On a loaded machine the window manager may miss a key while busy:
    // asked again while the viewer still runs.
    int got = -2;
    for (int attempt = 0; attempt < 3 && got == -2; ++attempt) {
        shell("xdotool search --name '^Zintrova' windowactivate --sync > /dev/null 2>&1");
        hold("alt+F4");
        got = wait_for(viewer, 4s);
    }
    EXPECT_EQ(got, 0);
    if (got != -2)
        viewer = -1; // reaped; TearDown stops it otherwise
    EXPECT_EQ(read_file(output), "");
}

TEST_F(Screen, WindowsKeyMinimisesAndActivatingRestoresThePicture)
{
    const Image start = headless_frame(start_script, "start.png");
    launch();
    ASSERT_EQ(wait_for_screen(start), "");
    // A key the window manager or the viewer missed on a loaded machine is
    // pressed again while the window still shows.
    bool hidden = false;
    for (int attempt = 0; attempt < 3 && !hidden; ++attempt) {
        hold("super");
        for (int i = 0; i < 60 && !hidden; ++i, std::this_thread::sleep_for(50ms))
            hidden = shell("xdotool search --onlyvisible --name '^Zintrova' > /dev/null") != 0;
    }
    EXPECT_TRUE(hidden);
    EXPECT_NE(first_difference(start, screenshot()), "");
    ASSERT_EQ(shell("xdotool search --name '^Zintrova' windowactivate --sync > /dev/null 2>&1"), 0);
    EXPECT_EQ(wait_for_screen(start), "");
    hold("Escape");
    expect_end(0);
}

TEST_F(Screen, ButtonHeldFromStartUpZoomsOnlyOnceReleased)
{
    const Image start = headless_frame(start_script, "start.png");
    shell("xdotool mousedown 1");
    launch();
    ASSERT_EQ(wait_for_screen(start), "");
    shell("xdotool mousemove_relative -- 1 0 mousemove_relative -- -1 0");
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(screenshot().pixel(130, 300), 0x008060u);
    shell("xdotool mouseup 1 sleep 0.2 mousedown 1 sleep 0.3 mouseup 1");
    std::this_thread::sleep_for(500ms);
    EXPECT_NE(screenshot().pixel(130, 300), 0x008060u);
    hold("q");
    expect_end(0);
}

// A screen of a modern size: the frame of the desktop's size fills it pixel
// for pixel, and an absolute pointer's jump pans there as the scripted move.
class WideScreen : public Screen {
protected:
    static void SetUpTestSuite() { set_up_desk("1920x1080x24"); }
};

TEST_F(WideScreen, DesktopSizedFrameFillsTheScreenAndPans)
{
    const Image start = headless_frame(start_script, "start.png", "--size 1920x1080");
    const Image moved =
        headless_frame("move 5 1000 510\ncapture 300 moved.png\nkeydown 300 Q\n", "moved.png", "--size 1920x1080");
    ASSERT_EQ(start.width, 1920);
    ASSERT_NE(first_difference(start, moved), "");
    shell("xdotool mousemove 960 540");
    launch({"--size", "desktop"});
    ASSERT_EQ(wait_for_screen(start), "");
    shell("xdotool mousemove 1000 510");
    EXPECT_EQ(wait_for_screen(moved), "");
    hold("Escape");
    expect_end(0);
}

// The 800 x 600 frame scaled up to the screen: the pointer's moves are
// scaled down with it, the absolute ones as the relative ones. There is no
// headless picture of a scaled frame, so the first move's picture, once the
// glide has died away, is the one the second must come to.
TEST_F(WideScreen, ScaledFramePansAlikeForBothKindsOfMotion)
{
    Image first;
    for (const char *move : {"mousemove_relative -- 72 -54", "mousemove 1032 486"}) {
        shell("xdotool mousemove 960 540");
        launch();
        const Image start = settled_screen();
        shell(std::string("xdotool ") + move);
        if (first.width == 0) {
            first = settled_screen();
            EXPECT_NE(first_difference(start, first), "") << move;
        } else {
            EXPECT_EQ(wait_for_screen(first), "") << move;
        }
        hold("Escape");
        expect_end(0);
    }
}

// Needs none of the tools: with no display server there is no window, and
// the viewer says so in its one line (with how to run it headless), and
// nothing of what the video drivers it tried may print.
TEST(ScreenWithoutDisplay, EndsWithOneAndSaysSoInOneLine)
{
    for (const char *display : {"", "DISPLAY=:99999"}) {
        const std::string dir = make_temp_dir(), output = dir + "/output.txt";
        std::vector<std::string> extra;
        if (*display)
            extra.push_back(display);
        const pid_t viewer = start({ZINTROVA_BIN}, viewer_env(extra), dir, output);
        const int code = wait_for(viewer, 20s);
        EXPECT_EQ(code, 1) << display;
        if (code == -2)
            stop(viewer);
        const std::string said = read_file(output);
        EXPECT_EQ(said.rfind("zintrova: ", 0), 0u) << said;
        EXPECT_NE(said.find("headless"), std::string::npos) << said;
        EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
    }
}

} // namespace
