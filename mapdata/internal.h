// Private to mapdata/ (and its tests): the map reader's pieces.
#pragma once

#include <cstdio>

// Reads a 0-ended text from the file's position into *slot (freeing the text
// it held, which may be null), stepping over the 0; a text that meets the end
// of the file ends there. Used by map_load.
void map_read_text(char **slot, FILE *file);
