// Private to display/: what the device half and the input half share.
#pragma once

#include "platform/platform.h"

extern HWND window_handle;
extern IDirectDrawSurface *frame_buffer_surface; // null while the pump has given it up

LRESULT window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Makes and locks a new system-memory surface behind frame_buffer. Used by
// open_display and by the pump when a minimised window comes back; ends the
// process with code 2 on failure, after a line on stderr.
void create_frame_buffer_surface();

// Releases the primary surface, the frame buffer surface and the device.
// Called by the pump on a quit message; nothing may draw afterwards.
void close_display();
