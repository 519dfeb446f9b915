// The real program, run headless with a script: exit codes, silence, and
// which presents are made.
#include "tests/support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

// Each says why in one line: the window system (no display, code 1) or the
// display device (code 2).
TEST(ViewerRun, SetUpFailuresEndWithOneLineAndTheirCodes)
{
    const std::string no_window = "zintrova: no display to open a window on (ZINTROVA_PLATFORM=headless with a "
                                  "ZINTROVA_SCRIPT runs without one)\n";
    const auto device = [](const char *step) {
        return std::string("zintrova: the display device cannot ") + step + " for a frame of 800 x 600\n";
    };
    const struct {
        const char *faults;
        int code;
        std::string output;
    } cases[] = {
        {"fault class\n", 1, no_window},
        {"fault window\n", 1, no_window},
        {"fault device\n", 2, device("be opened")},
        {"fault cooperative\n", 2, device("take the full screen")},
        {"fault mode24\nfault mode32\n", 2, device("set a mode of 24 or 32 bits a pixel")},
        {"fault primary\n", 2, device("make the screen's surface")},
        {"fault surface\n", 2, device("make the frame buffer's surface")},
        {"fault lock\n", 2, device("lock the frame buffer")},
    };
    for (const auto &c : cases) {
        const std::string dir = make_temp_dir();
        const ViewerRun run = run_viewer(dir, std::string(c.faults) + "capture 0 start.png\nkeydown 0 Q\n");
        EXPECT_EQ(run.exit_code, c.code) << c.faults;
        EXPECT_EQ(run.output, c.output) << c.faults;
        EXPECT_FALSE(file_exists(dir + "/start.png")) << c.faults;
    }
}

// A run that ends by itself with code 0 and no output: `last` is the last
// present it makes (-1: no capture expected), so a capture of it exists and
// one of the present after it does not.
struct Ending {
    std::string script;
    int exit_code, last;
};

void expect_endings(const std::vector<Ending> &endings)
{
    for (const Ending &e : endings) {
        const std::string dir = make_temp_dir();
        write_file(dir + "/web.dat", std::string(8, '\0')); // sound and empty: nothing to say of it
        std::string script = e.script;
        if (e.last >= 0)
            script += "capture " + std::to_string(e.last) + " last.png\ncapture " + std::to_string(e.last + 1) +
                      " never.png\n";
        const ViewerRun run = run_viewer(dir, script);
        EXPECT_EQ(run.exit_code, e.exit_code) << e.script;
        EXPECT_EQ(run.output, "") << e.script;
        EXPECT_FALSE(file_exists(dir + "/never.png")) << e.script;
        if (e.last < 0)
            continue;
        Image image;
        ASSERT_TRUE(read_png(dir + "/last.png", &image)) << e.script;
        EXPECT_EQ(image.width, 800) << e.script;
        EXPECT_EQ(image.height, 600) << e.script;
    }
}

TEST(ViewerRun, QuitKeysEndTheRunAfterTheNextFrameAndCloseAtOnce)
{
    expect_endings({
        {"keydown 0 Q\n", 0, 1},
        {"keydown 1 Q\n", 0, 2},
        {"keydown 2 Q\n", 0, 3},
        {"keydown 5 Q\n", 0, 6},
        {"keydown 2 ESCAPE\n", 0, 3},
        {"fault mode24\nkeydown 2 Q\n", 0, 3},
        {"close 2\n", 0, 2},
    });
}

TEST(ViewerRun, MinimisedRunsGoOnOnceRestored)
{
    expect_endings({
        // Ctrl+Esc minimises; the next frame, once restored, ends the run.
        {"keydown 3 LCONTROL\nkeydown 3 ESCAPE\n", 0, 4},
        {"pitch 2432\nminimise 2\nkeydown 6 Q\n", 0, 7},
    });
    // Made again after the restore, the frame buffer cannot be: the device's line.
    const std::string dir = make_temp_dir();
    write_file(dir + "/web.dat", std::string(8, '\0'));
    const ViewerRun run = run_viewer(dir, "fault resurface\nminimise 2\nkeydown 6 Q\n");
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.output, "zintrova: the display device cannot make the frame buffer's surface for a frame of 800 x 600\n");
}

TEST(ViewerRun, ACaptureThatCannotBeWrittenLeavesNoFile)
{
    // A folder of the capture's name: the file is written beside it, and the
    // rename onto the folder fails.
    const std::string dir = make_temp_dir();
    std::filesystem::create_directory(dir + "/frame.png");
    const ViewerRun run = run_viewer(dir, "capture 1 frame.png\nkeydown 1 Q\n");
    EXPECT_EQ(run.exit_code, 74);
    EXPECT_NE(run.output.find("cannot write capture 'frame.png'"), std::string::npos) << run.output;
    EXPECT_EQ(files_in(dir), (std::set<std::string>{"frame.png", "output.txt", "script.txt"}));
    EXPECT_TRUE(files_in(dir + "/frame.png").empty());
}

TEST(ViewerRun, BadScriptIsReportedWithItsLine)
{
    const std::string dir = make_temp_dir();
    const ViewerRun run = run_viewer(dir, "keydown 1 Q\nwobble 3\n");
    EXPECT_EQ(run.exit_code, 64);
    EXPECT_NE(run.output.find("line 2: unknown command 'wobble'"), std::string::npos) << run.output;
}


// Scripts that cannot drive a run are refused before the window is made;
// one with nothing left to do ends the run as a closed window would.
TEST(ViewerRun, EveryRunEndsAndBadScriptsAreRefused)
{
    using namespace std::string_literals;
    const struct {
        const char *what;
        std::string script;
        bool folder, named;
        int status;
        const char *message;
    } cases[] = {
        {"a NUL byte", "keydown 9 Q\n#\0\nkeydown 1 Q\n"s, false, true, 64, "script 'script.txt' line 2: a NUL byte"},
        {"a folder", "", true, true, 64, "cannot read script 'script.txt': Is a directory"},
        {"no script", "", false, false, 64, "no script: ZINTROVA_SCRIPT names none"},
        {"no Q: ends after its last event", "capture 3 frame.png\n", false, true, 0, ""},
        {"nothing in it: ends after the first frame", "# nothing\n", false, true, 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = make_temp_dir();
        if (c.folder)
            std::filesystem::create_directory(dir + "/script.txt");
        else
            write_file(dir + "/script.txt", c.script);
        const std::string command = "cd '" + dir + "' && ZINTROVA_PLATFORM=headless " +
                                    (c.named ? "ZINTROVA_SCRIPT=script.txt " : "") + "timeout 60 '" ZINTROVA_BIN
                                    "' > output.txt 2>&1 < /dev/null";
        const int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << status;
        if (*c.message) {
            EXPECT_EQ(read_file(dir + "/output.txt"), std::string("zintrova: ") + c.message + "\n");
        }
        if (std::string(c.what).rfind("no Q", 0) == 0) {
            EXPECT_TRUE(file_exists(dir + "/frame.png"));
        }
    }
}

// The viewer's own options: answered before any window, the command line's
// winning over the environment's, and the map and font named there read and
// checked before it, then drawn as the same files found in the folder are.
TEST(ViewerRun, OptionsAnswerBeforeAnyWindowAndNameTheFiles)
{
    const std::string dir = make_temp_dir();
    std::filesystem::create_directory(dir + "/files");
    std::filesystem::copy_file(ZINTROVA_DATA_DIR "/web.dat", dir + "/files/map.dat");
    std::filesystem::copy_file(ZINTROVA_DATA_DIR "/font.dat", dir + "/files/text.dat");
    write_file(dir + "/cut.dat", read_file(dir + "/files/map.dat").substr(0, 100));
    write_file(dir + "/capture.pcap", read_file(ZINTROVA_DATA_DIR "/capture.pcap"));
    write_file(dir + "/cut-font.dat", read_file(dir + "/files/text.dat").substr(0, 1000));
    const std::string no_window = "zintrova: no display to open a window on (ZINTROVA_PLATFORM=headless with a "
                                  "ZINTROVA_SCRIPT runs without one)\n";
    const struct {
        const char *env, *args;
        int status;
        std::string output; // its start
    } cases[] = {
        {"", "--help", 0, "usage: zintrova [--map FILE] [--font FILE] [--size WxH|desktop] [--windowed]\n"},
        {"ZINTROVA_SIZE=junk", "--help", 0, "usage: zintrova [--map FILE]"},
        {"ZINTROVA_SIZE=junk", "--version", 0, "zintrova "},
        {"", "--size 100x100", 2, "zintrova: bad size '100x100': WxH, from 320x240 to 16384x16384, or desktop\n"},
        {"", "--size 800x", 2, "zintrova: bad size '800x': WxH, from 320x240 to 16384x16384, or desktop\n"},
        {"", "--size 99999999999x600", 2, "zintrova: bad size '99999999999x600': WxH, from 320x240 to 16384x16384, or desktop\n"},
        {"", "--size", 2, "zintrova: bad size '': WxH, from 320x240 to 16384x16384, or desktop\n"},
        {"", "--size Desktop", 2, "zintrova: bad size 'Desktop': WxH, from 320x240 to 16384x16384, or desktop\n"},
        {"ZINTROVA_SIZE=junk", "", 2, "zintrova: bad size 'junk': WxH, from 320x240 to 16384x16384, or desktop\n"},
        {"ZINTROVA_THREADS=0", "", 2, "zintrova: bad ZINTROVA_THREADS '0': a whole number from 1 to 64\n"},
        {"ZINTROVA_THREADS=65", "", 2, "zintrova: bad ZINTROVA_THREADS '65': a whole number from 1 to 64\n"},
        {"ZINTROVA_THREADS=' 4'", "", 2, "zintrova: bad ZINTROVA_THREADS ' 4': a whole number from 1 to 64\n"},
        {"ZINTROVA_THREADS=4x", "", 2, "zintrova: bad ZINTROVA_THREADS '4x': a whole number from 1 to 64\n"},
        {"ZINTROVA_THREADS=99999999999999999999", "", 2,
         "zintrova: bad ZINTROVA_THREADS '99999999999999999999': a whole number from 1 to 64\n"},
        {"ZINTROVA_THREADS=64", "", 1, no_window},
        // Past the options, only the window is wanting.
        {"ZINTROVA_SIZE=junk", "--size 800x600", 1, no_window},
        {"", "--map files/map.dat --font files/text.dat", 1, no_window},
        {"", "", 1, no_window},
        {"", "--version", 0, "zintrova "},
        {"", "--bogus", 2, "zintrova: unknown option --bogus (see zintrova --help)\n"},
        {"", "stray", 2, "zintrova: unexpected operand stray (see zintrova --help)\n"},
        {"", "--map", 2, "zintrova: --map needs a file (see zintrova --help)\n"},
        {"", "--map missing.dat", 1, "zintrova: cannot read map 'missing.dat': No such file or directory\n"},
        {"", "--font files", 1, "zintrova: cannot read font 'files': it is a folder\n"},
        {"", "--map cut.dat", 1,
         "zintrova: map 'cut.dat' is damaged: node 2 at offset 74: its name runs to the end of the file with no 0 "
         "byte (the node count says 4000; the viewer keeps it, named by the bytes to the end, 3 in all)\n"},
        {"", "--map capture.pcap", 1,
         "zintrova: map 'capture.pcap' is damaged: link 0 at offset 8: end_a 0 and end_b 0 are outside the nodes "
         "(there are none) (zintrova-map check lists every fault)\n"},
        {"", "--font cut-font.dat", 1,
         "zintrova: font 'cut-font.dat' is damaged: glyph 48 at offset 960: the file ends inside its pixels (6 x 12 "
         "takes 72 bytes; the file holds 38)\n"},
    };
    for (const auto &c : cases) {
        // No display and no back end chosen: an answer that needed a window would fail.
        const std::string command = "cd '" + dir + "' && env -u DISPLAY -u WAYLAND_DISPLAY -u ZINTROVA_PLATFORM -u ZINTROVA_SIZE -u ZINTROVA_THREADS " +
                                    c.env + " timeout 20 '" ZINTROVA_BIN "' " + c.args + " > out.txt 2>&1 < /dev/null";
        const int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << c.env << " " << c.args << ": " << status;
        EXPECT_EQ(read_file(dir + "/out.txt").rfind(c.output, 0), 0u) << c.env << " " << c.args << ": " << read_file(dir + "/out.txt");
        if (std::string(c.args) == "--help") {
            EXPECT_EQ(help_line_too_wide(read_file(dir + "/out.txt")), "");
        }
    }
    // Named from elsewhere, the files draw what they draw found in the folder.
    const std::string script = "move 1 460 330\ncapture 40 frame.png\nkeydown 40 Q\n";
    const ViewerRun named = run_viewer(dir, script, "--windowed --map files/map.dat --font files/text.dat");
    ASSERT_EQ(named.exit_code, 0) << named.output;
    const std::string by_name = read_file(dir + "/frame.png");
    std::filesystem::copy_file(dir + "/files/map.dat", dir + "/web.dat");
    std::filesystem::copy_file(dir + "/files/text.dat", dir + "/font.dat");
    const ViewerRun found = run_viewer(dir, script);
    ASSERT_EQ(found.exit_code, 0) << found.output;
    EXPECT_FALSE(by_name.empty());
    EXPECT_TRUE(by_name == read_file(dir + "/frame.png"));
}

// A named file is opened once and read through that one descriptor: a FIFO
// (whose writer a second opening would leave dead of SIGPIPE, and the viewer
// waiting for another) and a pipe on standard input draw what the file draws.
TEST(ViewerRun, NamedFilesMayBePipes)
{
    const std::string dir = make_temp_dir();
    std::filesystem::copy_file(ZINTROVA_DATA_DIR "/web.dat", dir + "/map.dat");
    std::filesystem::copy_file(ZINTROVA_DATA_DIR "/font.dat", dir + "/text.dat");
    ASSERT_EQ(std::system(("mkfifo '" + dir + "/map.fifo' '" + dir + "/font.fifo'").c_str()), 0);
    write_file(dir + "/script.txt", "move 1 460 330\ncapture 40 frame.png\nkeydown 40 Q\n");
    const std::string viewer = "ZINTROVA_PLATFORM=headless ZINTROVA_SCRIPT=script.txt timeout 60 '" ZINTROVA_BIN "' ";
    const ProgramRun by_name = run_command(dir, viewer + "--map map.dat --font text.dat");
    ASSERT_EQ(by_name.exit_code, 0) << by_name.err;
    const std::string want = read_file(dir + "/frame.png");
    ASSERT_FALSE(want.empty());
    const char *ways[] = {
        "(cat map.dat > map.fifo &) && (cat text.dat > font.fifo &) && %s--map map.fifo --font font.fifo",
        "cat map.dat | %s--map /dev/stdin --font text.dat",
        "(cat text.dat > font.fifo &) && cat map.dat | %s--font font.fifo --map /dev/stdin",
    };
    for (const char *way : ways) {
        std::filesystem::remove(dir + "/frame.png");
        char command[512];
        std::snprintf(command, sizeof command, way, viewer.c_str());
        const ProgramRun run = run_command(dir, command);
        EXPECT_EQ(run.exit_code, 0) << way << ": " << run.err;
        EXPECT_EQ(run.err, "") << way;
        EXPECT_TRUE(read_file(dir + "/frame.png") == want) << way;
    }
}

// Unnamed, web.dat is shown whatever it holds, as far as it is whole, and
// one line says what was wrong with it.
TEST(ViewerRun, LoadsTheMapOfItsWorkingDirectoryWhateverItHolds)
{
    const std::string example("\2\0\0\0\1\0\0\0\x0A\0\0\1a\0\x0A\0\0\2b\0\0\0\0\0\1\0\0\0", 28);
    const std::string damaged = "zintrova: web.dat is damaged (";
    const std::string kept = "): showing the records it holds whole (zintrova-map check web.dat says more)\n";
    const struct {
        const char *what;
        std::string map; // "" with folder false: no web.dat
        bool folder;
        std::string output;
    } cases[] = {
        {"the example", example, false, ""},
        {"cut inside a node record", example.substr(0, 17), false,
         damaged + "node 1 at offset 14: the file ends inside the address (the node count says 2; the file holds 1)" +
             kept},
        {"counts far beyond the file", std::string("\xff\xff\xff\x7f\xff\xff\xff\x7f", 8), false,
         damaged + "node 0 at offset 8: the file ends before the record (the node count says 2147483647; the file "
                   "holds 0)" + kept},
        {"a link to node 5 of 1", std::string("\1\0\0\0\1\0\0\0\1\2\3\4x\0\5\0\0\0\0\0\0\0", 22), false,
         damaged + "link 0 at offset 14: end_a 5 is outside 0 .. 0" + kept},
        {"none", "", false, "zintrova: no web.dat here: showing an empty map (zintrova --map FILE names one)\n"},
        {"a folder", "", true, "zintrova: cannot read web.dat (it is a folder): showing an empty map\n"},
    };
    for (const auto &c : cases) {
        const std::string dir = make_temp_dir();
        if (c.folder)
            std::filesystem::create_directory(dir + "/web.dat");
        else if (!c.map.empty())
            write_file(dir + "/web.dat", c.map);
        const ViewerRun run = run_viewer(dir, "capture 1 start.png\nkeydown 2 Q\n");
        EXPECT_EQ(run.exit_code, 0) << c.what;
        EXPECT_EQ(run.output, c.output) << c.what;
        EXPECT_TRUE(file_exists(dir + "/start.png")) << c.what;
    }
}

// Out of memory, in the heap, in operator new or for a thread: one line and
// status 1.
TEST(ViewerRun, OutOfMemoryIsOneLine)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#endif
    const std::string dir = make_temp_dir();
    // 4,000,000 unnamed hosts, each linked to the next: 52 MB of map.
    write_file(dir + "/big.dat", chain_map_bytes(4000000));
    write_file(dir + "/script.txt", "keydown 1 Q\n");
    const struct {
        const char *args;
        const char *limits; // of ulimit: address space, and the stack each thread is given
    } cases[] = {
        {"--map big.dat", "-v 250000"},            // the map's arrays, from heap_alloc
        {"--size 16384x16384", "-v 1000000"},      // the frame buffer's surfaces, from operator new
        {"--map big.dat", "-v 2000000 && ulimit -s 3000000"}, // the stack of a thread that prepares the map
    };
    for (const auto &c : cases) {
        const ProgramRun run = run_command(dir, std::string("ulimit ") + c.limits +
                                                    " && ZINTROVA_PLATFORM=headless ZINTROVA_SCRIPT=script.txt '" +
                                                    ZINTROVA_BIN + "' " + c.args);
        EXPECT_EQ(run.exit_code, 1) << c.args << " " << c.limits;
        EXPECT_EQ(run.err, "zintrova: out of memory\n") << c.args << " " << c.limits;
    }
}

TEST(ViewerRun, HostsAreMarkedOnTheStartFrame)
{
    const std::string dir = make_temp_dir();
    // 17.0.0.0, then 68.0.0.0 .. 68.0.0.2 on one pixel, all unnamed.
    std::string map("\4\0\0\0\0\0\0\0", 8);
    for (const char *address : {"\x11\0\0\0", "\x44\0\0\0", "\x44\0\0\1", "\x44\0\0\2"})
        map += std::string(address, 4) + std::string(1, '\0');
    write_file(dir + "/web.dat", map);
    const ViewerRun run = run_viewer(dir, "capture 1 start.png\nkeydown 1 Q\n");
    ASSERT_EQ(run.exit_code, 0);
    Image image;
    ASSERT_TRUE(read_png(dir + "/start.png", &image));
    EXPECT_EQ(image.pixel(163, 63), 0x800000u);
    EXPECT_EQ(image.pixel(265, 165), 0xE00000u);
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            if (dx || dy) {
                EXPECT_EQ(image.pixel(163 + dx, 63 + dy), 0u);
                EXPECT_EQ(image.pixel(265 + dx, 165 + dy), 0u);
            }
}


// The start view with the shipped font and no map: the whole plane outlined,
// its label in its tab, the block under the centre without one, the help line.
TEST(ViewerRun, StartViewOutlinesAndLabels)
{
    const std::string dir = make_temp_dir();
    std::filesystem::copy_file(std::string(ZINTROVA_DATA_DIR) + "/font.dat", dir + "/font.dat");
    const ViewerRun run = run_viewer(dir, "capture 1 start.png\nkeydown 1 Q\n");
    ASSERT_EQ(run.exit_code, 0);
    Image image;
    ASSERT_TRUE(read_png(dir + "/start.png", &image));
    for (const auto &p : {std::pair{130, 30}, {670, 30}, {130, 570}, {670, 570}, {400, 30}, {130, 300}})
        EXPECT_EQ(image.pixel(p.first, p.second), 0x008060u) << p.first << "," << p.second;
    EXPECT_EQ(image.pixel(129, 300), 0u);
    EXPECT_EQ(image.pixel(671, 300), 0u);
    for (const auto &p : {std::pair{400, 300}, {433, 300}, {400, 333}, {433, 333}})
        EXPECT_EQ(image.pixel(p.first, p.second), 0x006080u) << p.first << "," << p.second;
    int label_ink = 0, above_136 = 0, help_ink = 0;
    for (int y = 18; y < 30; ++y)
        for (int x = 131; x < 150; ++x)
            label_ink += image.pixel(x, y) != 0 && image.pixel(x, y) != 0x008060u;
    for (int y = 280; y < 300; ++y)
        for (int x = 395; x < 440; ++x)
            above_136 += image.pixel(x, y) != 0;
    for (int y = 588; y < 600; ++y)
        for (int x = 0; x < 400; ++x)
            help_ink += image.pixel(x, y) != 0;
    EXPECT_GT(label_ink, 5);
    EXPECT_EQ(above_136, 0);
    EXPECT_GT(help_ink, 200);
}

} // namespace
