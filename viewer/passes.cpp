// The drawing passes of one frame. The map, the fonts and the drawing routines
// they need come in later; until then the frame stays black.
#include "viewer/viewer.h"

void link_pass() {}

void outline_pass() {}

void node_pass() { viewer.selected_node = -1; }

void label_pass() {}
