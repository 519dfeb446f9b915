// The window procedure and the message pump: window messages become the
// process-wide input state; minimising holds the program inside the pump.
#include "display/display.h"

#include "display/internal.h"

#include <cstdlib>
#include <cstring>

InputState input_state = {0, 0, 0, 1, {}};

static void mouse_update(WPARAM wparam, LPARAM lparam)
{
    input_state.mouse_x = int32_t(uint32_t(lparam) & 0xFFFF);
    input_state.mouse_y = int32_t(uint32_t(lparam) >> 16 & 0xFFFF);
    static_assert(WPARAM(display_button_left) == MK_LBUTTON && WPARAM(display_button_right) == MK_RBUTTON);
    const int32_t raw = int32_t(wparam & (MK_LBUTTON | MK_RBUTTON));
    // A button held when the program starts must not zoom: buttons count only
    // once a mouse message has shown none down.
    if (raw == 0)
        input_state.button_latch = 0;
    if (!input_state.button_latch)
        input_state.mouse_buttons = raw;
}

LRESULT window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_DESTROY:
        PostQuitMessage(0);
        std::exit(0);
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
        mouse_update(wparam, lparam);
        break;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

static_assert(BYTE(display_key_escape) == VK_ESCAPE, "the viewer's Esc is the window system's");

bool display_key_down(uint8_t key) { return input_state.keyboard_state[key] & 0x80; }

// Puts the saved frame buffer bytes into the new surface. Its pitch may differ
// from the old one: then row by row, no more than either row holds.
static void restore_pixels(const uint8_t *saved, int32_t saved_pitch)
{
    const int32_t pitch = frame_buffer.pitch, height = frame_buffer.height;
    if (pitch == saved_pitch) {
        std::memcpy(frame_buffer.pixels, saved, size_t(pitch) * size_t(height));
        return;
    }
    const size_t row = size_t(pitch < saved_pitch ? pitch : saved_pitch);
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(frame_buffer.pixels + size_t(y) * size_t(pitch), saved + size_t(y) * size_t(saved_pitch), row);
}

int32_t pump_window_messages()
{
    bool minimise_handled = false, pixels_saved = false, quit = false;
    uint8_t *saved = nullptr;
    int32_t saved_pitch = 0;

    GetKeyboardState(input_state.keyboard_state);
    if (display_key_down(VK_LWIN) || display_key_down(VK_RWIN) ||
        (display_key_down(VK_ESCAPE) && (display_key_down(VK_LCONTROL) || display_key_down(VK_RCONTROL))))
        CloseWindow(window_handle);

    for (;;) {
        MSG message;
        const bool retrieved = PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE);
        if (!retrieved && !IsIconic(window_handle))
            break;
        if (IsIconic(window_handle) && !minimise_handled) {
            if (frame_buffer_surface) {
                saved_pitch = frame_buffer.pitch;
                const size_t bytes = size_t(frame_buffer.height) * size_t(saved_pitch);
                saved = static_cast<uint8_t *>(std::malloc(bytes));
                // Without room for the copy the surface is simply kept.
                if (saved) {
                    std::memcpy(saved, frame_buffer.pixels, bytes);
                    IDirectDrawSurface_Release(frame_buffer_surface);
                    frame_buffer_surface = nullptr;
                    pixels_saved = true;
                }
            }
            minimise_handled = true;
        }
        if (retrieved) {
            if (message.message == WM_QUIT) {
                close_display();
                quit = true;
            }
            TranslateMessage(&message);
            DispatchMessageA(&message);
            // Once the display is closed nothing of it may be touched again.
            if (quit)
                break;
        }
        if (IsIconic(window_handle))
            Sleep(30);
    }

    if (minimise_handled && pixels_saved && !quit) {
        create_frame_buffer_surface();
        restore_pixels(saved, saved_pitch);
    }
    std::free(saved);
    return quit ? 1 : 0;
}
