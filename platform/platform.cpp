// The window system and display device of the stand-in, common to all back
// ends: one window, one message queue, the key-state array, the cursor, and
// memory surfaces. The back end shows frames, brings input and refuses steps.
#include "platform/backend.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

struct PlatformWindow {
    WNDPROC procedure;
    int width, height;
    bool iconic;
    bool destroyed;
};

struct PlatformDevice {
    int width, height, bytes_per_pixel; // 0 until a mode is set
};

struct PlatformSurface {
    bool primary; // its memory is the screen (ps.screen), not its own
    int width, height, bytes_per_pixel;
    int32_t pitch;
    // A plain surface's two buffers: the lock after a present hands out the
    // other one, so that a caller who keeps a pointer across a present is
    // caught.
    std::vector<uint8_t> buffers[2];
    int current;
    bool locked;
    bool presented;
    // The screen generation at which this surface's last blit onto the
    // primary copied its whole current buffer there, byte for byte (same
    // size and pitch); 0 when the last one was not such a copy.
    uint64_t screen_copy;
};

struct WindowClass {
    std::string name;
    WNDCLASSA fields;
};

static struct {
    const PlatformBackend *backend;
    std::vector<WindowClass> classes;
    PlatformWindow window;
    bool window_made;
    // The thread's posted messages, oldest at queue_head; a ring made once,
    // so that posting never allocates. Quit is a flag beside it, as a window
    // system keeps it, so that a full queue cannot lose it.
    MSG queue[platform_queue_capacity];
    int queue_head, queue_count;
    bool quit_posted;
    WPARAM quit_code;
    BYTE keys[256];
    int cursor_x, cursor_y;
    WPARAM buttons;
    int cursor_count;
    int plain_surfaces_made;
    int screen_width, screen_height;
    PlatformDevice device;
    bool device_made;
    // Live surfaces, freed by a reset. A plain array, so that they stay
    // reachable (not leaked) while static destructors run at exit.
    PlatformSurface *surfaces[8];
    int surface_count;
    // The memory behind the primary surface, rows packed. It outlives the
    // primary's release, so that the last present can still be read, until
    // a reset or a new primary.
    std::vector<uint8_t> screen;
    int32_t screen_pitch;
    int screen_columns, screen_rows, screen_bytes;
    // Goes up at every change of the screen's memory, its bytes or its
    // address: a lock compares it with the surface's screen_copy.
    uint64_t screen_generation;
} ps;

static const int default_screen_width = 800, default_screen_height = 600;

void platform_reset(const PlatformBackend *backend)
{
    ps.classes.clear();
    ps.window = PlatformWindow{};
    ps.window_made = false;
    ps.queue_head = 0;
    ps.queue_count = 0;
    ps.quit_posted = false;
    ps.quit_code = 0;
    std::memset(ps.keys, 0, sizeof ps.keys);
    ps.screen_width = default_screen_width;
    ps.screen_height = default_screen_height;
    ps.cursor_x = ps.screen_width / 2;
    ps.cursor_y = ps.screen_height / 2;
    ps.buttons = 0;
    ps.cursor_count = 0;
    ps.plain_surfaces_made = 0;
    ps.device = PlatformDevice{};
    ps.device_made = false;
    for (int i = 0; i < ps.surface_count; ++i)
        delete ps.surfaces[i];
    ps.surface_count = 0;
    ps.screen = std::vector<uint8_t>();
    ps.screen_pitch = 0;
    ps.screen_columns = ps.screen_rows = ps.screen_bytes = 0;
    ps.screen_generation++;
    ps.backend = backend;
}

static const PlatformBackend &backend()
{
    if (!ps.backend) {
        const char *name = std::getenv("ZINTROVA_PLATFORM");
        if (name && std::strcmp(name, "headless") == 0) {
            platform_reset(&headless_backend);
            headless_start_from_environment();
        } else {
            platform_reset(&screen_backend);
        }
    }
    return *ps.backend;
}

static bool live(HWND window) { return window == &ps.window && ps.window_made && !ps.window.destroyed; }

static MSG &queue_slot(int position) { return ps.queue[(ps.queue_head + position) % platform_queue_capacity]; }

static bool queue_add(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Full: the newest is dropped, as a window system drops a post beyond its
    // per-thread limit.
    if (ps.queue_count == platform_queue_capacity)
        return false;
    MSG &m = queue_slot(ps.queue_count);
    m = MSG{};
    m.hwnd = window;
    m.message = message;
    m.wParam = wparam;
    m.lParam = lparam;
    m.pt = POINT{ps.cursor_x, ps.cursor_y};
    ps.queue_count++;
    return true;
}

// The window's messages leave the ring, the others close up in their order.
static void queue_remove_window(HWND window)
{
    int kept = 0;
    for (int i = 0; i < ps.queue_count; ++i) {
        const MSG m = queue_slot(i);
        if (m.hwnd != window)
            queue_slot(kept++) = m;
    }
    ps.queue_count = kept;
}

static void post(UINT message, WPARAM wparam, LPARAM lparam) { PostMessageA(&ps.window, message, wparam, lparam); }

static LPARAM cursor_lparam()
{
    return LPARAM((uint32_t(ps.cursor_y) & 0xFFFF) << 16 | (uint32_t(ps.cursor_x) & 0xFFFF));
}

// ---- Input from the back end ----

void platform_mouse_to(int x, int y)
{
    ps.cursor_x = x;
    ps.cursor_y = y;
    post(WM_MOUSEMOVE, ps.buttons, cursor_lparam());
}

void platform_button(int button, bool down)
{
    const WPARAM bit = button == 0 ? MK_LBUTTON : MK_RBUTTON;
    ps.buttons = down ? ps.buttons | bit : ps.buttons & ~bit;
    const UINT message = button == 0 ? (down ? WM_LBUTTONDOWN : WM_LBUTTONUP) : (down ? WM_RBUTTONDOWN : WM_RBUTTONUP);
    post(message, ps.buttons, cursor_lparam());
}

void platform_hold_buttons(WPARAM buttons) { ps.buttons = buttons; }

void platform_key(BYTE virtual_key, bool down) { post(down ? WM_KEYDOWN : WM_KEYUP, virtual_key, 0); }

void platform_set_iconic(bool iconic)
{
    if (!ps.window_made || ps.window.iconic == iconic)
        return;
    ps.window.iconic = iconic;
    if (!iconic)
        platform_expose(); // a restored window is exposed
}

void platform_close_command() { post(WM_SYSCOMMAND, SC_CLOSE, 0); }

void platform_expose() { post(WM_PAINT, 0, 0); }

bool platform_is_iconic() { return ps.window_made && ps.window.iconic; }

void platform_cursor(int *x, int *y)
{
    *x = ps.cursor_x;
    *y = ps.cursor_y;
}

// ---- Window system ----

ATOM RegisterClassA(const WNDCLASSA *window_class)
{
    const PlatformBackend &b = backend();
    if (!window_class || !window_class->lpfnWndProc || !window_class->lpszClassName || b.refuses(STEP_CLASS))
        return 0;
    for (const WindowClass &c : ps.classes)
        if (c.name == window_class->lpszClassName)
            return 0;
    ps.classes.push_back(WindowClass{window_class->lpszClassName, *window_class});
    return ATOM(0xC000 + ps.classes.size() - 1);
}

HICON LoadIconA(HINSTANCE, const char *) { return &ps; }
HCURSOR LoadCursorA(HINSTANCE, const char *) { return &ps; }
HGDIOBJ GetStockObject(int) { return &ps; }

HWND CreateWindowExA(DWORD, const char *class_name, const char *title, DWORD, int, int, int width, int height,
                     HWND, HMENU, HINSTANCE, void *)
{
    const PlatformBackend &b = backend();
    const WindowClass *found = nullptr;
    for (const WindowClass &c : ps.classes)
        if (class_name && c.name == class_name)
            found = &c;
    if (!found || ps.window_made || b.refuses(STEP_WINDOW) || !b.open_window(width, height, title ? title : ""))
        return nullptr;
    ps.window = PlatformWindow{found->fields.lpfnWndProc, width, height, false, false};
    ps.window_made = true;
    found->fields.lpfnWndProc(&ps.window, WM_CREATE, 0, 0);
    // The window appears under the pointer, which stands at the middle of
    // the screen the window is made to fill.
    platform_mouse_to(width / 2, height / 2);
    return &ps.window;
}

int ShowCursor(BOOL show)
{
    const PlatformBackend &b = backend();
    const bool was = ps.cursor_count >= 0;
    ps.cursor_count += show ? 1 : -1;
    if (was != (ps.cursor_count >= 0))
        b.cursor_shown(ps.cursor_count >= 0);
    return ps.cursor_count;
}

BOOL DestroyWindow(HWND window)
{
    if (!live(window))
        return 0;
    window->procedure(window, WM_DESTROY, 0, 0);
    window->destroyed = true;
    // The destroyed window's messages die with it.
    queue_remove_window(window);
    return 1;
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wparam, LPARAM)
{
    if (!live(window))
        return 0;
    if (message == WM_SYSCOMMAND && (wparam & 0xFFF0) == SC_CLOSE)
        return window->procedure(window, WM_CLOSE, 0, 0);
    if (message == WM_SYSCOMMAND && (wparam & 0xFFF0) == SC_MINIMIZE) {
        CloseWindow(window);
        return 0;
    }
    if (message == WM_CLOSE)
        DestroyWindow(window);
    return 0;
}

HDC BeginPaint(HWND window, PAINTSTRUCT *paint)
{
    if (!live(window) || !paint)
        return nullptr;
    *paint = PAINTSTRUCT{&ps, 0, RECT{0, 0, window->width, window->height}};
    return paint->hdc;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT *) { return live(window); }

BOOL PostMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (window && !live(window))
        return 0;
    return queue_add(window, message, wparam, lparam);
}

void PostQuitMessage(int exit_code)
{
    ps.quit_posted = true;
    ps.quit_code = WPARAM(exit_code);
}

BOOL PeekMessageA(MSG *message, HWND, UINT, UINT, UINT remove)
{
    const PlatformBackend &b = backend();
    if (ps.queue_count == 0)
        b.poll();
    if (ps.queue_count > 0) {
        *message = queue_slot(0);
        if (remove & PM_REMOVE) {
            ps.queue_head = (ps.queue_head + 1) % platform_queue_capacity;
            ps.queue_count--;
            if (message->message == WM_KEYDOWN)
                ps.keys[message->wParam & 0xFF] |= 0x80;
            else if (message->message == WM_KEYUP)
                ps.keys[message->wParam & 0xFF] &= 0x7F;
        }
        return 1;
    }
    // Quit comes only once nothing else is queued, and only once.
    if (!ps.quit_posted)
        return 0;
    *message = MSG{};
    message->message = WM_QUIT;
    message->wParam = ps.quit_code;
    if (remove & PM_REMOVE)
        ps.quit_posted = false;
    return 1;
}

BOOL TranslateMessage(const MSG *) { return 0; }

LRESULT DispatchMessageA(const MSG *message)
{
    if (!message || !live(message->hwnd))
        return 0;
    return message->hwnd->procedure(message->hwnd, message->message, message->wParam, message->lParam);
}

BOOL IsIconic(HWND window) { return live(window) && window->iconic; }

BOOL CloseWindow(HWND window)
{
    if (!live(window))
        return 0;
    if (!window->iconic) {
        window->iconic = true;
        backend().minimised();
    }
    return 1;
}

BOOL GetKeyboardState(BYTE *state)
{
    if (!state)
        return 0;
    std::memcpy(state, ps.keys, sizeof ps.keys);
    return 1;
}

void Sleep(DWORD milliseconds) { backend().sleep(milliseconds); }

BOOL SetCursorPos(int x, int y)
{
    const PlatformBackend &b = backend();
    platform_mouse_to(x, y);
    b.cursor_placed(x, y);
    return 1;
}

int GetSystemMetrics(int index)
{
    int width, height;
    if ((index != SM_CXSCREEN && index != SM_CYSCREEN) || !backend().desktop_size(&width, &height))
        return 0;
    return index == SM_CXSCREEN ? width : height;
}

// ---- Display device ----

HRESULT DirectDrawCreate(GUID *, IDirectDraw **device, void *)
{
    const PlatformBackend &b = backend();
    if (!device || ps.device_made || b.refuses(STEP_DEVICE))
        return DDERR_GENERIC;
    ps.device = PlatformDevice{};
    ps.device_made = true;
    *device = &ps.device;
    return DD_OK;
}

HRESULT IDirectDraw_SetCooperativeLevel(IDirectDraw *device, HWND window, DWORD)
{
    if (device != &ps.device || !live(window) || backend().refuses(STEP_COOPERATIVE))
        return DDERR_GENERIC;
    return DD_OK;
}

HRESULT IDirectDraw_SetDisplayMode(IDirectDraw *device, DWORD width, DWORD height, DWORD bits_per_pixel)
{
    const PlatformBackend &b = backend();
    if (device != &ps.device || width == 0 || height == 0 || width > 16384 || height > 16384)
        return DDERR_INVALIDPARAMS;
    if (bits_per_pixel != 24 && bits_per_pixel != 32)
        return DDERR_UNSUPPORTEDMODE;
    const int bytes = int(bits_per_pixel / 8);
    if (b.refuses(bytes == 3 ? STEP_MODE24 : STEP_MODE32) || !b.set_mode(int(width), int(height), bytes))
        return DDERR_UNSUPPORTEDMODE;
    device->width = int(width);
    device->height = int(height);
    device->bytes_per_pixel = bytes;
    // A screen of another size than the one the cursor was placed on: the
    // cursor starts at its middle, as it does on the first screen.
    if (ps.screen_width != int(width) || ps.screen_height != int(height)) {
        ps.cursor_x = int(width) / 2;
        ps.cursor_y = int(height) / 2;
    }
    ps.screen_width = int(width);
    ps.screen_height = int(height);
    return DD_OK;
}

static PlatformSurface *surface_make(bool primary, int width, int height, int bytes, int32_t pitch)
{
    PlatformSurface *s = new PlatformSurface;
    ps.surfaces[ps.surface_count++] = s;
    s->primary = primary;
    s->width = width;
    s->height = height;
    s->bytes_per_pixel = bytes;
    s->pitch = pitch;
    if (primary) {
        ps.screen.assign(size_t(pitch) * size_t(height), 0);
        ps.screen_pitch = pitch;
        ps.screen_columns = width;
        ps.screen_rows = height;
        ps.screen_bytes = bytes;
        ps.screen_generation++;
    } else {
        s->buffers[0].assign(size_t(pitch) * size_t(height), 0);
        s->buffers[1].assign(size_t(pitch) * size_t(height), 0);
    }
    s->current = 0;
    s->locked = false;
    s->presented = false;
    s->screen_copy = 0;
    return s;
}

HRESULT IDirectDraw_CreateSurface(IDirectDraw *device, DDSURFACEDESC *desc, IDirectDrawSurface **surface, void *)
{
    const PlatformBackend &b = backend();
    if (ps.surface_count == int(sizeof ps.surfaces / sizeof ps.surfaces[0]))
        return DDERR_GENERIC;
    if (device != &ps.device || !desc || !surface || desc->dwSize != sizeof(DDSURFACEDESC) ||
        !(desc->dwFlags & DDSD_CAPS) || device->bytes_per_pixel == 0)
        return DDERR_INVALIDPARAMS;
    const int bytes = device->bytes_per_pixel;
    if (desc->ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE) {
        if (b.refuses(STEP_PRIMARY))
            return DDERR_GENERIC;
        *surface = surface_make(true, device->width, device->height, bytes, device->width * bytes);
        return DD_OK;
    }
    const DWORD need = DDSD_WIDTH | DDSD_HEIGHT;
    if (!(desc->ddsCaps.dwCaps & DDSCAPS_OFFSCREENPLAIN) || (desc->dwFlags & need) != need || desc->dwWidth == 0 ||
        desc->dwHeight == 0 || desc->dwWidth > 16384 || desc->dwHeight > 16384)
        return DDERR_INVALIDPARAMS;
    if (b.refuses(ps.plain_surfaces_made == 0 ? STEP_SURFACE : STEP_RESURFACE))
        return DDERR_GENERIC;
    ps.plain_surfaces_made++;
    const int32_t row = int32_t(desc->dwWidth) * bytes;
    int32_t pitch = b.surface_pitch(row);
    if (pitch < row)
        pitch = row;
    *surface = surface_make(false, int(desc->dwWidth), int(desc->dwHeight), bytes, pitch);
    return DD_OK;
}

uint32_t IDirectDraw_Release(IDirectDraw *device)
{
    if (device == &ps.device)
        ps.device_made = false;
    return 0;
}

// The lock after a present hands out other memory with the same bytes. The
// plain way: the current buffer is copied into the other one.
static void surface_copy_to_other_buffer(PlatformSurface *surface)
{
    const int next = 1 - surface->current;
    surface->buffers[next] = surface->buffers[surface->current];
    surface->current = next;
}

// The same with no copy, when the present's blit left the screen holding the
// current buffer byte for byte: the screen's memory becomes the buffer and the
// old buffer the screen, which thus shows the same. A pointer kept across the
// present writes onto the screen, and the next present's blit overwrites it.
static void surface_trade_with_screen(PlatformSurface *surface)
{
    ps.screen.swap(surface->buffers[surface->current]);
    ps.screen_generation++;
}

HRESULT IDirectDrawSurface_Lock(IDirectDrawSurface *surface, RECT *rect, DDSURFACEDESC *desc, DWORD, HANDLE)
{
    if (!surface || rect || !desc)
        return DDERR_INVALIDPARAMS;
    if (surface->locked)
        return DDERR_SURFACEBUSY;
    if (backend().refuses(STEP_LOCK))
        return DDERR_GENERIC;
    surface->locked = true;
    if (surface->primary) {
        // Whatever the holder writes changes the screen.
        ps.screen_generation++;
        desc->lpSurface = ps.screen.data();
        desc->lPitch = ps.screen_pitch;
        return DD_OK;
    }
    // Where the back end keeps no screen, the surface keeps its one memory.
    if (surface->presented && backend().keeps_screen) {
        if (surface->screen_copy != 0 && surface->screen_copy == ps.screen_generation)
            surface_trade_with_screen(surface);
        else
            surface_copy_to_other_buffer(surface);
    }
    surface->presented = false;
    desc->lpSurface = surface->buffers[surface->current].data();
    desc->lPitch = surface->pitch;
    return DD_OK;
}

HRESULT IDirectDrawSurface_Unlock(IDirectDrawSurface *surface, void *)
{
    if (!surface)
        return DDERR_INVALIDPARAMS;
    if (!surface->locked)
        return DDERR_NOTLOCKED;
    surface->locked = false;
    return DD_OK;
}

HRESULT IDirectDrawSurface_BltFast(IDirectDrawSurface *destination, DWORD x, DWORD y, IDirectDrawSurface *source,
                                   RECT *source_rect, DWORD)
{
    if (!destination || !source || source->primary || destination->locked ||
        source->bytes_per_pixel != destination->bytes_per_pixel)
        return DDERR_INVALIDPARAMS;
    if (source->locked)
        return DDERR_SURFACEBUSY;
    RECT r = source_rect ? *source_rect : RECT{0, 0, source->width, source->height};
    if (r.left < 0 || r.top < 0 || r.right > source->width || r.bottom > source->height || r.left >= r.right ||
        r.top >= r.bottom || int64_t(x) + (r.right - r.left) > destination->width ||
        int64_t(y) + (r.bottom - r.top) > destination->height)
        return DDERR_INVALIDPARAMS;
    const int bytes = source->bytes_per_pixel;
    const size_t row_bytes = size_t(r.right - r.left) * size_t(bytes);
    const uint8_t *from = source->buffers[source->current].data();
    if (destination->primary && !backend().keeps_screen) {
        // The back end's own screen takes the rows: the one copy a present makes.
        source->presented = true;
        backend().show(from + size_t(r.top) * size_t(source->pitch) + size_t(r.left) * size_t(bytes), source->pitch,
                       int(x), int(y), int(r.right - r.left), int(r.bottom - r.top), bytes);
        return DD_OK;
    }
    uint8_t *to = destination->primary ? ps.screen.data() : destination->buffers[destination->current].data();
    const int32_t to_pitch = destination->primary ? ps.screen_pitch : destination->pitch;
    for (LONG row = r.top; row < r.bottom; ++row)
        std::memcpy(to + (size_t(y) + size_t(row - r.top)) * size_t(to_pitch) + size_t(x) * size_t(bytes),
                    from + size_t(row) * size_t(source->pitch) + size_t(r.left) * size_t(bytes), row_bytes);
    if (destination->primary) {
        ps.screen_generation++;
        const bool whole = x == 0 && y == 0 && r.left == 0 && r.top == 0 && r.right == source->width &&
                           r.bottom == source->height && source->width == ps.screen_columns &&
                           source->height == ps.screen_rows && source->pitch == ps.screen_pitch;
        source->screen_copy = whole ? ps.screen_generation : 0;
        source->presented = true;
        backend().show(to + size_t(y) * size_t(to_pitch) + size_t(x) * size_t(bytes), to_pitch, int(x), int(y),
                       int(r.right - r.left), int(r.bottom - r.top), bytes);
    }
    return DD_OK;
}

const uint8_t *platform_screen(int32_t *pitch, int *width, int *height, int *bytes_per_pixel)
{
    *pitch = ps.screen_pitch;
    *width = ps.screen_columns;
    *height = ps.screen_rows;
    *bytes_per_pixel = ps.screen_bytes;
    return ps.screen.empty() ? nullptr : ps.screen.data();
}

uint32_t IDirectDrawSurface_Release(IDirectDrawSurface *surface)
{
    for (int i = 0; i < ps.surface_count; ++i)
        if (ps.surfaces[i] == surface) {
            ps.surfaces[i] = ps.surfaces[--ps.surface_count];
            delete surface;
        }
    return 0;
}
