#!/usr/bin/env python3
# Makes annotation files for the benchmarks, from a fixed seed (the same files
# every run): a prefix-to-AS table of COUNT prefixes (default 1,000,000)
# shaped as a full routing table is (lengths as in public tables: six in ten
# /24, then /22, /23, /21, /20, /19, /18, /16 ...; prefixes random, a tenth
# of those that could be nested in an earlier shorter one, down to /24; AS
# numbers random, one in fifty a set of origins), and a delegated-statistics file of COUNT / 5 ipv4 records
# (counts of 256 to 65536 addresses, one in four no power of two) with
# version, summary, ipv6 and asn lines among them.
#
#   python3 bench/routing_table.py OUT_FOLDER [COUNT]
#
# writes OUT_FOLDER/routing-table.txt and OUT_FOLDER/delegated.txt.
import random
import sys

# Prefixes of each length in 100,000 of a public IPv4 table (2023).
LENGTHS = [(24, 60000), (22, 12000), (23, 10000), (21, 5000), (20, 5000), (19, 3000), (18, 1500), (16, 1400),
           (17, 1000), (15, 100), (14, 60), (13, 30), (12, 12), (11, 5), (10, 3), (9, 2), (8, 2)]


def dotted(value):
    return "%d.%d.%d.%d" % (value >> 24, value >> 16 & 255, value >> 8 & 255, value & 255)


def main():
    if len(sys.argv) not in (2, 3):
        sys.stderr.write("usage: routing_table.py OUT_FOLDER [COUNT]\n")
        return 2
    folder = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) == 3 else 1000000
    random.seed(1)
    lengths = [length for length, _ in LENGTHS]
    weights = [weight for _, weight in LENGTHS]
    made = []
    with open(folder + "/routing-table.txt", "w") as out:
        for _ in range(count):
            length = random.choices(lengths, weights)[0]
            outer, outer_length = made[random.randrange(len(made))] if made else (0, 24)
            if outer_length < 24 and random.random() < 0.1:
                # Inside an earlier, shorter prefix, as more-specifics are.
                length = random.randrange(outer_length + 1, 25)
                first = outer | random.getrandbits(32 - outer_length)
            else:
                # Routed space: 1.0.0.0 up to 223.255.255.255.
                first = random.randrange(1 << 24, 224 << 24)
            first &= (0xFFFFFFFF << (32 - length)) & 0xFFFFFFFF
            made.append((first, length))
            origin = str(random.randrange(1, 400000))
            if random.random() < 0.02:
                origin += random.choice("_,") + str(random.randrange(1, 400000))
            out.write("%s\t%d\t%s\n" % (dotted(first), length, origin))
    registries = ["afrinic", "apnic", "arin", "lacnic", "ripencc"]
    countries = ["US", "CN", "JP", "DE", "GB", "BR", "FR", "KR", "NL", "RU", "IN", "AU", "ZA", "AR"]
    with open(folder + "/delegated.txt", "w") as out:
        out.write("2|ripencc|1703199599|%d|19830705|20231221|+0100\n" % (count // 5))
        out.write("ripencc|*|ipv4|*|%d|summary\n" % (count // 5))
        out.write("ripencc|*|ipv6|*|1000|summary\n")
        for i in range(count // 5):
            if i % 50 == 0:
                out.write("ripencc|NL|ipv6|2001:%x::|32|20000101|allocated\n" % (i & 0xFFFF))
                out.write("ripencc|NL|asn|%d|1|20000101|assigned\n" % (i + 1))
            size = 256 << random.randrange(0, 9)
            if random.random() < 0.25:
                size = size * 3 // 2
            start = random.randrange(1 << 24, 224 << 24) & ~255
            out.write("%s|%s|ipv4|%s|%d|%d|%s\n" % (random.choice(registries), random.choice(countries),
                                                    dotted(start), size, random.randrange(19900101, 20231231),
                                                    random.choice(["allocated", "assigned"])))
    return 0


if __name__ == "__main__":
    sys.exit(main())
