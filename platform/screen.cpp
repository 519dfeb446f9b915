// The real-screen back end. Not built yet: it opens no window, so the program
// ends as it does on a machine without a screen (exit code 1).
#include "platform/backend.h"

namespace {
bool refuses(PlatformStep) { return false; }
bool open_window(int, int, const char *) { return false; }
bool set_mode(int, int, int) { return false; }
int32_t surface_pitch(int32_t row_bytes) { return row_bytes; }
void show(const uint8_t *, int32_t, int, int, int) {}
void poll() {}
void sleep_for(DWORD) {}
void cursor_placed(int, int) {}
void cursor_shown(bool) {}
void minimised() {}
} // namespace

const PlatformBackend screen_backend = {refuses, open_window,   set_mode,      surface_pitch, show,
                                        poll,    sleep_for,     cursor_placed, cursor_shown,  minimised};
