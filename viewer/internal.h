// What the passes' own files share inside viewer/.
#pragma once

// The link pass prepares on the preparation's threads.
#include "runtime/threads.h"

#include <cstdint>

// Called by viewer_map_prepare once the map is loaded: each pass's arrays,
// sized by the map and kept for the run; the releases free them and clear
// the pointers.
void link_pass_prepare();
void link_pass_release();
void node_pass_prepare();
void node_pass_release();

// Run by label_pass every frame: puts back what the last walk reached and
// roots the next frame's distances at the selected host.
void link_distances_reset();
