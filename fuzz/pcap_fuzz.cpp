// Any bytes as a packet capture: libpcap refuses it, or it makes a map of
// distinct addresses whose links join two distinct hosts of it, once each,
// and whose names (from DNS answers) hold no 0 byte. Read as from a pipe, a
// few bytes at a time, it gives the same map.
#include "fuzz/map_checks.h"
#include "fuzz/support.h"

#include <cstring>

namespace {

struct Pieces {
    const uint8_t *data;
    size_t size, at, piece;
};

// Short reads, as a pipe gives while its writer is slow.
ssize_t read_piece(void *cookie, char *bytes, size_t size)
{
    Pieces *pieces = static_cast<Pieces *>(cookie);
    const size_t n = std::min({size, pieces->piece, pieces->size - pieces->at});
    std::memcpy(bytes, pieces->data + pieces->at, n);
    pieces->at += n;
    pieces->piece = pieces->piece % 13 + 1;
    return ssize_t(n);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Map map;
    const bool ok = pcap_capture_parse(data, size, &map);
    if (ok)
        check_map(map, SIZE_MAX, true);
    Pieces pieces{data, size, 0, size ? size_t(data[0]) % 13 + 1 : 1};
    std::FILE *file = fopencookie(&pieces, "rb", cookie_io_functions_t{read_piece, nullptr, nullptr, nullptr});
    if (!file)
        std::abort();
    Map piecewise;
    if (pcap_file_parse(file, &piecewise) != ok || (ok && !fuzz_same_map(map, piecewise)))
        std::abort();
    return 0;
}
