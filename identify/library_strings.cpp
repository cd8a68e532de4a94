// The characteristic strings: constant data, one table per component,
// each string checked against real builds of the library (the evaluation
// images in samples/eval) and chosen so that another library or an
// application's message does not hold it.
#include "identify/library_strings.h"

#include <cstring>
#include <string_view>

#define N(a) ((int32_t)(sizeof(a) / sizeof((a)[0])))

// FreeRTOS: the names the kernel gives its idle and timer service tasks.
static const library_string str_freertos[] = {
    {"Tmr Svc", LIBSTR_WHOLE, 2},
    {"IDLE", LIBSTR_WHOLE, 1},
};

// lwIP: assert texts of its core (present while LWIP_ASSERT is on).
static const library_string str_lwip[] = {
    {"pbuf_alloc: erroneous type", LIBSTR_WHOLE, 2},
    {"pbuf ref overflow", LIBSTR_WHOLE, 2},
    {"mem_trim: legal memory", LIBSTR_WHOLE, 2},
    {"mem_malloc: !lfree->used", LIBSTR_WHOLE, 2},
    {"tcp_update_rcv_ann_wnd: invalid pcb", LIBSTR_WHOLE, 2},
    {"tcp_output_segment_busy: invalid seg", LIBSTR_WHOLE, 2},
    {"memp_malloc: memp properly aligned", LIBSTR_WHOLE, 2},
};

// Mbed TLS: its version banner (2.x and 3.x spell the name differently).
static const library_string str_mbedtls[] = {
    {"mbed TLS ", LIBSTR_BANNER, 4},
    {"Mbed TLS ", LIBSTR_BANNER, 4},
};

// LittleFS: the superblock magic and its diagnostic texts.
static const library_string str_littlefs[] = {
    {"littlefs", LIBSTR_WHOLE, 2},
    {"Corrupted dir pair at {0x", LIBSTR_INSIDE, 2},
    {"Superblock 0x%", LIBSTR_INSIDE, 1},
    {"Fixing half-orphan {0x", LIBSTR_INSIDE, 1},
};

// nanopb: the error texts of its stream decoder and encoder.
static const library_string str_nanopb[] = {
    {"invalid wire_type", LIBSTR_WHOLE, 2},
    {"parent stream too short", LIBSTR_WHOLE, 2},
    {"invalid data_size", LIBSTR_WHOLE, 2},
    {"varint overflow", LIBSTR_WHOLE, 1},
    {"bytes overflow", LIBSTR_WHOLE, 1},
};

// zlib: the copyright strings of deflate and inflate, inflate's error
// texts and the message table every build links (zError).
static const library_string str_zlib[] = {
    {"Jean-loup Gailly and Mark Adler", LIBSTR_INSIDE, 3},
    {" inflate ", LIBSTR_PREFIX, 2},
    {"invalid distance too far back", LIBSTR_WHOLE, 2},
    {"incorrect header check", LIBSTR_WHOLE, 2},
    {"need dictionary", LIBSTR_WHOLE, 1},
    {"incompatible version", LIBSTR_WHOLE, 1},
};

#define STRINGS(a) a, N(a)

const library_strings_rule LIBRARY_STRINGS[] = {
    {"FreeRTOS", STRINGS(str_freertos), 3},
    {"lwIP", STRINGS(str_lwip), 4},
    {"Mbed TLS", STRINGS(str_mbedtls), 4},
    {"LittleFS", STRINGS(str_littlefs), 4},
    {"nanopb", STRINGS(str_nanopb), 4},
    {"zlib", STRINGS(str_zlib), 4},
};
const int32_t LIBRARY_STRINGS_COUNT = N(LIBRARY_STRINGS);

namespace {

bool printable(uint8_t c) { return (c >= 0x20 && c <= 0x7E) || c == '\t' || c == '\n' || c == '\r'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

// "1.2.13" and nothing else: digit runs joined by single dots, one dot at least.
bool is_version(std::string_view v) {
    if (v.empty() || !digit(v.front()) || !digit(v.back())) return false;
    int dots = 0;
    for (size_t i = 0; i < v.size(); i++) {
        if (v[i] == '.') {
            if (!digit(v[i - 1])) return false;
            dots++;
        } else if (!digit(v[i])) {
            return false;
        }
    }
    return dots > 0;
}

bool matches(const library_string &s, std::string_view t, std::string_view run, bool whole) {
    switch (s.kind) {
    case LIBSTR_WHOLE: return whole && run == t;
    case LIBSTR_PREFIX: return run.size() > t.size() && run.compare(0, t.size(), t) == 0;
    case LIBSTR_INSIDE: return run.find(t) != std::string_view::npos;
    case LIBSTR_BANNER:
        return whole && run.size() > t.size() && run.compare(0, t.size(), t) == 0 && is_version(run.substr(t.size()));
    }
    return false;
}

}  // namespace

std::vector<library_strings_match> library_strings_scan(const uint8_t *data, uint64_t size) {
    // seen[r][k]: the offset + 1 of the first image string holding string k of rule r.
    std::vector<std::vector<uint64_t>> seen((size_t)LIBRARY_STRINGS_COUNT);
    // The strings' lengths, once: an image of many short strings (an
    // "ab.c" every five bytes) then costs a few comparisons per string.
    std::vector<std::vector<std::string_view>> texts((size_t)LIBRARY_STRINGS_COUNT);
    for (int32_t r = 0; r < LIBRARY_STRINGS_COUNT; r++) {
        seen[(size_t)r].assign((size_t)LIBRARY_STRINGS[r].count, 0);
        for (int32_t k = 0; k < LIBRARY_STRINGS[r].count; k++) texts[(size_t)r].emplace_back(LIBRARY_STRINGS[r].strings[k].text);
    }
    uint64_t i = 0;
    while (i < size) {
        if (!printable(data[i])) {
            i++;
            continue;
        }
        uint64_t start = i;
        while (i < size && printable(data[i])) i++;
        // A whole string: it starts after a non-printable byte (or at the
        // start) and a NUL ends it.
        bool whole = i < size && data[i] == 0;
        std::string_view run((const char *)data + start, (size_t)(i - start));
        if (run.size() < 4) continue;
        for (int32_t r = 0; r < LIBRARY_STRINGS_COUNT; r++) {
            const library_strings_rule &rule = LIBRARY_STRINGS[r];
            for (int32_t k = 0; k < rule.count; k++) {
                uint64_t &first = seen[(size_t)r][(size_t)k];
                if (first == 0 && matches(rule.strings[k], texts[(size_t)r][(size_t)k], run, whole)) first = start + 1;
            }
        }
    }
    std::vector<library_strings_match> out;
    for (int32_t r = 0; r < LIBRARY_STRINGS_COUNT; r++) {
        library_strings_match m;
        m.rule = r;
        m.score = 0;
        for (int32_t k = 0; k < LIBRARY_STRINGS[r].count; k++) {
            uint64_t first = seen[(size_t)r][(size_t)k];
            if (first == 0) continue;
            m.score += LIBRARY_STRINGS[r].strings[k].weight;
            m.hits.push_back(library_string_hit{k, first - 1});
        }
        if (m.score >= LIBRARY_STRINGS[r].threshold) out.push_back(std::move(m));
    }
    return out;
}
