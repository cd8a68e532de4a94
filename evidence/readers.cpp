#include "evidence/readers.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "core/work_meter.h"
#include "elf/byte_view.h"
#include "evidence/evidence_db.h"
#include "identify/version_number.h"

#if defined(__SSE2__) || defined(_M_X64)
#define EV_WALK_SSE2 1
#include <emmintrin.h>
#endif
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define EV_WALK_AVX2 1
#include <immintrin.h>
#endif

namespace {

// The widest walk of the bytes this CPU allows (2: AVX2, 1: SSE2, 0: one
// byte at a time), or a narrower one tests ask for (ev_walk_width).
int widest_walk(int allowed) {
    int w = 0;
#ifdef EV_WALK_SSE2
    w = 1;
#endif
#ifdef EV_WALK_AVX2
    if (__builtin_cpu_supports("avx2")) w = 2;
#endif
    return w < allowed ? w : allowed;
}
int g_walk_width = widest_walk(2);
// Tests only: every position probed from scratch (ev_walk_reference).
bool g_walk_reference = false;

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }
bool is_alpha(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_alnum(uint8_t c) { return is_digit(c) || is_alpha(c); }
bool is_printable(uint8_t c) { return c >= 0x20 && c <= 0x7E; }
bool is_sep(uint8_t c) { return c == '.' || c == '_'; }

// Texts read from the image reach every output: only printable ASCII is
// kept, anything else shows as "?".
void copy_bytes(char *dst, size_t cap, const uint8_t *src, size_t n) {
    if (n > cap - 1) n = cap - 1;
    for (size_t i = 0; i < n; i++) dst[i] = is_printable(src[i]) ? (char)src[i] : '?';
    dst[n] = '\0';
}

// The image's bytes by their offset: the whole image, a piece of the file
// the scan has in hand, or a few bytes at an address.
typedef byte_window window;

void context_at(const window &data, uint64_t p, char out[160]) {
    uint64_t start = p;
    while (start > 0 && p - start <= 99 && is_printable(data[start - 1])) start--;
    uint64_t end = p;
    while (end < data.size && end - p <= 99 && is_printable(data[end])) end++;
    copy_bytes(out, 160, data.ptr(start), (size_t)(end - start));
}

ev_observation make_obs(int32_t comp, int32_t method, uint64_t offset) {
    ev_observation o;
    memset(&o, 0, sizeof o);
    o.component = comp;
    o.method = method;
    o.offset = offset;
    return o;
}

// The text forms and paths of the database, set up once for the walk: the
// forms' `before` texts in a trie read backwards from their last byte, so
// that the forms that end at a position are found in as many steps as the
// longest of them has bytes, however many forms share an ending ("-",
// "xx_hal_driver-"); the strong path fragments by their last two bytes.
struct trie_node {
    uint8_t byte;
    int32_t child = -1, sibling = -1;
    int32_t wide = -1;  // with several children: their table (256 entries) in form_index::wide
    std::vector<int32_t> forms;  // forms whose before text ends here, in table order
};

struct form_index {
    std::vector<int32_t> comp;  // per form
    std::vector<uint32_t> before_len;
    std::vector<int32_t> by_last;
    uint32_t last_start[257];
    std::vector<trie_node> trie;  // [0] the root
    std::vector<int32_t> path_comp;
    std::vector<uint32_t> path_len;
    std::vector<int32_t> strong;  // the strong paths, by (last two bytes) then table order
    std::vector<uint16_t> strong_key;
    std::vector<int32_t> strong_slot;  // per path: its place in strong, -1 when not there
    std::vector<int32_t> weak;         // the file names, in table order
    std::vector<int32_t> wide;         // the children of the nodes with many, by byte
    std::vector<uint16_t> strong_bucket;  // per last-two-bytes key: 1 + its first place in strong, 0: none
    std::vector<uint8_t> weak_keys;    // bit per (third last, last byte) of a file name
    bool weak_short = false;           // a file name of fewer than 3 bytes
    std::vector<uint8_t> form_pairs;   // bit per (last two bytes) of a form
    bool form_short = false;           // a form of fewer than 2 bytes
};

uint16_t key2(uint8_t a, uint8_t b) { return (uint16_t)(a << 8 | b); }

void index_forms(const ev_sink *s, form_index *x) {
    x->comp.resize((size_t)EV_TEXT_FORM_COUNT);
    x->before_len.resize((size_t)EV_TEXT_FORM_COUNT);
    x->trie.assign(1, trie_node{});
    std::vector<std::vector<int32_t>> buckets(256);
    for (int32_t i = 0; i < EV_TEXT_FORM_COUNT; i++) {
        x->comp[(size_t)i] = ev_component_index(s, EV_TEXT_FORMS[i].component);
        const char *b = EV_TEXT_FORMS[i].before;
        size_t n = strlen(b);
        x->before_len[(size_t)i] = (uint32_t)n;
        if (n == 0 || x->comp[(size_t)i] < 0) continue;
        buckets[(uint8_t)b[n - 1]].push_back(i);
        if (x->form_pairs.empty()) x->form_pairs.assign(65536 / 8, 0);
        if (n < 2) {
            x->form_short = true;
        } else {
            const uint16_t k = key2((uint8_t)b[n - 2], (uint8_t)b[n - 1]);
            x->form_pairs[k >> 3] |= (uint8_t)(1u << (k & 7));
        }
        int32_t node = 0;
        for (size_t k = n; k-- > 0;) {
            int32_t c = x->trie[(size_t)node].child;
            while (c >= 0 && x->trie[(size_t)c].byte != (uint8_t)b[k]) c = x->trie[(size_t)c].sibling;
            if (c < 0) {
                trie_node t;
                t.byte = (uint8_t)b[k];
                t.sibling = x->trie[(size_t)node].child;
                x->trie.push_back(t);
                c = (int32_t)x->trie.size() - 1;
                x->trie[(size_t)node].child = c;
            }
            node = c;
        }
        x->trie[(size_t)node].forms.push_back(i);
    }
    uint32_t k = 0;
    for (int b = 0; b < 256; b++) {
        x->last_start[b] = k;
        for (int32_t i : buckets[(size_t)b]) x->by_last.push_back(i);
        k += (uint32_t)buckets[(size_t)b].size();
    }
    x->last_start[256] = k;
    x->path_comp.resize((size_t)EV_PATH_COUNT);
    x->path_len.resize((size_t)EV_PATH_COUNT);
    for (int32_t i = 0; i < EV_PATH_COUNT; i++) {
        x->path_comp[(size_t)i] = ev_component_index(s, EV_PATHS[i].component);
        x->path_len[(size_t)i] = (uint32_t)strlen(EV_PATHS[i].fragment);
        if (EV_PATHS[i].strong && x->path_comp[(size_t)i] >= 0 && x->path_len[(size_t)i] >= 2) x->strong.push_back(i);
        if (!EV_PATHS[i].strong && x->path_comp[(size_t)i] >= 0) x->weak.push_back(i);
    }
    auto key_of = [](int32_t i) {
        const char *f = EV_PATHS[i].fragment;
        const size_t n = strlen(f);
        return key2((uint8_t)f[n - 2], (uint8_t)f[n - 1]);
    };
    std::stable_sort(x->strong.begin(), x->strong.end(), [&](int32_t a, int32_t b) { return key_of(a) < key_of(b); });
    for (int32_t i : x->strong) x->strong_key.push_back(key_of(i));
    x->weak_keys.assign(65536 / 8, 0);
    for (int32_t i : x->weak) {
        const char *f = EV_PATHS[i].fragment;
        const size_t n = x->path_len[(size_t)i];
        if (n < 3) {
            x->weak_short = true;
            continue;
        }
        const uint16_t k = key2((uint8_t)f[n - 3], (uint8_t)f[n - 1]);
        x->weak_keys[k >> 3] |= (uint8_t)(1u << (k & 7));
    }
    x->strong_bucket.assign(65536, 0);
    for (size_t k = x->strong.size(); k-- > 0;) x->strong_bucket[x->strong_key[k]] = (uint16_t)std::min<size_t>(k + 1, 65535);
    // A node with several children (the root, the "-" most forms end in)
    // finds the next one by a table, so that a step costs the same on any
    // byte.
    for (trie_node &t : x->trie) {
        int32_t n = 0;
        for (int32_t c = t.child; c >= 0; c = x->trie[(size_t)c].sibling) n++;
        if (n <= 1) continue;
        t.wide = (int32_t)x->wide.size();
        x->wide.resize(x->wide.size() + 256, -1);
        for (int32_t c = t.child; c >= 0; c = x->trie[(size_t)c].sibling)
            x->wide[(size_t)t.wide + x->trie[(size_t)c].byte] = c;
    }
    x->strong_slot.assign((size_t)EV_PATH_COUNT, -1);
    for (size_t k = 0; k < x->strong.size(); k++) x->strong_slot[(size_t)x->strong[k]] = (int32_t)k;
}

// Merges the string tables the walk passes over into sorted, disjoint
// ranges: the walk then looks a position up by a cursor that only moves
// forward, however many symbol tables name the same or overlapping ranges.
void merge_ranges(const std::vector<uint64_t> &lo, const std::vector<uint64_t> &hi, std::vector<uint64_t> *out_lo,
                  std::vector<uint64_t> *out_hi) {
    std::vector<std::pair<uint64_t, uint64_t>> r;
    for (size_t i = 0; i < lo.size() && i < hi.size(); i++)
        if (lo[i] < hi[i]) r.emplace_back(lo[i], hi[i]);
    std::sort(r.begin(), r.end());
    out_lo->clear();
    out_hi->clear();
    for (const auto &x : r) {
        if (!out_hi->empty() && x.first <= out_hi->back()) {
            out_hi->back() = std::max(out_hi->back(), x.second);
        } else {
            out_lo->push_back(x.first);
            out_hi->push_back(x.second);
        }
    }
}

bool in_ranges(uint64_t p, const std::vector<uint64_t> &lo, const std::vector<uint64_t> &hi) {
    for (size_t i = 0; i < lo.size(); i++)
        if (p >= lo[i] && p < hi[i]) return true;
    return false;
}

// Whether an observation would leave more than its counts in s: kept as
// one of the first few of its method, or a version the decision keeps
// (the first one of its method, the first overall, the first that differs).
// Past those, the walk counts what it meets and makes no text of it, so
// that an image of one version text repeated costs what its bytes cost.
bool wants_detail(const ev_sink *s, int32_t comp, int32_t method, const char *version) {
    if (comp < 0 || (size_t)comp >= s->comps.size() || method < 0 || method >= 8) return false;
    const ev_component_state &c = s->comps[(size_t)comp];
    if (c.count[method] < EV_KEEP) return true;
    if (!version[0]) return false;
    if (!c.by_method[method].version[0] || !c.has_version) return true;
    return !c.conflict && strcmp(c.first_version.version, version) != 0;
}

// What ev_observe does with an observation wants_detail turned down.
void count_only(ev_sink *s, int32_t comp, int32_t method, int32_t strong) {
    if (comp < 0 || (size_t)comp >= s->comps.size() || method < 0 || method >= 8) return;
    ev_component_state &c = s->comps[(size_t)comp];
    c.count[method]++;
    if (method == EVM_SOURCE_PATH) (strong ? c.strong_paths : c.weak_paths)++;
}

// The walk of the image's bytes. It looks at most BACK bytes before a
// position and AHEAD after it, so that an image arriving in pieces is
// walked exactly as the whole one: positions are taken only once AHEAD
// bytes after them are in hand, and the walk keeps BACK bytes before the
// next one.
//
// Each probe of a position is defined by the bytes around it (the run of a
// version before a separator, the printable run before ".c", the first
// folder of a path, the strong folders in it, the path after a folder
// form), but neighbouring probes share most of those bytes: an image of
// "1.1.1..." or "x.c.c.c..." would have each probe read hundreds of bytes
// again. So each of those runs is followed by a cursor that only moves
// forward, and every byte is read about once per kind of probe, however
// densely the probes come. ev_walk_reference(true) probes every position
// from scratch instead, which the tests hold the cursors against.
struct byte_walk {
    window data;
    const form_index *x;
    const std::vector<uint64_t> *skip_lo, *skip_hi;  // sorted, disjoint (merge_ranges)
    ev_sink *s;
    uint64_t last_q = UINT64_MAX;
    uint64_t pos = 0;    // positions before this one have been taken
    uint64_t limit = 0;  // and those before this one may be
    size_t skip_at = 0;  // the first skip range that ends after the last position looked up

    // The run of digits and separators before a separator: the bytes
    // [ver_from, ver_to) are in it.
    uint64_t ver_from = 0, ver_to = 0;
    // The printable run before ".c": [text_from, text_to) is printable.
    uint64_t text_from = 0, text_to = 0;
    // The first "/" or "\\" at or after sep_from: none in [sep_from, sep_to),
    // and sep_found (when set) is at sep_to.
    uint64_t sep_from = 0, sep_to = 0;
    bool sep_found = false;
    // The printable run ahead of a folder form's version: [ahead_from,
    // ahead_to) is printable, and ahead_stop says the byte at ahead_to is not.
    uint64_t ahead_from = 0, ahead_to = 0;
    bool ahead_stop = false;
    // The strong path fragments: each one's latest start + 1 (0: none) among
    // those ending in (frag_from, frag_to].
    uint64_t frag_from = 0, frag_to = 0, frag_newest = 0;
    std::vector<uint64_t> frag_last;
    // The strong fragments met whose latest start may still be within a
    // path's reach, each listed once: a ".c" asks only these, not the whole
    // table, so that an image of "lwip/src/core/a.c" repeated costs per ".c"
    // what the few folders before it cost.
    std::vector<uint32_t> frag_recent;
    std::vector<uint8_t> frag_listed;
    std::vector<int32_t> found_forms;  // the forms that end at one position (at most a few)
    // The bytes before that position the trie walk read, when it stopped
    // on a byte no form continues with (empty otherwise).
    std::vector<uint8_t> trie_read;
    // Per text form, what its latest accepted occurrence read (form_at).
    struct form_memo {
        uint8_t prev = 0;       // the byte before the form
        uint8_t tail[48];       // the bytes from the form's end on
        uint32_t tail_len = 0;  // 0: nothing kept
        uint64_t end_at = 0;    // where the version ended, from the form's start
        char version[32];
        bool counted = false;   // the sink turned that version down
    };
    std::vector<form_memo> memo;
    std::vector<int32_t> found_paths;  // the paths that stand in one path

    // A path reads 240 bytes back, a context 100 either side, a folder path
    // 200 ahead, a version 32 ahead of a form of at most 64 bytes.
    static const uint64_t BACK = 512, AHEAD = 512;
    // The furthest a path reaches back from its ".c": 240 bytes and the
    // two of ".c".
    static const uint64_t PATH_REACH = 242;

    bool skipped(uint64_t p) {
        if (g_walk_reference) return in_ranges(p, *skip_lo, *skip_hi);
        while (skip_at < skip_lo->size() && (*skip_hi)[skip_at] <= p) {
            skip_at++;
            KESTRUM_WORK(1);
        }
        return skip_at < skip_lo->size() && p >= (*skip_lo)[skip_at];
    }

    bool in_version(uint64_t k) const {
        return is_digit(data[k]) || (is_sep(data[k]) && k >= 1 && is_digit(data[k - 1]));
    }

    // The first byte of the run of digits and separators that ends at t, at
    // most 30 bytes back.
    uint64_t version_run_start(uint64_t t) {
        const uint64_t lowest = t > 30 ? t - 30 : 0;
        if (g_walk_reference) {
            uint64_t q = t;
            while (q > lowest && in_version(q - 1)) q--;
            return q;
        }
        if (ver_to < lowest || ver_to > t) ver_from = ver_to = lowest;
        KESTRUM_WORK(t - ver_to + 1);
        for (; ver_to < t; ver_to++)
            if (!in_version(ver_to)) ver_from = ver_to + 1;
        return ver_from > lowest ? ver_from : lowest;
    }

    // The first byte of the printable run that ends at t, at most 240
    // bytes back.
    uint64_t text_run_start(uint64_t t) {
        const uint64_t lowest = t > 240 ? t - 240 : 0;
        if (g_walk_reference) {
            uint64_t start = t;
            while (start > lowest && is_printable(data[start - 1])) start--;
            return start;
        }
        if (text_to < lowest || text_to > t) text_from = text_to = lowest;
        KESTRUM_WORK(t - text_to + 1);
        for (; text_to < t; text_to++)
            if (!is_printable(data[text_to])) text_from = text_to + 1;
        return text_from > lowest ? text_from : lowest;
    }

    // The first "/" or "\\" in [start, end), or end.
    uint64_t first_folder_sep(uint64_t start, uint64_t end) {
        if (g_walk_reference) {
            uint64_t sep = start;
            while (sep < end && data[sep] != '/' && data[sep] != '\\') sep++;
            return sep;
        }
        if (start < sep_from || start > sep_to) sep_to = start, sep_found = false;
        sep_from = start;
        KESTRUM_WORK(1);
        while (!sep_found && sep_to < end) {
            KESTRUM_WORK(1);
            if (data[sep_to] == '/' || data[sep_to] == '\\')
                sep_found = true;
            else
                sep_to++;
        }
        return sep_found && sep_to < end ? sep_to : end;
    }

    // Where a path that ends a printable run begins. The run may hold the
    // end of a text before it that has no zero byte after it (a fixed-size
    // array filled to the brim): "LibsodiumDRG../../../src/core.c". A first
    // folder whose name is dots after other bytes ("DRG..", "x.") is such a
    // join; the path then begins at its dots.
    uint64_t path_start(uint64_t start, uint64_t end) {
        const uint64_t sep = first_folder_sep(start, end);
        if (sep == end || sep == start || data[sep - 1] != '.') return start;
        uint64_t dots = sep - 1;
        if (dots > start && data[dots - 1] == '.') dots--;
        return dots > start ? dots : start;
    }

    // The first byte not printable at or after from, or from + cap, or the
    // image's end, whichever comes first.
    uint64_t printable_end(uint64_t from, uint64_t cap) {
        const uint64_t lim = std::min(from + cap, data.size);
        if (g_walk_reference) {
            uint64_t e = from;
            while (e < lim && is_printable(data[e])) e++;
            return e;
        }
        if (from < ahead_from || from > ahead_to) ahead_from = ahead_to = from, ahead_stop = false;
        ahead_from = from;
        KESTRUM_WORK(1);
#ifdef EV_WALK_SSE2
        // 16 bytes at a time while all are printable: a folder path runs
        // on for up to 200 bytes, and an image of folder names repeated is
        // one printable run.
        const __m128i below = _mm_set1_epi8(0x1F), above = _mm_set1_epi8(0x7F);
        while (!ahead_stop && ahead_to + 16 <= lim) {
            const __m128i x = _mm_loadu_si128((const __m128i *)data.ptr(ahead_to));
            if (_mm_movemask_epi8(_mm_and_si128(_mm_cmpgt_epi8(x, below), _mm_cmplt_epi8(x, above))) != 0xFFFF) break;
            KESTRUM_WORK(16);
            ahead_to += 16;
        }
#endif
        while (!ahead_stop && ahead_to < lim) {
            KESTRUM_WORK(1);
            if (is_printable(data[ahead_to]))
                ahead_to++;
            else
                ahead_stop = true;
        }
        return std::min(ahead_to, lim);
    }

    // Whether strong path fragment k (an index into x->strong) stands
    // wholly inside [lo, hi). Asked with hi rising from one ".c" to the
    // next.
    bool fragment_in(size_t k, uint64_t lo, uint64_t hi) {
        const int32_t i = x->strong[k];
        const size_t fl = x->path_len[(size_t)i];
        if (g_walk_reference)
            return hi - lo >= fl && std::string_view((const char *)data.ptr(lo), (size_t)(hi - lo))
                                                .find(std::string_view(EV_PATHS[i].fragment, fl)) != std::string_view::npos;
        return frag_last[k] != 0 && frag_last[k] - 1 >= lo && frag_last[k] - 1 + fl <= hi;
    }

    // Brings the strong fragments' latest starts up to the ends in (.., hi],
    // for the paths starting at or after lo.
    void fragments_to(uint64_t lo, uint64_t hi) {
        if (g_walk_reference) return;
        if (frag_last.size() != x->strong.size() || lo < frag_from || hi < frag_to) {
            frag_last.assign(x->strong.size(), 0);
            frag_listed.assign(x->strong.size(), 0);
            frag_recent.clear();
            frag_newest = 0;
            frag_from = frag_to = lo;
        }
        if (frag_to < lo) frag_from = frag_to = lo;
        KESTRUM_WORK(hi - frag_to + 1);
        for (uint64_t e = frag_to + 1; e <= hi; e++) {
            if (e < 2) continue;
            const uint16_t key = key2(data[e - 2], data[e - 1]);
            const uint16_t b = x->strong_bucket[key];
            if (!b) continue;
            for (size_t k = b - 1u; k < x->strong.size() && x->strong_key[k] == key; k++) {
                const int32_t i = x->strong[k];
                const size_t fl = x->path_len[(size_t)i];
                KESTRUM_WORK(1);
                if (e < fl || data[e - fl] != (uint8_t)EV_PATHS[i].fragment[0] ||
                    memcmp(data.ptr(e - fl), EV_PATHS[i].fragment, fl) != 0)
                    continue;
                frag_last[k] = e - fl + 1;
                frag_newest = std::max(frag_newest, frag_last[k]);
                if (!frag_listed[k]) {
                    frag_listed[k] = 1;
                    frag_recent.push_back((uint32_t)k);
                }
            }
        }
        frag_to = hi;
    }

    // A folder path that continues behind a version, for the presence it
    // shows: the file name of a source compiled from that folder.
    void folder_path(int32_t comp, const char *file_part, uint64_t p, uint64_t end) {
        const uint64_t size = data.size;
        if (end >= size || (data[end] != '/' && data[end] != '\\')) return;
        const uint64_t e = printable_end(end, 200);
        if (e - end < 3 || data[e - 2] != '.' || (data[e - 1] != 'c' && data[e - 1] != 'h')) return;
        if (file_part) {
            KESTRUM_WORK(e - end);
            if (std::string_view((const char *)data.ptr(end), (size_t)(e - end)).find(file_part) ==
                std::string_view::npos)
                return;
        }
        const int32_t strong = data[e - 1] == 'c';
        if (!wants_detail(s, comp, EVM_SOURCE_PATH, "")) {
            count_only(s, comp, EVM_SOURCE_PATH, strong);
            return;
        }
        ev_observation o = make_obs(comp, EVM_SOURCE_PATH, p);
        o.strong = strong;
        context_at(data, p, o.text);
        ev_observe(s, o);
    }

    // Whether form i at p stands before the same bytes as its latest
    // accepted occurrence did (memo[i]): the same version would be read
    // from them.
    bool form_repeats(int32_t i, uint64_t p) const {
        const form_memo &m = memo[(size_t)i];
        const uint64_t q = p + x->before_len[(size_t)i];
        return m.tail_len != 0 && p > 0 && data[p - 1] == m.prev && q + m.tail_len <= data.size &&
               memcmp(data.ptr(q), m.tail, m.tail_len) == 0;
    }

    // Keeps what the version of form i at p was read from: the byte before
    // the form and every byte from its end up to two after the version or
    // past the text after it, when all of them lie inside the image.
    void form_remember(int32_t i, uint64_t p, uint64_t end, const char v[32]) {
        form_memo &m = memo[(size_t)i];
        m.tail_len = 0;
        m.counted = false;
        const uint64_t q = p + x->before_len[(size_t)i];
        const char *after = EV_TEXT_FORMS[i].after;
        const uint64_t stop = std::max<uint64_t>(end + 2, end + (after ? strlen(after) : 0));
        if (p == 0 || stop > data.size || stop - q > sizeof m.tail) return;
        m.prev = data[p - 1];
        memcpy(m.tail, data.ptr(q), (size_t)(stop - q));
        m.tail_len = (uint32_t)(stop - q);
        m.end_at = end - p;
        memcpy(m.version, v, sizeof m.version);
    }

    // The form at e - len (form i) with the version after it. An occurrence
    // that repeats the bytes of the form's previous one is not read again,
    // and once that version was only counted it is counted again without
    // asking the sink (what it turns down stays turned down).
    void form_at(int32_t i, uint64_t e) {
        const ev_text_form &f = EV_TEXT_FORMS[i];
        const uint64_t len = x->before_len[(size_t)i];
        const uint64_t p = e - len;
        const int32_t comp = x->comp[(size_t)i];
        char v[32];
        uint64_t end;
        form_memo *m = nullptr;
        if (!g_walk_reference && form_repeats(i, p)) {
            m = &memo[(size_t)i];
            KESTRUM_WORK(m->tail_len);
            memcpy(v, m->version, sizeof v);
            end = p + m->end_at;
        } else {
            KESTRUM_WORK(32);
            if (!version_after_hint(data, p, len, f.after, v, &end)) return;
            if (!g_walk_reference) {
                form_remember(i, p, end, v);
                m = &memo[(size_t)i];
            }
        }
        if (m && m->counted) {
            count_only(s, comp, f.method, 0);
        } else if (wants_detail(s, comp, f.method, v)) {
            ev_observation o = make_obs(comp, f.method, p);
            memcpy(o.version, v, sizeof v);
            context_at(data, p, o.text);
            ev_observe(s, o);
        } else {
            count_only(s, comp, f.method, 0);
            if (m) m->counted = m->tail_len != 0;
        }
        if (f.method == EVM_ARCHIVE_FOLDER) folder_path(comp, f.file_part, p, end);
    }

    void forms_ending_at(uint64_t e) {
        if (g_walk_reference) {
            const uint8_t b = data[e - 1];
            for (uint32_t k = x->last_start[b]; k < x->last_start[b + 1]; k++) {
                const int32_t i = x->by_last[k];
                const size_t len = x->before_len[(size_t)i];
                if (e < len || memcmp(data.ptr(e - len), EV_TEXT_FORMS[i].before, len) != 0) continue;
                form_at(i, e);
            }
            return;
        }
        // Most separators of a run of digits ("1_1_1_...") have before
        // them two bytes no form ends in: those are turned down by a table
        // before the trie is walked.
        if (!x->form_short) {
            if (e < 2 || x->form_pairs.empty()) return;
            const uint16_t k = key2(data[e - 2], data[e - 1]);
            if (!(x->form_pairs[k >> 3] & (1u << (k & 7)))) return;
        }
        // Down the trie from the last byte; the forms met are taken in
        // table order, as the observations' order is part of what is kept.
        // The bytes the previous walk read, when it stopped on one no form
        // continues with, lead the same way: before them, found_forms
        // still holds what that walk found.
        std::vector<int32_t> &found = found_forms;
        const size_t n_read = trie_read.size();
        if (n_read != 0 && n_read <= e && memcmp(data.ptr(e - n_read), trie_read.data(), n_read) == 0) {
            KESTRUM_WORK(n_read);
            for (int32_t i : found) form_at(i, e);
            return;
        }
        found.clear();
        trie_read.clear();
        int32_t node = 0;
        for (uint64_t k = e; k > 0;) {
            const uint8_t b = data[--k];
            const trie_node &here = x->trie[(size_t)node];
            int32_t c = here.wide >= 0 ? x->wide[(size_t)here.wide + b] : here.child;
            while (c >= 0 && x->trie[(size_t)c].byte != b) {
                c = x->trie[(size_t)c].sibling;
                KESTRUM_WORK(1);
            }
            KESTRUM_WORK(1);
            if (c < 0) {
                trie_read.assign(data.ptr(k), data.ptr(e));
                break;
            }
            node = c;
            for (int32_t i : x->trie[(size_t)node].forms)
                found.push_back(i);
        }
        std::sort(found.begin(), found.end());
        for (int32_t i : found) form_at(i, e);
    }

    // A "." or "_" with a digit on both sides: the version it belongs to
    // starts at the first digit of the run of digits and separators before
    // it, and the forms are tried right before that digit (or a "v" there).
    void separator_at(uint64_t t) {
        uint64_t q = version_run_start(t);
        while (q < t && !is_digit(data[q])) q++;
        if (q == last_q) return;
        last_q = q;
        if (q >= 1) forms_ending_at(q);
        if (q >= 2 && (data[q - 1] == 'v' || data[q - 1] == 'V')) forms_ending_at(q - 1);
    }

    // ".c" or ".h" at t that ends a word: a source file name, whose path
    // is compared with the components' own source folders.
    void source_at(uint64_t t) {
        if (t < 2 || (t + 2 < data.size && (is_alnum(data[t + 2]) || data[t + 2] == '_'))) return;
        bool named = true;
        if (!g_walk_reference) {
            // A path no file name of the table ends and where no strong
            // folder ended within its reach holds nothing: most ".c" of an
            // image end there, before the path is looked for.
            fragments_to(t > PATH_REACH ? t - PATH_REACH : 0, t + 2);
            const uint16_t key = key2(data[t - 1], data[t + 1]);
            named = x->weak_short || (x->weak_keys[key >> 3] & (1u << (key & 7)));
            if (!named && !(frag_newest != 0 && frag_newest - 1 + PATH_REACH >= t)) return;
        }
        uint64_t start = text_run_start(t);
        if (t - start < 2 || skipped(t)) return;
        start = path_start(start, t);
        const char *path = (const char *)data.ptr(start);
        const size_t n = (size_t)(t + 2 - start);
        const bool source = data[t + 1] == 'c';
        const bool any_strong = g_walk_reference || (frag_newest != 0 && frag_newest - 1 >= start);
        // The paths that stand in this one, in table order: the file names
        // that end it (by the byte before ".c") and, when a strong folder
        // ended inside it, those folders.
        std::vector<int32_t> &hits = found_paths;
        hits.clear();
        if (g_walk_reference) {
            for (int32_t i = 0; i < EV_PATH_COUNT; i++)
                if (EV_PATHS[i].strong ? x->strong_slot[(size_t)i] >= 0 && fragment_in((size_t)x->strong_slot[(size_t)i], start, t + 2)
                                       : x->path_comp[(size_t)i] >= 0 && file_name_is(i, path, n))
                    hits.push_back(i);
        } else {
            const uint8_t last = data[t + 1];
            if (named) {
                for (int32_t i : x->weak)
                    if ((x->path_len[(size_t)i] < 3 ||
                         ((uint8_t)EV_PATHS[i].fragment[x->path_len[(size_t)i] - 1] == last &&
                          (uint8_t)EV_PATHS[i].fragment[x->path_len[(size_t)i] - 3] == data[t - 1])) &&
                        file_name_is(i, path, n))
                        hits.push_back(i);
                KESTRUM_WORK(x->weak.size());
            }
            // A fragment that started more than a path's reach back is out
            // of reach of this ".c" and of every later one, until met again.
            KESTRUM_WORK(frag_recent.size() + 1);
            for (size_t r = 0; r < frag_recent.size();) {
                const uint32_t k = frag_recent[r];
                if (frag_last[k] - 1 + PATH_REACH < t) {
                    frag_listed[k] = 0;
                    frag_recent[r] = frag_recent.back();
                    frag_recent.pop_back();
                    continue;
                }
                if (any_strong && fragment_in(k, start, t + 2)) hits.push_back(x->strong[k]);
                r++;
            }
            std::sort(hits.begin(), hits.end());
        }
        for (int32_t i : hits) {
            const int32_t comp = x->path_comp[(size_t)i];
            const int32_t strong = EV_PATHS[i].strong && source;
            if (!wants_detail(s, comp, EVM_SOURCE_PATH, "")) {
                count_only(s, comp, EVM_SOURCE_PATH, strong);
                continue;
            }
            ev_observation o = make_obs(comp, EVM_SOURCE_PATH, start);
            o.strong = strong;
            copy_bytes(o.text, sizeof o.text, (const uint8_t *)path, n);
            ev_observe(s, o);
        }
    }

    // A file name: the whole name, at the end of the path.
    bool file_name_is(int32_t i, const char *path, size_t n) const {
        const size_t fl = x->path_len[(size_t)i];
        const char *f = EV_PATHS[i].fragment;
        return n >= fl && memcmp(path + n - fl, f, fl) == 0 &&
               (n == fl || path[n - fl - 1] == '/' || path[n - fl - 1] == '\\');
    }

    void at(uint64_t t) {
        const uint8_t c = data[t];
        KESTRUM_WORK(1);
        if (t >= 1 && t + 1 < data.size && is_digit(data[t - 1]) && is_digit(data[t + 1]) && is_sep(c))
            separator_at(t);
        if (c == '.' && t + 1 < data.size && (data[t + 1] == 'c' || data[t + 1] == 'h')) source_at(t);
    }

    void run_bytes(uint64_t to) {
        for (; pos < to; pos++)
            if (data[pos] == '.' || data[pos] == '_') at(pos);
    }

#ifdef EV_WALK_AVX2
    __attribute__((target("avx2"))) void run_avx2() {
        // Blocks [p, p + 32) with p - 1 and p + 32 in hand.
        const __m256i dot = _mm256_set1_epi8('.'), under = _mm256_set1_epi8('_');
        const __m256i zero = _mm256_set1_epi8('0'), nine = _mm256_set1_epi8(9);
        const __m256i lc = _mm256_set1_epi8('c'), lh = _mm256_set1_epi8('h');
        for (; pos + 33 <= limit; pos += 32) {
            const uint8_t *d = data.ptr(pos);
            __m256i x = _mm256_loadu_si256((const __m256i *)d);
            __m256i before = _mm256_loadu_si256((const __m256i *)(d - 1));
            __m256i after = _mm256_loadu_si256((const __m256i *)(d + 1));
            __m256i d0 = _mm256_sub_epi8(before, zero), d1 = _mm256_sub_epi8(after, zero);
            __m256i dig0 = _mm256_cmpeq_epi8(_mm256_min_epu8(d0, nine), d0);
            __m256i dig1 = _mm256_cmpeq_epi8(_mm256_min_epu8(d1, nine), d1);
            __m256i isdot = _mm256_cmpeq_epi8(x, dot);
            __m256i sep = _mm256_or_si256(isdot, _mm256_cmpeq_epi8(x, under));
            __m256i ver = _mm256_and_si256(sep, _mm256_and_si256(dig0, dig1));
            __m256i src = _mm256_and_si256(isdot, _mm256_or_si256(_mm256_cmpeq_epi8(after, lc),
                                                                  _mm256_cmpeq_epi8(after, lh)));
            unsigned mask = (unsigned)_mm256_movemask_epi8(_mm256_or_si256(ver, src));
            while (mask) {
                at(pos + (unsigned)__builtin_ctz(mask));
                mask &= mask - 1;
            }
        }
    }
#endif

#ifdef EV_WALK_SSE2
    void run_sse2() {
        const __m128i dot = _mm_set1_epi8('.'), under = _mm_set1_epi8('_');
        const __m128i zero = _mm_set1_epi8('0'), nine = _mm_set1_epi8(9);
        const __m128i lc = _mm_set1_epi8('c'), lh = _mm_set1_epi8('h');
        for (; pos + 17 <= limit; pos += 16) {
            const uint8_t *d = data.ptr(pos);
            __m128i x = _mm_loadu_si128((const __m128i *)d);
            __m128i before = _mm_loadu_si128((const __m128i *)(d - 1));
            __m128i after = _mm_loadu_si128((const __m128i *)(d + 1));
            __m128i d0 = _mm_sub_epi8(before, zero), d1 = _mm_sub_epi8(after, zero);
            __m128i dig0 = _mm_cmpeq_epi8(_mm_min_epu8(d0, nine), d0);
            __m128i dig1 = _mm_cmpeq_epi8(_mm_min_epu8(d1, nine), d1);
            __m128i isdot = _mm_cmpeq_epi8(x, dot);
            __m128i sep = _mm_or_si128(isdot, _mm_cmpeq_epi8(x, under));
            __m128i ver = _mm_and_si128(sep, _mm_and_si128(dig0, dig1));
            __m128i src = _mm_and_si128(isdot, _mm_or_si128(_mm_cmpeq_epi8(after, lc), _mm_cmpeq_epi8(after, lh)));
            unsigned mask = (unsigned)_mm_movemask_epi8(_mm_or_si128(ver, src));
            while (mask) {
                unsigned b = 0;
                while (!(mask & (1u << b))) b++;
                at(pos + b);
                mask &= mask - 1;
            }
        }
    }
#endif

    // The positions before limit: the first one alone (it has no byte
    // before it), then blocks as wide as the CPU allows while a byte
    // after each block is in hand, then one at a time.
    void run() {
        if (pos == 0 && limit > 0) run_bytes(1);
        if (pos >= 1) {
#ifdef EV_WALK_AVX2
            if (g_walk_width >= 2) run_avx2();
#endif
#ifdef EV_WALK_SSE2
            if (g_walk_width >= 1) run_sse2();
#endif
        }
        run_bytes(limit);
    }

    // The next piece: bytes [at, at + len), from at most keep_from() on.
    void feed(const uint8_t *bytes, uint64_t at, uint64_t len) {
        data.bytes = bytes;
        data.at = at;
        const uint64_t end = at + len;
        limit = end >= data.size ? data.size : end > AHEAD ? end - AHEAD : 0;
        if (limit > pos) run();
    }
    uint64_t keep_from() const { return pos > BACK ? pos - BACK : 0; }
};

// Names of the symbols the anchored readers start from, in ev_symbol_refs order.
const char *const BI_START = "__binary_info_start";
const char *const BI_END = "__binary_info_end";
const char *const ESP_DESC = "esp_app_desc";

int32_t anchor_count() { return EV_DATA_SYMBOL_COUNT + EV_FUNCTION_COUNT + 3; }
const char *anchor_name(int32_t i) {
    if (i < EV_DATA_SYMBOL_COUNT) return EV_DATA_SYMBOLS[i].symbol;
    i -= EV_DATA_SYMBOL_COUNT;
    if (i < EV_FUNCTION_COUNT) return EV_FUNCTIONS[i].symbol;
    i -= EV_FUNCTION_COUNT;
    return i == 0 ? ESP_DESC : i == 1 ? BI_START : BI_END;
}

uint32_t first4(const char *p) {
    return (uint32_t)(uint8_t)p[0] | (uint32_t)(uint8_t)p[1] << 8 | (uint32_t)(uint8_t)p[2] << 16 |
           (uint32_t)(uint8_t)p[3] << 24;
}

// A compilation unit's stem: the file name without its folders, its
// extension(s) and, when it has one, a build system's object prefix.
struct unit_name {
    char stem[128];
    size_t len;
};

bool take_extension(unit_name *u) {
    static const char *const EXT[] = {".c", ".o", ".S", ".s", ".cpp", ".cc", ".obj", ".asm"};
    for (const char *e : EXT) {
        size_t n = strlen(e);
        if (u->len > n && memcmp(u->stem + u->len - n, e, n) == 0) {
            u->len -= n;
            u->stem[u->len] = '\0';
            return true;
        }
    }
    return false;
}

bool unit_of(const char *name, unit_name *u) {
    const char *base = name;
    size_t n = 0;
    for (const char *p = name; *p; p++, n++) {
        if (n > 4096) return false;
        if (*p == '/' || *p == '\\') base = p + 1;
    }
    size_t len = strlen(base);
    if (len == 0 || len >= sizeof u->stem) return false;
    memcpy(u->stem, base, len + 1);
    u->len = len;
    // CMake's objects keep the source's extension: ecp_curves.c.obj.
    if (take_extension(u)) take_extension(u);
    return u->len > 0;
}

struct unit_table {
    std::unordered_map<std::string_view, int32_t> exact;  // stem -> EV_UNITS index
    std::vector<int32_t> globs;
};

const unit_table &units() {
    static const unit_table t = [] {
        unit_table u;
        for (int32_t i = 0; i < EV_UNIT_COUNT; i++) {
            if (strchr(EV_UNITS[i].stem, '*'))
                u.globs.push_back(i);
            else
                u.exact.emplace(EV_UNITS[i].stem, i);
        }
        return u;
    }();
    return t;
}

void count_named_unit(ev_component_state &c, const char *stem, size_t len) {
    if ((int32_t)c.globbed_seen.size() >= EV_GLOB_CAP) return;
    for (const std::string &s : c.globbed_seen)
        if (s.size() == len && memcmp(s.data(), stem, len) == 0) return;
    c.globbed_seen.emplace_back(stem, len);
    c.units_distinct++;
}

// The component that compilation unit `name` belongs to, or -1; counts it.
int32_t note_unit(ev_sink *s, const char *name, std::vector<uint8_t> *unit_seen, uint64_t offset) {
    unit_name u;
    if (!unit_of(name, &u)) return -1;
    int32_t comp = -1;
    bool generic = false;
    const char *what = u.stem;
    size_t what_len = u.len;
    for (int32_t i = 0; i < EV_UNIT_PREFIX_COUNT && comp < 0; i++) {
        size_t n = strlen(EV_UNIT_PREFIXES[i].prefix);
        if (u.len > n && memcmp(u.stem, EV_UNIT_PREFIXES[i].prefix, n) == 0) {
            comp = ev_component_index(s, EV_UNIT_PREFIXES[i].component);
            if (comp >= 0) count_named_unit(s->comps[(size_t)comp], u.stem, u.len);
        }
    }
    if (comp < 0) {
        const unit_table &t = units();
        auto it = t.exact.find(std::string_view(u.stem, u.len));
        int32_t hit = -1;
        if (it != t.exact.end()) hit = it->second;
        for (size_t k = 0; hit < 0 && k < t.globs.size(); k++)
            if (ev_glob(EV_UNITS[t.globs[k]].stem, u.stem, u.len)) hit = t.globs[k];
        if (hit < 0) return -1;
        comp = ev_component_index(s, EV_UNITS[hit].component);
        if (comp < 0) return -1;
        ev_component_state &c = s->comps[(size_t)comp];
        generic = EV_UNITS[hit].generic != 0;
        if (strchr(EV_UNITS[hit].stem, '*')) {
            count_named_unit(c, u.stem, u.len);
        } else if (!(*unit_seen)[(size_t)hit]) {
            (*unit_seen)[(size_t)hit] = 1;
            if (generic)
                c.units_generic++;
            else
                c.units_distinct++;
        }
    }
    ev_observation o = make_obs(comp, EVM_COMPILATION_UNIT, offset);
    o.strong = !generic;
    copy_bytes(o.text, sizeof o.text, (const uint8_t *)what, what_len);
    copy_bytes(o.where, sizeof o.where, (const uint8_t *)name, strnlen(name, sizeof o.where - 1));
    ev_observe(s, o);
    return comp;
}

// Bytes at an address, at most want of them, as a view of their own; the
// return is their number, 0 when none.
uint64_t bytes_at(const ev_elf *v, uint64_t addr, uint64_t want, byte_view *b, uint64_t *off) {
    uint64_t o = 0;
    uint64_t n = elf_image_addr_to_offset(*v->img, addr, &o);
    if (n == 0) return 0;
    if (n > want) n = want;
    if (v->fill && !v->fill(v->fill_ctx, o, n)) return 0;
    // Requires: the section's bytes lie inside the image (the address map
    // holds no others).
    *b = byte_view{v->img->bytes.data + o, n};
    *off = o;
    return n;
}

// A NUL-terminated text of at most cap - 1 bytes at addr, or false.
bool text_at(const ev_elf *v, uint64_t addr, char *out, size_t cap) {
    byte_view p;
    uint64_t off;
    uint64_t n = bytes_at(v, addr, cap, &p, &off);
    const void *nul = n ? memchr(p.data, 0, (size_t)n) : nullptr;
    if (!nul) return false;
    size_t len = (size_t)((const uint8_t *)nul - p.data);
    for (size_t i = 0; i < len; i++)
        if (!is_printable(p.data[i])) return false;
    memcpy(out, p.data, len);
    out[len] = '\0';
    return true;
}

void data_symbol(const ev_elf *v, const ev_data_symbol &d, int32_t comp, uint64_t value, uint64_t size,
                 ev_sink *s) {
    byte_view p;
    uint64_t off;
    uint64_t want = size == 0 || size > 256 ? 256 : size;
    uint64_t n = bytes_at(v, value, want, &p, &off);
    // `const char *const wpa_supplicant_version = "..."` holds a pointer,
    // of the image's width and byte order.
    const elf_reader &r = v->img->r;
    const uint64_t ptr = r.is64 ? 8 : 4;
    if (n == ptr && size == ptr) {
        const uint64_t to = r.is64 ? u64_at(p, 0, r.big_endian != 0) : u32_at(p, 0, r.big_endian != 0);
        n = bytes_at(v, to, 256, &p, &off);
    }
    if (n == 0) return;
    const size_t bl = strlen(d.before);
    for (uint64_t i = 0; i < 16 && i + bl <= n; i++) {
        if (memcmp(p.data + i, d.before, bl) != 0) continue;
        char ver[32];
        uint64_t end;
        if (!version_after_hint(window{p.data, 0, n}, i, bl, d.after, ver, &end)) continue;
        ev_observation o = make_obs(comp, EVM_DATA_SYMBOL, off);
        memcpy(o.version, ver, sizeof ver);
        size_t len = 0;
        while (len < n && is_printable(p.data[len])) len++;
        copy_bytes(o.text, sizeof o.text, p.data, len);
        snprintf(o.where, sizeof o.where, "%s", d.symbol);
        ev_observe(s, o);
        return;
    }
}

// The record is ESP-IDF's, little-endian as every chip it runs on.
void esp_app_desc(const ev_elf *v, int32_t comp, uint64_t addr, bool by_symbol, ev_sink *s) {
    byte_view p;
    uint64_t off;
    if (bytes_at(v, addr, 144, &p, &off) < 144 || u32le_at(p, 0) != 0xABCD5432u) return;
    char version[33], project[33], idf[33];
    auto field = [&](uint64_t at, size_t n, char *out) {
        byte_view f;
        if (!sub(p, at, n, &f)) return false;
        const void *nul = memchr(f.data, 0, n);
        size_t len = nul ? (size_t)((const uint8_t *)nul - f.data) : n;
        for (size_t i = 0; i < len; i++)
            if (!is_printable(f.data[i])) return false;
        memcpy(out, f.data, len);
        out[len] = '\0';
        return true;
    };
    if (!field(112, 32, idf)) return;
    if (!field(16, 32, version)) version[0] = '\0';
    if (!field(48, 32, project)) project[0] = '\0';
    ev_observation o = make_obs(comp, EVM_RECORD, off);
    snprintf(o.where, sizeof o.where, "esp_app_desc_t%s", by_symbol ? " (symbol esp_app_desc)" : "");
    snprintf(o.text, sizeof o.text, "idf_ver \"%s\", project \"%s\" version \"%s\"", idf, project, version);
    ev_plain_version(idf, strlen(idf), o.version);
    ev_observe(s, o);
}

// The Pico SDK's records: 32-bit little-endian pointers, as the chips are.
void pico_binary_info(const ev_elf *v, int32_t comp, uint64_t start, uint64_t end, ev_sink *s) {
    if (end <= start) return;
    uint64_t n = (end - start) / 4;
    if (n > 1024) n = 1024;
    char sdk[64] = "", program[64] = "", pversion[64] = "", board[64] = "";
    uint64_t sdk_off = UINT64_MAX;
    for (uint64_t i = 0; i < n; i++) {
        byte_view p;
        uint64_t off;
        if (bytes_at(v, start + 4 * i, 4, &p, &off) < 4) break;
        uint32_t entry = u32le_at(p, 0);
        if (bytes_at(v, entry, 12, &p, &off) < 12) continue;
        // binary_info_id_and_string_t: type 6, tag 'R','P', id, pointer.
        if (u16le_at(p, 0) != 6 || u16le_at(p, 2) != 0x5052) continue;
        uint32_t id = u32le_at(p, 4);
        char *dst = id == 0x5360b3abu ? sdk : id == 0x02031c86u ? program : id == 0x11a9bc3au ? pversion
                  : id == 0xb63cffbbu ? board : nullptr;
        if (!dst || dst[0]) continue;
        if (!text_at(v, u32le_at(p, 8), dst, 64)) dst[0] = '\0';
        if (dst == sdk) sdk_off = off;
    }
    if (!sdk[0] && !program[0]) return;
    ev_observation o = make_obs(comp, EVM_RECORD, sdk_off);
    snprintf(o.where, sizeof o.where, "binary info");
    // Long texts from the record are cut; the SDK's version comes first.
    if (snprintf(o.text, sizeof o.text, "SDK \"%s\", program \"%s\" version \"%s\", board \"%s\"", sdk, program,
                 pversion, board) < 0)
        o.text[0] = '\0';
    if (sdk[0]) ev_plain_version(sdk, strlen(sdk), o.version);
    ev_observe(s, o);
}

}  // namespace

void ev_sink_init(ev_sink *s, const char *const *names, int32_t n) {
    s->names.assign(names, names + (n > 0 ? n : 0));
    s->comps.clear();
    s->comps.resize(s->names.size());
    for (ev_component_state &c : s->comps) {
        memset(c.count, 0, sizeof c.count);
        c.has_version = c.conflict = 0;
        c.strong_paths = c.weak_paths = 0;
        c.units_distinct = c.units_generic = 0;
        memset(c.by_method, 0, sizeof c.by_method);
    }
    s->owner.clear();
}

int32_t ev_component_index(const ev_sink *s, const char *name) {
    for (size_t i = 0; i < s->names.size(); i++)
        if (s->names[i] && strcmp(s->names[i], name) == 0) return (int32_t)i;
    return -1;
}

static_assert(EVM_COUNT <= 8, "the per-method arrays hold every method");

void ev_observe(ev_sink *s, const ev_observation &o) {
    if (o.component < 0 || (size_t)o.component >= s->comps.size() || o.method < 0 || o.method >= 8) return;
    ev_component_state &c = s->comps[(size_t)o.component];
    if (c.count[o.method] < EV_KEEP) c.kept.push_back(o);
    c.count[o.method]++;
    if (o.method == EVM_SOURCE_PATH) (o.strong ? c.strong_paths : c.weak_paths)++;
    if (o.version[0] && !c.by_method[o.method].version[0]) c.by_method[o.method] = o;
    if (o.version[0]) {
        if (!c.has_version) {
            c.has_version = 1;
            c.first_version = o;
        } else if (!c.conflict && strcmp(c.first_version.version, o.version) != 0) {
            c.conflict = 1;
            c.other_version = o;
        }
    }
}

void ev_walk_reference(bool on) { g_walk_reference = on; }

int ev_walk_width(int widest) {
    g_walk_width = widest_walk(widest < 0 ? 0 : widest);
    return g_walk_width;
}

void ev_sink_merge(ev_sink *into, const ev_sink &later) {
    const size_t n = std::min(into->comps.size(), later.comps.size());
    for (size_t i = 0; i < n; i++) {
        ev_component_state &c = into->comps[i];
        const ev_component_state &l = later.comps[i];
        // later kept its first EV_KEEP of each method; of those, one sink
        // would have kept the ones still under EV_KEEP after into's.
        int32_t met[8] = {0};
        for (const ev_observation &o : l.kept) {
            if (o.method < 0 || o.method >= 8) continue;
            if (c.count[o.method] + met[o.method] < EV_KEEP) c.kept.push_back(o);
            met[o.method]++;
        }
        for (int32_t m = 0; m < 8; m++) {
            c.count[m] += l.count[m];
            if (!c.by_method[m].version[0] && l.by_method[m].version[0]) c.by_method[m] = l.by_method[m];
        }
        c.strong_paths += l.strong_paths;
        c.weak_paths += l.weak_paths;
        if (!l.has_version) continue;
        if (!c.has_version) {
            c.has_version = 1;
            c.first_version = l.first_version;
            c.conflict = l.conflict;
            if (l.conflict) c.other_version = l.other_version;
        } else if (!c.conflict) {
            // The first of later's versions that differs from into's first:
            // later's first, or else the first that differs from it.
            if (strcmp(c.first_version.version, l.first_version.version) != 0) {
                c.conflict = 1;
                c.other_version = l.first_version;
            } else if (l.conflict) {
                c.conflict = 1;
                c.other_version = l.other_version;
            }
        }
    }
}

void ev_read_bytes(const elf_file *img, const std::vector<uint64_t> &skip_lo, const std::vector<uint64_t> &skip_hi,
                   ev_sink *s) {
    if (!img || !img->data || img->size == 0) return;
    ev_byte_pass *pass = ev_bytes_begin(s, img->size, skip_lo, skip_hi);
    ev_bytes_feed(pass, img->data, 0, img->size);
    ev_bytes_free(pass);
}

struct ev_byte_pass {
    form_index x;
    std::vector<uint64_t> skip_lo, skip_hi;
    byte_walk w;
};

ev_byte_pass *ev_bytes_begin(ev_sink *s, uint64_t image_size, const std::vector<uint64_t> &skip_lo,
                             const std::vector<uint64_t> &skip_hi) {
    std::unique_ptr<ev_byte_pass> p(new ev_byte_pass);
    index_forms(s, &p->x);
    merge_ranges(skip_lo, skip_hi, &p->skip_lo, &p->skip_hi);
    p->w.data = window{nullptr, 0, image_size};
    p->w.x = &p->x;
    p->w.memo.resize((size_t)EV_TEXT_FORM_COUNT);
    p->w.skip_lo = &p->skip_lo;
    p->w.skip_hi = &p->skip_hi;
    p->w.s = s;
    return p.release();
}

uint64_t ev_bytes_keep_from(const ev_byte_pass *p) { return p->w.keep_from(); }

void ev_bytes_feed(ev_byte_pass *p, const uint8_t *bytes, uint64_t at, uint64_t len) {
    if (p->w.data.size >= 2) p->w.feed(bytes, at, len);
}

void ev_bytes_free(ev_byte_pass *p) { delete p; }

size_t ev_bytes_skip_ranges(const ev_byte_pass *p) { return p ? p->skip_lo.size() : 0; }

void ev_read_symbols(const elf_image &img, const symtab *syms, ev_sink *s, ev_symbol_refs *refs,
                     std::vector<uint64_t> *strtab_lo, std::vector<uint64_t> *strtab_hi) {
    memset(refs, 0, sizeof *refs);
    static_assert(16 >= 3 + 6, "room for every anchor");
    const int32_t na = anchor_count();
    uint32_t keys[16];
    for (int32_t i = 0; i < na; i++) keys[i] = first4(anchor_name(i));
    std::vector<uint8_t> unit_seen((size_t)EV_UNIT_COUNT, 0);

    for (const elf_symbol_table &t : img.tables) {
        strtab_lo->push_back(t.str_off);
        strtab_hi->push_back(t.str_off + t.str_len);
    }
    const uint8_t *img_end = img.bytes.data + img.bytes.size;
    uint64_t j = 0;  // the scan's name list walks the same entries
    int32_t cu = -1;
    elf_sym_walk w;
    elf_sym_walk_begin(img, 0, &w);
    elf_sym sym;
    while (elf_sym_next(&w, &sym)) {
        if (sym.first_in_table) cu = -1;
        const bool named = sym.named;
        int64_t idx = -1;
        if (named && syms && j < syms->count && syms->names[j] == sym.name) idx = (int64_t)j++;
        if (sym.type == ELF_STT_FILE) {
            // Every file entry ends the one before it; the linker's nameless
            // one leads the symbols it made local, which no file speaks for.
            cu = named ? note_unit(s, sym.name, &unit_seen, (uint64_t)(sym.name - (const char *)img.bytes.data)) : -1;
        } else if (!named) {
            continue;
        } else if (sym.bind != 0) {
            // Globals follow every local; no file speaks for them.
            cu = -1;
            if (sym.shndx != 0 && (const uint8_t *)sym.name + 4 <= img_end) {
                uint32_t k4 = first4(sym.name);
                for (int32_t i = 0; i < na; i++)
                    if (keys[i] == k4 && !refs->found[i] && strcmp(sym.name, anchor_name(i)) == 0) {
                        refs->found[i] = 1;
                        refs->value[i] = sym.value;
                        refs->size[i] = sym.size;
                    }
            }
        }
        if (cu >= 0 && idx >= 0 && sym.bind == 0) {
            if (s->owner.empty() && syms) s->owner.assign((size_t)syms->count, 0);
            if ((size_t)idx < s->owner.size()) s->owner[(size_t)idx] = (uint8_t)(cu + 1);
        }
    }
}

void ev_read_anchored(const ev_elf *v, const ev_symbol_refs *refs, ev_sink *s) {
    const uint16_t machine = v->img->h.machine;
    for (int32_t i = 0; i < EV_DATA_SYMBOL_COUNT; i++) {
        int32_t comp = ev_component_index(s, EV_DATA_SYMBOLS[i].component);
        if (refs->found[i] && comp >= 0) data_symbol(v, EV_DATA_SYMBOLS[i], comp, refs->value[i], refs->size[i], s);
    }
    for (int32_t i = 0; i < EV_FUNCTION_COUNT; i++) {
        const int32_t r = EV_DATA_SYMBOL_COUNT + i;
        int32_t comp = ev_component_index(s, EV_FUNCTIONS[i].component);
        if (!refs->found[r] || comp < 0) continue;
        ev_observation o = make_obs(comp, EVM_FUNCTION, UINT64_MAX);
        if (!ev_function_version(v, machine, refs->value[r], EV_FUNCTIONS[i].shape, o.version, o.text)) continue;
        uint64_t off;
        // A Thumb function's address has its lowest bit set.
        if (elf_image_addr_to_offset(*v->img, refs->value[r] & (machine == 0x28 ? ~(uint64_t)1 : ~(uint64_t)0), &off))
            o.offset = off;
        snprintf(o.where, sizeof o.where, "%s", EV_FUNCTIONS[i].symbol);
        ev_observe(s, o);
    }
    const int32_t base = EV_DATA_SYMBOL_COUNT + EV_FUNCTION_COUNT;
    const int32_t esp = ev_component_index(s, EV_ESP_IDF), pico = ev_component_index(s, EV_PICO_SDK);
    if (esp >= 0) {
        if (refs->found[base]) {
            esp_app_desc(v, esp, refs->value[base], true, s);
        } else {
            // Without the symbol: the record opens its own section.
            for (const elf_section &sec : v->img->sections) {
                const char *name = elf_image_section_name(*v->img, sec);
                if (strcmp(name, ".flash.appdesc") == 0 || strcmp(name, ".rodata_desc") == 0) {
                    esp_app_desc(v, esp, sec.addr, false, s);
                    break;
                }
            }
        }
    }
    if (pico >= 0 && refs->found[base + 1] && refs->found[base + 2])
        pico_binary_info(v, pico, refs->value[base + 1], refs->value[base + 2], s);
}

bool ev_plain_version(const char *text, size_t len, char version[32]) {
    version[0] = '\0';
    size_t i = 0;
    if (i < len && (text[i] == 'v' || text[i] == 'V')) i++;
    if (i >= len || len - i > 31) return false;
    int dots = 0;
    for (size_t k = i; k < len; k++) {
        const uint8_t c = (uint8_t)text[k];
        if (is_digit(c)) continue;
        if (c == '.' && k > i && k + 1 < len && is_digit((uint8_t)text[k + 1])) {
            dots++;
            continue;
        }
        return false;
    }
    if (dots == 0 || !is_digit((uint8_t)text[i])) return false;
    memcpy(version, text + i, len - i);
    version[len - i] = '\0';
    return true;
}

bool ev_function_version(const ev_elf *v, uint16_t machine, uint64_t at, int32_t shape, char version[32],
                         char text[160]) {
    version[0] = '\0';
    text[0] = '\0';
    // The shapes read are those of 32-bit code, whose addresses wrap at 32 bits.
    if (at > UINT32_MAX) return false;
    const uint32_t addr = (uint32_t)at;
    byte_view p;
    uint64_t off;
    uint32_t value = 0;
    const char *how = nullptr;
    if (machine == 0x28) {
        // Thumb: "ldr r0, [pc, #n]; bx lr" with its literal, or
        // "movw r0, #lo; movt r0, #hi; bx lr".
        const uint32_t a = addr & ~1u;
        uint64_t n = bytes_at(v, a, 10, &p, &off);
        if (n >= 4 && (u16le_at(p, 0) & 0xFF00) == 0x4800 && u16le_at(p, 2) == 0x4770) {
            const uint32_t lit = ((a + 4) & ~3u) + 4u * (u16le_at(p, 0) & 0xFF);
            byte_view q;
            if (bytes_at(v, lit, 4, &q, &off) < 4) return false;
            value = u32le_at(q, 0);
            how = "Thumb ldr literal";
        } else if (n >= 10 && (u16le_at(p, 0) & 0xFBF0) == 0xF240 && (u16le_at(p, 2) & 0x8F00) == 0 &&
                   (u16le_at(p, 4) & 0xFBF0) == 0xF2C0 && (u16le_at(p, 6) & 0x8F00) == 0 && u16le_at(p, 8) == 0x4770) {
            auto imm16 = [](uint16_t h0, uint16_t h1) {
                return (uint32_t)((h0 & 0xF) << 12 | ((h0 >> 10) & 1) << 11 | ((h1 >> 12) & 7) << 8 | (h1 & 0xFF));
            };
            value = imm16(u16le_at(p, 0), u16le_at(p, 2)) | imm16(u16le_at(p, 4), u16le_at(p, 6)) << 16;
            how = "Thumb movw/movt";
        } else {
            return false;
        }
    } else if (machine == 3) {
        uint64_t n = bytes_at(v, addr, 17, &p, &off);
        if (n >= 6 && p.data[0] == 0xB8 && p.data[5] == 0xC3) {
            value = u32le_at(p, 1);
            how = "x86 mov";
        } else if (n >= 17 && p.data[0] == 0xE8 && p.data[5] == 0x05 && p.data[10] == 0x8D && p.data[11] == 0x80 && p.data[16] == 0xC3) {
            // Position-independent: call the thunk that loads the return
            // address into eax, add the GOT offset, then the datum's.
            const uint32_t thunk = addr + 5 + u32le_at(p, 1);
            byte_view t;
            if (bytes_at(v, thunk, 4, &t, &off) < 4 || u32le_at(t, 0) != 0xC324048Bu) return false;
            value = addr + 5 + u32le_at(p, 6) + u32le_at(p, 12);
            how = "i386 PIC lea";
        } else {
            return false;
        }
    } else if (machine == 0xF3) {
        uint64_t n = bytes_at(v, addr, 12, &p, &off);
        if (n < 10) return false;
        const uint32_t lui = u32le_at(p, 0), addi = u32le_at(p, 4);
        if ((lui & 0xFFF) != 0x537 || (addi & 0xFFFFF) != 0x50513) return false;
        if (!(u16le_at(p, 8) == 0x8082 || (n >= 12 && u32le_at(p, 8) == 0x00008067u))) return false;
        value = (lui & 0xFFFFF000u) + (uint32_t)((int32_t)addi >> 20);
        how = "RISC-V lui/addi";
    } else {
        return false;
    }
    if (shape == FN_PACKED_BYTES) {
        if ((value & 0xFF) != 0) return false;  // a release candidate, not the release
        snprintf(version, 32, "%u.%u.%u", value >> 24, (value >> 16) & 0xFF, (value >> 8) & 0xFF);
        snprintf(text, 160, "returns 0x%08X (%s)", value, how);
        return true;
    }
    char s[32];
    if (!text_at(v, value, s, sizeof s) || !ev_plain_version(s, strlen(s), version)) return false;
    snprintf(text, 160, "returns \"%s\" (%s)", s, how);
    return true;
}

bool ev_glob(const char *pattern, const char *stem, size_t len) {
    // Segments between "*": the first is a prefix, the last (when the
    // pattern does not end in "*") a suffix, the others found in order.
    const char *star = strchr(pattern, '*');
    if (!star) return strlen(pattern) == len && memcmp(pattern, stem, len) == 0;
    size_t pre = (size_t)(star - pattern);
    if (len < pre || memcmp(stem, pattern, pre) != 0) return false;
    size_t at = pre;
    const char *seg = star + 1;
    for (;;) {
        const char *next = strchr(seg, '*');
        size_t sl = next ? (size_t)(next - seg) : strlen(seg);
        if (!next) {
            if (sl == 0) return true;
            return len - at >= sl && memcmp(stem + len - sl, seg, sl) == 0;
        }
        if (sl > 0) {
            std::string_view rest(stem + at, len - at);
            size_t f = rest.find(std::string_view(seg, sl));
            if (f == std::string_view::npos) return false;
            at += f + sl;
        }
        seg = next + 1;
    }
}
