// The headless back end: no screen, everything in memory, driven by a script
// (one command a line, `#` starts a comment):
//   fault WHAT            class window device cooperative mode24 mode32 primary
//                         surface lock resurface: that set-up step fails
//   pitch BYTES           row stride of plain surfaces
//   move N X Y            mouse-move message at (X, Y) with the held buttons
//   press N|start B, release N B   B is left or right; "start" holds the button
//                         from before the window is made, with no message
//   keydown N KEY, keyup N KEY     KEY is 0xNN or L, Q, ESCAPE, LWIN, RWIN,
//                         LCONTROL, RCONTROL, CONTROL, SPACE (any letter or
//                         digit by itself)
//   minimise N            the window system minimises the window
//   desktop W H           the desktop's own size, which GetSystemMetrics
//                         answers (800 600 unless set)
//   restore-after MS      a minimised window is restored once the program has
//                         slept MS milliseconds (default 100)
//   close N               the window system's close command
//   capture N FILE        the screen as present N left it, as an RGB PNG
// Presents (blits to the primary surface) count from 0; an event tagged N is
// queued right after present N. The queue holds platform_queue_capacity
// (10000) messages, as a window system's does: events beyond that tagged to
// one present are dropped. Sleeping never waits.
//
// The program selects this back end with ZINTROVA_PLATFORM=headless and names
// the script in ZINTROVA_SCRIPT; a bad script (a bad line, a NUL byte, a
// folder, or none named) is reported on stderr with its line (a word it
// quotes cut to its first 40 bytes and its length) and ends the process with
// code 64 before the window is made. Right after the present of the
// script's last event the window system's close command follows, so that
// every run ends. A capture that cannot be written ends the process with code
// 74. Tests may call headless_start instead, which neither reads the
// environment nor closes the window.
#pragma once

#include <cstdint>
#include <string>

// Forgets all platform state and makes the headless back end current with
// this script. False, with a message naming the line in *error, for a bad one.
bool headless_start(const char *script_text, std::string *error);

// Presents made so far.
int headless_present_count();

// Pixel (x, y) of the screen as the last present left it, as 0xRRGGBB; 0
// outside the screen or before any present. (A pointer the program kept
// across a present may write onto the screen until the next present.)
uint32_t headless_screen_pixel(int x, int y);

// Writes the screen as the last present left it to an RGB PNG, as
// output_write does (whole or not at all, devices and FIFOs written through,
// links followed); false, with errno saying why, if it cannot be written.
bool headless_capture(const char *path);

// Row stride of plain surfaces made from now on (0: rows packed), as a
// `pitch` line sets it; lets a test change it while the program runs.
void headless_set_pitch(int32_t pitch);

// Times the window has become minimised, by the script or by the program.
int headless_minimise_count();
