// The straightforward link and node passes, kept as the reference that the
// viewer's own passes are compared with. Same inputs and outputs as
// link_pass and node_pass: viewer, frame_buffer, primitives.
#pragma once

void reference_link_pass();
void reference_node_pass();
