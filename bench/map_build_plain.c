/* The floor for zintrova-map build: a plain parse-and-write of a list of
   dotted addresses, one a line, into the same map file (every host named
   empty, no links), with stdio and no checks beyond the dotted form. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    FILE *in = fopen(argv[1], "rb"), *out = fopen(argv[2], "wb");
    if (!in || !out)
        return 1;
    size_t count = 0, room = 1 << 20;
    unsigned char *records = malloc(room);
    char line[256];
    while (fgets(line, sizeof line, in)) {
        if (5 * (count + 1) > room && !(records = realloc(records, room *= 2)))
            return 1;
        unsigned char *r = records + 5 * count++;
        const char *at = line;
        for (int k = 0; k < 4; ++k, ++at) { /* four numbers, each ended by a dot or the line end */
            unsigned value = 0;
            for (; *at >= '0' && *at <= '9'; ++at)
                value = value * 10 + (unsigned)(*at - '0');
            if (value > 255 || *at != (k < 3 ? '.' : '\n'))
                return 1;
            r[k] = (unsigned char)value;
        }
        r[4] = 0;
    }
    const uint32_t counts[2] = {(uint32_t)count, 0}; /* little-endian machines */
    if (fwrite(counts, 4, 2, out) != 2 || fwrite(records, 5, count, out) != count || fclose(out))
        return 1;
    return 0;
}
