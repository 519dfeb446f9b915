// The values layer: its dots against a sum host by host and its circles
// against a circle an address, on maps that reach every path of the host
// index with values of every kind; the colour scale's ends and steps; and
// the programs (the viewer headless, zintrova-shot) refusing what does not
// fit, and drawing their accepted frames with values in both pixel formats.
#include "viewer/node_internal.h"

#include "draw/draw.h"
#include "mapdata/host_values.h"
#include "tests/index_maps.h"
#include "tests/random_views.h"
#include "tests/model.h"
#include "tests/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const int32_t W = 800, H = 600;

// Values of every kind: spread over many decades, zeros and negatives, and
// in some sets a few huge or tiny ones beside them (which push the others
// below the index's unit, or sit below it themselves).
std::vector<double> random_values(std::mt19937 &random, size_t count, int kind)
{
    std::vector<double> values(count);
    for (double &value : values) {
        const uint32_t pick = uint32_t(random() % 100), mantissa = uint32_t(1 + random() % 1000);
        value = std::ldexp(double(mantissa), int(random() % 40) - 10);
        if (pick < 8)
            value = 0;
        else if (pick < 14)
            value = -value;
        else if (kind == 1 && pick < 15)
            value = 1e300;
        else if (kind == 2 && pick < 20)
            value = 1e-300;
        else if (kind == 3)
            value = 7; // all alike
    }
    return values;
}

// A host's value in whole units of 2^unit, the unit worked out afresh from
// the values as the index is documented to choose it.
int32_t plain_unit(const std::vector<double> &values)
{
    double largest = 0;
    for (double value : values)
        largest = std::max(largest, std::fabs(value));
    int exponent = 0;
    if (largest > 0)
        std::frexp(largest, &exponent);
    return exponent - 94;
}

// The map of `addresses` with `values`, prepared as the viewer prepares it
// on a frame of 800 x 600, and the plain twins of its marks.
struct ValuesTwin {
    TestFrame frame, want;
    std::vector<uint32_t> addresses;
    std::vector<double> values;
    int32_t unit = 0;

    void prepare_map(int bytes_per_pixel, bool range)
    {
        unit = plain_unit(values);
        frame.open(bytes_per_pixel);
        viewer.map = map_create();
        for (uint32_t address : addresses) {
            MapNode node{address, static_cast<char *>(std::calloc(1, 1))};
            grow_array_add(&viewer.map->nodes, &node);
        }
        viewer_values = ViewerValues{static_cast<double *>(std::malloc(values.size() * sizeof(double))), range, 3, 5e9};
        std::memcpy(viewer_values.values, values.data(), values.size() * sizeof(double));
        viewer_map_prepare();
        ASSERT_TRUE(node_pass_state.valued);
        ASSERT_EQ(viewer_values.values, nullptr);
        ASSERT_EQ(node_pass_state.index.value_unit, unit);
    }
    void release()
    {
        if (!viewer.map)
            return;
        viewer_map_release();
        map_free(viewer.map);
        viewer.map = nullptr;
        viewer_values = ViewerValues{};
    }
    __int128 units(double value) const
    {
        return trunc_to_int128(std::ldexp(Wide(value), -unit));
    }
    std::string difference() const
    {
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if (frame.pixel(x, y) != want.pixel(x, y))
                    return "(" + std::to_string(x) + ", " + std::to_string(y) + "): " + std::to_string(frame.pixel(x, y)) +
                           " for " + std::to_string(want.pixel(x, y));
        return "";
    }
    // Host by host in host order: each host's pixel by the 64-bit model,
    // its value added there; then each pixel dotted in its sum's colour.
    void plain_dots(const ViewState &view)
    {
        std::map<uint32_t, __int128> sums;
        for (size_t i = 0; i < addresses.size(); ++i) {
            float x, y, sx, sy;
            model_plane_position(addresses[i], true, &x, &y);
            model_screen_position(view, W, H, x, y, &sx, &sy);
            const int32_t px = trunc_to_int(sx), py = trunc_to_int(sy);
            if (px >= 0 && px < W && py >= 0 && py < H)
                sums[uint32_t(py) << 16 | uint32_t(px)] += units(values[i]);
        }
        for (const auto &[point, sum] : sums)
            primitives.put_pixel(int32_t(point & 0xFFFF), int32_t(point >> 16), value_colour(*node_pass_state.scale, sum));
    }
    // An address at a time in key order, its hosts' sum its circle's colour.
    void plain_circles(const ViewState &view, float radius)
    {
        std::vector<size_t> order(addresses.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return address_key(addresses[a]) < address_key(addresses[b]); });
        for (size_t k = 0; k < order.size();) {
            size_t end = k;
            __int128 sum = 0;
            for (; end < order.size() && addresses[order[end]] == addresses[order[k]]; ++end)
                sum += units(values[order[end]]);
            float x, y, sx, sy;
            model_plane_position(addresses[order[k]], true, &x, &y);
            model_screen_position(view, W, H, x, y, &sx, &sy);
            if (sx >= -100 && sy >= -100 && Wide(sx) < W + 100 && Wide(sy) < H + 100)
                draw_circle(sx, sy, radius, value_colour(*node_pass_state.scale, sum));
            k = end;
        }
    }
};

struct ValuesPieces : ::testing::TestWithParam<int>, ValuesTwin {
    std::vector<ViewState> views;

    void prepare(uint32_t seed, int kind, bool range)
    {
        addresses = index_map(seed, seed == 1);
        std::mt19937 random(seed * 7 + uint32_t(kind));
        values = random_values(random, addresses.size(), kind);
        views.clear();
        for (int i = 0; i < 40; ++i)
            views.push_back(random_view(random, addresses, H));
        prepare_map(GetParam(), range);
    }
    void TearDown() override { release(); }
};

// Every kind of value, the map's own range and one given, frames that hold
// something already, and views repeated now and then (replayed).
TEST_P(ValuesPieces, DotsMatchASumHostByHost)
{
    int counted = 0, replayed = 0;
    for (uint32_t seed = 1; seed <= 3; ++seed)
        for (int kind = 0; kind < 4; ++kind) {
            prepare(seed, kind, kind == 0 && seed == 2);
            std::mt19937 random(seed);
            const ViewState *last = nullptr;
            for (const ViewState &view : views) {
                if (!(view.zoom < 32768))
                    continue;
                const uint8_t fill = uint8_t(random() % 3 == 0 ? 0x40 : 0);
                for (const ViewState *shown : {&view, random() % 4 == 0 && last ? last : &view}) {
                    want.open(GetParam(), fill);
                    plain_dots(*shown);
                    frame.open(GetParam(), fill);
                    node_pass_state.replay_marks = true;
                    value_dots(node_pass_state, node_view(*shown, W, H));
                    replayed += node_pass_state.replayed;
                    counted += !node_pass_state.replayed;
                    ASSERT_EQ(difference(), "") << "seed " << seed << ", kind " << kind << ", zoom " << shown->zoom
                                                << ", centre " << shown->centre_x << ", " << shown->centre_y;
                }
                last = &view;
            }
            release();
        }
    EXPECT_GT(counted, 200);
    EXPECT_GT(replayed, 100);
}

TEST_P(ValuesPieces, CirclesMatchACircleAnAddress)
{
    int drawn = 0;
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        prepare(seed, int(seed % 3), false);
        for (const ViewState &view : views) {
            if (view.zoom < 32768)
                continue;
            ++drawn;
            const float radius = float(Wide(view.zoom) / 65536 / 3);
            want.open(GetParam());
            plain_circles(view, radius);
            frame.open(GetParam());
            value_circles(node_pass_state, CircleView{node_view(view, W, H), float(W + 100), float(H + 100), radius});
            ASSERT_EQ(difference(), "") << "seed " << seed << ", zoom " << view.zoom;
        }
        release();
    }
    EXPECT_GT(drawn, 20);
}

INSTANTIATE_TEST_SUITE_P(PixelSizes, ValuesPieces, ::testing::Values(3, 4), pixel_size_name);

// Uniformly random addresses, a full /16, and /16s as dense as 100,000,000
// random hosts make them (about 1,500 hosts, 6 a /24) with heavy-tailed
// values, at zooms where /24s and /16s cross pixel edges every way (the
// start view among them, where rows of /24s go by whole scans and the /24s
// across a column edge are asked for ahead), in both pixel formats.
TEST(ValuesDots, RandomMapsAtEveryZoomMatchASumHostByHost)
{
    struct Case {
        const char *name;
        std::vector<uint32_t> addresses;
    };
    std::mt19937 random(1);
    Case cases[4] = {{"uniform", {}}, {"full /16", {}}, {"clustered", {}}, {"dense /16s", {}}};
    for (int i = 0; i < 200000; ++i)
        cases[0].addresses.push_back(uint32_t(random()));
    for (uint32_t i = 0; i < 65536; ++i)
        cases[1].addresses.push_back(ip(136, 0, int(i >> 8), int(i & 255)));
    for (int i = 0; i < 100000; ++i)
        cases[2].addresses.push_back(ip(10 + int(random() % 3), int(random() % 20), int(random() % 256), int(random() % 256)));
    for (int i = 0; i < 100000; ++i)
        cases[3].addresses.push_back(ip(int(random() % 8) * 31, int(random() % 8) * 29, int(random() % 256), int(random() % 256)));
    for (Case &c : cases) {
        ValuesTwin pieces;
        pieces.addresses = c.addresses;
        pieces.values.resize(c.addresses.size());
        for (double &value : pieces.values)
            value = std::ldexp(1.0, int(random() % 50)) * double(random() % 7);
        for (const int bytes : {3, 4}) {
            pieces.prepare_map(bytes, false);
            for (int k = 0; k < 30; ++k) {
                ViewState view = view_start(H);
                view.zoom = std::ldexp(540.0f + float(random() % 100), int(random() % 7));
                plane_position(c.addresses[random() % c.addresses.size()], true, &view.centre_x, &view.centre_y);
                if (k < 2)
                    view = view_start(H);
                if (k == 1)
                    view.zoom = 900;
                pieces.want.open(bytes);
                pieces.plain_dots(view);
                pieces.frame.open(bytes);
                value_dots(node_pass_state, node_view(view, W, H));
                ASSERT_EQ(pieces.difference(), "") << c.name << ", " << bytes << " bytes, zoom " << view.zoom;
            }
            pieces.release();
        }
    }
}

// The scale's ends and steps, on a scale of 1 .. 1000 in units of 2^-40.
TEST(ValueScale, SumsTakeTheirColoursByTheLogOfTheSum)
{
    ValueScale scale;
    double ends[] = {1, 2};
    ViewerValues values{ends, true, 1, 1000};
    value_scale_make(&scale, values, 2, -40);
    const auto units = [](double value) { return trunc_to_int128(std::ldexp(Wide(value), 40)); };
    const struct {
        double sum;
        int entry;
    } cases[] = {
        {-5, 0}, {0, 0}, {0.5, 0}, {1, 0}, {1.01, 0}, {std::sqrt(1000.0) * 1.001, 128}, {999, 255}, {1000, 255}, {1e9, 255},
        {std::pow(1000.0, 1.0 / 256) * 1.0001, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(value_colour(scale, units(c.sum)), scale.map[c.entry]) << c.sum;

    // The map's own ends where none is given; all values alike: every
    // positive sum at the top; none above 0: every sum at the bottom.
    double alike[] = {7, 7, -1};
    value_scale_make(&scale, ViewerValues{alike, false, 0, 0}, 3, 0);
    EXPECT_TRUE(scale.any);
    EXPECT_EQ(value_colour(scale, 7), scale.map[value_colour_count - 1]);
    EXPECT_EQ(value_colour(scale, 14), scale.map[value_colour_count - 1]);
    EXPECT_EQ(value_colour(scale, -1), scale.map[0]);
    double none[] = {0, -3};
    value_scale_make(&scale, ViewerValues{none, false, 0, 0}, 2, 0);
    EXPECT_FALSE(scale.any);
    EXPECT_EQ(value_colour(scale, 5), scale.map[0]);
}

// Dark violet to yellow, every entry brighter than the last (by luma) and
// none lost on the black background.
TEST(ValueScale, TheColourMapRisesInLightnessFromAVisibleFirstEntry)
{
    Colour map[value_colour_count];
    value_colour_map_make(map);
    const auto luma = [](Colour c) { return 0.2126 * (c >> 16) + 0.7152 * (c >> 8 & 255) + 0.0722 * (c & 255); };
    EXPECT_GT(luma(map[0]), 40);
    EXPECT_GT(map[0] & 255, map[0] >> 8 & 255); // blue over green: violet
    EXPECT_GT(map[value_colour_count - 1] >> 16, map[value_colour_count - 1] & 255); // red over blue: yellow
    for (int i = 8; i < value_colour_count; i += 8)
        EXPECT_GT(luma(map[i]), luma(map[i - 8])) << i;
}

TEST(ValueScale, RangesAreTwoFiniteRealsInOrderAboveZero)
{
    const struct {
        const char *text;
        bool good;
    } cases[] = {{"1:10", true}, {"0.5:1e30", true}, {"0:10", false}, {"-1:10", false}, {"10:1", false},
                 {"5:5", false}, {"1:inf", false}, {"nan:3", false}, {"1", false}, {"1:", false},
                 {":3", false}, {"1:2:3", false}, {" 1:2", false}, {"1:2x", false}, {"1:1e999", false}};
    for (const auto &c : cases) {
        double low = -1, high = -1;
        EXPECT_EQ(viewer_parse_value_range(c.text, &low, &high), c.good) << c.text;
    }
}

// The index's units from the bits of each double against the plain
// scaling in Wide and truncation, on random doubles of every exponent the
// units allow (subnormals, zeros of both signs and whole numbers among them).
TEST(ValueUnits, UnitsFromTheBitsMatchScalingAndTruncation)
{
    std::mt19937_64 random(3);
    for (int k = 0; k < 200000; ++k) {
        const int32_t unit = int32_t(random() % 2200) - 1150;
        uint64_t bits = random();
        const int exponent = int(random() % 2046) + 1;
        bits = (bits & 0x800FFFFFFFFFFFFFull) | uint64_t(exponent) << 52;
        if (k % 10 == 0)
            bits &= 0x800FFFFFFFFFFFFFull; // subnormal or zero
        double value;
        std::memcpy(&value, &bits, sizeof value);
        if (!(std::fabs(value) < std::ldexp(1.0, unit + 94)))
            continue;
        EXPECT_TRUE(host_value_units(value, unit) == trunc_to_int128(std::ldexp(Wide(value), -unit)))
            << value << " in units of 2^" << unit;
    }
    EXPECT_TRUE(host_value_units(-0.0, 0) == 0);
    EXPECT_TRUE(host_value_units(-2.5, -1) == -5);
    EXPECT_TRUE(host_value_units(std::ldexp(1.0, -100), -99) == 0);
}

TEST(ValueUnits, TruncationTo128BitsKeepsItsRule)
{
    const __int128 lowest = static_cast<__int128>(static_cast<unsigned __int128>(1) << 127);
    EXPECT_EQ(trunc_to_int128(Wide(2.9)), 2);
    EXPECT_EQ(trunc_to_int128(Wide(-2.9)), -2);
    EXPECT_EQ(trunc_to_int128(std::ldexp(Wide(1), 100)), static_cast<__int128>(1) << 100);
    EXPECT_EQ(trunc_to_int128(std::ldexp(Wide(1), 127)), lowest);
    EXPECT_EQ(trunc_to_int128(std::ldexp(Wide(-1), 130)), lowest);
    EXPECT_EQ(trunc_to_int128(Wide(NAN)), lowest);
}

} // namespace

namespace {

// A map of our own for the programs: a few /8s of clustered hosts, a thin
// scatter over the plane, and a crowd around 136.0.0.0/24 where the script
// zooms in (so that circles of several colours show), with values over six
// decades, zeros and a negative among them; all made from a fixed seed.
struct ValuedFolder {
    std::string dir;
    uint32_t hosts = 0;
};

void put_values(std::string *bytes, const std::vector<double> &values)
{
    for (double value : values) {
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        for (int i = 0; i < 8; ++i)
            bytes->push_back(char(bits >> (8 * i) & 0xFF));
    }
}

ValuedFolder valued_folder()
{
    ValuedFolder folder{make_temp_dir()};
    std::mt19937 random(2026);
    std::string text = "hosts\n";
    const auto host = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        text += std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c) + "." + std::to_string(d) + "\n";
        ++folder.hosts;
    };
    // Each draw in a statement of its own: the order in which a call's
    // arguments are worked out differs between compilers.
    const auto draw = [&](uint32_t n) { return uint32_t(random() % n); };
    for (int i = 0; i < 20000; ++i) {
        const uint32_t a = draw(256), b = draw(256), c = draw(256), d = draw(256);
        host(a, b, c, d);
    }
    for (int i = 0; i < 30000; ++i) {
        const uint32_t a = 10 + 30 * draw(4), b = draw(32), c = draw(256), d = draw(256);
        host(a, b, c, d);
    }
    for (int i = 0; i < 3000; ++i) {
        const uint32_t c = draw(4), d = draw(256);
        host(136, 0, c, d);
    }
    write_file(folder.dir + "/hosts.txt", text);
    EXPECT_EQ(std::system(("cd '" + folder.dir + "' && '" ZINTROVA_MAP_TOOL "' build -o web.dat hosts.txt").c_str()), 0);
    fs::copy_file(fs::path(ZINTROVA_DATA_DIR) / "font.dat", folder.dir + "/font.dat");

    MapGraph *map = map_load((folder.dir + "/web.dat").c_str());
    std::vector<double> values(size_t(map->nodes.count));
    for (double &value : values) {
        const uint32_t pick = draw(50), mantissa = 1 + draw(1000), exponent = draw(20);
        value = pick == 0 ? 0 : pick == 1 ? -3 : std::ldexp(double(mantissa), int(exponent));
    }
    std::string good = host_values_header(uint32_t(values.size()), host_values_digest_of(*map));
    put_values(&good, values);
    write_file(folder.dir + "/web.dat.values", good);
    // The faults the check finds, one file each.
    std::string short_file = host_values_header(3, host_values_digest_of(*map));
    put_values(&short_file, {1, 2, 3});
    write_file(folder.dir + "/short.values", short_file);
    std::string other = host_values_header(uint32_t(values.size()), host_values_digest_of(*map) ^ 1);
    put_values(&other, values);
    write_file(folder.dir + "/other.values", other);
    std::vector<double> with_nan = values;
    with_nan[5] = NAN;
    std::string nan_file = host_values_header(uint32_t(values.size()), host_values_digest_of(*map));
    put_values(&nan_file, with_nan);
    write_file(folder.dir + "/nan.values", nan_file);
    write_file(folder.dir + "/text.values", "1 2 3\n");
    write_file(folder.dir + "/long.values", good + std::string(16, '\0'));
    map_free(map);
    return folder;
}

const ValuedFolder &shared_folder()
{
    static const ValuedFolder folder = valued_folder();
    return folder;
}

// Refusals of both programs: a values file that does not fit the map, one
// that cannot be read, a bad range or one without values. Nothing is drawn.
TEST(ValuesPrograms, ValuesThatDoNotFitAndBadRangesAreRefusedInOneLine)
{
    const ValuedFolder &folder = shared_folder();
    const std::string hosts = std::to_string(folder.hosts);
    const struct {
        const char *args;
        std::string line;
        int status;
    } cases[] = {
        {"--values short.values", "values 'short.values' do not fit the map: it holds 3 values for a map of " + hosts + " hosts", 1},
        {"--values other.values", "values 'other.values' do not fit the map: it was written for another map: its hosts differ", 1},
        {"--values nan.values", "values 'nan.values' do not fit the map: value 5 at offset 64 is not a finite number", 1},
        {"--values text.values", "values 'text.values' do not fit the map: it is not a values file (it does not start with ZNTRVAL1)", 1},
        {"--values long.values", "values 'long.values' do not fit the map: it is longer than the values of a map of " + hosts + " hosts", 1},
        // The map itself, named by mistake: longer than its values would be.
        {"--values web.dat", "values 'web.dat' do not fit the map: it is not a values file (it does not start with ZNTRVAL1)", 1},
        {"--values missing.values", "cannot read values 'missing.values': No such file or directory", 1},
        {"--values .", "cannot read values '.': it is a folder", 1},
    };
    for (const auto &c : cases) {
        const ViewerRun viewer_run = run_viewer(folder.dir, "capture 1 refused.png\nclose 1\n", std::string("--map web.dat ") + c.args);
        EXPECT_EQ(viewer_run.exit_code, c.status) << c.args;
        EXPECT_EQ(viewer_run.output, "zintrova: " + c.line + "\n") << c.args;
        const ProgramRun shot = run_program(folder.dir, ZINTROVA_SHOT, std::string("-o refused.png ") + c.args);
        EXPECT_EQ(shot.exit_code, c.status) << c.args;
        EXPECT_EQ(shot.err, "zintrova-shot: " + c.line + "\n") << c.args;
        EXPECT_FALSE(file_exists(folder.dir + "/refused.png")) << c.args;
    }
    const struct {
        const char *args, *viewer_line, *shot_line;
    } usage[] = {
        {"--values web.dat.values --value-range 0:5", "bad value range '0:5': MIN:MAX, finite, 0 < MIN < MAX",
         "bad value '0:5' for --value-range (see --help)"},
        {"--values web.dat.values --value-range 9:5", "bad value range '9:5': MIN:MAX, finite, 0 < MIN < MAX",
         "bad value '9:5' for --value-range (see --help)"},
        {"--values web.dat.values --value-range 1:inf", "bad value range '1:inf': MIN:MAX, finite, 0 < MIN < MAX",
         "bad value '1:inf' for --value-range (see --help)"},
        {"--value-range 1:5", "--value-range needs --values (see zintrova --help)", "--value-range needs --values"},
    };
    for (const auto &c : usage) {
        const ViewerRun viewer_run = run_viewer(folder.dir, "close 1\n", c.args);
        EXPECT_EQ(viewer_run.exit_code, 2) << c.args;
        EXPECT_EQ(viewer_run.output, std::string("zintrova: ") + c.viewer_line + "\n") << c.args;
        const ProgramRun shot = run_program(folder.dir, ZINTROVA_SHOT, std::string("-o refused.png ") + c.args);
        EXPECT_EQ(shot.exit_code, 2) << c.args;
        EXPECT_EQ(shot.err, std::string("zintrova-shot: ") + c.shot_line + "\n") << c.args;
    }
    // Values need the map they were written for: with no map named, web.dat
    // is read as a named map, and its absence is an error.
    const std::string empty = make_temp_dir();
    const ViewerRun no_map = run_viewer(empty, "close 1\n", "--values '" + folder.dir + "/web.dat.values'");
    EXPECT_EQ(no_map.exit_code, 1);
    EXPECT_EQ(no_map.output, "zintrova: cannot read map 'web.dat': No such file or directory\n");
}

// The start view, a mid zoom with /24s a few pixels wide, and circles, with
// values; the same frames with 4-byte pixels; the start view from
// zintrova-shot too, and from a pipe.
const char values_script[] = "capture 1 values-start.png\npress 1 left\ncapture 40 values-mid.png\n"
                             "release 85 left\ncapture 90 values-circles.png\nkeydown 90 Q\n";
const char *const values_frames[] = {"values-start.png", "values-mid.png", "values-circles.png"};

TEST(ValuesPrograms, FramesWithValuesEqualTheirAcceptedFramesInBothPixelFormats)
{
    const ValuedFolder &folder = shared_folder();
    const fs::path golden = ZINTROVA_GOLDEN_DIR;
    const bool accept = std::getenv("ZINTROVA_ACCEPT_GOLDEN") && *std::getenv("ZINTROVA_ACCEPT_GOLDEN") == '1';
    for (const char *set_up : {"", "fault mode24\n"}) {
        const std::string dir = make_temp_dir();
        for (const char *name : {"web.dat", "web.dat.values", "font.dat"})
            fs::copy_file(fs::path(folder.dir) / name, fs::path(dir) / name);
        const ViewerRun run = run_viewer(dir, std::string(set_up) + values_script, "--values web.dat.values");
        ASSERT_EQ(run.exit_code, 0) << run.output;
        for (const char *name : values_frames) {
            Image want, got;
            ASSERT_TRUE(read_png(dir + "/" + name, &got)) << name;
            if (accept && !*set_up) {
                fs::copy_file(dir + "/" + name, golden / name, fs::copy_options::overwrite_existing);
                continue;
            }
            ASSERT_TRUE(read_png((golden / name).string(), &want)) << name;
            const std::string difference = first_difference(want, got);
            if (!difference.empty()) {
                const fs::path actual = fs::path(ZINTROVA_BINARY_DIR) / "golden-actual" / (*set_up ? "four_byte_pixels" : "");
                fs::create_directories(actual);
                fs::copy_file(dir + "/" + name, actual / name, fs::copy_options::overwrite_existing);
            }
            EXPECT_EQ(difference, "") << name << (*set_up ? ", 4-byte pixels" : "") << " (see tests/golden/README.md)";
        }
    }
    const ProgramRun shot = run_command(folder.dir, std::string("cat web.dat.values | '") + ZINTROVA_SHOT +
                                                        "' -o shot.png --values /dev/stdin");
    ASSERT_EQ(shot.exit_code, 0) << shot.err;
    Image want, got;
    ASSERT_TRUE(read_png(folder.dir + "/shot.png", &got));
    ASSERT_TRUE(read_png((golden / "values-start.png").string(), &want));
    EXPECT_EQ(first_difference(want, got), "");
}

// What the accepted frames are meant to show: the legend's bar, every
// second entry of the colour map, at the bottom right with its end values
// under it; dots of many colours of the map and none in the old dots'
// brightening red; circles of more than one colour.
TEST(ValuesPrograms, TheAcceptedFramesShowTheLegendAndColouredMarks)
{
    Colour map[value_colour_count];
    value_colour_map_make(map);
    const std::set<uint32_t> colours(map, map + value_colour_count);
    const auto read = [](const char *name) {
        Image image;
        EXPECT_TRUE(read_png((fs::path(ZINTROVA_GOLDEN_DIR) / name).string(), &image)) << name;
        return image;
    };
    for (const char *name : values_frames) {
        const Image image = read(name);
        int bar_rows = 0, bar_bottom = 0;
        for (int y = image.height - 60; y < image.height; ++y) {
            bool bar = true;
            for (int x = 0; x < 128 && bar; ++x)
                bar = image.pixel(image.width - 8 - 128 + x, y) == map[2 * x];
            bar_rows += bar;
            bar_bottom = bar ? y : bar_bottom;
        }
        EXPECT_EQ(bar_rows, 8) << name;
        int text = 0; // the end values' glyphs under the bar
        for (int y = bar_bottom + 1; y < bar_bottom + 14; ++y)
            for (int x = image.width - 8 - 128; x < image.width; ++x)
                text += image.pixel(x, y) != 0;
        EXPECT_GT(text, 20) << name;
        std::set<uint32_t> seen;
        int red = 0;
        for (int y = 0; y < image.height - 60; ++y)
            for (int x = 0; x < image.width; ++x) {
                if (colours.count(image.pixel(x, y)))
                    seen.insert(image.pixel(x, y));
                red += image.pixel(x, y) == 0x800000 || image.pixel(x, y) == 0xC00000;
            }
        EXPECT_GT(seen.size(), std::string(name) == "values-start.png" ? 100u : 10u) << name;
        EXPECT_EQ(red, 0) << name;
    }
}

} // namespace
