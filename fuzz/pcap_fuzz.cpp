// Any bytes as a packet capture: libpcap refuses it, or it makes a map of
// distinct addresses whose links join two distinct hosts of it, once each,
// and whose names (from DNS answers) hold no 0 byte.
#include "fuzz/map_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Map map;
    if (pcap_capture_parse(data, size, &map))
        check_map(map, SIZE_MAX, true);
    return 0;
}
