// Private to display/: what the device half and the input half share.
#pragma once

#include "platform/platform.h"

extern HWND window_handle;
extern IDirectDrawSurface *frame_buffer_surface; // null while the pump has given it up

LRESULT window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
