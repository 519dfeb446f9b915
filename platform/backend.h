// Private to platform/: the seam between the common window-system and device
// code (platform.cpp) and a back end (headless.cpp, and the real screen).
#pragma once

#include "platform/platform.h"

// The set-up steps that a back end may refuse, real or simulated.
enum PlatformStep {
    STEP_CLASS,
    STEP_WINDOW,
    STEP_DEVICE,
    STEP_COOPERATIVE,
    STEP_MODE24,
    STEP_MODE32,
    STEP_PRIMARY,
    STEP_SURFACE,   // the first plain surface
    STEP_LOCK,
    STEP_RESURFACE, // every later plain surface
    STEP_COUNT
};

struct PlatformBackend {
    // True when the step must fail; asked just before the step takes effect.
    bool (*refuses)(PlatformStep step);
    // The window appears on the screen; false when it cannot be made.
    bool (*open_window)(int width, int height, const char *title);
    // The screen takes the display mode; false when it cannot.
    bool (*set_mode)(int width, int height, int bytes_per_pixel);
    // Row stride of a new plain surface whose rows hold row_bytes bytes.
    int32_t (*surface_pitch)(int32_t row_bytes);
    // Shows a blit onto the primary surface: the screen's rectangle at (x, y),
    // width by height pixels of bytes_per_pixel bytes (blue, green, red
    // first), now holds these rows, pitch bytes apart, valid for the call.
    void (*show)(const uint8_t *rows, int32_t pitch, int x, int y, int width, int height, int bytes_per_pixel);
    // Brings the back end's new input into the queue; called when it is empty.
    void (*poll)();
    void (*sleep)(DWORD milliseconds);
    // The cursor was placed by the program (the queue has its move already).
    void (*cursor_placed)(int x, int y);
    void (*cursor_shown)(bool shown);
    // The program minimised the window (it is iconic already).
    void (*minimised)();
    // The desktop's own size; false where there is no screen to ask.
    bool (*desktop_size)(int *width, int *height);
    // True: the platform keeps the screen's memory (platform_screen), blits
    // onto the primary write it, and each lock after a present hands out the
    // other of a plain surface's two buffers. False: a blit onto the primary
    // goes from the surface to show alone, and a plain surface keeps its
    // one memory, as a real system-memory surface does.
    bool keeps_screen;
};

// For back ends: the window system's side of input. Each queues the message
// that a real window system would, for the one window; on a full queue the
// message is dropped (the state it carries, cursor or buttons, still changes).
void platform_mouse_to(int x, int y);         // WM_MOUSEMOVE with the held buttons
void platform_button(int button, bool down);  // 0 left, 1 right: the held buttons change, then the message
void platform_hold_buttons(WPARAM buttons);    // held before the window exists; no message
void platform_key(BYTE virtual_key, bool down);
void platform_set_iconic(bool iconic);        // the window system minimises or restores
void platform_close_command();                // the window system's close command
void platform_expose();                       // part of the window must be painted again
bool platform_is_iconic();
void platform_cursor(int *x, int *y);

// On a back end that keeps the screen: the screen as the last blit onto the
// primary surface left it (black while the primary is new): rows pitch bytes apart, kept after the primary is
// released, until a reset or a new primary; null before any primary. Valid
// until the next device call.
const uint8_t *platform_screen(int32_t *pitch, int *width, int *height, int *bytes_per_pixel);

// Forgets every window, message, device and surface and makes `backend` the
// back end. The first platform call does this itself.
void platform_reset(const PlatformBackend *backend);

// Back ends.
extern const PlatformBackend headless_backend;
extern const PlatformBackend screen_backend;
// Reads ZINTROVA_SCRIPT into the headless back end; a bad script ends the
// process with a message and exit code 64.
void headless_start_from_environment();

// Writes width by height pixels laid out as the screen's (rows pitch bytes
// apart, each pixel `bytes`, 3 or 4, blue first, a fourth byte ignored) as an
// 8-bit RGB PNG through output_write, its rows compressed in `bands` (1 or
// more) bands of rows on up to `workers` threads, the caller's among them:
// the same bytes for any thread count, the same pixels for any band count.
// False, with errno set, on failure. For the headless back end's captures.
bool png_write_screen(const char *path, const uint8_t *pixels, int32_t pitch, int bytes, int width, int height,
                      uint32_t bands, uint32_t workers);
// The bands of a picture: eight from a million pixels on (as many as the
// preparation ever starts threads), else one; a property of the picture, not
// of the machine, so that a capture's bytes are the same on any machine.
uint32_t png_bands(int width, int height);
