// zintrova-font, run as a program: the fonts it builds, the sheets it draws,
// how it fails.
#include "tests/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

// Runs zintrova-font as a child process and judges it by its exit status, what it prints and the
// files it leaves. Arguments are quoted for a shell by run_tool; build tests then read the font
// file back, either as raw bytes or as 512 Records through parse_font, while the sheet test
// decodes a PNG. Tests keep their files in TempDir folders and share only the constants below, so
// they can run in any order. Tests that need a successful build skip when the source font is not
// installed.
const std::string source_font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::string shipped_font = std::string(ZINTROVA_DATA_DIR) + "/font.dat";
// The recipe data/README.md gives, less the output.
const std::vector<std::string> recipe = {"--size", "10", source_font};

// A fresh folder, removed with everything in it when the test ends.
struct TempDir {
    std::string path = make_temp_dir();
    // The object owns its folder. A copy would hold the same path and delete the folder under the
    // other, so helpers take a TempDir by reference.
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string operator/(const std::string &name) const { return path + "/" + name; }
    std::set<std::string> names() const { return files_in(path); }
};

// Makes one shell word of any string. Within single quotes the shell takes all but the quote
// itself literally, so a quote closes the string, is written escaped, and opens it again: it's
// becomes 'it'\''s'.
std::string quoted(const std::string &s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Standard output followed by standard error, not in the order they were written, so a test can
// search both at once but cannot tell them apart.
struct ToolRun {
    int exit_code; // -1 if it did not exit normally
    std::string output;
};

// Works in a folder of its own that is gone on return: a relative output path would be lost with
// it, so callers pass paths inside their own TempDir.
ToolRun run_tool(const std::vector<std::string> &args)
{
    const TempDir dir;
    std::string words;
    for (const std::string &arg : args)
        words += " " + quoted(arg);
    const ProgramRun run = run_program(dir.path, ZINTROVA_FONT_TOOL, words);
    return ToolRun{run.exit_code, run.out + run.err};
}

// One glyph slot as the file stores it: a width byte, a height byte, then width * height codes,
// row by row from the top.
struct Record {
    int width = 0, height = 0;
    std::string codes;
};

// Exactly 512 whole records and nothing after them, or false.
bool parse_font(const std::string &bytes, std::vector<Record> *records)
{
    size_t at = 0;
    for (int slot = 0; slot < 512; ++slot) {
        // The offset never passes the end of the bytes, so this unsigned subtraction cannot wrap.
        if (bytes.size() - at < 2)
            return false;
        Record r;
        // The cast keeps sizes of 128 and up from turning negative where char is signed.
        r.width = uint8_t(bytes[at]);
        r.height = uint8_t(bytes[at + 1]);
        at += 2;
        // May be zero: a 0 by 10 record is just its two size bytes, and the next record follows at
        // once.
        const size_t pixels = size_t(r.width) * size_t(r.height);
        if (bytes.size() - at < pixels)
            return false;
        r.codes = bytes.substr(at, pixels);
        at += pixels;
        records->push_back(r);
    }
    return at == bytes.size();
}

// Codes that draw ink. The loader turns 17 into grey 11 and 39 into grey 253, in steps of 11; 16
// and 40, just outside the range, give the transparent key.
bool opaque(char code) { return uint8_t(code) >= 17 && uint8_t(code) <= 39; }

// The lowest row holding ink, or -1.
int lowest_ink_row(const Record &r)
{
    // Scans from the bottom up, so the first ink found is the lowest. A glyph of no width or no
    // height has no codes to look at and falls through to -1.
    for (int row = r.height - 1; row >= 0; --row)
        for (int col = 0; col < r.width; ++col)
            if (opaque(r.codes[size_t(row) * size_t(r.width) + size_t(col)]))
                return row;
    return -1;
}

// Building needs the source font; a machine without it skips those tests.
#define SKIP_WITHOUT_SOURCE_FONT()                                                                                     \
    if (!file_exists(source_font))                                                                                     \
        GTEST_SKIP() << source_font << " is not installed (Debian package fonts-dejavu-core)"

// Checks with EXPECT, since ASSERT cannot be used in a function that returns a value. After a
// failure the records may therefore be fewer than 512, and a caller must check the size before it
// indexes them.
std::vector<Record> build_font(const TempDir &dir, const std::vector<std::string> &options)
{
    std::vector<std::string> args = {"build", "-o", dir / "font.dat"};
    args.insert(args.end(), options.begin(), options.end());
    const ToolRun run = run_tool(args);
    EXPECT_EQ(run.exit_code, 0) << run.output;
    std::vector<Record> records;
    EXPECT_TRUE(parse_font(read_file(dir / "font.dat"), &records)) << "not 512 whole records";
    return records;
}

TEST(FontToolBuild, WritesAWellFormedFontOnOneBaseline)
{
    SKIP_WITHOUT_SOURCE_FONT();
    const TempDir dir;
    const std::vector<Record> font = build_font(dir, recipe);
    // Must stop the test here on failure: the slots below are indexed directly.
    ASSERT_EQ(font.size(), 512u);

    int height = 0;
    for (const Record &r : font)
        height = std::max(height, r.height);
    EXPECT_GE(height, 10);
    EXPECT_LE(height, 12);
    // The height is one for the whole font, even for slots without width. Codes are held to 0 or
    // 17..39, so the other codes that the loader would also take as transparent may not appear.
    for (size_t slot = 0; slot < 512; ++slot) {
        EXPECT_EQ(font[slot].height, height) << "slot " << slot;
        for (char code : font[slot].codes)
            ASSERT_TRUE(code == 0 || opaque(code)) << "slot " << slot << " code " << int(uint8_t(code));
    }

    struct Case {
        size_t slot;
        bool ink;
    };
    // Slots 32 and 160 are the two spaces: they must be free of ink, yet the plain space still
    // needs a width to move the pen.
    for (const Case &c : {Case{'A', true}, Case{'[', true}, Case{']', true}, Case{'.', true}, Case{'0', true},
                          Case{0x100, true}, Case{0x1FF, true}, Case{' ', false}, Case{0xA0, false}})
        EXPECT_EQ(lowest_ink_row(font[c.slot]) >= 0, c.ink) << "slot " << c.slot;
    EXPECT_GT(font[' '].width, 0);
    for (size_t slot : {size_t(0), size_t(2), size_t(10), size_t(31), size_t(127), size_t(159)})
        EXPECT_EQ(font[slot].width, 0) << "control slot " << slot;

    // Glyphs that sit on the baseline end on one row; descenders go below it.
    const int baseline_row = lowest_ink_row(font['H']);
    // Rows count down from the top and all glyphs have one height, so equal row numbers mean one
    // baseline and a greater number means lower on the line.
    for (size_t slot : {size_t('A'), size_t('x'), size_t('.'), size_t('1'), size_t('E'), size_t(0xC5), size_t(0x100)})
        EXPECT_EQ(lowest_ink_row(font[slot]), baseline_row) << "slot " << slot;
    for (size_t slot : {size_t('g'), size_t('p'), size_t('y'), size_t('[')})
        EXPECT_GT(lowest_ink_row(font[slot]), baseline_row) << "slot " << slot;
}

TEST(FontToolBuild, SameInputGivesTheSameBytes)
{
    SKIP_WITHOUT_SOURCE_FONT();
    const TempDir a, b;
    // The two builds also differ in how the size is spelled, as two words and as one, which must
    // not matter.
    build_font(a, {"--size", "13", source_font});
    build_font(b, {"--size=13", source_font});
    const std::string first = read_file(a / "font.dat");
    // Without this, two empty results would compare equal and pass.
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first, read_file(b / "font.dat"));
    // The output must be the only file left, with no working file beside it.
    EXPECT_EQ(a.names(), std::set<std::string>{"font.dat"});
}

TEST(FontToolBuild, ShippedFontIsWhatTheRecipeMakes)
{
    SKIP_WITHOUT_SOURCE_FONT();
    const TempDir dir;
    build_font(dir, recipe);
    // A different FreeType release may hint differently: then rerun the recipe.
    EXPECT_TRUE(read_file(shipped_font) == read_file(dir / "font.dat"))
        << shipped_font << " differs from the recipe's output";
}

// Each case runs twice, without an output file and with an old one: a failed build must neither
// create the file nor touch what was there. No skip is needed, as the cases must fail with or
// without the source font.
TEST(FontToolBuild, BadInputFailsAndLeavesTheOutputAlone)
{
    const TempDir inputs;
    write_file(inputs / "notes.ttf", "this is not a font\n");
    struct Case {
        const char *why;
        std::vector<std::string> args; // before the output option
    };
    const Case cases[] = {
        {"missing font file", {"build", inputs / "absent.ttf"}},
        {"not a font", {"build", inputs / "notes.ttf"}},
        {"size too small", {"build", "--size", "3", source_font}},
        {"size too large", {"build", "--size", "97", source_font}},
        {"size not a number", {"build", "--size", "ten", source_font}},
        {"size without a value", {"build", source_font, "--size"}},
        {"no font file", {"build"}},
        {"two font files", {"build", source_font, source_font}},
        {"unknown option", {"build", "--bold", source_font}},
        {"unknown command", {"make", source_font}},
    };
    for (const Case &c : cases) {
        for (bool existing : {false, true}) {
            const TempDir out;
            if (existing)
                write_file(out / "font.dat", "old");
            std::vector<std::string> args = c.args;
            // Goes right after the command word, not at the end: there, the case that ends in
            // --size would take -o as its value and no longer test a missing one.
            args.insert(args.begin() + 1, {"-o", out / "font.dat"});
            const ToolRun run = run_tool(args);
            EXPECT_NE(run.exit_code, 0) << c.why;
            EXPECT_NE(run.output.find("zintrova-font: "), std::string::npos) << c.why << ": " << run.output;
            if (existing) {
                EXPECT_EQ(out.names(), std::set<std::string>{"font.dat"}) << c.why;
                EXPECT_EQ(read_file(out / "font.dat"), "old") << c.why;
            } else {
                EXPECT_TRUE(out.names().empty()) << c.why;
            }
        }
    }
}

// What build says goes to standard error, in counts that agree, so that
// standard output can carry the font itself.
TEST(FontToolBuild, SaysWhatItNoticedOnStandardErrorInWordsThatAgree)
{
    SKIP_WITHOUT_SOURCE_FONT();
    const std::string mono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
    // Chosen to cover both forms of the words: one glyph "is" taller at size 4, 15 glyphs "are" at
    // size 10.
    const struct {
        std::string font, size, notes;
    } cases[] = {
        {mono, "4",
         "zintrova-font: note: 17 code points have no glyph in " + mono + "; their slots are empty\n"
         "zintrova-font: note: 1 glyph of slots 256..511 is taller than the line and is cut\n"},
        {source_font, "10", "zintrova-font: note: 15 glyphs of slots 256..511 are taller than the line and are cut\n"},
    };
    for (const auto &c : cases) {
        const TempDir dir;
        // Holds no output option, so that the run to a file and the run into a pipe share the rest
        // of the command.
        const std::string args = "build --size " + c.size + " " + quoted(c.font);
        const ProgramRun run = run_program(dir.path, ZINTROVA_FONT_TOOL, args + " -o font.dat");
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.out, "") << c.font;
        const std::string font = read_file(dir / "font.dat");
        // The second byte of the file is the height of slot 0, which stands for the whole font.
        // The cast makes to_string print a number from 0 to 255, and the size check covers a file
        // too short to have that byte.
        EXPECT_EQ(run.err, c.notes + "zintrova-font: font.dat: 512 slots, font height " +
                               std::to_string(uint8_t(font.size() > 1 ? font[1] : 0)) + ", " +
                               std::to_string(font.size()) + " bytes\n");
        // Into a pipe, the font and nothing else.
        const std::string piped = "cd " + quoted(dir.path) + " && " + quoted(ZINTROVA_FONT_TOOL) + " " + args +
                                  " -o /dev/stdout 2>/dev/null | cat > piped.dat";
        // The status is that of cat, last in the pipe, so the comparison after it is what shows
        // that the tool wrote the whole font.
        EXPECT_EQ(std::system(piped.c_str()), 0) << c.font;
        EXPECT_TRUE(read_file(dir / "piped.dat") == font) << c.font;
    }
}

// The font is read once, so that it may come through a pipe: a second open
// of a FIFO would wait for a writer that has gone.
TEST(FontToolBuild, ReadsTheFontFromAPipeAsFromAFile)
{
    SKIP_WITHOUT_SOURCE_FONT();
    const TempDir dir;
    // The reference the piped runs are compared with, built from the same font opened by its path.
    const ToolRun plain = run_tool({"build", "-o", dir / "plain.dat", source_font});
    ASSERT_EQ(plain.exit_code, 0) << plain.output;
    const std::string tool = quoted(ZINTROVA_FONT_TOOL), font = quoted(source_font);
    const struct {
        const char *how;
        std::string command; // run in dir, writing font.dat
    } cases[] = {
        {"a FIFO", "mkfifo in.ttf && (cat " + font + " > in.ttf &) && " + tool + " build -o font.dat in.ttf"},
        {"standard input", tool + " build -o font.dat /dev/stdin < " + font},
        {"process substitution", "bash -c '" + std::string(ZINTROVA_FONT_TOOL) + " build -o font.dat <(cat " + font + ")'"},
    };
    for (const auto &c : cases) {
        // Clears what the case before left: an old font.dat would let a failed run pass, and
        // mkfifo fails if its name exists. Removing a file that is not there is no error.
        std::filesystem::remove(dir / "font.dat");
        std::filesystem::remove(dir / "in.ttf");
        // A second open would block for good: the timeout ends the test instead.
        const std::string shell = "cd " + quoted(dir.path) + " && timeout 60 sh -c " + quoted(c.command) + " 2>/dev/null";
        // When the time runs out, timeout exits with a status other than 0, so a blocked run fails
        // here.
        EXPECT_EQ(std::system(shell.c_str()), 0) << c.how;
        EXPECT_TRUE(read_file(dir / "font.dat") == read_file(dir / "plain.dat")) << c.how;
    }
}

TEST(FontToolBuild, UnwritableOutputFails)
{
    // A missing source font would make the run fail too, and the test would then say nothing about
    // the output path.
    SKIP_WITHOUT_SOURCE_FONT();
    const TempDir dir;
    const ToolRun run = run_tool({"build", "-o", dir / "no-such-folder/font.dat", source_font});
    EXPECT_NE(run.exit_code, 0);
    EXPECT_TRUE(dir.names().empty());
}

// Out of memory, with too little address space for the font it reads: one
// line, status 1, and no file.
TEST(FontToolBuild, OutOfMemoryIsOneLineAndNoFile)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#endif
    const TempDir dir;
    // The limit counts units of 1024 bytes, so 250000 leaves 256,000,000 bytes of address space
    // for 400,000,000 bytes of input. The parentheses confine it to the tool, and head runs
    // without it.
    const ProgramRun run = run_command(dir.path, "head -c 400000000 /dev/zero | (ulimit -v 250000; " +
                                                     quoted(ZINTROVA_FONT_TOOL) + " build -o font.dat /dev/stdin)");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "zintrova-font: out of memory\n");
    EXPECT_TRUE(dir.names().empty());
}

// A white pixel of a sheet.
bool white(uint32_t p) { return (p >> 16) >= 240 && (p >> 8 & 0xFF) >= 240 && (p & 0xFF) >= 240; }

TEST(FontToolSheet, DrawsTheShippedFont)
{
    std::vector<Record> font;
    ASSERT_TRUE(parse_font(read_file(shipped_font), &font));
    int width = 0, height = 0;
    for (const Record &r : font) {
        width = std::max(width, r.width);
        height = std::max(height, r.height);
    }
    const TempDir dir;
    const ToolRun run = run_tool({"sheet", "-o", dir / "sheet.png", shipped_font});
    ASSERT_EQ(run.exit_code, 0) << run.output;
    Image image;
    ASSERT_TRUE(read_png(dir / "sheet.png", &image));
    // Room for 512 cells in 32 columns and 16 rows, each a pixel larger than the largest glyph:
    // with a width of 10, at least 32 * 11 = 352 pixels. The height must have one glyph height to
    // spare.
    EXPECT_GE(image.width, 32 * (width + 1));
    EXPECT_GE(image.height, 16 * (height + 1) + height);
    int whites = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            whites += white(image.pixel(x, y));
    // A sheet of the right size with nothing drawn in white would pass all the checks above.
    EXPECT_GT(whites, 1000);
    EXPECT_EQ(dir.names(), std::set<std::string>{"sheet.png"});
}

TEST(FontToolSheet, MissingFontFileFails)
{
    const TempDir dir;
    const ToolRun run = run_tool({"sheet", "-o", dir / "sheet.png", dir / "absent.dat"});
    EXPECT_NE(run.exit_code, 0);
    EXPECT_TRUE(dir.names().empty());
}

TEST(FontToolHelp, HelpExitsZeroAndNoCommandDoesNot)
{
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"--help"}, {"build", "--help"}, {"sheet", "-h"}}) {
        const ToolRun run = run_tool(args);
        EXPECT_EQ(run.exit_code, 0) << args[0];
        EXPECT_NE(run.output.find("usage: zintrova-font build"), std::string::npos) << args[0];
    }
    // Without a command the usage text is still printed, but the status must tell a script that
    // nothing was done.
    const ToolRun bare = run_tool({});
    EXPECT_NE(bare.exit_code, 0);
    EXPECT_NE(bare.output.find("usage:"), std::string::npos);
}

} // namespace
