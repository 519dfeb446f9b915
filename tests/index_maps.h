// Maps shaped to reach every path of the host index and of the node pass's
// pieces, shared by their tests.
#pragma once

#include <cstdint>
#include <vector>

// Addresses (first octet lowest, as maps hold them) of a map with /16s of
// 1 to 4 hosts (loose), of 5 to host_index_table_hosts - 1, of that to 65,535
// (/24 tables) and, where full_slash16 is set, of 65,535 and 65,536 (the
// table's last size and the first without one); each class's edges exactly;
// /16s of evenly spread hosts, a thin /16 in one /24, full /24s, many hosts
// on one address in a /16 without a table and thousands in one with a table,
// hosts alone anywhere and a thin scatter over one /8. In address order for
// odd seeds (as surveys write them), shuffled for even ones.
std::vector<uint32_t> index_map(uint32_t seed, bool full_slash16);
