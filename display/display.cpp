// Display device and frame buffer surface: the window is registered and made,
// the device takes the full-screen mode at 24 bits a pixel (else 32), and the
// frame buffer is a locked system-memory surface blitted to the primary one.
#include "display/display.h"

#include "display/internal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Opens a full-screen window and hands the drawing code a block of memory to write pixels into,
// then copies that block to the screen once a frame. open_display runs the set-up in a fixed
// order: frame size, window, device mode, surfaces, pixel routines, first clear. Between presents
// the frame buffer surface stays locked, so frame_buffer.pixels can be written directly;
// present_frame unlocks it just for the copy. A failed set-up step ends the process.
static HINSTANCE instance_handle;
HWND window_handle;
static IDirectDraw *device_object;
static IDirectDrawSurface *primary_surface;
IDirectDrawSurface *frame_buffer_surface;
static DDSURFACEDESC frame_buffer_desc;
static DDSURFACEDESC primary_desc;

// Each says in one line why the run cannot go on, then ends it with the
// code the window or the device gets.
[[noreturn]] static void exit_window_failure()
{
    std::fputs("zintrova: no display to open a window on (ZINTROVA_PLATFORM=headless with a ZINTROVA_SCRIPT runs "
               "without one)\n",
               stderr);
    std::exit(1);
}

// The step is a verb phrase that completes "cannot ...", as in "cannot take the full screen for a
// frame of 800 x 600". The size printed is the one open_display stored first.
static void check_device_result(HRESULT result, const char *step)
{
    if (result == DD_OK)
        return;
    std::fprintf(stderr, "zintrova: the display device cannot %s for a frame of %d x %d\n", step, frame_buffer.width,
                 frame_buffer.height);
    std::exit(2);
}

static void set_up_window(const char *title)
{
    WNDCLASSA window_class{};
    window_class.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_OWNDC;
    window_class.lpfnWndProc = window_procedure;
    window_class.cbClsExtra = 0;
    window_class.cbWndExtra = 0;
    window_class.hInstance = instance_handle;
    window_class.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
    window_class.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    window_class.hbrBackground = HBRUSH(GetStockObject(BLACK_BRUSH));
    window_class.lpszMenuName = nullptr;
    window_class.lpszClassName = "mallards";
    if (!RegisterClassA(&window_class))
        exit_window_failure();
    // WS_POPUP gives no border or title bar, so the whole window is drawing area of exactly the
    // frame's size.
    HWND window = CreateWindowExA(0, "mallards", title, WS_POPUP | WS_VISIBLE, 0, 0, frame_buffer.width,
                                  frame_buffer.height, nullptr, nullptr, instance_handle, nullptr);
    ShowCursor(0);
    if (!window)
        exit_window_failure();
    // Set only once creation has returned: messages sent during CreateWindowExA reach
    // window_procedure before this handle is stored.
    window_handle = window;
}

static void set_up_device()
{
    check_device_result(DirectDrawCreate(nullptr, &device_object, nullptr), "be opened");
    // Needs the window's handle, and must come before the mode change, which exclusive full-screen
    // access permits.
    check_device_result(IDirectDraw_SetCooperativeLevel(
        device_object, window_handle, DDSCL_FULLSCREEN | DDSCL_ALLOWREBOOT | DDSCL_EXCLUSIVE | DDSCL_ALLOWMODEX),
                        "take the full screen");
    const DWORD width = DWORD(frame_buffer.width), height = DWORD(frame_buffer.height);
    // A refused 24-bit mode is no error; the run ends only if 32 bits is refused too.
    if (IDirectDraw_SetDisplayMode(device_object, width, height, 24) == DD_OK) {
        frame_buffer.bytes_per_pixel = 3;
    } else {
        check_device_result(IDirectDraw_SetDisplayMode(device_object, width, height, 32),
                            "set a mode of 24 or 32 bits a pixel");
        frame_buffer.bytes_per_pixel = 4;
    }
    std::memset(&primary_desc, 0, sizeof primary_desc);
    primary_desc.dwSize = sizeof primary_desc;
    primary_desc.dwFlags = DDSD_CAPS;
    primary_desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    check_device_result(IDirectDraw_CreateSurface(device_object, &primary_desc, &primary_surface, nullptr),
                        "make the screen's surface");
}

void create_frame_buffer_surface()
{
    std::memset(&frame_buffer_desc, 0, sizeof frame_buffer_desc);
    frame_buffer_desc.dwSize = sizeof frame_buffer_desc;
    // No pixel format is asked for, so the surface takes that of the display mode. The mode must
    // therefore be set already, and BltFast then has nothing to convert.
    frame_buffer_desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
    frame_buffer_desc.dwHeight = DWORD(frame_buffer.height);
    frame_buffer_desc.dwWidth = DWORD(frame_buffer.width);
    frame_buffer_desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    check_device_result(IDirectDraw_CreateSurface(device_object, &frame_buffer_desc, &frame_buffer_surface, nullptr),
                        "make the frame buffer's surface");
    check_device_result(IDirectDrawSurface_Lock(frame_buffer_surface, nullptr, &frame_buffer_desc, DDLOCK_WAIT, nullptr),
                        "lock the frame buffer");
    frame_buffer.pixels = static_cast<uint8_t *>(frame_buffer_desc.lpSurface);
    // Rows lie pitch bytes apart, which may exceed width times bytes per pixel: 800 pixels of 3
    // bytes need 2400, and the surface may pad them.
    frame_buffer.pitch = frame_buffer_desc.lPitch;
}

// No result is tested: presenting never ends the run. A failed lock leaves the
// descriptor as the last lock wrote it, still the surface's own memory.
static void present_frame()
{
    // A locked surface cannot be blitted from, so the lock is dropped first.
    IDirectDrawSurface_Unlock(frame_buffer_surface, nullptr);
    RECT source{0, 0, frame_buffer.width, frame_buffer.height};
    IDirectDrawSurface_BltFast(primary_surface, 0, 0, frame_buffer_surface, &source, DDBLTFAST_WAIT);
    IDirectDrawSurface_Lock(frame_buffer_surface, nullptr, &frame_buffer_desc, DDLOCK_WAIT, nullptr);
    // A new lock may return another address, so pointers into the frame must not be kept across a
    // present.
    frame_buffer.pixels = static_cast<uint8_t *>(frame_buffer_desc.lpSurface);
    frame_buffer.pitch = frame_buffer_desc.lPitch;
}

static void fill_frame_buffer(uint32_t fill)
{
    // Only the low byte of fill counts and it goes into every byte, row padding included: 0x40
    // gives the grey 0x404040, 0 gives black.
    std::memset(frame_buffer.pixels, int(fill & 0xFF), size_t(frame_buffer.pitch) * size_t(frame_buffer.height));
}

void present_and_clear(uint32_t fill)
{
    present_frame();
    fill_frame_buffer(fill);
}

static void clear_screen(uint32_t fill)
{
    // A new surface's contents are undefined, so it is filled before its first present; the
    // present then clears it again for the first frame.
    fill_frame_buffer(fill);
    present_and_clear(fill);
}

void open_display(void *instance, int32_t width, int32_t height, const char *title)
{
    frame_buffer.width = width;
    frame_buffer.height = height;
    frame_buffer.clip_left = 0;
    frame_buffer.clip_top = 0;
    instance_handle = instance;
    set_up_window(title);
    set_up_device();
    create_frame_buffer_surface();
    // Comes after set_up_device, which settles bytes_per_pixel.
    select_pixel_routines();
    clear_screen(0);
}

void close_display()
{
    // The null tests and resets make a second call, or one before opening, harmless. Surfaces go
    // before the device that made them.
    if (primary_surface)
        IDirectDrawSurface_Release(primary_surface);
    if (frame_buffer_surface)
        IDirectDrawSurface_Release(frame_buffer_surface);
    if (device_object)
        IDirectDraw_Release(device_object);
    primary_surface = nullptr;
    frame_buffer_surface = nullptr;
    device_object = nullptr;
}

void display_place_cursor(int32_t x, int32_t y) { SetCursorPos(x, y); }

bool display_desktop_size(int32_t *width, int32_t *height)
{
    *width = GetSystemMetrics(SM_CXSCREEN);
    *height = GetSystemMetrics(SM_CYSCREEN);
    // GetSystemMetrics returns 0 on failure, so false means no usable size. Neither window nor
    // device is needed.
    return *width > 0 && *height > 0;
}
