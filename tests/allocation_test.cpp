// No frame allocates: the real viewer, in this process on the headless back
// end, flies over a linked map with its root moving from frame to frame, and
// every heap allocation between the end of start-up and the last frame is
// counted. The plain build puts its own malloc family and operator new in
// front of the C library's; under AddressSanitizer, whose own replacements
// those would fight, its allocation hook counts instead. The plain build's
// allocator can also fail from a chosen allocation on, as when memory runs
// out: each of the map's preparation then ends the process in one line.
#include "viewer/viewer.h"

#include "display/display.h"
#include "platform/headless.h"
#include "tests/support.h"

#include <gtest/gtest.h>

#include <execinfo.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <numbers>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#define COUNT_BY_HOOK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define COUNT_BY_HOOK 1
#endif
#endif

namespace {

enum AllocationKind { by_malloc, by_calloc, by_realloc, by_aligned, by_new, by_hook, kind_count };
const char *const kind_names[kind_count] = {"malloc", "calloc", "realloc", "aligned", "operator new", "any"};

// Written from inside the allocator: plain values, nothing that allocates.
struct AllocationLog {
    bool counting;
    bool tracing; // the trace of the first call is being taken
    long calls[kind_count];
    size_t first_size;
    void *first_trace[32];
    int first_depth;
    long failing_from; // the allocation counted (1 the first) from which on all fail; 0 for none
};
AllocationLog alloc_log;

// Whether this allocation is to fail.
bool note(AllocationKind kind, size_t size)
{
    if (!alloc_log.counting || alloc_log.tracing)
        return false;
    long total = 0;
    for (long calls : alloc_log.calls)
        total += calls;
    if (total == 0) {
        alloc_log.tracing = true;
        alloc_log.first_size = size;
        alloc_log.first_depth = backtrace(alloc_log.first_trace, 32);
        alloc_log.tracing = false;
    }
    alloc_log.calls[kind]++;
    return alloc_log.failing_from > 0 && total + 1 >= alloc_log.failing_from;
}

// From here on every allocation counts, until counting_stop; those from the
// failing_from-th on fail (none for 0).
void counting_start(long failing_from = 0)
{
    // The unwinder loads itself on its first use, which allocates.
    void *warm[4];
    backtrace(warm, 4);
    alloc_log = AllocationLog{};
    alloc_log.failing_from = failing_from;
    alloc_log.counting = true;
}

// How many allocations were counted.
long counted()
{
    long total = 0;
    for (long calls : alloc_log.calls)
        total += calls;
    return total;
}

// What was counted, in words; "" when nothing.
std::string counting_stop()
{
    alloc_log.counting = false;
    std::string said;
    for (int k = 0; k < kind_count; ++k)
        if (alloc_log.calls[k])
            said += std::to_string(alloc_log.calls[k]) + " by " + kind_names[k] + "; ";
    if (said.empty())
        return said;
    said += "the first, of " + std::to_string(alloc_log.first_size) + " bytes, from:\n";
    char **names = backtrace_symbols(alloc_log.first_trace, alloc_log.first_depth);
    for (int i = 0; names && i < alloc_log.first_depth; ++i)
        said += std::string("  ") + names[i] + "\n";
    std::free(names);
    return said;
}

} // namespace

#ifdef COUNT_BY_HOOK

// GCC ships the sanitizer runtime without this header; the call is the same.
#if __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#else
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void *, size_t),
                                                         void (*free_hook)(const volatile void *));
#endif

namespace {

void on_allocation(const volatile void *, size_t size) { note(by_hook, size); }
void on_release(const volatile void *) {}

void install_counter() { ASSERT_NE(__sanitizer_install_malloc_and_free_hooks(on_allocation, on_release), 0); }

} // namespace

#else

// The C library's own allocator, under the names it exports for this.
extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t size);
void __libc_free(void *block);
void *__libc_memalign(size_t alignment, size_t size);

void *malloc(size_t size) noexcept
{
    return note(by_malloc, size) ? nullptr : __libc_malloc(size);
}
void *calloc(size_t count, size_t size) noexcept
{
    return note(by_calloc, count * size) ? nullptr : __libc_calloc(count, size);
}
void *realloc(void *block, size_t size) noexcept
{
    return note(by_realloc, size) ? nullptr : __libc_realloc(block, size);
}
void free(void *block) noexcept { __libc_free(block); }
void *memalign(size_t alignment, size_t size) noexcept
{
    return note(by_aligned, size) ? nullptr : __libc_memalign(alignment, size);
}
void *aligned_alloc(size_t alignment, size_t size) noexcept
{
    return note(by_aligned, size) ? nullptr : __libc_memalign(alignment, size);
}
int posix_memalign(void **block, size_t alignment, size_t size) noexcept
{
    if (alignment == 0 || alignment % sizeof(void *) || (alignment & (alignment - 1)))
        return EINVAL;
    void *p = note(by_aligned, size) ? nullptr : __libc_memalign(alignment, size);
    if (!p)
        return ENOMEM;
    *block = p;
    return 0;
}
void *valloc(size_t size) noexcept
{
    return note(by_aligned, size) ? nullptr : __libc_memalign(size_t(getpagesize()), size);
}
}

// The library's deletes end in free, which takes these blocks too; its
// no-throw news call these. Where a block cannot be had, the new handler is
// called until one can, as the library's own operator new does.
static void *new_block(size_t size, size_t alignment)
{
    const bool fails = note(by_new, size);
    for (;;) {
        void *p = fails                 ? nullptr
                  : alignment           ? __libc_memalign(alignment, size ? size : 1)
                                        : __libc_malloc(size ? size : 1);
        if (p)
            return p;
        const std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        handler();
    }
}
void *operator new(size_t size) { return new_block(size, 0); }
void *operator new[](size_t size) { return new_block(size, 0); }
void *operator new(size_t size, std::align_val_t alignment) { return new_block(size, size_t(alignment)); }
void *operator new[](size_t size, std::align_val_t alignment) { return new_block(size, size_t(alignment)); }

namespace {

void install_counter() {}

} // namespace

#endif

namespace {

namespace fs = std::filesystem;

// Hosts on every second-level cell of the plane, a.b.0.0, 256 by 256 about
// two pixels apart at the start view, each linked to its right and lower
// neighbours: wherever the view goes a host is near its centre and a walk of
// four hops reaches some forty links.
std::string grid_map()
{
    const int side = 256;
    Bytes map;
    map.i32(side * side).i32(2 * side * (side - 1));
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            map.node(uint8_t((y / 16) * 16 + x / 16), uint8_t((y % 16) * 16 + x % 16), 0, 0,
                     "grid-" + std::to_string(x) + "-" + std::to_string(y) + ".test");
    for (int y = 0; y < side; ++y)
        for (int x = 0; x + 1 < side; ++x)
            map.link(y * side + x, y * side + x + 1);
    for (int y = 0; y + 1 < side; ++y)
        for (int x = 0; x < side; ++x)
            map.link(y * side + x, (y + 1) * side + x);
    return map.s;
}

const int flight_frames = 300;

// A push of 12 pixels a frame, turning once every 100 frames: the view glides
// about 8 pixels a frame round a circle of some 130 pixels inside the plane,
// so the host nearest its centre changes nearly every frame. Q ends the run.
std::string flight_script(bool links)
{
    std::string script = links ? "keydown 1 L\nkeyup 2 L\n" : "";
    for (int frame = 1; frame < flight_frames; ++frame) {
        const double turn = 2 * std::numbers::pi * frame / 100;
        script += "move " + std::to_string(frame) + " " + std::to_string(400 + std::lround(12 * std::cos(turn))) +
                  " " + std::to_string(300 + std::lround(12 * std::sin(turn))) + "\n";
    }
    return script + "keydown " + std::to_string(flight_frames) + " Q\n";
}

// How many pixels of the last present are in one of the links' shades.
int link_pixels()
{
    int count = 0;
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x)
            for (uint32_t hop : {0u, 1u, 2u, 3u, 4u})
                count += headless_screen_pixel(x, y) == 255 / (hop + 2) * 0x102;
    return count;
}

char instance;

TEST(Allocation, NoFrameAllocatesWithTheLinksShownOrHidden)
{
    install_counter();
    const std::string dir = make_temp_dir();
    write_file(dir + "/web.dat", grid_map());
    fs::copy_file(fs::path(ZINTROVA_DATA_DIR) / "font.dat", dir + "/font.dat");
    const fs::path was = fs::current_path();
    fs::current_path(dir); // the viewer reads its files from here

    const struct {
        const char *name;
        bool links;
    } cases[] = {{"links shown", true}, {"links hidden", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        ASSERT_TRUE(headless_start(flight_script(c.links).c_str(), &error)) << error;
        input_state = InputState{0, 0, 0, 1, {}};
        viewer = Viewer{};
        ASSERT_TRUE(viewer_start(&instance));

        // What each frame left, kept in place so that keeping it allocates
        // nothing; a few frames spare in case Q is never read.
        static int32_t selected[flight_frames + 10];
        static uint8_t shown[flight_frames + 10];
        int frames = 0;
        bool going = true;
        counting_start();
        while (going && frames < flight_frames + 10) {
            going = viewer_frame();
            selected[frames] = viewer.selected_node;
            shown[frames] = viewer.links_shown;
            ++frames;
        }
        const std::string allocations = counting_stop();

        EXPECT_TRUE(allocations.empty()) << allocations << "(addr2line -f -C -e on the offsets names them)";
        EXPECT_FALSE(going);
        EXPECT_EQ(frames, flight_frames + 1); // Q shows in the snapshot after its pump
        int changes = 0;
        for (int i = 1; i < frames; ++i)
            changes += selected[i] >= 0 && selected[i] != selected[i - 1];
        EXPECT_GT(changes, frames * 3 / 4) << "the root must move from frame to frame";
        EXPECT_EQ(shown[frames - 1], c.links ? 1 : 0);
        if (c.links)
            EXPECT_GT(link_pixels(), 0);
        else
            EXPECT_EQ(link_pixels(), 0);
        viewer_end();
        viewer_map_release();
    }
    fs::current_path(was);
}

// Memory that runs out while a map is prepared, at any of its allocations,
// ends the process with one line and status 1, not abort's 134 and silence.
TEST(Allocation, RunningOutWhileAMapIsPreparedIsOneLineAndStatusOne)
{
#ifdef COUNT_BY_HOOK
    GTEST_SKIP() << "only the plain build's own allocator can fail";
#endif
    viewer = Viewer{};
    viewer.map = map_create();
    for (uint32_t i = 0; i < 300; ++i) {
        MapNode node{i * 2654435761u, static_cast<char *>(std::calloc(1, 1))};
        grow_array_add(&viewer.map->nodes, &node);
    }
    for (int32_t i = 0; i < 600; ++i) {
        const MapLink link{i % 300, (i * 7) % 300};
        grow_array_add(&viewer.map->links, &link);
    }
    counting_start();
    viewer_map_prepare();
    counting_stop();
    const long allocations = counted();
    viewer_map_release();
    ASSERT_GT(allocations, 10);
    for (long failing = 1; failing <= allocations; ++failing)
        EXPECT_EXIT(
            {
                viewer_catch_failures("zintrova");
                counting_start(failing);
                viewer_map_prepare();
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(1), "^zintrova: out of memory\n$")
            << "from allocation " << failing << " of " << allocations << " on";
    map_free(viewer.map);
    viewer = Viewer{};
}

} // namespace
