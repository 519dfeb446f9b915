// Maps shaped to reach every path of the host index and of the node pass's
// pieces, shared by their tests.
#pragma once

#include <cstdint>
#include <vector>

// Addresses (first octet lowest, as maps hold them) of a map with /16s of
// 1 to 4 hosts (loose), of 5 to 511, of 512 to 65,535 (/24 tables) and, where
// full_slash16 is set, of 65,535 and 65,536 (the table's last size and the
// first without one); each class's edges (4 and 5, 511 and 512) exactly;
// /16s of evenly spread hosts, full /24s, thousands of hosts on one address,
// hosts alone anywhere and a thin scatter over one /8. In address order for
// odd seeds (as surveys write them), shuffled for even ones.
std::vector<uint32_t> index_map(uint32_t seed, bool full_slash16);
