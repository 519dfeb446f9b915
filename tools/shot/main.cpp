// zintrova-shot: one frame of the viewer as a PNG, with no screen, for any
// map, font and camera. It draws two frames as the viewer does, so that the
// second has the host chosen and the links found by the first, and writes the
// second.
#include "display/display.h"
#include "platform/headless.h"
#include "tools/common/tools_common.h"
#include "viewer/viewer.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

const char help[] = R"help(usage: zintrova-shot [-o OUT] [--map FILE] [--font FILE]
                     [--centre WHERE | --corner BLOCK]
                     [--zoom PIXELS_PER_UNIT | --block-width PIXELS]
                     [--links on|off] [--size WxH] [--goto TARGET]
                     [--annotate FILE]...
                     [--values FILE [--value-range MIN:MAX]]

Draws the frame (800 x 600, or --size) the viewer would show with this
camera, with no screen, and writes it to OUT (default shot.png) as an RGB
PNG. OUT is written whole or not at all; its name ends in .png (in any
case) or has no extension, so that no other kind of picture is named so.

  --map FILE       the hosts and links (default web.dat); one that cannot
                   be read, or is damaged (as zintrova-map check tells), is
                   an error
  --font FILE      the font (default font.dat, else the installed one, else
                   none: text is then drawn blank, as in the viewer); one
                   named that cannot be read or is damaged is an error
  --centre WHERE   the plane point at the centre of the screen:
                     A.B.C.D   the middle of that address's cell
                     A, A.B, A.B.C
                               the middle of that block
                     X,Y       a point of the plane, the unit square
                   (default 0.5,0.5, the middle of the plane)
  --corner BLOCK   instead of --centre: the top-left corner of the block
                   (A, A.B, A.B.C) or address cell (A.B.C.D) at the centre
  --zoom P         screen pixels per plane unit: the plane is P pixels
                   wide (default 540, the viewer's start view)
  --block-width P  instead of --zoom: the block or address of --centre or
                   --corner is P pixels wide (the whole plane for X,Y)
  --links on|off   draw the links within four hops of the host nearest the
                   centre (default off)
  --size WxH       the frame's size, from 320x240 to 16384x16384, as the
                   viewer's --size WxH (default 800x600; the default zoom is
                   then the viewer's start view for it). There is no screen,
                   so there is no --size desktop: give the desktop's WxH
  --goto TARGET    instead of --centre or --corner, the viewer's start
                   there: an address (centred, its /24 filling the
                   frame), a prefix A.B.C.D/LEN (the block filling it),
                   the first host of that name or the first --annotate
                   block of that label (case ignored); --zoom still sets
                   the zoom. One that matches nothing is wrong usage
  --values FILE    colour each dot by the sum of its hosts' values, as the
                   viewer's --values (a file written for another map is an
                   error)
  --value-range MIN:MAX
                   the scale's ends (0 < MIN < MAX) instead of the map's
                   smallest positive and largest value
  --annotate FILE  labelled prefixes drawn under the map, as the viewer's
                   --annotate (see zintrova --help and the README); again
                   for more files, later ones on top
  --version        the version

A FILE is read once, from start to end, so a pipe serves as a file does.

Exit status: 0 written, 1 a file could not be read, is damaged, or could not
be written, 2 wrong usage.
)help";

// What the options ask for, preset to the defaults. An empty string or a zero block_width means
// the option was not given, which holds because parse_arguments refuses empty values and widths
// that are not positive.
struct Shot {
    std::string output = "shot.png", map = "web.dat", font; // font: empty where none is named
    double centre_x = 0.5, centre_y = 0.5;
    // Also the power of 16 that turns a block's width into a zoom, so 0 makes --block-width
    // measure the whole plane.
    int level = 0; // octets given in --centre: 0 for X,Y
    double zoom = 540, block_width = 0;
    // Set by --zoom and --block-width alike; while false, main replaces the 540 with the start
    // view for the frame's height.
    bool zoom_given = false;
    int32_t width = 800, height = 600;
    bool links = false;
    std::string target; // --goto, empty where not given
    std::string values; // empty where none is named
    bool range_given = false;
    double range_min = 0, range_max = 0;
    std::vector<std::string> annotations;
};

// The whole text as one finite real.
bool parse_real(const std::string &text, double *value)
{
    // strtod skips leading spaces and turns empty text into 0 without an error, so both are
    // refused before it runs.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])))
        return false;
    char *end;
    // strtod sets errno on a range error but never clears it, so an older error would otherwise be
    // taken for this number's.
    errno = 0;
    *value = std::strtod(text.c_str(), &end);
    // The end test refuses trailing text such as "1.5x"; isfinite refuses "inf" and "nan", which
    // strtod accepts.
    return *end == 0 && errno == 0 && std::isfinite(*value);
}

// A block's middle (a block of L octets is 16^-L wide) or its top-left corner.
bool parse_centre(const std::string &text, bool corner, Shot *shot)
{
    // A comma marks a point X,Y. A point has no corner, so --corner refuses one.
    const size_t comma = text.find(',');
    if (comma != std::string::npos) {
        shot->level = 0;
        return !corner && parse_real(text.substr(0, comma), &shot->centre_x) &&
               parse_real(text.substr(comma + 1), &shot->centre_y);
    }
    uint32_t address;
    if (!tool_parse_octets(text, &address, &shot->level))
        return false;
    float x, y;
    plane_position(address, false, &x, &y);
    // plane_position gives the top-left corner, and half a block's width leads to the middle. For
    // one octet that is 0.5 / 16 = 0.03125; for two, 0.5 / 256.
    const double half = corner ? 0 : 0.5 * std::pow(16.0, -shot->level);
    shot->centre_x = double(x) + half;
    shot->centre_y = double(y) + half;
    return true;
}

// The options, in the order of shot_options.
enum {
    // These values index shot_options, so a new option must be added at the same place in both.
    option_output,
    option_map,
    option_font,
    option_centre,
    option_corner,
    option_zoom,
    option_block_width,
    option_links,
    option_size,
    option_version,
    option_goto,
    option_values,
    option_value_range,
    option_annotate
};
// The flag tells whether the option takes a value. parse_arguments also takes the name for its
// messages from here, by the option's number.
const ToolOption shot_options[] = {{"-o", true},     {"--map", true},         {"--font", true},  {"--centre", true},
                                   {"--corner", true}, {"--zoom", true}, {"--block-width", true}, {"--links", true}, {"--size", true},
                                   {"--version", false}, {"--goto", true}, {"--values", true},
                                   {"--value-range", true}, {"--annotate", true}};

// Says what is wrong and gives false for an unknown option or a bad value.
// The first -h, --help or --version ends the reading.
bool parse_arguments(int argc, char **argv, Shot *shot, bool *help_asked, bool *version_asked)
{
    // Shared by --centre, --corner and --goto, so a second one is refused even if it repeats the
    // first.
    bool where_given = false;
    ToolArguments arguments = tool_arguments_start(argc, argv, shot_options, int(std::size(shot_options)), 0);
    for (;;) {
        const ToolArgument argument = tool_next_argument(&arguments);
        if (argument.kind == tool_argument_end)
            break;
        // Returns before the checks that follow the loop, so help is given even when the options
        // so far do not fit together. A bad value read earlier has already ended the reading.
        if (argument.kind == tool_argument_help) {
            *help_asked = true;
            return true;
        }
        if (argument.kind == tool_argument_no_value) {
            tool_report("%s needs a value (see --help)", argument.text);
            return false;
        }
        if (argument.kind != tool_argument_option) {
            tool_report("%s %s (see --help)", argument.text[0] == '-' ? "unknown option" : "unexpected operand",
                        argument.text);
            return false;
        }
        if (argument.option == option_version) {
            *version_asked = true;
            return true;
        }
        const std::string &value = argument.value;
        const char *option = shot_options[argument.option].name;
        // Cases clear this for a value that does not parse, and the test after the switch reports
        // it; those with a message of their own return at once.
        bool good = true;
        switch (argument.option) {
        case option_output:
            shot->output = value;
            // An empty name passes here and is refused after the switch like any other empty
            // value.
            if (!value.empty() && !tool_png_name(value)) {
                tool_report("the picture is a PNG: name it OUT.png or with no extension, not %s", value.c_str());
                return false;
            }
            break;
        case option_map:
            shot->map = value;
            break;
        case option_font:
            shot->font = value;
            break;
        case option_centre:
        case option_corner:
        case option_goto:
            if (where_given) {
                tool_report("give one of --centre, --corner and --goto, once");
                return false;
            }
            where_given = true;
            // The target is only stored, since finding it needs the map and the annotations, which
            // main reads later.
            if (argument.option == option_goto)
                shot->target = value;
            else
                good = parse_centre(value, argument.option == option_corner, shot);
            break;
        case option_size:
            good = viewer_parse_size(value.c_str(), &shot->width, &shot->height);
            break;
        case option_version:
            break;
        case option_values:
            shot->values = value;
            break;
        case option_value_range:
            good = viewer_parse_value_range(value.c_str(), &shot->range_min, &shot->range_max);
            shot->range_given = true;
            break;
        case option_annotate:
            // Kept in the order given, which is the order they are drawn in: later files go on
            // top.
            shot->annotations.push_back(value);
            break;
        case option_links:
            // Words other than on and off are refused rather than taken as off.
            good = value == "on" || value == "off";
            shot->links = value == "on";
            break;
        case option_zoom:
        case option_block_width: {
            // One flag for both options, so neither can silently override the other or itself.
            if (shot->zoom_given) {
                tool_report("give one of --zoom and --block-width, once");
                return false;
            }
            shot->zoom_given = true;
            double *target = argument.option == option_zoom ? &shot->zoom : &shot->block_width;
            // A width of 0 would read as not given further down, so it must be positive.
            good = parse_real(value, target) && *target > 0;
            break;
        }
        }
        if (!good || value.empty()) {
            tool_report("bad value '%s' for %s (see --help)", value.c_str(), option);
            return false;
        }
    }
    // Checked once all options are read, since they may come in either order.
    if (!shot->target.empty() && shot->block_width > 0) {
        tool_report("--goto sets the block: give --zoom, not --block-width");
        return false;
    }
    if (shot->range_given && shot->values.empty()) {
        tool_report("--value-range needs --values");
        return false;
    }
    // Waits for the end of the loop because --centre or --corner may follow --block-width. For
    // --centre 10.1 --block-width 300 the level is 2 and the zoom 300 * 256 = 76800 pixels per
    // unit.
    if (shot->block_width > 0)
        shot->zoom = shot->block_width * std::pow(16.0, shot->level);
    // Tests the zoom after the block width is worked in, so a modest width on a deep block can
    // fail here. A product that overflows to infinity is refused too.
    if (!(shot->zoom >= view_zoom_min && shot->zoom <= view_zoom_max)) {
        tool_report("zoom %g is outside %g .. %g", shot->zoom, double(view_zoom_min), double(view_zoom_max));
        return false;
    }
    // Holds for a typed X,Y as well as for a block's point; the sign is dropped, so points left of
    // or above the plane are allowed up to the same distance.
    if (std::fabs(shot->centre_x) > view_position_max || std::fabs(shot->centre_y) > view_position_max) {
        tool_report("the centre is outside -%g .. %g", double(view_position_max), double(view_position_max));
        return false;
    }
    return true;
}

// Only its address matters: main passes it to open_display as the instance.
char instance;

} // namespace

int main(int argc, char **argv)
{
    tool_name = "zintrova-shot";
    // The viewer's own catch, since the tool prepares maps on its threads.
    viewer_catch_failures(tool_name);
    Shot shot;
    bool help_asked = false, version_asked = false;
    // The reason has already been reported, so only the exit status is left to give.
    if (!parse_arguments(argc, argv, &shot, &help_asked, &version_asked))
        return tool_exit_usage;
    if (help_asked) {
        std::fputs(help, stdout);
        return tool_finish(tool_exit_ok);
    }
    if (version_asked)
        return tool_print_version();
    // A picture asked for needs its map, even web.dat unnamed: the viewer's
    // quiet fallbacks are for a viewer started with no word.
    ViewerFiles files;
    // A null font means none was named, so the reader does not take the empty string for a file's
    // name.
    if (!viewer_read_named(tool_name, shot.map.c_str(), shot.font.empty() ? nullptr : shot.font.c_str(), &files))
        return tool_exit_failed;
    // Adds each file to the shared viewer_annotations, before goto_find, which searches their
    // labels. From here on, a failure before the display opens frees the map.
    for (const std::string &path : shot.annotations)
        if (!viewer_read_annotations(tool_name, path.c_str())) {
            map_free(files.map);
            return tool_exit_failed;
        }
    GotoPlace place;
    // Looked up before any display is opened, so a target that matches nothing ends as wrong usage
    // with no picture written.
    if (!shot.target.empty() && !goto_find(shot.target.c_str(), *files.map, viewer_annotations, &place)) {
        tool_report("--goto %s: no address, prefix, host name or label matches it", shot.target.c_str());
        map_free(files.map);
        return tool_exit_usage;
    }
    if (!shot.values.empty()) {
        // The range is put in place before the values are read against the map they must belong
        // to.
        viewer_values.range_given = shot.range_given;
        viewer_values.range_min = shot.range_min;
        viewer_values.range_max = shot.range_max;
        if (!viewer_read_values(tool_name, shot.values.c_str(), *files.map)) {
            map_free(files.map);
            return tool_exit_failed;
        }
    }

    std::string error;
    // Must come before open_display, so that the display is opened without a screen.
    headless_start("", &error);
    open_display(&instance, shot.width, shot.height, viewer_window_title);
    // Unzoomed, the start view of a frame this high, as the viewer's.
    if (!shot.zoom_given)
        shot.zoom = double(view_start(shot.height).zoom);
    // Unnamed, the font is found as the viewer finds it, and drawn blank where there is none.
    viewer_load(&files, viewer_font_file());
    // The options were checked as doubles; the view holds floats, so they are narrowed only here.
    viewer.view = ViewState{float(shot.centre_x), float(shot.centre_y), float(shot.zoom), 1.0f, 0.0f, 0.0f};
    if (!shot.target.empty()) {
        // goto_view replaces the whole view, its zoom included, so the one asked for is kept aside
        // and put back only if --zoom was given.
        const float zoom = viewer.view.zoom;
        viewer.view = goto_view(place, shot.width, shot.height);
        if (shot.zoom_given)
            viewer.view.zoom = zoom;
    }
    viewer.links_shown = shot.links;
    // The first frame finds the nearest host and its links, the second draws them; a single pass
    // would leave them out of the picture.
    for (int frame = 0; frame < 2; ++frame) {
        viewer_passes();
        present_and_clear(0);
    }
    // Runs after the loop, so the second frame is the one written. On failure errno gives the
    // reason in the message.
    if (!headless_capture(shot.output.c_str()))
        return tool_fail(tool_exit_failed, "cannot write '%s': %s", shot.output.c_str(), std::strerror(errno));
    viewer_end();
    return tool_exit_ok;
}
