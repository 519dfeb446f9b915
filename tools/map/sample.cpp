// A made-up but plausible network to fly through: providers holding /8 to /16
// blocks, points of presence whose core routers mesh within the provider and
// peer across, edge routers under the cores, customer /24s filled densely
// behind their own router, and a few hosts scattered anywhere. From a host the
// viewer's four hops reach its subnet router, edge, core and the other cores.
// Every choice comes from one seeded generator of our own and only integers,
// so a seed gives the same bytes everywhere.
#include "tools/map/map_tool.h"

#include "mapdata/address_geometry.h"

#include <algorithm>

namespace {

// splitmix64.
struct Random {
    // Each draw adds an odd constant here before mixing, so a seed of 0 works as well as another.
    uint64_t state;
};

struct Provider {
    std::string domain;
    // Host indices over all its cities. A new core is linked to the whole list before it joins,
    // which gives the full mesh.
    std::vector<int32_t> cores;
    // Indices, not pointers, because Sample::universities grows while subnets are made and may
    // move.
    std::vector<size_t> universities; // into Sample::universities
    int32_t servers;                  // hosting servers named so far
};

struct Pop {
    size_t provider;
    const char *city;
    uint32_t pool;      // first address, first octet highest
    uint32_t slots;     // its /24s; the first holds the routers
    // Starts at 0, the router /24, so the first customer block is slot 1 or later.
    uint32_t last_slot; // last /24 handed out
    // Numbers the routers' names. It runs without gaps, while last_slot may skip.
    int32_t subnets;
    std::vector<int32_t> cores, edges;
};

struct University {
    std::string domain;
    // Handed out so far; the next one's place in the departments list, and past its end a numbered
    // repeat.
    int32_t departments;
};

struct Sample {
    MapRecords map;
    std::string name; // the host being named, reused
    Random random;
    size_t limit; // hosts to make by the end of the current step
    std::vector<Provider> providers;
    std::vector<Pop> pops;
    std::vector<University> universities;
    int32_t companies;
    Progress progress;
};

enum Kind { residential, company, university, hosting };

const char *const provider_words[] = {
    "northwind", "bluewave", "kestrel",  "tellan",  "orbis",      "carrow",  "meridian", "halcyon",
    "vantel",    "skylark",  "granite",  "lumen",   "corvid",     "brightline", "polaris", "ostara",
    "fjordnet",  "tidal",    "ironbridge", "zephyr", "silverline", "atlas",  "boreal",   "cobalt",
    "delphi",    "ember",    "fenix",    "glacier", "harbour",    "isotel",  "juniper",  "kite",
    "larch",     "mistral",  "nimbus",   "onyx",    "pinnacle",   "quarry",  "rivet",    "solace"};
const char *const cities[] = {"ams", "fra", "lon", "par", "mad", "mil", "sto", "waw", "vie", "zrh", "nyc", "chi",
                              "dal", "sfo", "sea", "mia", "tor", "gru", "tyo", "sin", "hkg", "syd", "jnb", "bom"};
const char *const company_firsts[] = {"acme",   "birch",  "copper",  "delta",  "ember",  "falcon", "garnet",
                                      "harbor", "indigo", "jasper",  "kestrel", "lumen", "maple",  "nova",
                                      "orchid", "pioneer", "quartz", "raven",  "summit", "tundra"};
const char *const company_seconds[] = {"tools",  "logistics", "foods",  "media",  "labs",   "systems", "works",
                                       "design", "energy",    "health", "finance", "motors", "textiles", "games",
                                       "travel", "legal",     "print",  "farms",  "optics", "retail"};
const char *const university_words[] = {"alden",    "brookfield", "carwick", "dunmore",  "elmsworth", "fairhaven",
                                        "glenrock", "hollins",    "ivybridge", "kingsford", "lakemont", "marlow",
                                        "northgate", "oakridge",  "penrith", "queensbury"};
const char *const departments[] = {"physics", "math", "cs",   "chem", "bio",  "law",
                                   "med",     "lib",  "econ", "geo",  "arts", "eng"};
const char *const company_servers[] = {"www", "mail", "vpn", "files", "db"};

// Takes the array by reference, so a plain pointer does not compile instead of giving a wrong
// length.
template <typename T, size_t n> constexpr uint32_t count_of(T (&)[n]) { return uint32_t(n); }

} // namespace

// The state moves on by one step a call, so adding, dropping or reordering a single draw changes
// everything generated after it.
static uint64_t next_random(Random *random)
{
    uint64_t z = random->state += 0x9E3779B97F4A7C15u;
    z = (z ^ z >> 30) * 0xBF58476D1CE4E5B9u;
    z = (z ^ z >> 27) * 0x94D049BB133111EBu;
    return z ^ z >> 31;
}

// 0 .. n - 1 for n >= 1.
static uint32_t below(Sample *sample, uint32_t n) { return uint32_t((next_random(&sample->random) >> 32) * n >> 32); }
// Uses up one draw whatever the answer. Where it stands behind && or in a ?: branch, the draw
// happens only if that branch is reached, and this is part of the fixed sequence.
static bool chance(Sample *sample, uint32_t percent) { return below(sample, 100) < percent; }
// The list must not be empty: below would give 0 and index past the end. Callers test for this or
// rely on a list that was filled before.
template <typename T> static T pick(Sample *sample, const std::vector<T> &from)
{
    return from[below(sample, uint32_t(from.size()))];
}

// Tested before hosts are added in the loops. Functions that add one host without asking, such as
// add_edge, count on their caller having asked.
static bool room(const Sample *sample) { return size_t(sample->map.hosts) < sample->limit; }

// The generator counts addresses in key order (first octet highest), where
// a block's addresses follow each other.
static int32_t add_host(Sample *sample, uint32_t address, std::string_view name)
{
    map_records_add_host(&sample->map, key_address(address), name);
    progress_tick(&sample->progress, sample->map.hosts);
    return int32_t(sample->map.hosts - 1);
}

// Names are made by hand, not by printf: they are most of the work.
struct Padded {
    uint32_t number;
    // At most 10, the size of the buffer in put_piece. A longer number is not cut: {7, 2} gives 07
    // and {123, 2} gives 123.
    int digits; // at least, zeros in front
};
struct Dashed {
    uint32_t address; // a-b-c-d, first octet highest, as in a reverse-DNS name
};

static void put_piece(std::string *name, std::string_view text) { name->append(text); }
static void put_piece(std::string *name, Padded padded)
{
    // Ten characters hold the largest 32-bit number, 4294967295. Digits are filled in from the
    // back, and the do loop runs at least once so that 0 still prints as one digit.
    char text[10];
    char *first = text + sizeof text;
    do
        *--first = char('0' + padded.number % 10);
    while ((padded.number /= 10) > 0);
    while (text + sizeof text - first < padded.digits)
        *--first = '0';
    name->append(first, text + sizeof text);
}
static void put_piece(std::string *name, uint32_t number) { put_piece(name, Padded{number, 1}); }
static void put_piece(std::string *name, Dashed dashed)
{
    // The top three octets with a dash after each; the last is put below without one. 0x14010203
    // becomes 20-1-2-3.
    for (int shift = 24; shift > 0; shift -= 8) {
        put_piece(name, dashed.address >> shift & 0xFF);
        name->push_back('-');
    }
    put_piece(name, dashed.address & 0xFF);
}
// The comma fold appends the pieces from left to right, with the overload of put_piece chosen by
// each piece's type. It adds to what the name holds, so callers clear it first.
template <typename... Pieces> static void put(std::string *name, const Pieces &...pieces)
{
    (put_piece(name, pieces), ...);
}

// Drops a link from a host to itself, which random picks can produce. Repeated pairs are not
// looked for.
static void link(Sample *sample, int32_t a, int32_t b)
{
    if (a != b)
        sample->map.links.push_back({a, b});
}

// Prefix 0 is a case of its own because shifting a 32-bit value by 32 is undefined.
static uint32_t block_mask(int prefix) { return prefix == 0 ? 0 : ~uint32_t(0) << (32 - prefix); }

// Tries random places until one overlaps no block in taken. It returns false and leaves *base
// alone after 200 tries, so a crowded address space ends the search instead of hanging it. The
// caller adds the block to taken itself.
static bool find_block(Sample *sample, const std::vector<std::pair<uint32_t, int>> &taken, int prefix, uint32_t *base)
{
    for (int attempt = 0; attempt < 200; ++attempt) {
        // First octets 1 .. 223 stay below multicast; 10 is private and 127 loopback. A rejected
        // octet costs one of the tries.
        const uint32_t first = 1 + below(sample, 223);
        if (first == 10 || first == 127)
            continue;
        const uint32_t candidate = (first << 24 | below(sample, 1u << 24)) & block_mask(prefix);
        bool free = true;
        for (const auto &[other, other_prefix] : taken)
            free = free && ((candidate ^ other) & block_mask(std::min(prefix, other_prefix))) != 0;
        if (free) {
            *base = candidate;
            return true;
        }
    }
    return false;
}

// Makes the providers, their cities and core routers, and fills sample->providers and
// sample->pops, which later steps read but do not resize. That is why those steps can hold
// pointers and references into both.
static void make_backbone(Sample *sample, size_t provider_count)
{
    std::vector<std::pair<uint32_t, int>> taken;
    const uint32_t word_start = below(sample, count_of(provider_words));
    for (size_t p = 0; p < provider_count && room(sample); ++p) {
        // Every fourth a /8, so that big samples find room.
        const int prefix = p % 4 == 0 ? 8 : 10 + int(below(sample, 7));
        uint32_t base;
        // No place left for this block: go on with the providers made so far.
        if (!find_block(sample, taken, prefix, &base))
            break;
        taken.push_back({base, prefix});
        Provider provider{};
        // Strides prime to the lists' lengths keep the picks distinct.
        provider.domain = std::string(provider_words[(word_start + 7 * p) % count_of(provider_words)]) + ".example.net";
        // Declarators are initialised from left to right, so these three draws have a fixed order.
        const uint32_t pop_count = 2 + below(sample, 4), city_start = below(sample, count_of(cities)),
                       pool_start = below(sample, 16);
        for (uint32_t k = 0; k < pop_count && room(sample); ++k) {
            Pop pop{};
            pop.provider = p;
            pop.city = cities[(city_start + 5 * k) % count_of(cities)];
            // The block is cut into 16 equal pools and each city gets one. The step of 3 is prime
            // to 16, so at most five cities never share a pool. For a /8 a pool has 2^20
            // addresses, for a /16 it has 4096.
            pop.pool = base + (((pool_start + 3 * k) % 16) << (28 - prefix));
            // The pool's size divided by 256: 4096 slots in a /8, 16 in a /16.
            pop.slots = 1u << (20 - prefix);
            const uint32_t core_count = chance(sample, 40) ? 2 : 1;
            for (uint32_t c = 0; c < core_count && room(sample); ++c) {
                // Cores take .1 and .2 of the pool's first /24; add_edge starts at .16, clear of
                // them.
                const int32_t core = add_host(sample, pop.pool + 1 + c,
                                              tool_printf("core%u.%s.%s", c + 1, pop.city, provider.domain.c_str()));
                // Linking before the push_back below leaves the core itself out. The third core of
                // a provider gets two links here, the fourth three.
                for (int32_t other : provider.cores)
                    link(sample, core, other);
                provider.cores.push_back(core);
                pop.cores.push_back(core);
            }
            // add_edge picks from this list without a test, so a city with no core must not be
            // kept.
            if (!pop.cores.empty())
                sample->pops.push_back(std::move(pop));
        }
        // Peering with providers made before keeps the whole network connected.
        if (p > 0 && !provider.cores.empty())
            for (int n = chance(sample, 50) ? 2 : 1; n > 0; --n)
            {
                // Drawn one after the other, in this order: as arguments of
                // one call their order would be the compiler's.
                const int32_t theirs = pick(sample, sample->providers[below(sample, uint32_t(p))].cores);
                const int32_t ours = pick(sample, provider.cores);
                // Exactly p providers are in the list at this point, because this one is pushed
                // after its peering; below(p) therefore cannot draw the provider itself.
                link(sample, ours, theirs);
            }
        sample->providers.push_back(std::move(provider));
    }
}

// Adds an edge router under a random core of its city, and in 15 of 100 cases links it to a second
// core anywhere in the provider. That second draw may hit the same core again. The caller must
// have checked room.
static int32_t add_edge(Sample *sample, Pop *pop)
{
    Provider &provider = sample->providers[pop->provider];
    const uint32_t n = uint32_t(pop->edges.size());
    const int32_t edge =
        add_host(sample, pop->pool + 16 + n, tool_printf("edge%u.%s.%s", n + 1, pop->city, provider.domain.c_str()));
    link(sample, edge, pick(sample, pop->cores));
    if (chance(sample, 15))
        link(sample, edge, pick(sample, provider.cores));
    pop->edges.push_back(edge);
    return edge;
}

// Gives a different domain for each n. n = 1 is mixed to 263, so first word 3 and second word 13:
// delta-games.example.com. From n = 400 on the pairs repeat with a number, beginning with
// acme-tools2.
static std::string company_domain(int32_t n)
{
    const uint32_t pairs = count_of(company_firsts) * count_of(company_seconds);
    // 263 is prime to 400: the pairs come mixed, not in list order.
    const uint32_t mixed = uint32_t(n) % pairs * 263 % pairs;
    std::string domain = std::string(company_firsts[mixed % count_of(company_firsts)]) + "-" +
                         company_seconds[mixed / count_of(company_firsts)];
    if (uint32_t(n) >= pairs)
        domain += std::to_string(uint32_t(n) / pairs + 1);
    return domain + ".example.com";
}

// Gives a university served by this provider: a new one if it has none, and with a chance of 20 in
// 100 while it has fewer than three. The pointer holds until the next university is added, so use
// it at once.
static University *pick_university(Sample *sample, Provider *provider)
{
    if (provider->universities.empty() || (provider->universities.size() < 3 && chance(sample, 20))) {
        const uint32_t n = uint32_t(sample->universities.size());
        std::string domain = std::string("uni-") + university_words[n % count_of(university_words)];
        // The words have run out: n = 16 is uni-alden2.
        if (n >= count_of(university_words))
            domain += std::to_string(n / count_of(university_words) + 1);
        provider->universities.push_back(sample->universities.size());
        sample->universities.push_back({domain + ".example.edu", 0});
    }
    return &sample->universities[pick(sample, provider->universities)];
}

// A /24 behind its own router at .1, filled from .2 with a few gaps.
static void add_subnet(Sample *sample, Pop *pop, uint32_t base, int32_t edge)
{
    Provider &provider = sample->providers[pop->provider];
    const char *domain = provider.domain.c_str();
    const uint32_t roll = below(sample, 100);
    // Out of 100: 35 residential, 30 company, 15 university, 20 hosting.
    const Kind kind = roll < 35 ? residential : roll < 65 ? company : roll < 80 ? university : hosting;
    const uint32_t number = uint32_t(++pop->subnets);
    std::string suffix;
    // One buffer for all names, so that its memory is reused. It must be cleared before each name.
    std::string &name = sample->name;
    name.clear();
    uint32_t wanted = 0;
    switch (kind) {
    case residential:
        put(&name, "bras", number, ".", pop->city, ".", domain);
        wanted = 40 + below(sample, 160);
        break;
    case company:
        // The counter is shared by the whole sample, so two subnets do not get the same company.
        suffix = company_domain(sample->companies++);
        put(&name, "gw1.", suffix);
        wanted = 4 + below(sample, 46);
        break;
    case university: {
        University *uni = pick_university(sample, &provider);
        // The thirteenth department, d = 12, is physics2.
        const int32_t d = uni->departments++;
        suffix = std::string(departments[uint32_t(d) % count_of(departments)]);
        if (uint32_t(d) >= count_of(departments))
            suffix += std::to_string(uint32_t(d) / count_of(departments) + 1);
        suffix += "." + uni->domain;
        put(&name, "gw.", suffix);
        wanted = 10 + below(sample, 90);
        break;
    }
    case hosting:
        put(&name, "tor", number, ".dc1.", pop->city, ".", domain);
        wanted = 16 + below(sample, 144);
        break;
    }
    const int32_t router = add_host(sample, base + 1, name);
    link(sample, router, edge);
    // With a single edge a second uplink could only repeat the first.
    if (pop->edges.size() > 1 && chance(sample, 5))
        link(sample, router, pick(sample, pop->edges));

    // Index of the first host behind the router. The loop adds nothing but these hosts, so first
    // .. host - 1 are the earlier ones of this subnet.
    const int32_t first = router + 1;
    uint32_t octet = 2;
    // Stops at .254; .255 is the broadcast address of a /24.
    for (uint32_t i = 0; i < wanted && octet < 255 && room(sample); ++i) {
        const uint32_t address = base + octet;
        name.clear();
        switch (kind) {
        case residential:
            // Now and then a line without reverse DNS.
            if (!chance(sample, 4))
                put(&name, "dsl-", Dashed{address}, ".", pop->city, ".", domain);
            break;
        case company:
            // The first five hosts are the named servers; i = 5 is then pc01.
            if (i < count_of(company_servers))
                put(&name, company_servers[i]);
            else
                put(&name, "pc", Padded{i - 4, 2});
            put(&name, ".", suffix);
            break;
        case university:
            // Three web servers first, web01 .. web03, then workstations from i = 3 as ws01.
            put(&name, i < 3 ? "web" : "ws", Padded{i < 3 ? i + 1 : i - 2, 2}, ".", suffix);
            break;
        case hosting:
            // Counted over the provider, not the subnet, so numbers go on from one rack to the
            // next.
            put(&name, "srv", Padded{uint32_t(++provider.servers), 4}, ".", pop->city, ".", domain);
            break;
        }
        const int32_t host = add_host(sample, address, name);
        link(sample, host, router);
        // A cluster pair or a backup link: a loop in the tree.
        if (host > first && chance(sample, 1))
            link(sample, host, first + int32_t(below(sample, uint32_t(host - first))));
        // One step in ten is 1 .. 4 wide, which leaves up to three addresses unused.
        octet += chance(sample, 10) ? 1 + below(sample, 4) : 1;
    }
}

// Hands out /24s in randomly chosen cities until the host limit is reached or no city has slots
// left. Whatever is still lacking then is made up by add_scattered.
static void add_subnets(Sample *sample)
{
    std::vector<size_t> open;
    for (size_t i = 0; i < sample->pops.size(); ++i)
        open.push_back(i);
    while (room(sample) && !open.empty()) {
        const size_t k = below(sample, uint32_t(open.size()));
        Pop *pop = &sample->pops[open[k]];
        // Slots only go up, so no /24 is used twice. One in five draws may skip up to three.
        const uint32_t slot = pop->last_slot + 1 + (chance(sample, 20) ? below(sample, 4) : 0);
        if (slot >= pop->slots) {
            // The order of open does not matter, so the last entry fills the hole and removal
            // needs no shifting.
            open[k] = open.back();
            open.pop_back();
            continue;
        }
        pop->last_slot = slot;
        // The first subnet of a city always makes an edge; later ones add another in 15 of 100
        // cases.
        const int32_t edge = pop->edges.empty() || (pop->edges.size() < 200 && chance(sample, 15))
                                 ? add_edge(sample, pop)
                                 : pick(sample, pop->edges);
        // The new edge may have taken the last place.
        if (room(sample))
            add_subnet(sample, pop, pop->pool + slot * 256, edge);
    }
}

// Hosts outside any provider's plan, reached through some edge router.
static void add_scattered(Sample *sample)
{
    std::vector<int32_t> routers;
    for (const Pop &pop : sample->pops)
        routers.insert(routers.end(), pop.edges.begin(), pop.edges.end());
    // In a network with no edge routers the cores take their place.
    if (routers.empty())
        for (const Pop &pop : sample->pops)
            routers.insert(routers.end(), pop.cores.begin(), pop.cores.end());
    while (room(sample)) {
        uint32_t first = 1 + below(sample, 223);
        if (first == 10 || first == 127)
            first = 11;
        // Each draw a statement of its own, so that their order is fixed.
        const uint32_t middle = below(sample, 1u << 16);
        const uint32_t last = 1 + below(sample, 254);
        // Last octet 1 .. 254, so neither end of a /24 is drawn.
        const uint32_t address = first << 24 | middle << 8 | last;
        std::string &name = sample->name;
        name.clear();
        if (!chance(sample, 25))
            put(&name, "ip-", Dashed{address}, ".example.org");
        const int32_t host = add_host(sample, address, name);
        if (!routers.empty())
            link(sample, host, pick(sample, routers));
    }
}

// Neighbours in the list sit in the same or a nearby block: the mesh of a
// busy LAN or a provider's floor, where a survey sees most of its links.
static void add_near_links(Sample *sample, size_t total)
{
    const uint32_t hosts = uint32_t(sample->map.hosts);
    // With fewer than two hosts no pair exists and the loop below would not end.
    if (hosts < 2)
        return;
    while (sample->map.links.size() < total) {
        const uint32_t a = below(sample, hosts), step = 1 + below(sample, 64);
        // Half the time downwards, half upwards, turning round at the ends of the list. If neither
        // side has room, a - step wraps to a huge number or a + step is too large, and the test
        // below rejects it for a new draw. With 10 hosts, a = 3 and step = 20 fail both ways.
        const uint32_t b = chance(sample, 50) ? (a >= step ? a - step : a + step) : (a + step < hosts ? a + step : a - step);
        if (b < hosts)
            link(sample, int32_t(a), int32_t(b));
    }
}

// Reports a bad number itself and returns false; *value is then of no use. The limit must be at
// least 9, or limit - digit could wrap.
static bool read_number(const char *what, const std::string &text, uint64_t limit, uint64_t *value)
{
    *value = 0;
    bool fits = all_digits(text);
    for (size_t i = 0; i < text.size() && fits; ++i) {
        const uint64_t digit = uint64_t(text[i] - '0');
        // Asks whether value * 10 + digit stays within the limit without computing it, so even
        // UINT64_MAX works as a limit. With limit 100, "101" fails at its last digit: 10 > 99 /
        // 10.
        fits = *value <= (limit - digit) / 10;
        *value = *value * 10 + digit;
    }
    if (!fits)
        tool_report("sample: %s must be a whole number 0 .. %llu, not '%s'", what,
                    static_cast<unsigned long long>(limit), escape_name(text).c_str());
    return fits;
}

int sample_command(const Options &options)
{
    if (!options.operands.empty()) {
        tool_report("sample: takes no files (see zintrova-map sample --help)");
        return tool_exit_usage;
    }
    // These stand when the option is not given. Zero links means none beyond those the network has
    // anyway.
    uint64_t size = 4000, seed = 1, links = 0;
    if ((!options.hosts.empty() && !read_number("--hosts", options.hosts, 100000000, &size)) ||
        (!options.links.empty() && !read_number("--links", options.links, 1000000000, &links)) ||
        (!options.seed.empty() && !read_number("--seed", options.seed, UINT64_MAX, &seed)))
        return tool_exit_usage;
    // Links join two distinct hosts: one host, or none, has room for none.
    if (size < 2 && links > 0) {
        tool_report("sample: %llu host%s can have no links, not %llu (ask for 2 hosts or more)",
                    static_cast<unsigned long long>(size), size == 1 ? "" : "s",
                    static_cast<unsigned long long>(links));
        return tool_exit_failed;
    }
    Sample sample{};
    sample.random.state = seed;
    sample.progress = progress_start("sample", "hosts", int64_t(size));
    sample.map.links.reserve(std::max(size_t(size + size / 8), size_t(links)));

    // One host in 64 is kept back for add_scattered: of 4000, 3938 go into the plan and 62 are
    // scattered.
    sample.limit = size_t(size - size / 64);
    // One provider per 200 hosts, from 1 to 36. The upper end stays below the 40 provider words,
    // so no domain comes twice.
    make_backbone(&sample, std::clamp<size_t>(size_t(size / 200), 1, 36));
    add_subnets(&sample);
    // Raised before the scattered hosts, which fill the map up to the full size. The near links
    // come last because they draw from all hosts.
    sample.limit = size_t(size);
    add_scattered(&sample);
    add_near_links(&sample, size_t(links));
    progress_end(&sample.progress, sample.map.hosts);
    return save_map_records(options.output.empty() ? "web.dat" : options.output, sample.map) ? tool_exit_ok : tool_exit_failed;
}
