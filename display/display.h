// Display and input: one full-screen display with a frame buffer in main
// memory, presented once a frame, and the input state that window messages
// leave behind. The only layer that talks to platform/.
#pragma once

#include "draw/draw.h"

#include <cstdint>

// Written only by the window procedure, which runs only inside the pump (and
// the window-system calls it makes), so it never changes while a frame draws.
struct InputState {
    int32_t mouse_x, mouse_y; // screen pixels of the last mouse message, 0 .. 65535
    int32_t mouse_buttons;    // bit 0 left, bit 1 right
    int32_t button_latch;     // 1 until the first mouse message with no button down
    uint8_t keyboard_state[256]; // by virtual-key code; 0x80 set = down, as the pump's snapshot saw it
};

extern InputState input_state; // starts {0, 0, 0, 1, all 0}

// The keys the viewer reads, by their virtual-key codes (the index into
// keyboard_state), and the bits of mouse_buttons.
enum : uint8_t { display_key_l = 0x4C, display_key_q = 0x51, display_key_escape = 0x1B };
enum : int32_t { display_button_left = 1, display_button_right = 2 };

// Whether the key was down in the pump's last snapshot.
bool display_key_down(uint8_t key);

// Called once at start. Shows the window, hides the cursor, takes the device in
// exclusive full-screen mode at width by height, 24 bits per pixel if offered,
// else 32; sets frame_buffer and fills the pixel entries of primitives; the
// screen has been presented once, black, and the frame buffer is black. Ends
// the process with code 1 if the window cannot be set up, 2 if the device
// cannot, after one line on stderr saying which. `instance` is the handle the
// process entry gave the program.
void open_display(void *instance, int32_t width, int32_t height, const char *title);

// Shows the frame buffer, then sets every byte of its memory (pitch * height
// bytes) to the low 8 bits of fill. frame_buffer.pixels and pitch may change.
void present_and_clear(uint32_t fill);

// Handles the queued window messages without waiting and returns 0; non-zero
// after a quit message, which closed the display. Snapshots keyboard_state at
// its start; the Windows keys, or Ctrl with Esc, minimise the window. While the
// window is minimised it does not return: the frame buffer surface is given up
// and made again, with the same bytes, before it does.
int32_t pump_window_messages();

// The desktop's own size, as the screen shows it before open_display sets a
// mode; false where there is no screen to ask.
bool display_desktop_size(int32_t *width, int32_t *height);

// Places the mouse cursor at a screen position; the window system reports the
// move as a mouse message, which the next pump reads.
void display_place_cursor(int32_t x, int32_t y);
