// The stand-in's own behaviour, through the platform calls, on the headless
// back end.
#include "platform/headless.h"
#include "platform/platform.h"

#include "tests/support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// Drives the platform's Win32 and DirectDraw calls with no real display and checks what comes
// back. Most tests start the back end with a script, build a window and a locked 800 x 600 surface
// with make_stage, call present to move the script on, then read queued messages with drain or
// pixels with headless_screen_pixel. The script has to be started before the window is made, since
// faults and buttons held from the start act at that point. Taking a message off the queue does
// not run the window procedure: `received` grows when a message is dispatched, or sent straight to
// the procedure as WM_CREATE and WM_DESTROY are.
std::vector<MSG> received; // what the test window's procedure was given

// Passing the message on to DefWindowProcA matters: its default answer to WM_CLOSE is to destroy
// the window, which is what brings the WM_DESTROY the close test looks for.
LRESULT record(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    MSG m{};
    m.hwnd = window;
    m.message = message;
    m.wParam = wparam;
    m.lParam = lparam;
    received.push_back(m);
    return DefWindowProcA(window, message, wparam, lparam);
}

struct Stage {
    HWND window = nullptr;
    IDirectDraw *device = nullptr;
    IDirectDrawSurface *primary = nullptr, *plain = nullptr;
    // Does two jobs: first the request for the plain surface, then the answer of each lock. After
    // make_stage or present, lpSurface and lPitch describe the memory to draw in now.
    DDSURFACEDESC desc{};
};

// Returns void because gtest's ASSERT macros leave the function with a bare return. A rejected
// script therefore ends start, not the test that called it.
void start(const char *script)
{
    std::string error;
    ASSERT_TRUE(headless_start(script, &error)) << error;
    // `received` outlives a test, so it is emptied here; the close test relies on WM_CREATE being
    // its first entry.
    received.clear();
}

// Hands back a null window instead of asserting, because the "fault window" case expects one. The
// class is registered on each call, and each use in these tests follows a fresh start.
HWND make_window()
{
    WNDCLASSA c{};
    c.lpfnWndProc = record;
    c.lpszClassName = "test";
    EXPECT_NE(RegisterClassA(&c), 0);
    return CreateWindowExA(0, "test", "t", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, nullptr, nullptr, nullptr, nullptr);
}

// Window, device, a mode of `bits` bits a pixel, primary and one locked
// 800 x 600 plain surface.
Stage make_stage(DWORD bits = 24)
{
    Stage s;
    s.window = make_window();
    EXPECT_EQ(DirectDrawCreate(nullptr, &s.device, nullptr), DD_OK);
    EXPECT_EQ(IDirectDraw_SetCooperativeLevel(s.device, s.window, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE), DD_OK);
    EXPECT_EQ(IDirectDraw_SetDisplayMode(s.device, 800, 600, bits), DD_OK);
    // A primary surface is asked for by its caps alone: its size and format are those of the
    // display mode, so the mode has to be set first.
    DDSURFACEDESC p{};
    p.dwSize = sizeof p;
    p.dwFlags = DDSD_CAPS;
    p.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    EXPECT_EQ(IDirectDraw_CreateSurface(s.device, &p, &s.primary, nullptr), DD_OK);
    s.desc.dwSize = sizeof s.desc;
    s.desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    s.desc.dwWidth = 800;
    s.desc.dwHeight = 600;
    s.desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    EXPECT_EQ(IDirectDraw_CreateSurface(s.device, &s.desc, &s.plain, nullptr), DD_OK);
    // The lock overwrites desc with the surface's address and pitch. The pitch can be more than
    // 800 pixels' worth of bytes, as with "pitch 2410", so rows must be stepped by lPitch.
    EXPECT_EQ(IDirectDrawSurface_Lock(s.plain, nullptr, &s.desc, DDLOCK_WAIT, nullptr), DD_OK);
    return s;
}

// One frame of a program: unlock, blit, lock again. The unlock has to come first because a locked
// source cannot be copied. The new lock refills s.desc, so a pointer taken from it earlier is no
// longer the one to draw through. Script events for this present are queued by the time it
// returns.
void present(Stage &s)
{
    RECT r{0, 0, 800, 600};
    IDirectDrawSurface_Unlock(s.plain, nullptr);
    EXPECT_EQ(IDirectDrawSurface_BltFast(s.primary, 0, 0, s.plain, &r, DDBLTFAST_WAIT), DD_OK);
    EXPECT_EQ(IDirectDrawSurface_Lock(s.plain, nullptr, &s.desc, DDLOCK_WAIT, nullptr), DD_OK);
}

// Empties the queue without dispatching, so the window procedure does not run. PeekMessageA also
// reports a pending quit as a message, so WM_QUIT can be the last entry.
std::vector<MSG> drain()
{
    std::vector<MSG> all;
    for (MSG m; PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE);)
        all.push_back(m);
    return all;
}

// The position is packed as y in the high and x in the low 16 bits: 0x00060005 is x 5, y 6. Both
// halves are read as unsigned, so a coordinate of -1 would come out as 65535.
int mouse_x(const MSG &m) { return int(m.lParam & 0xFFFF); }
int mouse_y(const MSG &m) { return int(m.lParam >> 16 & 0xFFFF); }

TEST(Script, BadLinesAreNamed)
{
    const struct {
        const char *script, *expect;
    } cases[] = {
        {"bogus 1", "line 1: unknown command 'bogus'"},
        {"# fine\n\nfault nothing", "line 3: unknown fault 'nothing'"},
        {"pitch 0", "line 1: bad pitch"},
        {"pitch wide", "line 1: bad pitch"},
        {"move 1 2", "line 1: 'move' takes 3 arguments"},
        {"move x 1 2", "line 1: bad present number 'x'"},
        {"move -1 1 2", "line 1: bad present number '-1'"},
        {"press 1 middle", "line 1: bad button 'middle'"},
        {"release start left", "line 1: bad present number 'start'"},
        {"keydown 1 0x100", "line 1: bad key '0x100'"},
        {"keyup 1 F13", "line 1: bad key 'F13'"},
        {"capture 2", "line 1: 'capture' takes 2 arguments"},
        {"close", "line 1: 'close' takes 1 argument"},
        {"restore-after soon", "line 1: bad milliseconds"},
        {"desktop 1920", "line 1: 'desktop' takes 2 arguments"},
        {"desktop 0 1080", "line 1: bad desktop size"},
    };
    for (const auto &c : cases) {
        std::string error;
        EXPECT_FALSE(headless_start(c.script, &error)) << c.script;
        // Looks for a part of the message, since some go on after it, for instance with the bad
        // word itself or the choices for a button.
        EXPECT_NE(error.find(c.expect), std::string::npos) << c.script << " -> " << error;
    }
    std::string error;
    // The forms a script may take: a comment after a command, leading blanks, a key in lower-case
    // hexadecimal, and "start" in place of a present number for a button.
    EXPECT_TRUE(headless_start("fault mode24  # comment\n  move 3 10 20\nkeydown 0 0x4c\npress start right\n", &error))
        << error;
}

// A word of any length leaves one short line: its first 40 bytes, never
// cut inside a character, and its size.
TEST(Script, LongWordsAreShownCut)
{
    const std::string word(100000, 'x'), shown = "'" + std::string(40, 'x') + "...' (100000 bytes)";
    // The two sides of the limit. 40 bytes are shown whole. With 39 and a two-byte character, the
    // 40th byte would be half of that character, so the cut falls back to 39; the size given is 39
    // + 2 + 1 = 42.
    const std::string k40(40, 'K'), k39(39, 'K');
    const struct {
        std::string script, expect;
    } cases[] = {
        {word + " 1", "line 1: unknown command " + shown},
        {"\nfault " + word, "line 2: unknown fault " + shown},
        {"pitch " + word, "line 1: bad pitch " + shown},
        {"restore-after " + word, "line 1: bad milliseconds " + shown},
        {"move " + word + " 1 2", "line 1: bad present number " + shown},
        {"press 1 " + word, "line 1: bad button " + shown + " (left or right)"},
        {"keydown 1 " + word, "line 1: bad key " + shown},
        {"keydown 1 " + k40, "line 1: bad key '" + k40 + "'"},
        {"keydown 1 " + k39 + "\xC3\xA9Z", "line 1: bad key '" + k39 + "...' (42 bytes)"},
    };
    for (const auto &c : cases) {
        std::string error;
        EXPECT_FALSE(headless_start(c.script.c_str(), &error)) << c.expect;
        // The whole message is compared here, so anything left over from the long word would fail
        // the case.
        EXPECT_EQ(error, c.expect);
    }
}

// A capture's file name is shown whole up to the longest path there is.
TEST(ScriptDeathTest, ACaptureNameBeyondAnyPathIsShownCut)
{
    // The slash makes it 100001 bytes. The part shown is the slash and 4095 more, 4096 bytes in
    // all.
    const std::string name = "/" + std::string(100000, 'x');
    // The statement runs in a child process, which has to end with status 74 and print just this
    // one line. The reason after the colon is left open, as its wording is the system's.
    EXPECT_EXIT(
        {
            start(("capture 0 " + name + "\n").c_str());
            Stage s = make_stage();
            present(s);
        },
        testing::ExitedWithCode(74),
        "^zintrova: cannot write capture '/x{4095}\\.\\.\\.' \\(100001 bytes\\): [^\n]+\n$");
}

TEST(Script, TheDesktopSizeIsTheScriptsOrTheStandInsScreen)
{
    start("");
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 600);
    start("desktop 2560 1440\n");
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 2560);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1440);
    // Index 2 is neither of the two screen sizes, and is answered with 0.
    EXPECT_EQ(GetSystemMetrics(2), 0);
}

TEST(Script, EventsArriveAfterTheirPresentInScriptOrder)
{
    // Present numbers are out of order on purpose: the move of present 0 is written last but must
    // come first, while the two events of present 1 keep their written order. The keyup of present
    // 2 is never reached.
    start("keydown 1 Q\nmove 1 10 20\nkeyup 2 Q\nmove 0 5 6\n");
    Stage s = make_stage();
    drain(); // the window's own move
    EXPECT_TRUE(drain().empty());
    present(s); // present 0
    std::vector<MSG> m = drain();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].message, UINT(WM_MOUSEMOVE));
    EXPECT_EQ(mouse_x(m[0]), 5);
    EXPECT_EQ(mouse_y(m[0]), 6);
    present(s); // present 1
    m = drain();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].message, UINT(WM_KEYDOWN));
    EXPECT_EQ(m[0].wParam, WPARAM(0x51));
    EXPECT_EQ(m[1].message, UINT(WM_MOUSEMOVE));
    EXPECT_EQ(headless_present_count(), 2);
}

TEST(Script, KeyNames)
{
    // L is given by name and as 0x4C, and both must give the same code. A lone 7 is the digit key,
    // code 0x37, not key number 7.
    start("keydown 0 L\nkeydown 0 Q\nkeydown 0 ESCAPE\nkeydown 0 LWIN\nkeydown 0 RWIN\nkeydown 0 LCONTROL\n"
          "keydown 0 RCONTROL\nkeydown 0 0x4C\nkeydown 0 7\n");
    Stage s = make_stage();
    drain();
    present(s);
    std::vector<WPARAM> keys;
    for (const MSG &m : drain())
        keys.push_back(m.wParam);
    EXPECT_EQ(keys, (std::vector<WPARAM>{0x4C, 0x51, 0x1B, 0x5B, 0x5C, 0xA2, 0xA3, 0x4C, 0x37}));
}

TEST(Window, KeyStateFollowsRetrievedMessagesOnly)
{
    start("keydown 0 Q\nkeyup 1 Q\n");
    Stage s = make_stage();
    present(s);
    BYTE keys[256];
    GetKeyboardState(keys);
    EXPECT_EQ(keys[0x51], 0); // queued, not yet retrieved
    drain();
    GetKeyboardState(keys);
    // The top bit says the key is down. The low bit is the toggle state, so it is masked off here
    // and after the release.
    EXPECT_EQ(keys[0x51] & 0x80, 0x80);
    present(s);
    drain();
    GetKeyboardState(keys);
    EXPECT_EQ(keys[0x51] & 0x80, 0);
}

TEST(Window, MouseMessagesCarryTheHeldButtons)
{
    // The left button goes down before there is a window, so no message tells of it; it shows in
    // the wParam of later mouse messages.
    start("press start left\npress 0 right\nmove 0 7 8\nrelease 0 left\n");
    Stage s = make_stage();
    std::vector<MSG> m = drain();
    // Making the window queues a move at the screen centre, with the button
    // held since start-up.
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].message, UINT(WM_MOUSEMOVE));
    EXPECT_EQ(mouse_x(m[0]), 400);
    EXPECT_EQ(mouse_y(m[0]), 300);
    EXPECT_EQ(m[0].wParam, WPARAM(MK_LBUTTON));
    present(s);
    m = drain();
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].message, UINT(WM_RBUTTONDOWN));
    // A press already counts its own button as held, and a release (the third message) no longer
    // does.
    EXPECT_EQ(m[0].wParam, WPARAM(MK_LBUTTON | MK_RBUTTON));
    EXPECT_EQ(m[1].wParam, WPARAM(MK_LBUTTON | MK_RBUTTON));
    EXPECT_EQ(m[2].message, UINT(WM_LBUTTONUP));
    EXPECT_EQ(m[2].wParam, WPARAM(MK_RBUTTON));
    EXPECT_EQ(mouse_x(m[2]), 7);
    EXPECT_EQ(mouse_y(m[2]), 8);
    // Placing the cursor queues a move there.
    SetCursorPos(400, 300);
    m = drain();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].message, UINT(WM_MOUSEMOVE));
    EXPECT_EQ(mouse_x(m[0]), 400);
    EXPECT_EQ(m[0].wParam, WPARAM(MK_RBUTTON));
}

TEST(Window, CloseCommandDestroysTheWindow)
{
    start("close 0\n");
    Stage s = make_stage();
    present(s);
    for (const MSG &m : drain())
        DispatchMessageA(&m);
    // Also guards the index size() - 2 below.
    ASSERT_GE(received.size(), 3u);
    EXPECT_EQ(received[received.size() - 2].message, UINT(WM_CLOSE));
    EXPECT_EQ(received.back().message, UINT(WM_DESTROY));
    EXPECT_EQ(received.front().message, UINT(WM_CREATE));
}

TEST(Window, MinimisedUntilTheProgramHasSleptLongEnough)
{
    // Sleeps add up: three of 30 ms make 90, short of 100, and the fourth makes 120 and restores
    // the window.
    start("restore-after 100\nminimise 0\n");
    Stage s = make_stage();
    drain();
    EXPECT_FALSE(IsIconic(s.window));
    present(s);
    EXPECT_TRUE(IsIconic(s.window));
    Sleep(30);
    Sleep(30);
    Sleep(30);
    EXPECT_TRUE(IsIconic(s.window));
    Sleep(30);
    EXPECT_FALSE(IsIconic(s.window));
    std::vector<MSG> m = drain();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].message, UINT(WM_PAINT)); // the restored window is exposed
    // The program's own minimise is restored the same way.
    CloseWindow(s.window);
    EXPECT_TRUE(IsIconic(s.window));
    // A single sleep of just the set time is enough.
    Sleep(100);
    EXPECT_FALSE(IsIconic(s.window));
    EXPECT_EQ(headless_minimise_count(), 2);
}

// Numbered messages for the queue tests: the number rides in wParam.
const UINT numbered = 0x8000;

// Takes everything queued and checks that it is numbered on from *next, one
// by one; returns how many came.
int take_numbered(WPARAM *next, int most)
{
    int taken = 0;
    MSG m;
    // The count is tested before the peek. The other way round, a message past the limit would be
    // taken off the queue and lost.
    for (; taken < most && PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE); ++taken) {
        EXPECT_EQ(m.message, numbered);
        EXPECT_EQ(m.wParam, *next) << "message " << taken;
        // Stops at the first wrong number, as all that follow would probably be reported too. That
        // message is already off the queue but is not counted, and *next stays put.
        if (m.wParam != *next)
            return taken;
        ++*next;
    }
    return taken;
}

TEST(Queue, OrderIsKeptAcrossTheRingsWrap)
{
    start("");
    make_window();
    drain();
    // Posts, then takes, so that the queued run straddles the ring's end and
    // the head goes round more than once.
    const struct {
        // The figures fit a capacity of 10000. The second step has 8000 queued, from about slot
        // 6000 past the end to 4000. The third fills the ring and leaves 5000, and the fourth
        // fills it again, so its 20000 takes all 10000.
        int post, take, left;
    } steps[] = {
        {7000, 6000, 1000}, {7000, 8000, 0}, {platform_queue_capacity, 5000, 5000}, {5000, 20000, 0}, {1, 1, 0},
    };
    WPARAM posted = 0, taken = 0;
    for (const auto &step : steps) {
        for (int i = 0; i < step.post; ++i)
            ASSERT_TRUE(PostMessageA(nullptr, numbered, posted++, 0));
        take_numbered(&taken, step.take);
        EXPECT_EQ(int(posted - taken), step.left);
    }
    EXPECT_TRUE(drain().empty());
}

TEST(Queue, AFullQueueDropsTheNewestAndKeepsTheRest)
{
    start("move 0 5 6\n");
    Stage s = make_stage();
    drain();
    for (int i = 0; i < 3; ++i) // the ring's start moves off its first slot
        PostMessageA(nullptr, numbered, 0, 0);
    drain();
    WPARAM posted = 0;
    // Messages with and without a window alternate, to show that both draw on the same capacity.
    for (int i = 0; i < platform_queue_capacity; ++i)
        ASSERT_TRUE(PostMessageA(i % 2 ? nullptr : s.window, numbered, posted++, 0));
    EXPECT_FALSE(PostMessageA(nullptr, numbered, posted, 0));
    EXPECT_FALSE(PostMessageA(s.window, numbered, posted, 0));
    SetCursorPos(1, 2); // the window system's own posts are dropped too
    present(s);         // and the script's move
    WPARAM taken = 0;
    // Asks for ten more than can fit, so that a cursor move that had got in would be taken and
    // reported.
    EXPECT_EQ(take_numbered(&taken, platform_queue_capacity + 10), platform_queue_capacity);
    EXPECT_TRUE(drain().empty());
    // Room again once it is taken.
    EXPECT_TRUE(PostMessageA(nullptr, numbered, 0, 0));
    EXPECT_EQ(drain().size(), 1u);
}

TEST(Queue, QuitSurvivesAFullQueueAndComesOnceTheRestIsTaken)
{
    start("");
    make_window();
    drain();
    PostQuitMessage(3);
    WPARAM posted = 0;
    // The bound ends the loop even if the queue never refuses; the count would then be one too
    // many and the check below fails. Reaching exactly the capacity shows that the pending quit
    // takes no slot.
    while (posted <= WPARAM(platform_queue_capacity) && PostMessageA(nullptr, numbered, posted, 0))
        ++posted;
    ASSERT_EQ(int(posted), platform_queue_capacity);
    PostQuitMessage(7); // a second request keeps one quit, with its code
    MSG m;
    // Only a look: message 0 stays queued, which take_numbered needs to start from 0.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, numbered);
    WPARAM taken = 0;
    EXPECT_EQ(take_numbered(&taken, platform_queue_capacity), platform_queue_capacity);
    // The first round looks and leaves the quit in place, the second takes it, after which nothing
    // may be left.
    for (UINT remove : {PM_NOREMOVE, PM_REMOVE}) {
        ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, remove));
        EXPECT_EQ(m.message, UINT(WM_QUIT));
        EXPECT_EQ(m.wParam, WPARAM(7));
        EXPECT_EQ(m.hwnd, nullptr);
    }
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST(Queue, DestroyTakesTheWindowsMessagesAndKeepsTheOthersInOrder)
{
    start("");
    HWND window = make_window();
    drain();
    // Near the ring's end, so that what is queued wraps.
    for (int i = 0; i < platform_queue_capacity - 7; ++i)
        PostMessageA(nullptr, numbered, 0, 0);
    drain();
    // Multiples of 3, from 0 to 39, go to no window: 14 messages. The other 26 belong to the
    // window and must vanish with it.
    for (WPARAM i = 0; i < 40; ++i)
        ASSERT_TRUE(PostMessageA(i % 3 ? window : nullptr, numbered, i, 0));
    PostQuitMessage(0);
    // Drops the WM_CREATE, so that the single entry expected below is the WM_DESTROY sent during
    // the call.
    received.clear();
    EXPECT_TRUE(DestroyWindow(window));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].message, UINT(WM_DESTROY));
    EXPECT_FALSE(PostMessageA(window, numbered, 99, 0));
    const std::vector<MSG> left = drain();
    // The 14 messages with no window, and the quit.
    ASSERT_EQ(left.size(), 15u);
    for (size_t i = 0; i < 14; ++i) {
        EXPECT_EQ(left[i].hwnd, nullptr);
        EXPECT_EQ(left[i].wParam, WPARAM(3 * i));
    }
    EXPECT_EQ(left.back().message, UINT(WM_QUIT));
}

TEST(Device, EachLockAfterAPresentHandsOutTheOtherBuffer)
{
    // 800 pixels of 3 bytes are 2400, so each row has 10 bytes of padding.
    start("pitch 2410\n");
    Stage s = make_stage();
    EXPECT_EQ(s.desc.lPitch, 2410);
    uint8_t *first = static_cast<uint8_t *>(s.desc.lpSurface);
    // The red byte of the last pixel: row 599, and in it 799 * 3 + 2 = 2399. On the screen that is
    // 0x770000.
    first[2410 * 599 + 2399] = 0x77;
    present(s);
    uint8_t *second = static_cast<uint8_t *>(s.desc.lpSurface);
    EXPECT_NE(first, second);
    EXPECT_EQ(second[2410 * 599 + 2399], 0x77); // the surface keeps its contents
    EXPECT_EQ(headless_screen_pixel(799, 599), 0x770000u);
    present(s);
    // Two buffers take turns, so the second present leads back to the first address.
    EXPECT_EQ(s.desc.lpSurface, first);
    // A second lock without an unlock is refused.
    EXPECT_NE(IDirectDrawSurface_Lock(s.plain, nullptr, &s.desc, DDLOCK_WAIT, nullptr), DD_OK);
    // A locked source cannot be copied.
    RECT r{0, 0, 800, 600};
    // The surface is still locked from the end of present, which is why both this copy and the
    // lock before it are refused.
    EXPECT_NE(IDirectDrawSurface_BltFast(s.primary, 0, 0, s.plain, &r, DDBLTFAST_WAIT), DD_OK);
}

// The lock after a present trades memory with the screen when the blit left
// the screen holding the buffer byte for byte (rows packed, the whole surface
// blitted, no new primary since), and copies the buffer otherwise: either way
// the caller gets other memory with the bytes it drew, the screen shows the
// frame, and what is written through a pointer kept across a present never
// shows at the next one.
TEST(Device, LockAfterAPresentKeepsTheBytesWhetherItTradesOrCopies)
{
    const struct {
        const char *name, *script;
        DWORD bits;
        LONG rows_blitted;
        int new_primary_at; // a primary made between this present's blit and its lock; -1 none
    } cases[] = {
        {"packed, 24 bits", "", 24, 600, -1},
        {"packed, 32 bits", "", 32, 600, -1},
        {"padded, 24 bits", "pitch 2410\n", 24, 600, -1},
        {"padded, 32 bits", "pitch 3204\n", 32, 600, -1},
        {"all rows but the last blitted", "", 24, 599, -1},
        {"a new primary after the second blit", "", 32, 600, 1},
    };
    for (const auto &c : cases) {
        start(c.script);
        Stage s = make_stage(c.bits);
        const size_t bytes = c.bits / 8;
        // A fixed seed, so that each case draws the same bytes on each run.
        std::mt19937 random(7);
        bool screen_black = false;
        // Several frames, so that buffers come round again after being scribbled over through the
        // kept pointer.
        for (int frame = 0; frame < 5; ++frame) {
            uint8_t *drawn_at = static_cast<uint8_t *>(s.desc.lpSurface);
            // Takes in the row padding, so the padding bytes must survive the lock as well.
            const size_t pitch = size_t(s.desc.lPitch), size = pitch * 600;
            for (size_t i = 0; i < size; ++i)
                drawn_at[i] = uint8_t(random());
            // Copied before the unlock: once the surface is presented, this memory may be the
            // screen's, and the scribbling below changes it.
            const std::vector<uint8_t> drawn(drawn_at, drawn_at + size);
            // With 599 rows the last one is never blitted to, so it must stay black in all five
            // frames.
            RECT r{0, 0, 800, c.rows_blitted};
            IDirectDrawSurface_Unlock(s.plain, nullptr);
            ASSERT_EQ(IDirectDrawSurface_BltFast(s.primary, 0, 0, s.plain, &r, DDBLTFAST_WAIT), DD_OK) << c.name;
            // The steps of present are written out here so that a primary can be made between blit
            // and lock. Later frames still blit through s.primary and must show on the screen.
            if (frame == c.new_primary_at) {
                DDSURFACEDESC p{};
                p.dwSize = sizeof p;
                p.dwFlags = DDSD_CAPS;
                p.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
                IDirectDrawSurface *again = nullptr;
                ASSERT_EQ(IDirectDraw_CreateSurface(s.device, &p, &again, nullptr), DD_OK) << c.name;
                screen_black = true; // a new primary is black
            }
            ASSERT_EQ(IDirectDrawSurface_Lock(s.plain, nullptr, &s.desc, DDLOCK_WAIT, nullptr), DD_OK) << c.name;
            const uint8_t *now = static_cast<uint8_t *>(s.desc.lpSurface);
            EXPECT_NE(now, drawn_at) << c.name << ", frame " << frame;
            EXPECT_EQ(std::memcmp(now, drawn.data(), size), 0) << c.name << ", frame " << frame;
            // Counted and checked once a frame, so that a fault gives one message and not up to
            // 480000.
            int wrong = 0;
            for (int y = 0; y < 600; ++y)
                for (int x = 0; x < 800; ++x) {
                    const uint8_t *q = drawn.data() + size_t(y) * pitch + size_t(x) * bytes;
                    const bool shown = !screen_black && y < c.rows_blitted;
                    // Memory holds blue, green, red; the screen pixel is read as 0xRRGGBB. Bytes
                    // 0x30, 0x20, 0x10 make 0x102030.
                    const uint32_t expect = shown ? uint32_t(q[2]) << 16 | uint32_t(q[1]) << 8 | q[0] : 0;
                    wrong += headless_screen_pixel(x, y) != expect;
                }
            EXPECT_EQ(wrong, 0) << c.name << ", frame " << frame;
            // The next frame's blit covers the new primary, so black is expected for one frame
            // only.
            screen_black = false;
            // A caller's fault: drawing through the pointer it kept.
            std::memset(drawn_at, 0x5A, size);
        }
    }
}

TEST(Device, FaultsFailTheirStep)
{
    start("fault mode24\n");
    HWND w = make_window();
    IDirectDraw *d = nullptr;
    ASSERT_EQ(DirectDrawCreate(nullptr, &d, nullptr), DD_OK);
    EXPECT_EQ(IDirectDraw_SetCooperativeLevel(d, w, DDSCL_FULLSCREEN), DD_OK);
    EXPECT_NE(IDirectDraw_SetDisplayMode(d, 800, 600, 24), DD_OK);
    // The fault is confined to 24 bits, so a program can still fall back to 32.
    EXPECT_EQ(IDirectDraw_SetDisplayMode(d, 800, 600, 32), DD_OK);
    EXPECT_NE(IDirectDraw_SetDisplayMode(d, 800, 600, 16), DD_OK);

    // Each start replaces the script before it, so one step fails at a time and the steps ahead of
    // it still have to succeed.
    start("fault class\n");
    WNDCLASSA c{};
    c.lpfnWndProc = record;
    c.lpszClassName = "test";
    // Registered by hand, since make_window expects the registration to succeed.
    EXPECT_EQ(RegisterClassA(&c), 0);
    start("fault window\n");
    EXPECT_EQ(make_window(), nullptr);
    start("fault device\n");
    EXPECT_NE(DirectDrawCreate(nullptr, &d, nullptr), DD_OK);
    start("fault cooperative\n");
    w = make_window();
    ASSERT_EQ(DirectDrawCreate(nullptr, &d, nullptr), DD_OK);
    EXPECT_NE(IDirectDraw_SetCooperativeLevel(d, w, DDSCL_FULLSCREEN), DD_OK);
}

TEST(Device, CaptureWritesTheScreenAsRgb)
{
    const std::string dir = make_temp_dir();
    const std::string file = dir + "/shot.png";
    start(("capture 0 " + file + "\n").c_str());
    Stage s = make_stage();
    uint8_t *p = static_cast<uint8_t *>(s.desc.lpSurface);
    p[0] = 0x30; // blue
    p[1] = 0x20; // green
    p[2] = 0x10; // red
    present(s);
    Image image;
    // The file has to be complete by the time present returns, as it is read straight away.
    ASSERT_TRUE(read_png(file, &image));
    EXPECT_EQ(image.width, 800);
    EXPECT_EQ(image.height, 600);
    // The first pixel's bytes 0x30, 0x20, 0x10 come out red first; its neighbour, never drawn,
    // must be black.
    EXPECT_EQ(image.pixel(0, 0), 0x102030u);
    EXPECT_EQ(image.pixel(1, 0), 0u);
}

} // namespace
