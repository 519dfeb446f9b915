// The real screen through SDL2: a full-screen window (an ordinary one with
// ZINTROVA_WINDOWED=1), the mouse in relative mode behind the stand-in's
// virtual cursor (under X, absolute pointers too, through Xlib), keys and
// buttons from their events, and frames shown through a streaming texture in
// step with the display's refresh.
#include "platform/backend.h"
#include "runtime/runtime.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

struct Screen {
    SDL_Window *window;
    SDL_Renderer *renderer;
    SDL_Texture *texture;
    int width, height;
    bool relative;     // relative mouse mode is on
    bool warp_pending; // without it: the placed cursor, to warp to once events are read
    bool focused;      // the window has the keyboard: the pointer is caught
#if defined(SDL_VIDEO_DRIVER_X11)
    // Under X the pointer itself is asked where it is, for the pointers
    // that move it without relative motion (below).
    Display *x_display;
    Window x_window;
    bool pointer_due;         // a frame was shown since the pointer was last asked
    bool pointer_known;
    int pointer_x, pointer_y; // screen pixels, when last asked
    bool relative_since;      // relative motion read since the poll that asked
    bool answer_stale;        // the pointer was caught or let go after this poll asked
#endif
};

Screen sc;

bool windowed()
{
    const char *value = std::getenv("ZINTROVA_WINDOWED");
    return value && std::strcmp(value, "1") == 0;
}

// With no display, SDL 2.26's SDL_Init quietly picks its "offscreen" (or
// "dummy") video driver and succeeds, and the window then shows nothing: those
// count as a screen only when SDL_VIDEODRIVER asked for them by name.
bool driver_shows_nothing()
{
    const char *driver = SDL_GetCurrentVideoDriver();
    if (!driver || (std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0))
        return false;
    const char *asked = std::getenv("SDL_VIDEODRIVER");
    return !asked || !std::strstr(asked, driver);
}

int virtual_key(SDL_Keycode key)
{
    if (key >= SDLK_a && key <= SDLK_z)
        return 'A' + int(key - SDLK_a);
    if (key >= SDLK_0 && key <= SDLK_9)
        return '0' + int(key - SDLK_0);
    switch (key) {
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_SPACE: return 0x20;
    case SDLK_LGUI: return VK_LWIN;
    case SDLK_RGUI: return VK_RWIN;
    case SDLK_LCTRL: return VK_LCONTROL;
    case SDLK_RCTRL: return VK_RCONTROL;
    default: return -1;
    }
}

int clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

void relative_motion(int dx, int dy)
{
    int x, y;
    platform_cursor(&x, &y);
    // The virtual cursor stops at the screen's edges, as a pointer does.
    platform_mouse_to(clamp(x + dx, 0, sc.width - 1), clamp(y + dy, 0, sc.height - 1));
}

// Relative mode catches the pointer in the window; while another window has
// the keyboard, the pointer is the user's again.
void catch_pointer(bool caught)
{
    sc.focused = caught;
#if defined(SDL_VIDEO_DRIVER_X11)
    // Where it went meanwhile moves nothing. Caught, the pointer is put
    // inside the window (X confines the grabbed pointer there) after this
    // poll's answer was taken: that answer, from outside, is no place to
    // move from either.
    sc.pointer_known = false;
    sc.answer_stale = true;
#endif
    if (sc.relative)
        SDL_SetRelativeMouseMode(caught ? SDL_TRUE : SDL_FALSE);
}

// An absolute pointer (a VNC session, a virtual machine's tablet, XTest's
// absolute moves) moves the X pointer without raw relative motion, which
// is all that relative mode reports. Asked before the events are read, the
// pointer's position comes after every raw motion behind it in the queue,
// but the events read after the answer may hold motion that came after it:
// when no relative motion has been read since the poll that took the last
// answer, a changed position is absolute motion, and its difference becomes
// the virtual cursor's move. It is asked once a frame: the answer is a round
// trip to the X server, and the program reads its input once a frame.
#if defined(SDL_VIDEO_DRIVER_X11)
void find_x_window()
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(sc.window, &info) && info.subsystem == SDL_SYSWM_X11) {
        sc.x_display = info.info.x11.display;
        sc.x_window = info.info.x11.window;
    }
}

bool ask_pointer(int *x, int *y)
{
    Window root, child;
    int window_x, window_y;
    unsigned int mask;
    return sc.x_display &&
           XQueryPointer(sc.x_display, sc.x_window, &root, &child, x, y, &window_x, &window_y, &mask) == True;
}

// The pointer is asked for its place on the screen, not in the window, so
// that a window the window manager moves or makes full screen moves nothing.
// Each place is floored to frame pixels before the difference is taken:
// the moves on a scaled-up frame add up to the pointer's own, however small.
void absolute_motion(int x, int y)
{
    float scale_x, scale_y;
    SDL_RenderGetScale(sc.renderer, &scale_x, &scale_y);
    if (!sc.relative_since && sc.pointer_known && (x != sc.pointer_x || y != sc.pointer_y) && scale_x > 0 && scale_y > 0) {
        const int dx = floor_to_int(Wide(x) / scale_x) - floor_to_int(Wide(sc.pointer_x) / scale_x);
        const int dy = floor_to_int(Wide(y) / scale_y) - floor_to_int(Wide(sc.pointer_y) / scale_y);
        relative_motion(dx, dy);
    }
    sc.pointer_known = true;
    sc.pointer_x = x;
    sc.pointer_y = y;
}
#endif

void window_event(const SDL_WindowEvent &event)
{
    switch (event.event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED: catch_pointer(true); break;
    case SDL_WINDOWEVENT_FOCUS_LOST: catch_pointer(false); break;
    case SDL_WINDOWEVENT_MINIMIZED: platform_set_iconic(true); break;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED: platform_set_iconic(false); break;
    case SDL_WINDOWEVENT_EXPOSED: platform_expose(); break;
    case SDL_WINDOWEVENT_CLOSE: platform_close_command(); break;
    }
}

// ---- Back end ----

bool refuses(PlatformStep) { return false; }

// The video drivers SDL 2.26 tries in turn may print why they found no display
// (Wayland's client library writes "error: XDG_RUNTIME_DIR is invalid or not set
// in the environment." on stderr); a viewer without a screen says so in its
// own one line.
bool init_video_quietly()
{
    const int kept = dup(STDERR_FILENO), null = open("/dev/null", O_WRONLY);
    if (kept >= 0 && null >= 0)
        dup2(null, STDERR_FILENO);
    const bool ok = SDL_Init(SDL_INIT_VIDEO) == 0;
    if (kept >= 0 && null >= 0)
        dup2(kept, STDERR_FILENO);
    if (kept >= 0)
        close(kept);
    if (null >= 0)
        close(null);
    return ok;
}

bool open_window(int width, int height, const char *title)
{
    if (!init_video_quietly())
        return false;
    if (driver_shows_nothing()) {
        SDL_Quit();
        return false;
    }
    // Gives the screen its own mode back however the process ends.
    std::atexit(SDL_Quit);
    sc.window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, SDL_WINDOW_SHOWN);
    if (!sc.window)
        return false;
    sc.renderer = SDL_CreateRenderer(sc.window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (!sc.renderer)
        sc.renderer = SDL_CreateRenderer(sc.window, -1, SDL_RENDERER_SOFTWARE);
    if (!sc.renderer) {
        SDL_DestroyWindow(sc.window);
        sc.window = nullptr;
        return false;
    }
    sc.width = width;
    sc.height = height;
    sc.relative = SDL_SetRelativeMouseMode(SDL_TRUE) == 0;
    sc.focused = true;
#if defined(SDL_VIDEO_DRIVER_X11)
    find_x_window();
#endif
    return true;
}

// Exclusive full screen where the display offers the mode; elsewhere the
// desktop's mode with the frame scaled to it, aspect kept.
bool set_mode(int width, int height, int)
{
    if (!sc.window)
        return false;
    if (!windowed()) {
        const SDL_DisplayMode want{0, width, height, 0, nullptr};
        SDL_DisplayMode mode;
        const int display = SDL_GetWindowDisplayIndex(sc.window);
        const bool exclusive = SDL_GetClosestDisplayMode(display, &want, &mode) && mode.w == width &&
                               mode.h == height && SDL_SetWindowDisplayMode(sc.window, &mode) == 0 &&
                               SDL_SetWindowFullscreen(sc.window, SDL_WINDOW_FULLSCREEN) == 0;
        if (!exclusive && SDL_SetWindowFullscreen(sc.window, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0)
            return false;
    }
    SDL_RenderSetLogicalSize(sc.renderer, width, height);
    if (sc.texture)
        SDL_DestroyTexture(sc.texture);
    sc.texture = SDL_CreateTexture(sc.renderer, SDL_PIXELFORMAT_XRGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
    sc.width = width;
    sc.height = height;
#if defined(SDL_VIDEO_DRIVER_X11)
    sc.pointer_known = false; // the frame's scale has changed
#endif
    return sc.texture != nullptr;
}

int32_t surface_pitch(int32_t row_bytes) { return row_bytes; }

// XRGB8888 is blue, green, red, unused in memory: four-byte rows go as they
// are, three-byte ones are widened. Only the blitted rectangle of the texture
// is written; the rest keeps what earlier presents gave it.
void show(const uint8_t *rows, int32_t pitch, int left, int top, int width, int height, int bytes_per_pixel)
{
    void *pixels;
    int texture_pitch;
    const SDL_Rect area{left, top, width, height};
    if (!sc.texture || SDL_LockTexture(sc.texture, &area, &pixels, &texture_pitch) != 0)
        return;
    for (int y = 0; y < height; ++y) {
        const uint8_t *from = rows + size_t(y) * size_t(pitch);
        uint8_t *to = static_cast<uint8_t *>(pixels) + size_t(y) * size_t(texture_pitch);
        if (bytes_per_pixel == 4) {
            std::memcpy(to, from, size_t(width) * 4);
            continue;
        }
        for (int x = 0; x < width; ++x, from += 3, to += 4) {
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
            to[3] = 0;
        }
    }
    SDL_UnlockTexture(sc.texture);
#if defined(SDL_VIDEO_DRIVER_X11)
    sc.pointer_due = true;
#endif
    SDL_RenderClear(sc.renderer);
    SDL_RenderCopy(sc.renderer, sc.texture, nullptr, nullptr);
    SDL_RenderPresent(sc.renderer);
}

void poll()
{
#if defined(SDL_VIDEO_DRIVER_X11)
    int pointer_x, pointer_y;
    const bool due = sc.pointer_due && sc.relative && sc.focused;
    const bool asked = due && ask_pointer(&pointer_x, &pointer_y);
    sc.pointer_due = false;
    sc.answer_stale = false;
    bool relative_read = false;
#endif
    for (SDL_Event event; SDL_PollEvent(&event);) {
        switch (event.type) {
        case SDL_MOUSEMOTION:
            if (sc.relative && !sc.focused)
                break;
            if (sc.relative) {
                relative_motion(event.motion.xrel, event.motion.yrel);
#if defined(SDL_VIDEO_DRIVER_X11)
                relative_read = true;
#endif
            } else {
                platform_mouse_to(event.motion.x, event.motion.y);
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (event.button.button == SDL_BUTTON_LEFT || event.button.button == SDL_BUTTON_RIGHT)
                platform_button(event.button.button == SDL_BUTTON_LEFT ? 0 : 1, event.type == SDL_MOUSEBUTTONDOWN);
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const int key = virtual_key(event.key.keysym.sym);
            if (key >= 0)
                platform_key(BYTE(key), event.type == SDL_KEYDOWN);
            break;
        }
        case SDL_WINDOWEVENT: window_event(event.window); break;
        // SDL turns SIGINT and SIGTERM into this: end as the close command does.
        case SDL_QUIT: platform_close_command(); break;
        }
    }
#if defined(SDL_VIDEO_DRIVER_X11)
    // This poll's motion may have come after the answer: it counts against
    // the next answer's move too.
    sc.relative_since = sc.relative_since || relative_read;
    if (asked && !sc.answer_stale) {
        absolute_motion(pointer_x, pointer_y);
        sc.relative_since = relative_read;
    } else if (due) {
        sc.pointer_known = false; // not on this window's screen, or stale
    }
#endif
    // Where relative mode is refused: under Xvfb with SDL 2.26, warping the
    // pointer each frame before the events are read drops the motion made
    // since the last read; warping after them keeps it.
    if (sc.warp_pending && sc.window) {
        int x, y;
        platform_cursor(&x, &y);
        SDL_WarpMouseInWindow(sc.window, x, y);
        sc.warp_pending = false;
    }
}

void sleep_for(DWORD milliseconds) { SDL_Delay(milliseconds); }

void cursor_placed(int, int) { sc.warp_pending = !sc.relative; }

void cursor_shown(bool shown) { SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE); }

void minimised()
{
    if (sc.window)
        SDL_MinimizeWindow(sc.window);
}

// Asked before the window is made: video is started here and kept for it.
bool desktop_size(int *width, int *height)
{
    SDL_DisplayMode mode;
    if (!SDL_WasInit(SDL_INIT_VIDEO) && !init_video_quietly())
        return false;
    if (driver_shows_nothing() || SDL_GetDesktopDisplayMode(0, &mode) != 0)
        return false;
    *width = mode.w;
    *height = mode.h;
    return true;
}

} // namespace

const PlatformBackend screen_backend = {refuses,   open_window,   set_mode,      surface_pitch, show,
                                        poll,      sleep_for,     cursor_placed, cursor_shown,  minimised,
                                        desktop_size,  false};
