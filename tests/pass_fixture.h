// Shared by the tests of the viewer's drawing passes.
#pragma once

#include "viewer/viewer.h"

#include "tests/support.h"

#include <gtest/gtest.h>

#include <cstdlib>

// The viewer's state as a pass sees it: an 800 x 600 in-memory frame of
// 3-byte pixels, all black; an empty map with nothing derived from it yet;
// the start view; no host selected. TearDown frees the map and what was
// derived from it.
struct PassTest : ::testing::Test {
    TestFrame frame;
    void SetUp() override
    {
        frame.open(3);
        viewer.map = map_create();
        viewer.view = view_start(600);
        viewer.selected_node = -1;
        viewer_map_release();
    }
    void TearDown() override
    {
        map_free(viewer.map);
        viewer_map_release();
    }
    // Appends an unnamed host; the passes see it once the map is prepared.
    static void add_host(uint32_t address)
    {
        MapNode node{address, static_cast<char *>(std::calloc(1, 1))};
        grow_array_add(&viewer.map->nodes, &node);
    }
    // The frame's changed pixels that hold this colour.
    int pixels_of(uint32_t colour) const
    {
        int n = 0;
        for (const auto &p : frame.changed())
            n += frame.pixel(p.first, p.second) == colour;
        return n;
    }
};
