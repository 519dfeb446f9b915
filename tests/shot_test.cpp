// zintrova-shot against the viewer itself: flown headless by a script to a
// camera at rest, the viewer's frame must equal the tool's picture of that
// camera, links and all.
#include "tests/support.h"
#include "viewer/viewer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>

namespace {

namespace fs = std::filesystem;

const char shot_bin[] = ZINTROVA_SHOT;

std::string shipped(const char *name) { return (fs::path(ZINTROVA_DATA_DIR) / name).string(); }

int run(const std::string &command) { return std::system(command.c_str()); }

// The camera the viewer has when it draws frame `frames` of a script in which
// the left button is held from present 1 to 20 and the mouse is at (460, 330)
// once, after present 25: presents drawn from update f use the input that the
// pump after present f - 1 read.
ViewState camera_after(int frames, int press_from, int press_to, int move_at)
{
    ViewState view = view_start(600);
    for (int f = 0; f < frames; ++f) {
        const bool left = f >= press_from && f <= press_to;
        const bool moved = f == move_at;
        view_update(&view, 800, 600, moved ? 460 : 400, moved ? 330 : 300, left, false);
    }
    return view;
}

TEST(Shot, EqualsTheViewersFrameAtTheSameCamera)
{
    const std::string dir = make_temp_dir();
    fs::copy_file(shipped("web.dat"), dir + "/web.dat");
    fs::copy_file(shipped("font.dat"), dir + "/font.dat");
    // At 300 frames the glide has long died away, so the frame before the
    // capture chose the same host as the tool's first frame does.
    for (const bool links : {false, true}) {
        const std::string script = std::string("press 0 left\nrelease 20 left\nmove 25 460 330\n") +
                                   (links ? "keydown 30 L\nkeyup 31 L\n" : "") + "capture 300 viewer.png\nkeydown 300 Q\n";
        const ViewerRun viewer_run = run_viewer(dir, script);
        ASSERT_EQ(viewer_run.exit_code, 0) << viewer_run.output;

        const ViewState view = camera_after(300, 1, 20, 26);
        char camera[200];
        std::snprintf(camera, sizeof camera, "--centre %.9g,%.9g --zoom %.9g --links %s", double(view.centre_x),
                      double(view.centre_y), double(view.zoom), links ? "on" : "off");
        ASSERT_EQ(run("cd '" + dir + "' && '" + shot_bin + "' -o shot.png " + camera), 0) << camera;

        Image from_viewer, from_shot, start;
        ASSERT_TRUE(read_png(dir + "/viewer.png", &from_viewer));
        ASSERT_TRUE(read_png(dir + "/shot.png", &from_shot));
        EXPECT_EQ(first_difference(from_viewer, from_shot), "") << camera;
        // The flight went somewhere: not the start view.
        ASSERT_EQ(run("cd '" + dir + "' && '" + shot_bin + "' -o start.png"), 0);
        ASSERT_TRUE(read_png(dir + "/start.png", &start));
        EXPECT_NE(first_difference(start, from_shot), "");
    }
}

// The README's pictures are the tool's own, made from the shipped data by the
// script that says how.
TEST(Shot, TheReadmePicturesAreWhatTheScriptDraws)
{
    const std::string dir = make_temp_dir();
    const fs::path source = ZINTROVA_SOURCE_DIR;
    ASSERT_EQ(run("bash '" + (source / "scripts/pictures.sh").string() + "' '" + shot_bin + "' '" + dir + "' '" +
                  ZINTROVA_MAP_TOOL + "'"),
              0);
    for (const char *name : {"start.png", "deep-links.png", "annotated.png", "values.png"}) {
        Image committed, drawn;
        ASSERT_TRUE(read_png((source / "docs" / name).string(), &committed)) << name;
        ASSERT_TRUE(read_png(dir + "/" + name, &drawn)) << name;
        EXPECT_EQ(first_difference(committed, drawn), "")
            << name << ": run scripts/pictures.sh with zintrova-shot, docs/ and zintrova-map to draw it again";
    }
}

// --centre A.B is the block's middle, --corner A.B its top-left corner, each
// the same frame as the plane point given outright.
TEST(Shot, CentreIsTheBlocksMiddleAndCornerItsCorner)
{
    const std::string dir = make_temp_dir();
    fs::copy_file(shipped("web.dat"), dir + "/web.dat");
    fs::copy_file(shipped("font.dat"), dir + "/font.dat");
    // 10.0: the /8 10 is column 10, row 0 of sixteenths; the /16 is 1/256 wide.
    const struct {
        const char *by_block, *by_point;
    } cases[] = {
        {"--centre 10.0 --block-width 400", "--centre 0.626953125,0.001953125 --zoom 102400"},
        {"--corner 10.0 --block-width 400", "--centre 0.625,0 --zoom 102400"},
        {"--centre 10 --block-width 500", "--centre 0.65625,0.03125 --zoom 8000"},
        {"--centre 10.0.0.1 --block-width 90", "--centre 0.62502288818359375,0.00000762939453125 --zoom 5898240"},
    };
    std::set<std::string> pictures;
    for (const auto &c : cases) {
        ASSERT_EQ(run("cd '" + dir + "' && '" + shot_bin + "' -o a.png " + c.by_block), 0) << c.by_block;
        ASSERT_EQ(run("cd '" + dir + "' && '" + shot_bin + "' -o b.png " + c.by_point), 0) << c.by_point;
        EXPECT_TRUE(read_file(dir + "/a.png") == read_file(dir + "/b.png")) << c.by_block << " against " << c.by_point;
        pictures.insert(read_file(dir + "/a.png"));
    }
    EXPECT_EQ(pictures.size(), std::size(cases)) << "each camera shows something of its own";
    EXPECT_NE(run("cd '" + dir + "' && '" + shot_bin + "' -o c.png --centre 10 --corner 10 2> /dev/null"), 0);
    EXPECT_NE(run("cd '" + dir + "' && '" + shot_bin + "' -o c.png --corner 0.5,0.5 2> /dev/null"), 0);
}

// With no font named and none in the folder, the installed one is taken, found
// from the program's own folder wherever it was installed; with none there,
// text is drawn blank; a font named that cannot be read is an error. The
// viewer and the tool alike.
TEST(Shot, AFontNotNamedIsFoundAsTheViewerFindsIt)
{
    const std::string prefix = make_temp_dir(), dir = make_temp_dir();
    fs::create_directories(prefix + "/bin");
    fs::create_directories(prefix + "/share/zintrova");
    fs::copy_file(ZINTROVA_BIN, prefix + "/bin/zintrova");
    fs::copy_file(shot_bin, prefix + "/bin/zintrova-shot");
    fs::copy_file(shipped("web.dat"), dir + "/web.dat");
    write_file(dir + "/script.txt", "capture 1 frame.png\nkeydown 1 Q\n");
    const auto viewer_frame = [&](const std::string &bin) {
        fs::remove(dir + "/frame.png");
        EXPECT_EQ(run("cd '" + dir + "' && ZINTROVA_PLATFORM=headless ZINTROVA_SCRIPT=script.txt '" + bin + "' > /dev/null 2>&1"), 0);
        return read_file(dir + "/frame.png");
    };
    const auto shot = [&](const std::string &bin) {
        fs::remove(dir + "/s.png");
        EXPECT_EQ(run("cd '" + dir + "' && '" + bin + "' -o s.png"), 0);
        return read_file(dir + "/s.png");
    };
    // Not installed: blank text.
    const std::string blank = viewer_frame(prefix + "/bin/zintrova");
    EXPECT_FALSE(blank.empty());
    EXPECT_TRUE(shot(prefix + "/bin/zintrova-shot") == blank);
    // Installed: the installed font, as a font.dat in the folder draws it.
    fs::copy_file(shipped("font.dat"), prefix + "/share/zintrova/font.dat");
    const std::string installed = viewer_frame(prefix + "/bin/zintrova");
    EXPECT_FALSE(installed == blank) << "the help line in the installed font";
    EXPECT_TRUE(shot(prefix + "/bin/zintrova-shot") == installed);
    fs::copy_file(shipped("font.dat"), dir + "/font.dat");
    EXPECT_TRUE(viewer_frame(ZINTROVA_BIN) == installed);
    fs::remove(dir + "/font.dat");

    EXPECT_NE(run("cd '" + dir + "' && '" + shot_bin + "' -o t.png --font missing.dat 2> /dev/null"), 0);
    EXPECT_FALSE(fs::exists(dir + "/t.png"));
}

// A frame of another size: the viewer's --size and the tool's draw the same
// start view, centred on it; a frame of the desktop's size is the desktop's,
// within the sizes a frame may have; the viewer's default run is 800 x 600.
TEST(Shot, OtherFrameSizesAreTheViewersToo)
{
    const std::string dir = make_temp_dir();
    fs::create_directory(dir + "/files");
    fs::copy_file(shipped("web.dat"), dir + "/files/map.dat");
    fs::copy_file(shipped("font.dat"), dir + "/files/text.dat");
    const struct {
        const char *viewer, *desktop, *size; // the viewer's options, the headless desktop, the tool's size
    } cases[] = {
        {"--size 1920x1080", "", "1920x1080"},
        {"--size 320x240", "", "320x240"},
        {"--size desktop", "desktop 1920 1080\n", "1920x1080"},
        {"--size desktop", "desktop 200 100\n", "320x240"},
        {"", "", "800x600"},
    };
    for (const auto &c : cases) {
        const ViewerRun run_of_viewer = run_viewer(dir, std::string(c.desktop) + "capture 3 frame.png\nkeydown 3 Q\n",
                                                   std::string("--map files/map.dat --font files/text.dat ") + c.viewer);
        ASSERT_EQ(run_of_viewer.exit_code, 0) << c.viewer << " " << c.desktop;
        ASSERT_EQ(run("cd '" + dir + "' && '" + shot_bin + "' -o shot.png --map files/map.dat --font files/text.dat --size " + c.size), 0) << c.size;
        Image viewer_frame, shot;
        ASSERT_TRUE(read_png(dir + "/frame.png", &viewer_frame) && read_png(dir + "/shot.png", &shot)) << c.size;
        EXPECT_EQ(viewer_frame.width, std::atoi(c.size)) << c.viewer << " " << c.desktop;
        EXPECT_EQ(first_difference(viewer_frame, shot), "") << c.viewer << " " << c.desktop;
    }
    fs::copy_file(dir + "/files/map.dat", dir + "/web.dat");
    fs::copy_file(dir + "/files/text.dat", dir + "/font.dat");
    ASSERT_EQ(run_viewer(dir, "capture 3 frame.png\nkeydown 3 Q\n").exit_code, 0);
    EXPECT_TRUE(read_file(dir + "/frame.png") == read_file(dir + "/shot.png")) << "800 x 600 without options";
    EXPECT_NE(run("cd '" + dir + "' && '" + shot_bin + "' -o x.png --size 100x100 2> /dev/null"), 0);
}

// What the tool refuses, and how: each in one line, 2 for a wrong command
// line, 1 for a file it cannot take; a PNG only under a PNG's name.
TEST(Shot, RefusesInOneLineWithItsStatus)
{
    const std::string dir = make_temp_dir();
    fs::copy_file(shipped("web.dat"), dir + "/web.dat");
    fs::copy_file(shipped("font.dat"), dir + "/font.dat");
    write_file(dir + "/cut.dat", read_file(dir + "/web.dat").substr(0, 17));
    write_file(dir + "/cut-font.dat", read_file(dir + "/font.dat").substr(0, 1000));
    fs::copy_file(shipped("capture.pcap"), dir + "/capture.pcap");
    const struct {
        const char *args;
        int status;
        const char *message; // all of standard error, without "zintrova-shot: " and the line break
        const char *written; // the file it writes, where it succeeds
    } cases[] = {
        {"-o view.jpg", 2, "the picture is a PNG: name it OUT.png or with no extension, not view.jpg", nullptr},
        {"-o view.png.gif", 2, "the picture is a PNG: name it OUT.png or with no extension, not view.png.gif", nullptr},
        {"-o view.PNG", 0, "", "view.PNG"},
        {"-o view", 0, "", "view"},
        {"--size desktop", 2, "bad value 'desktop' for --size (see --help)", nullptr},
        {"--map cut.dat", 1,
         "map 'cut.dat' is damaged: node 0 at offset 8: its name runs to the end of the file with no 0 byte (the "
         "node count says 4000; the viewer keeps it, named by the bytes to the end, 1 in all)",
         nullptr},
        {"--map capture.pcap", 1,
         "map 'capture.pcap' is damaged: link 0 at offset 8: end_a 0 and end_b 0 are outside the nodes (there are "
         "none) (zintrova-map check lists every fault)",
         nullptr},
        {"--font cut-font.dat", 1,
         "font 'cut-font.dat' is damaged: glyph 48 at offset 960: the file ends inside its pixels (6 x 12 takes 72 "
         "bytes; the file holds 38)",
         nullptr},
    };
    for (const auto &c : cases) {
        const ProgramRun result = run_program(dir, shot_bin, c.args);
        EXPECT_EQ(result.exit_code, c.status) << c.args;
        EXPECT_EQ(result.err, *c.message ? std::string("zintrova-shot: ") + c.message + "\n" : "") << c.args;
        std::set<std::string> files = {"capture.pcap", "cut-font.dat", "cut.dat", "font.dat", "web.dat"};
        if (c.written)
            files.insert(c.written);
        EXPECT_EQ(files_in(dir), files) << c.args;
        if (c.written)
            fs::remove(dir + "/" + c.written);
    }
    const ProgramRun version = run_program(dir, shot_bin, "--version");
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out.rfind("zintrova-shot ", 0), 0u) << version.out;
}

// The map and font are each opened once and read through that descriptor:
// a FIFO, or a pipe on standard input, draws what the file draws.
TEST(Shot, NamedFilesMayBePipes)
{
    const std::string dir = make_temp_dir();
    fs::copy_file(shipped("web.dat"), dir + "/map.dat");
    fs::copy_file(shipped("font.dat"), dir + "/text.dat");
    ASSERT_EQ(run("mkfifo '" + dir + "/map.fifo' '" + dir + "/font.fifo'"), 0);
    const std::string shot = std::string("timeout 60 '") + shot_bin + "' --links on --centre 119.154.1 ";
    ASSERT_EQ(run_command(dir, shot + "-o want.png --map map.dat --font text.dat").exit_code, 0);
    const std::string want = read_file(dir + "/want.png");
    ASSERT_FALSE(want.empty());
    const char *ways[] = {
        "(cat map.dat > map.fifo &) && (cat text.dat > font.fifo &) && %s-o got.png --map map.fifo --font font.fifo",
        "(cat text.dat > font.fifo &) && cat map.dat | %s-o got.png --map /dev/stdin --font font.fifo",
    };
    for (const char *way : ways) {
        fs::remove(dir + "/got.png");
        char command[512];
        std::snprintf(command, sizeof command, way, shot.c_str());
        const ProgramRun result = run_command(dir, command);
        EXPECT_EQ(result.exit_code, 0) << way << ": " << result.err;
        EXPECT_TRUE(read_file(dir + "/got.png") == want) << way;
    }
}

// Out of memory, for a thread that prepares a large map too: one line and
// status 1, and no picture.
TEST(Shot, OutOfMemoryIsOneLine)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#endif
    const std::string dir = make_temp_dir();
    // 4,000,000 unnamed hosts, each linked to the next: large enough to be
    // prepared on threads.
    write_file(dir + "/big.dat", chain_map_bytes(4000000));
    for (const char *limits : {"-v 250000", "-v 2000000 && ulimit -s 3000000"}) {
        const ProgramRun result =
            run_command(dir, std::string("ulimit ") + limits + " && '" + shot_bin + "' -o big.png --map big.dat");
        EXPECT_EQ(result.exit_code, 1) << limits;
        EXPECT_EQ(result.err, "zintrova-shot: out of memory\n") << limits;
        EXPECT_FALSE(fs::exists(dir + "/big.png")) << limits;
    }
}

} // namespace

// --goto starts the viewer and the tool at the place it names: each the
// same frame as that camera given outright, the viewer's second frame the
// tool's picture; a target that matches nothing is wrong usage, in one line.
TEST(Shot, GotoStartsWhereItSaysInTheViewerAndTheTool)
{
    const std::string dir = make_temp_dir();
    fs::copy_file(shipped("web.dat"), dir + "/web.dat");
    fs::copy_file(shipped("font.dat"), dir + "/font.dat");
    // At 800 x 600 a block fills 0.9 of the height: a /8 is 1/16 of the
    // plane, so the zoom is 540 * 16; an address shows its /24, 540 * 4096.
    const struct {
        const char *target, *camera;
    } cases[] = {
        {"0.0.0.0/0", "--centre 0.5,0.5 --zoom 540"},
        {"10.0.0.0/8", "--centre 10 --zoom 8640"},
        {"10.9.8.7/8", "--centre 10 --zoom 8640"},
        {"167.192.0.1", "--centre 167.192.0.1 --zoom 2211840"},
        {"CORE1.nyc.boreal.example.NET", "--centre 167.192.0.1 --zoom 2211840"},
        // A /20 is one row of 16 /24s, 256 x 16 cells from column 28672, row
        // 44032: its width fits, 800 / 256 * 65536 * 0.9.
        {"167.192.0.0/20", "--centre 0.439453125,0.6719970703125 --zoom 184320"},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(run("cd '" + dir + "' && '" + shot_bin + "' -o goto.png --goto '" + c.target + "'"), 0) << c.target;
        ASSERT_EQ(run("cd '" + dir + "' && '" + shot_bin + "' -o camera.png " + c.camera), 0) << c.camera;
        EXPECT_TRUE(read_file(dir + "/goto.png") == read_file(dir + "/camera.png")) << c.target;
        const ViewerRun viewer_run =
            run_viewer(dir, "capture 2 viewer.png\nkeydown 2 Q\n", std::string("--goto '") + c.target + "'");
        ASSERT_EQ(viewer_run.exit_code, 0) << viewer_run.output;
        Image from_viewer, from_shot;
        ASSERT_TRUE(read_png(dir + "/viewer.png", &from_viewer));
        ASSERT_TRUE(read_png(dir + "/goto.png", &from_shot));
        EXPECT_EQ(first_difference(from_viewer, from_shot), "") << c.target;
    }
    // A label of --annotate: its first block, files in order. The label
    // wins only where no host is named so.
    write_file(dir + "/labels.txt", "10.0.0.0/8 Ten\n167.192.0.0/20 #102030 Ten\n21.216.0.0-21.219.255.255 kite\n");
    const struct {
        const char *target, *camera;
    } labelled[] = {
        {"TEN", "--centre 10 --zoom 8640"},
        // The range's first block is 21.216.0.0/14, four /16s in a row:
        // 1024 x 256 cells from column 22528, row 7424, fitted by its width.
        {"Kite", "--centre 0.3515625,0.115234375 --zoom 46080"},
    };
    for (const auto &c : labelled) {
        const std::string goto_options = std::string("--annotate labels.txt --goto '") + c.target + "'";
        ASSERT_EQ(run("cd '" + dir + "' && '" + shot_bin + "' -o goto.png " + goto_options), 0) << c.target;
        ASSERT_EQ(run("cd '" + dir + "' && '" + shot_bin + "' -o camera.png --annotate labels.txt " + c.camera), 0)
            << c.camera;
        EXPECT_TRUE(read_file(dir + "/goto.png") == read_file(dir + "/camera.png")) << c.target;
        const ViewerRun viewer_run = run_viewer(dir, "capture 2 viewer.png\nkeydown 2 Q\n", goto_options);
        ASSERT_EQ(viewer_run.exit_code, 0) << viewer_run.output;
        Image from_viewer, from_shot;
        ASSERT_TRUE(read_png(dir + "/viewer.png", &from_viewer));
        ASSERT_TRUE(read_png(dir + "/goto.png", &from_shot));
        EXPECT_EQ(first_difference(from_viewer, from_shot), "") << c.target;
    }
    EXPECT_NE(run("cd '" + dir + "' && '" + shot_bin + "' -o x.png --goto Ten 2> /dev/null"), 0)
        << "a label without its file names nothing";
    for (const char *target : {"10.0.0.0/33", "no.such.host", "10.0.0", ""}) {
        const ViewerRun viewer_run = run_viewer(dir, "keydown 1 Q\n", std::string("--goto '") + target + "'");
        EXPECT_EQ(viewer_run.exit_code, 2) << target;
        EXPECT_EQ(std::count(viewer_run.output.begin(), viewer_run.output.end(), '\n'), 1) << viewer_run.output;
        EXPECT_EQ(run("cd '" + dir + "' && '" + shot_bin + "' -o x.png --goto '" + target + "' 2> /dev/null") >> 8, 2)
            << target;
    }
    EXPECT_FALSE(fs::exists(dir + "/x.png"));
    EXPECT_EQ(run("cd '" + dir + "' && '" + shot_bin + "' -o x.png --goto 10.0.0.0/8 --centre 10 2> /dev/null") >> 8, 2);
}
