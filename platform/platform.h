// Our stand-in for the window system and the display device. It offers exactly
// the calls and records that the display layer uses, under the desktop window
// system's and display device's own names (RegisterClassA, PeekMessageA,
// IDirectDraw and the like), each with the behaviour the display layer relies
// on, written beside it; so display/ would run on that platform unchanged
// once this folder is swapped for it.
//
// What it is not: no multiple windows (one window, one class table), no GDI
// drawing, no message filters, no surfaces other than one primary and
// system-memory plain surfaces. Everything runs on the caller's thread.
//
// The back end is chosen at the first call: ZINTROVA_PLATFORM=headless gives
// the in-memory back end driven by the script named in ZINTROVA_SCRIPT
// (platform/headless.h); anything else gives the real screen.
#pragma once

#include <cstdint>

// ---- Window system ----

typedef int BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint16_t ATOM;
typedef uint32_t UINT;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef struct PlatformWindow *HWND;
typedef void *HINSTANCE;
typedef void *HICON;
typedef void *HCURSOR;
typedef void *HBRUSH;
typedef void *HGDIOBJ;
typedef void *HDC;
typedef void *HMENU;
typedef void *HANDLE;

typedef LRESULT (*WNDPROC)(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

struct WNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    const char *lpszMenuName;
    const char *lpszClassName;
};

struct POINT {
    LONG x, y;
};

struct RECT {
    LONG left, top, right, bottom;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
};

enum : UINT {
    CS_VREDRAW = 0x0001,
    CS_HREDRAW = 0x0002,
    CS_DBLCLKS = 0x0008,
    CS_OWNDC = 0x0020,
};

enum : DWORD {
    WS_POPUP = 0x80000000u,
    WS_VISIBLE = 0x10000000u,
};

enum : UINT {
    WM_CREATE = 0x0001,
    WM_DESTROY = 0x0002,
    WM_PAINT = 0x000F,
    WM_CLOSE = 0x0010,
    WM_QUIT = 0x0012,
    WM_KEYDOWN = 0x0100,
    WM_KEYUP = 0x0101,
    WM_SYSCOMMAND = 0x0112,
    WM_MOUSEMOVE = 0x0200,
    WM_LBUTTONDOWN = 0x0201,
    WM_LBUTTONUP = 0x0202,
    WM_LBUTTONDBLCLK = 0x0203,
    WM_RBUTTONDOWN = 0x0204,
    WM_RBUTTONUP = 0x0205,
    WM_RBUTTONDBLCLK = 0x0206,
};

enum : WPARAM {
    SC_MINIMIZE = 0xF020,
    SC_CLOSE = 0xF060,
};

enum : WPARAM {
    MK_LBUTTON = 0x0001,
    MK_RBUTTON = 0x0002,
};

enum : UINT {
    PM_NOREMOVE = 0,
    PM_REMOVE = 1,
};

// Virtual-key codes: letters and digits are their capitals' character codes.
enum : BYTE {
    VK_CONTROL = 0x11,
    VK_ESCAPE = 0x1B,
    VK_SPACE = 0x20,
    VK_LWIN = 0x5B,
    VK_RWIN = 0x5C,
    VK_LCONTROL = 0xA2,
    VK_RCONTROL = 0xA3,
};

enum { BLACK_BRUSH = 4 };

// Stock resource identifiers, passed where a name would go.
#define IDI_APPLICATION ((const char *)(uintptr_t)32512)
#define IDC_ARROW ((const char *)(uintptr_t)32512)

// Registers a class by name; 0 on failure (no procedure, or the name is taken).
ATOM RegisterClassA(const WNDCLASSA *window_class);
HICON LoadIconA(HINSTANCE instance, const char *name);
HCURSOR LoadCursorA(HINSTANCE instance, const char *name);
HGDIOBJ GetStockObject(int object);

// Makes the window of a registered class; WM_CREATE is sent to its procedure
// before this returns. The cursor stands at the screen centre, and a mouse-move
// message there is queued. Null on failure.
HWND CreateWindowExA(DWORD ex_style, const char *class_name, const char *title, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void *param);
// Display counter of the cursor; the cursor shows while it is >= 0.
int ShowCursor(BOOL show);

// WM_SYSCOMMAND SC_CLOSE sends WM_CLOSE, SC_MINIMIZE minimises; WM_CLOSE
// destroys the window (WM_DESTROY is sent to its procedure). Otherwise 0.
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// Sends WM_DESTROY, then removes the window's queued messages; the others
// (thread messages, quit) stay, in their order.
BOOL DestroyWindow(HWND window);
HDC BeginPaint(HWND window, PAINTSTRUCT *paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT *paint);
// The thread's message queue holds at most platform_queue_capacity posted
// messages, the usual per-thread limit of a desktop window system; it is made
// once and never grows. When it is full a post fails and the new message is
// dropped, the queued ones kept: so do the window system's own posts (mouse,
// buttons, keys, paint, close command) and the move that SetCursorPos queues.
constexpr int platform_queue_capacity = 10000;

// Queues a message for the window, or for the thread when window is null (such
// a message reaches no procedure). FALSE, and nothing queued, when the queue
// is full or the window is not live. The display layer does not post; the
// window system does, and tests.
BOOL PostMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// Asks for WM_QUIT with the code in wParam. Quit is a flag, not a queue
// entry: it is never dropped, and a second call only replaces the code.
void PostQuitMessage(int exit_code);

// Takes the next queued message without waiting; FALSE when there is none.
// Messages come in the order they were posted; WM_QUIT (null window) comes
// only once no other message is queued, and taking it clears the request. A
// retrieved key message updates the key-state array. Only the thread's queue,
// no filter: window and range are ignored.
BOOL PeekMessageA(MSG *message, HWND window, UINT first, UINT last, UINT remove);
BOOL TranslateMessage(const MSG *message);
// Calls the procedure of the message's window; messages without one are dropped.
LRESULT DispatchMessageA(const MSG *message);
BOOL IsIconic(HWND window);
// Minimises the window (it is not destroyed).
BOOL CloseWindow(HWND window);
// The 256 key bytes as the key messages retrieved so far leave them: 0x80 set
// while a key is down.
BOOL GetKeyboardState(BYTE *state);
void Sleep(DWORD milliseconds);
// Moves the cursor and queues a mouse-move message at its new place, carrying
// the buttons held, as a real window system does.
BOOL SetCursorPos(int x, int y);
enum { SM_CXSCREEN = 0, SM_CYSCREEN = 1 };
// The desktop's width (SM_CXSCREEN) or height (SM_CYSCREEN) in pixels, as the
// screen shows it before any mode is set; 0 for another index, or where there
// is no screen.
int GetSystemMetrics(int index);

// ---- Display device ----

typedef int32_t HRESULT;
struct GUID;
typedef struct PlatformDevice IDirectDraw;
typedef struct PlatformSurface IDirectDrawSurface;

enum : HRESULT {
    DD_OK = 0,
    DDERR_GENERIC = int32_t(0x80004005u),
    DDERR_INVALIDPARAMS = int32_t(0x80070057u),
    DDERR_UNSUPPORTEDMODE = int32_t(0x8876024Eu),
    DDERR_SURFACEBUSY = int32_t(0x887601AEu),
    DDERR_NOTLOCKED = int32_t(0x887602A0u),
};

struct DDSCAPS {
    DWORD dwCaps;
};

// Only the fields this system uses are given meaning; the others stay as set.
struct DDSURFACEDESC {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwHeight;
    DWORD dwWidth;
    LONG lPitch;
    DWORD dwBackBufferCount;
    DWORD dwRefreshRate;
    DWORD dwAlphaBitDepth;
    DWORD dwReserved;
    void *lpSurface;
    DWORD dwColourKey[8];
    DWORD ddpfPixelFormat[8];
    DDSCAPS ddsCaps;
};

enum : DWORD {
    DDSD_CAPS = 0x1,
    DDSD_HEIGHT = 0x2,
    DDSD_WIDTH = 0x4,
    DDSCAPS_OFFSCREENPLAIN = 0x40,
    DDSCAPS_PRIMARYSURFACE = 0x200,
    DDSCAPS_SYSTEMMEMORY = 0x800,
    DDSCL_FULLSCREEN = 0x1,
    DDSCL_ALLOWREBOOT = 0x2,
    DDSCL_EXCLUSIVE = 0x10,
    DDSCL_ALLOWMODEX = 0x40,
    DDLOCK_WAIT = 0x1,
    DDBLTFAST_WAIT = 0x10,
};

// Each call returns DD_OK (0) on success and an error code otherwise.
HRESULT DirectDrawCreate(GUID *driver, IDirectDraw **device, void *outer);
HRESULT IDirectDraw_SetCooperativeLevel(IDirectDraw *device, HWND window, DWORD flags);
// Accepts or refuses a mode per bits per pixel (24 or 32).
HRESULT IDirectDraw_SetDisplayMode(IDirectDraw *device, DWORD width, DWORD height, DWORD bits_per_pixel);
// The primary surface (DDSCAPS_PRIMARYSURFACE) is the screen; a plain surface
// (DDSCAPS_OFFSCREENPLAIN) of dwWidth by dwHeight takes the display mode's
// format. A new plain surface is black.
HRESULT IDirectDraw_CreateSurface(IDirectDraw *device, DDSURFACEDESC *desc, IDirectDrawSurface **surface,
                                  void *outer);
uint32_t IDirectDraw_Release(IDirectDraw *device);
// Writes lpSurface and lPitch into desc; the memory stays valid and the
// contents stay as they were until the next unlock and copy. Whole surface
// only: the rectangle must be null.
HRESULT IDirectDrawSurface_Lock(IDirectDrawSurface *surface, RECT *rect, DDSURFACEDESC *desc, DWORD flags,
                                HANDLE event);
HRESULT IDirectDrawSurface_Unlock(IDirectDrawSurface *surface, void *rect);
// Copies the rectangle of an unlocked source to (x, y) of the destination;
// onto the primary surface this shows the frame.
HRESULT IDirectDrawSurface_BltFast(IDirectDrawSurface *destination, DWORD x, DWORD y, IDirectDrawSurface *source,
                                   RECT *source_rect, DWORD flags);
// Releasing a locked surface is allowed; its memory is gone afterwards.
uint32_t IDirectDrawSurface_Release(IDirectDrawSurface *surface);
