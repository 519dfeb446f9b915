// The headless back end (its script is described in headless.h): reads the
// script into events tagged by present, hands them to the platform layer as
// a window system would, and reads the screen that the platform keeps, so
// that tests, captures and zintrova-shot run the whole program with no screen.
#include "platform/headless.h"

#include "platform/backend.h"

#include "runtime/threads.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

namespace {

enum EventKind { EV_MOVE, EV_PRESS, EV_RELEASE, EV_KEYDOWN, EV_KEYUP, EV_MINIMISE, EV_CLOSE, EV_CAPTURE };

struct ScriptEvent {
    long tag;
    EventKind kind;
    int a, b; // move: x, y; press/release: button; keys: virtual key
    std::string file;
};

struct Headless {
    bool faults[STEP_COUNT];
    int32_t pitch;           // 0: rows packed
    uint32_t restore_after;  // milliseconds
    uint32_t slept;          // while minimised
    std::vector<ScriptEvent> events; // by tag, in script order within a tag
    size_t next_event;
    long presents;
    int minimises;
    int desktop_width, desktop_height;
    // A run of the program (not a test's) ends once its script is done.
    bool end_after_script, ended;
};

Headless hs;

const char *const step_names[STEP_COUNT] = {"class",   "window",  "device", "cooperative", "mode24",
                                            "mode32", "primary", "surface", "lock",       "resurface"};

bool parse_long(const std::string &word, long low, long high, long *out)
{
    if (word.empty())
        return false;
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(word.c_str(), &end, 10);
    if (errno || *end || v < low || v > high)
        return false;
    *out = v;
    return true;
}

bool parse_key(const std::string &word, int *key)
{
    static const struct {
        const char *name;
        int code;
    } names[] = {{"ESCAPE", VK_ESCAPE},     {"LWIN", VK_LWIN},   {"RWIN", VK_RWIN},      {"LCONTROL", VK_LCONTROL},
                 {"RCONTROL", VK_RCONTROL}, {"SPACE", VK_SPACE}, {"CONTROL", VK_CONTROL}};
    for (const auto &n : names)
        if (word == n.name) {
            *key = n.code;
            return true;
        }
    if (word.size() == 1 && ((word[0] >= 'A' && word[0] <= 'Z') || (word[0] >= '0' && word[0] <= '9'))) {
        *key = word[0];
        return true;
    }
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        char *end = nullptr;
        const long v = std::strtol(word.c_str() + 2, &end, 16);
        if (*end == 0 && v >= 0 && v <= 255) {
            *key = int(v);
            return true;
        }
    }
    return false;
}

// A script's word as an error line shows it: quoted, and cut after its
// first `shown` bytes (never inside a UTF-8 character) with its length, so
// that a word of any size leaves one short line.
std::string quoted(const std::string &word, size_t shown = 40)
{
    if (word.size() <= shown)
        return "'" + word + "'";
    size_t cut = shown;
    while (cut > 0 && (static_cast<unsigned char>(word[cut]) & 0xC0) == 0x80)
        --cut;
    return "'" + word.substr(0, cut) + "...' (" + std::to_string(word.size()) + " bytes)";
}

// One line into hs; false with the reason for a bad one.
bool parse_line(const std::vector<std::string> &w, std::string *why)
{
    const std::string &cmd = w[0];
    const size_t n = w.size();
    long tag = 0, v = 0, x = 0, y = 0;
    auto need = [&](size_t words) {
        if (n == words)
            return true;
        *why = quoted(cmd) + " takes " + std::to_string(words - 1) + " argument" + (words == 2 ? "" : "s");
        return false;
    };
    auto tag_of = [&](const std::string &word) {
        if (parse_long(word, 0, 1L << 40, &tag))
            return true;
        *why = "bad present number " + quoted(word);
        return false;
    };
    if (cmd == "fault") {
        if (!need(2))
            return false;
        for (int s = 0; s < STEP_COUNT; ++s)
            if (w[1] == step_names[s]) {
                hs.faults[s] = true;
                return true;
            }
        *why = "unknown fault " + quoted(w[1]);
        return false;
    }
    if (cmd == "pitch") {
        if (!need(2))
            return false;
        if (!parse_long(w[1], 1, 1 << 20, &v)) {
            *why = "bad pitch " + quoted(w[1]);
            return false;
        }
        hs.pitch = int32_t(v);
        return true;
    }
    if (cmd == "desktop") {
        if (!need(3))
            return false;
        if (!parse_long(w[1], 1, 1 << 20, &x) || !parse_long(w[2], 1, 1 << 20, &y)) {
            *why = "bad desktop size";
            return false;
        }
        hs.desktop_width = int(x);
        hs.desktop_height = int(y);
        return true;
    }
    if (cmd == "restore-after") {
        if (!need(2))
            return false;
        if (!parse_long(w[1], 0, 1L << 30, &v)) {
            *why = "bad milliseconds " + quoted(w[1]);
            return false;
        }
        hs.restore_after = uint32_t(v);
        return true;
    }
    if (cmd == "move") {
        if (!need(4) || !tag_of(w[1]))
            return false;
        if (!parse_long(w[2], -32768, 65535, &x) || !parse_long(w[3], -32768, 65535, &y)) {
            *why = "bad position";
            return false;
        }
        hs.events.push_back(ScriptEvent{tag, EV_MOVE, int(x), int(y), {}});
        return true;
    }
    if (cmd == "press" || cmd == "release") {
        if (!need(3))
            return false;
        const int button = w[2] == "left" ? 0 : w[2] == "right" ? 1 : -1;
        if (button < 0) {
            *why = "bad button " + quoted(w[2]) + " (left or right)";
            return false;
        }
        if (cmd == "press" && w[1] == "start") {
            platform_hold_buttons(button == 0 ? MK_LBUTTON : MK_RBUTTON);
            return true;
        }
        if (!tag_of(w[1]))
            return false;
        hs.events.push_back(ScriptEvent{tag, cmd == "press" ? EV_PRESS : EV_RELEASE, button, 0, {}});
        return true;
    }
    if (cmd == "keydown" || cmd == "keyup") {
        int key = 0;
        if (!need(3) || !tag_of(w[1]))
            return false;
        if (!parse_key(w[2], &key)) {
            *why = "bad key " + quoted(w[2]);
            return false;
        }
        hs.events.push_back(ScriptEvent{tag, cmd == "keydown" ? EV_KEYDOWN : EV_KEYUP, key, 0, {}});
        return true;
    }
    if (cmd == "minimise" || cmd == "close") {
        if (!need(2) || !tag_of(w[1]))
            return false;
        hs.events.push_back(ScriptEvent{tag, cmd == "close" ? EV_CLOSE : EV_MINIMISE, 0, 0, {}});
        return true;
    }
    if (cmd == "capture") {
        if (!need(3) || !tag_of(w[1]))
            return false;
        hs.events.push_back(ScriptEvent{tag, EV_CAPTURE, 0, 0, w[2]});
        return true;
    }
    *why = "unknown command " + quoted(cmd);
    return false;
}

void write_capture(const std::string &file)
{
    if (!headless_capture(file.c_str())) {
        const int error_number = errno;
        // A name is shown whole up to the longest path Linux takes.
        const std::string name = quoted(file, 4096);
        std::fprintf(stderr, "zintrova: cannot write capture %s: %s\n", name.c_str(), std::strerror(error_number));
        std::exit(74);
    }
}

// ---- Back end ----

bool refuses(PlatformStep step) { return hs.faults[step]; }
bool open_window(int, int, const char *) { return true; }
bool set_mode(int, int, int) { return true; }
int32_t surface_pitch(int32_t row_bytes) { return hs.pitch ? hs.pitch : row_bytes; }

// The screen stays where the platform keeps it (platform_screen): it is read
// from there, not copied here.
void show(const uint8_t *, int32_t, int, int, int, int, int)
{
    const long present = hs.presents++;
    for (; hs.next_event < hs.events.size() && hs.events[hs.next_event].tag <= present; ++hs.next_event) {
        const ScriptEvent &e = hs.events[hs.next_event];
        switch (e.kind) {
        case EV_MOVE: platform_mouse_to(e.a, e.b); break;
        case EV_PRESS: platform_button(e.a, true); break;
        case EV_RELEASE: platform_button(e.a, false); break;
        case EV_KEYDOWN: platform_key(BYTE(e.a), true); break;
        case EV_KEYUP: platform_key(BYTE(e.a), false); break;
        case EV_MINIMISE:
            if (!platform_is_iconic()) {
                hs.slept = 0;
                hs.minimises++;
                platform_set_iconic(true);
            }
            break;
        case EV_CLOSE: platform_close_command(); break;
        case EV_CAPTURE: write_capture(e.file); break;
        }
    }
    // Nothing left to happen: closed as the window system would close it,
    // right after the last tagged present, so that no run goes on forever.
    const long last_tag = hs.events.empty() ? -1 : hs.events.back().tag;
    if (hs.end_after_script && !hs.ended && hs.next_event == hs.events.size() && present >= last_tag) {
        hs.ended = true;
        platform_close_command();
    }
}

void poll() {}

void sleep_for(DWORD milliseconds)
{
    if (!platform_is_iconic())
        return;
    hs.slept += milliseconds;
    if (hs.slept >= hs.restore_after) {
        hs.slept = 0;
        platform_set_iconic(false);
    }
}

void cursor_placed(int, int) {}
void cursor_shown(bool) {}
void minimised()
{
    hs.slept = 0;
    hs.minimises++;
}

bool desktop_size(int *width, int *height)
{
    *width = hs.desktop_width;
    *height = hs.desktop_height;
    return true;
}

} // namespace

const PlatformBackend headless_backend = {refuses,   open_window,   set_mode,     surface_pitch, show,
                                          poll,      sleep_for,     cursor_placed, cursor_shown, minimised,
                                          desktop_size, true};

bool headless_start(const char *script_text, std::string *error)
{
    platform_reset(&headless_backend);
    hs = Headless{};
    hs.restore_after = 100;
    hs.desktop_width = 800;
    hs.desktop_height = 600;
    std::istringstream in(script_text ? script_text : "");
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.resize(hash);
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;)
            w.push_back(word);
        if (w.empty())
            continue;
        std::string why;
        if (!parse_line(w, &why)) {
            if (error)
                *error = "line " + std::to_string(number) + ": " + why;
            return false;
        }
    }
    std::stable_sort(hs.events.begin(), hs.events.end(),
                     [](const ScriptEvent &a, const ScriptEvent &b) { return a.tag < b.tag; });
    return true;
}

void headless_start_from_environment()
{
    const char *path = std::getenv("ZINTROVA_SCRIPT");
    if (!path || !*path) {
        std::fprintf(stderr, "zintrova: no script: ZINTROVA_SCRIPT names none\n");
        std::exit(64);
    }
    FILE *f = std::fopen(path, "rb");
    if (!f) {
        std::fprintf(stderr, "zintrova: cannot open script '%s': %s\n", path, std::strerror(errno));
        std::exit(64);
    }
    std::string text;
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
        text.append(buffer, got);
    // A folder opens, and fails at the first read.
    const bool failed = std::ferror(f);
    const int error_number = errno;
    std::fclose(f);
    if (failed) {
        std::fprintf(stderr, "zintrova: cannot read script '%s': %s\n", path, std::strerror(error_number));
        std::exit(64);
    }
    // Read as text, a NUL would end the script there, cutting off its end.
    if (const size_t nul = text.find('\0'); nul != std::string::npos) {
        const long line = 1 + long(std::count(text.begin(), text.begin() + ptrdiff_t(nul), '\n'));
        std::fprintf(stderr, "zintrova: script '%s' line %ld: a NUL byte\n", path, line);
        std::exit(64);
    }
    std::string error;
    if (!headless_start(text.c_str(), &error)) {
        std::fprintf(stderr, "zintrova: script '%s' %s\n", path, error.c_str());
        std::exit(64);
    }
    hs.end_after_script = true;
}

int headless_present_count() { return int(hs.presents); }

uint32_t headless_screen_pixel(int x, int y)
{
    int32_t pitch;
    int width, height, bytes;
    const uint8_t *screen = platform_screen(&pitch, &width, &height, &bytes);
    if (hs.presents == 0 || !screen || x < 0 || y < 0 || x >= width || y >= height)
        return 0;
    const uint8_t *p = screen + size_t(y) * size_t(pitch) + size_t(x) * size_t(bytes);
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

bool headless_capture(const char *path)
{
    int32_t pitch = 0;
    int w = 0, h = 0, bytes = 3;
    const uint8_t *screen = hs.presents == 0 ? nullptr : platform_screen(&pitch, &w, &h, &bytes);
    if (!screen)
        w = h = 0; // refused by the writer: there is no picture yet
    // Pictures of a million pixels or more (zintrova-shot's large ones, a
    // 1920 x 1080 capture) are compressed on up to eight threads, as a map's
    // preparation is; an 800 x 600 capture stays on this one.
    return png_write_screen(path, screen, pitch, bytes, w, h, png_bands(w, h), prepare_workers(int64_t(w) * h));
}

void headless_set_pitch(int32_t pitch) { hs.pitch = pitch; }

int headless_minimise_count() { return hs.minimises; }
