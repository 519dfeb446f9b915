// The values file beside a map: its header, its digest and its check.
#include "mapdata/host_values.h"

#include "runtime/runtime.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// The digest is carried through, so a list split over several calls ends the same as in one call;
// a count of 0 returns it unchanged.
uint64_t host_values_digest_add(uint64_t digest, const uint32_t *addresses, size_t count)
{
    // FNV-1a over 32-bit words: one multiply an address, which keeps the
    // digest of a 100,000,000-host map near a tenth of a second.
    for (size_t i = 0; i < count; ++i)
        digest = (digest ^ addresses[i]) * 0x100000001B3ull;
    return digest;
}

uint64_t host_values_digest_end(uint64_t digest, uint64_t hosts)
{
    // The count last, mixed in whole, so that lists that are prefixes of one
    // another differ too.
    digest = (digest ^ hosts) * 0x9E3779B97F4A7C15ull;
    // The shift binds before the xor: the high bits are folded into the low ones, which a multiply
    // never lets them reach.
    return digest ^ digest >> 29;
}

uint64_t host_values_digest_of(const MapGraph &map)
{
    // A negative count is taken as 0; cast to 64 bits unsigned, it would become a huge host count.
    const int32_t count = map.nodes.count > 0 ? map.nodes.count : 0;
    uint64_t digest = host_values_digest_start;
    for (int32_t i = 0; i < count; ++i)
        digest = host_values_digest_add(digest, &map.node_data[i].address, 1);
    return host_values_digest_end(digest, uint64_t(count));
}

static void put_le(std::string *out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out->push_back(char(value >> (8 * i) & 0xFF));
}

// Starts from the last byte, the highest, and shifts it up as lower ones join: 04 00 00 00 gives
// 4. Working by bytes, it needs neither alignment nor a little-endian machine.
static uint64_t get_le(const uint8_t *at, int bytes)
{
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | at[i];
    return value;
}

std::string host_values_header(uint32_t hosts, uint64_t digest)
{
    // The magic has no 0 at its end, so its length is passed.
    std::string header(host_values_magic, sizeof host_values_magic);
    put_le(&header, hosts, 4);
    put_le(&header, 0, 4);
    put_le(&header, digest, 8);
    return header;
}

std::string host_values_check_parts(const uint8_t *header, uint64_t size, uint64_t first_not_finite, uint32_t hosts,
                                   uint64_t digest)
{
    // The size is tested first, so a shorter header is never read, nor does the subtraction below
    // wrap.
    if (size < host_values_header_size || std::memcmp(header, host_values_magic, sizeof host_values_magic) != 0)
        return "it is not a values file (it does not start with ZNTRVAL1)";
    const uint64_t count = get_le(header + 8, 4);
    if (get_le(header + 12, 4) != 0)
        return "its header holds flags this version does not know";
    // The division drops a partial value, so the remainder is tested too: 26 bytes after the
    // header hold 3 values and 2 stray bytes, and are refused even if the count says 3.
    const uint64_t held = (size - host_values_header_size) / 8;
    if ((size - host_values_header_size) % 8 != 0 || held != count)
        return "its header says " + std::to_string(count) + " values and it holds " +
               std::to_string(size - host_values_header_size) + " bytes of them";
    if (count != hosts)
        return "it holds " + std::to_string(count) + (count == 1 ? " value" : " values") + " for a map of " +
               std::to_string(hosts) + (hosts == 1 ? " host" : " hosts");
    if (get_le(header + 16, 8) != digest)
        return "it was written for another map: its hosts differ";
    // Equal to count means that every value is finite. Value 7 is reported at offset 24 + 8 * 7 =
    // 80.
    if (first_not_finite < count)
        return "value " + std::to_string(first_not_finite) + " at offset " +
               std::to_string(host_values_header_size + 8 * first_not_finite) + " is not a finite number";
    return std::string();
}

uint64_t host_values_first_not_finite(const uint8_t *bytes, uint64_t count)
{
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t bits = get_le(bytes + 8 * i, 8);
        double value;
        std::memcpy(&value, &bits, sizeof value);
        if (!std::isfinite(value))
            return i;
    }
    return count;
}

std::string host_values_check(const uint8_t *bytes, size_t size, uint32_t hosts, uint64_t digest)
{
    const uint64_t words = size < host_values_header_size ? 0 : (size - host_values_header_size) / 8;
    // For a file shorter than its header, the 0 is never looked at: the size check returns first.
    const uint64_t first_not_finite =
        size < host_values_header_size ? 0 : host_values_first_not_finite(bytes + host_values_header_size, words);
    return host_values_check_parts(bytes, size, first_not_finite, hosts, digest);
}

std::string host_values_read(const uint8_t *bytes, size_t size, const MapGraph &map, double **values)
{
    *values = nullptr;
    const uint32_t hosts = uint32_t(map.nodes.count > 0 ? map.nodes.count : 0);
    std::string fault = host_values_check(bytes, size, hosts, host_values_digest_of(map));
    if (!fault.empty() || hosts == 0)
        return fault;
    // The check has passed, so the file holds exactly hosts values and the loop stays within
    // bytes.
    double *kept = static_cast<double *>(heap_alloc(size_t(hosts) * sizeof(double)));
    for (uint32_t i = 0; i < hosts; ++i) {
        // The index is widened before the multiply, since 8 * i in 32 bits would wrap from i =
        // 2^29.
        const uint64_t bits = get_le(bytes + host_values_header_size + 8 * size_t(i), 8);
        std::memcpy(&kept[i], &bits, sizeof kept[i]);
    }
    *values = kept;
    return std::string();
}
