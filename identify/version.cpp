// Version recovery from versioned directory names left in the image, such
// as ".../FreeRTOS-Kernel-V10.4.3/tasks.c". No version is guessed: the number
// must sit right behind one of the rule's own hints, both ends must stand at
// a word boundary, it needs at least one separator, and two different
// versions for one component give none.
#include "identify/version.h"

#include "core/work_meter.h"
#include "identify/version_number.h"

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#define KESTRUM_WALK_SSE2 1
#include <emmintrin.h>
#endif
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define KESTRUM_WALK_AVX2 1
#include <immintrin.h>
#endif

static bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }
static bool is_printable(uint8_t c) { return c >= 0x20 && c <= 0x7E; }

// The printable run around the hint at p: at most 100 bytes either side,
// cut to what a 160-byte buffer holds. data holds the bytes from p - 100 to
// p + 100 (those inside the image).
static void capture_context(const byte_window &data, uint64_t p, char out[160]) {
    uint64_t start = p;
    while (start > 0 && p - start <= 99 && is_printable(data[start - 1])) start--;
    uint64_t end = p;
    while (end < data.size && end - p <= 99 && is_printable(data[end])) end++;
    uint64_t len = end - start;
    if (len > 159) len = 159;
    memcpy(out, data.bytes + (start - data.at), (size_t)len);
    out[len] = '\0';
}

int32_t version_probe(const elf_file *img, const char *const *hints, int32_t n_hints,
                      char version[32], char source[160]) {
    version[0] = '\0';
    source[0] = '\0';
    if (n_hints < 1 || !hints || !img || !img->data) return 0;
    const uint8_t *data = img->data;
    const uint64_t size = img->size;
    const byte_window whole{data, 0, size};
    bool found = false;
    char kept[32] = {0}, context[160] = {0}, cand[32];
    for (int32_t h = 0; h < n_hints; h++) {
        const char *hint = hints[h];
        uint64_t len = hint ? strlen(hint) : 0;
        if (len == 0 || len > size) continue;
        uint8_t first = (uint8_t)hint[0];
        for (uint64_t p = 0; p + len <= size; p++) {
            if (data[p] != first || memcmp(data + p, hint, (size_t)len) != 0) continue;
            if (!version_after_hint(whole, p, len, nullptr, cand, nullptr)) continue;
            if (!found) {
                memcpy(kept, cand, sizeof kept);
                capture_context(whole, p, context);
                found = true;
            } else if (strcmp(kept, cand) != 0) {
                return 0;
            }
        }
    }
    if (!found) return 0;
    memcpy(version, kept, sizeof kept);
    memcpy(source, context, sizeof context);
    return 1;
}

void fingerprint_resolve_versions_reference(const elf_file *img, component_match *matches, int32_t count) {
    if (!matches) return;
    for (int32_t i = 0; i < count; i++) {
        const fingerprint_rule *rule = matches[i].rule;
        if (!rule || !rule->version_hints || rule->n_version_hints == 0) continue;
        version_probe(img, rule->version_hints, rule->n_version_hints, matches[i].version,
                      matches[i].source_path);
    }
}

namespace {

// What one match has seen so far of its hints' accepted occurrences.
struct probe_state {
    bool found = false, conflict = false;
    char version[32] = {0};
    int32_t best_hint = INT32_MAX;  // earliest hint (in the rule's order) that yielded
    uint64_t best_at = 0;           // its first accepted occurrence
    // The text around best_at, taken when it is chosen, while the walk
    // still holds those bytes.
    char context[160] = {0};
};

// One use of a distinct hint text: match m lists it at position `order`.
struct hint_use {
    int32_t match;
    int32_t order;
};

}  // namespace

// Records what the hint occurrence at p yields in the state of each match
// that lists the hint. The outcome does not depend on the order in which
// occurrences arrive: a conflict is a conflict whenever it is seen, and the
// context comes from the earliest hint (in the rule's order) that yields, at
// its first position.
// The caller watching every occurrence (version_stream_watch), if any.
struct occurrence_watch {
    version_seen seen = nullptr;
    version_wanted wanted = nullptr;
    void *ctx = nullptr;
};

static void record(const hint_use *first, const hint_use *last, probe_state *state, const char cand[32], uint64_t p,
                   const byte_window &w, const occurrence_watch &watch) {
    if (watch.seen) {
        char context[160] = "";
        bool want = !watch.wanted;
        for (const hint_use *use = first; use != last && !want; use++)
            want = watch.wanted(watch.ctx, use->match, use->order, cand);
        if (want) capture_context(w, p, context);
        for (const hint_use *use = first; use != last; use++) watch.seen(watch.ctx, use->match, use->order, cand, p, context);
    }
    for (const hint_use *use = first; use != last; use++) {
        const hint_use &u = *use;
        probe_state &st = state[u.match];
        if (st.conflict) continue;
        if (!st.found) {
            st.found = true;
            memcpy(st.version, cand, 32);
            st.best_hint = u.order;
            st.best_at = p;
            capture_context(w, p, st.context);
        } else if (strcmp(st.version, cand) != 0) {
            st.conflict = true;
        } else if (u.order < st.best_hint || (u.order == st.best_hint && p < st.best_at)) {
            st.best_hint = u.order;
            st.best_at = p;
            capture_context(w, p, st.context);
        }
    }
}

namespace {

inline unsigned lowest_bit(unsigned mask) {
#if defined(__GNUC__)
    return (unsigned)__builtin_ctz(mask);
#else
    unsigned b = 0;
    while (!(mask & (1u << b))) b++;
    return b;
#endif
}

// The hints, distinct, in a few flat arrays: a scan of a small image should
// not spend longer setting up than walking.
struct hint_set {
    std::vector<const char *> texts;
    std::vector<size_t> lens;
    std::vector<hint_use> uses;       // grouped by text, in the order listed
    std::vector<uint32_t> use_start;  // text t's uses: use_start[t] .. use_start[t + 1]
};

// The automaton (Aho-Corasick, as a table over the bytes the hints use) that
// tells after each byte which hints end there. Comparing each hint that
// ends in the byte before a digit costs, for each digit, as many comparisons
// as hints share that last byte; an image of nothing but "-1-1-1.1" would
// then pay that at every byte (most hints end in "-"). Fed one byte at a
// time, the automaton does the same work whatever the bytes are.
struct hint_automaton {
    uint8_t cls[256] = {0};  // byte -> column; 0 for bytes no hint holds
    int32_t n_cls = 1;
    // A state is named by the offset of its row, so that a step is one
    // load: next[row + column] is the row reached. A row holds n_cls
    // columns, then the first and the end of its state's hints in outs
    // (found without a division, which would cost more than the step).
    std::vector<int32_t> next;
    std::vector<int32_t> outs;  // text indexes
    size_t longest = 0;

    int32_t step(int32_t row, uint8_t b) const { return next[(size_t)row + cls[b]]; }
    uint32_t outs_from(int32_t row) const { return (uint32_t)next[(size_t)row + (size_t)n_cls]; }
    uint32_t outs_to(int32_t row) const { return (uint32_t)next[(size_t)row + (size_t)n_cls + 1]; }

    void build(const hint_set &hs) {
        for (size_t t = 0; t < hs.texts.size(); t++) {
            for (size_t i = 0; i < hs.lens[t]; i++) {
                uint8_t b = (uint8_t)hs.texts[t][i];
                if (!cls[b]) cls[b] = (uint8_t)n_cls++;
            }
            if (hs.lens[t] > longest) longest = hs.lens[t];
        }
        const size_t nc = (size_t)n_cls;
        // The trie of the texts; -1 where it has no edge.
        next.assign(nc, -1);
        std::vector<std::vector<int32_t>> ends(1);
        for (size_t t = 0; t < hs.texts.size(); t++) {
            int32_t s = 0;
            for (size_t i = 0; i < hs.lens[t]; i++) {
                size_t at = (size_t)s * nc + cls[(uint8_t)hs.texts[t][i]];
                if (next[at] < 0) {
                    next[at] = (int32_t)ends.size();
                    ends.emplace_back();
                    next.resize(next.size() + nc, -1);
                }
                s = next[at];
            }
            ends[(size_t)s].push_back((int32_t)t);
        }
        // Breadth first: each state's missing edges are those of its
        // longest proper suffix that is a state (its fallback), and it ends
        // the hints its fallback ends as well.
        const size_t n_states = ends.size();
        std::vector<int32_t> fallback(n_states, 0), order;
        order.reserve(n_states);
        for (size_t c = 0; c < nc; c++) {
            int32_t &to = next[c];
            if (to < 0) {
                to = 0;
            } else {
                order.push_back(to);
            }
        }
        for (size_t k = 0; k < order.size(); k++) {
            const int32_t s = order[k];
            const std::vector<int32_t> &inherited = ends[(size_t)fallback[(size_t)s]];
            ends[(size_t)s].insert(ends[(size_t)s].end(), inherited.begin(), inherited.end());
            for (size_t c = 0; c < nc; c++) {
                int32_t &to = next[(size_t)s * nc + c];
                const int32_t via = next[(size_t)fallback[(size_t)s] * nc + c];
                if (to < 0) {
                    to = via;
                } else {
                    fallback[(size_t)to] = via;
                    order.push_back(to);
                }
            }
        }
        const size_t stride = nc + 2;
        std::vector<int32_t> rows(n_states * stride);
        for (size_t s = 0; s < n_states; s++) {
            int32_t *row = &rows[s * stride];
            for (size_t c = 0; c < nc; c++) row[c] = next[s * nc + c] * (int32_t)stride;
            row[nc] = (int32_t)outs.size();
            outs.insert(outs.end(), ends[s].begin(), ends[s].end());
            row[nc + 1] = (int32_t)outs.size();
        }
        next.swap(rows);
    }
};

// A version needs at least one separator: a "." or "_" with a digit on both
// sides, at most 30 bytes after the version's first digit. So only the few
// places around such separators can hold an accepted occurrence, and the
// walk looks for separators (16 bytes at a time where the CPU allows) instead
// of trying every hint at every byte. Around each separator every digit q
// within reach is taken as the start of a version, and the hints ending
// right before q, or before a "v" or "V" at q - 1, are taken there; each
// (hint, position) is tried at most once, since q determines the position
// and the windows of successive separators are walked without overlap.
//
// The image may arrive in pieces (a file read into one reused buffer). A
// separator is looked at only once the bytes every test around it reads
// are in hand (AHEAD after it, back() before it), so the separators are
// met in the same order, with the same bytes, however the image is cut.
struct separator_walk {
    byte_window w{};        // the bytes in hand
    uint64_t limit = 0;      // separators before this offset may be looked at
    const hint_set *hints = nullptr;
    probe_state *state = nullptr;
    occurrence_watch watch;
    uint64_t next_q = 0;  // digits before this one have been tried
    uint64_t pos = 1;     // bytes before this one have been looked at (a separator needs a digit before it)
    hint_automaton ac;    // built when the first separator needs it
    bool built = false;
    uint64_t ac_pos = 0;  // the automaton has read the bytes before this one
    int32_t ac_state = 0;
    // The `longest` bytes before the latest position fed where hints
    // ended, and the state there (-1: none yet).
    std::vector<uint8_t> snap;
    int32_t snap_row = -1;
    size_t longest = 0;   // of the hint texts
    // The version of text t's latest accepted occurrence, at t * 32; ""
    // before its first.
    std::vector<char> last;

    // What a separator at t reads after it: the version behind a hint
    // (its "v", 31 characters and the byte after them) from at most t + 1,
    // and the context, 100 bytes after a hint that starts before t.
    static const uint64_t AHEAD = 128;
    // And before it: digits 30 bytes back, the hint ending there, the
    // byte before that hint, 100 bytes of context before it.
    uint64_t back() const { return 31 + (uint64_t)longest + 1 + 100 + 8; }

    // Feeds the automaton up to byte e. The ends asked for only grow, and
    // a hint is never longer than `longest`: the automaton starts afresh
    // that far before e when it stands further back, so each byte of the
    // image is fed at most once.
    void feed_to(uint64_t e) {
        if (!built) {
            ac.build(*hints);
            built = true;
        }
        const uint64_t from = e > ac.longest ? e - ac.longest : 0;
        if (ac_pos < from || ac_pos > e) {
            ac_pos = from;
            ac_state = 0;
        }
        // The state at e is decided by the `longest` bytes before e alone:
        // when they are those before the last position where hints ended
        // (an image of one folder name repeated), so is the state, and the
        // bytes between are not fed one by one.
        const size_t n = ac.longest;
        if (e - ac_pos >= 8 && snap_row >= 0 && e >= n && memcmp(w.ptr(e - n), snap.data(), n) == 0) {
            KESTRUM_WORK(n);
            ac_pos = e;
            ac_state = snap_row;
            return;
        }
        KESTRUM_WORK(e - ac_pos);
        // In locals: the loop is one chain of table loads, which stores to
        // the walk's fields between them would lengthen.
        const uint8_t *const base = w.bytes - w.at;
        int32_t row = ac_state;
        for (uint64_t p = ac_pos; p < e; p++) row = ac.step(row, base[p]);
        ac_pos = e;
        ac_state = row;
        if (ac.outs_from(row) != ac.outs_to(row) && e >= n) {
            snap.assign(w.ptr(e - n), w.ptr(e));
            snap_row = row;
        }
    }

    void hints_ending_at(uint64_t e) {
        feed_to(e);
        for (uint32_t k = ac.outs_from(ac_state), end = ac.outs_to(ac_state); k < end; k++) {
            char cand[32] = {0};
            KESTRUM_WORK(32);  // the version behind a hint is at most 32 bytes
            const size_t t = (size_t)ac.outs[k];
            const size_t len = hints->lens[t];
            if (!version_after_hint(w, e - len, len, nullptr, cand, nullptr)) continue;
            // The version the text's previous occurrence carried changes
            // nothing that occurrence did not already change: each state
            // holds it (or a conflict), from an earlier or better hint, and
            // the watcher has seen it. An image of one folder repeated then
            // costs its reading, not its recording.
            char *seen = &last[t * 32];
            if (seen[0] && memcmp(seen, cand, 32) == 0) continue;
            memcpy(seen, cand, 32);
            const hint_use *u = hints->uses.data();
            record(u + hints->use_start[t], u + hints->use_start[t + 1], state, cand, e - len, w, watch);
        }
    }

    void separator_at(uint64_t t) {
        if (t == 0 || t + 1 >= w.size || !is_digit(w[t - 1]) || !is_digit(w[t + 1])) return;
        uint64_t lo = t > 30 ? t - 30 : 0;
        if (lo < next_q) lo = next_q;
        // A version is digits and separators without a gap, so one whose
        // first separator is t starts in the run of digits just before it;
        // a digit further back is followed by a byte that ends its number
        // without a separator, or by a separator met before this one.
        uint64_t q = t;
        while (q > lo && is_digit(w[q - 1])) q--;
        KESTRUM_WORK(t - q);
        for (; q < t; q++) {
            // q - 1 first: the automaton only moves forward.
            if (q >= 2 && (w[q - 1] == 'v' || w[q - 1] == 'V')) hints_ending_at(q - 1);
            if (q >= 1) hints_ending_at(q);
        }
        next_q = t;
    }

    // What is left before the limit, one byte at a time.
    void run_bytes() {
        for (; pos < limit; pos++)
            if (w[pos] == '.' || w[pos] == '_') separator_at(pos);
    }

#ifdef KESTRUM_WALK_SSE2
    void run_sse2() {
        const __m128i dot = _mm_set1_epi8('.'), under = _mm_set1_epi8('_');
        for (; pos + 16 <= limit; pos += 16) {
            __m128i x = _mm_loadu_si128((const __m128i *)(w.bytes + (pos - w.at)));
            unsigned mask = (unsigned)_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, dot), _mm_cmpeq_epi8(x, under)));
            while (mask) {
                separator_at(pos + lowest_bit(mask));
                mask &= mask - 1;
            }
        }
    }
#endif

#ifdef KESTRUM_WALK_AVX2
    // 64 bytes at a time without a branch on what they hold, handing on only
    // separators with a digit on both sides: blocks of code are full of lone
    // "." and "_" bytes, and deciding on each 32 bytes whether one is there
    // costs more in wrong guesses than looking at every block in full. The
    // loop is bound by the work per byte, not by memory: each 32 bytes are
    // also read one byte before and one after (from the cache), so that a
    // separator's neighbours are tested where it stands, lane by lane,
    // instead of moving masks of digits across the block.
    // Digits: d + 0x46 is a positive byte above 0x75 exactly for '0' to '9'.
    __attribute__((target("avx2"))) static __m256i digits32(__m256i x) {
        return _mm256_cmpgt_epi8(_mm256_add_epi8(x, _mm256_set1_epi8(0x46)), _mm256_set1_epi8(0x75));
    }

    // The separators among the 32 bytes at d with a digit on both sides.
    __attribute__((target("avx2"))) static __m256i separators32(const uint8_t *d) {
        const __m256i x = _mm256_loadu_si256((const __m256i *)d);
        const __m256i sep = _mm256_or_si256(_mm256_cmpeq_epi8(x, _mm256_set1_epi8('.')),
                                            _mm256_cmpeq_epi8(x, _mm256_set1_epi8('_')));
        const __m256i before = digits32(_mm256_loadu_si256((const __m256i *)(d - 1)));
        const __m256i after = digits32(_mm256_loadu_si256((const __m256i *)(d + 1)));
        return _mm256_and_si256(sep, _mm256_and_si256(before, after));
    }

    // Blocks with a byte before and after them in hand (pos is at least 1).
    // The walk keeps its place in registers and leaves the rare separators
    // to a call of their own.
    __attribute__((target("avx2"))) void run_avx2() {
        const uint8_t *const bytes = w.bytes;
        const uint64_t at = w.at, end = limit;
        uint64_t p = pos;
        for (; p + 64 < end; p += 64) {
            const uint8_t *d = bytes + (p - at);
            const __m256i lo = separators32(d), hi = separators32(d + 32);
            if (__builtin_expect(!_mm256_testz_si256(_mm256_or_si256(lo, hi), _mm256_or_si256(lo, hi)), 0)) {
                const uint64_t mask = (uint64_t)(uint32_t)_mm256_movemask_epi8(hi) << 32 |
                                      (uint32_t)_mm256_movemask_epi8(lo);
                separators_in(p, mask);
            }
        }
        pos = p;
    }

    // The separators of the block at p that mask marks.
    __attribute__((noinline)) void separators_in(uint64_t p, uint64_t mask) {
        while (mask) {
            separator_at(p + (uint64_t)__builtin_ctzll(mask));
            mask &= mask - 1;
        }
    }
#endif

    // The bytes in hand up to the limit: the widest steps the CPU allows,
    // then, at the end of the image, one byte at a time for what they leave.
    void run(int width) {
#ifdef KESTRUM_WALK_AVX2
        if (width >= 2) run_avx2();
#endif
#ifdef KESTRUM_WALK_SSE2
        if (width == 1) run_sse2();
#endif
        if (width == 0 || limit == w.size) run_bytes();
    }
};

}  // namespace

static int g_walk_allowed = 2;
static int g_walk_width = -1;

static int widest_walk() {
    int w = 0;
#ifdef KESTRUM_WALK_SSE2
    w = 1;
#endif
#ifdef KESTRUM_WALK_AVX2
    if (__builtin_cpu_supports("avx2")) w = 2;
#endif
    return w < g_walk_allowed ? w : g_walk_allowed;
}

int version_walk_width(int widest) {
    g_walk_allowed = widest < 0 ? 0 : widest;
    g_walk_width = widest_walk();
    return g_walk_width;
}

static uint32_t text_hash(const char *text) {
    uint32_t h = 2166136261u;
    for (const char *c = text; *c; c++) h = (h ^ (uint8_t)*c) * 16777619u;
    return h;
}

struct version_stream {
    hint_set hs;
    std::vector<probe_state> state;
    separator_walk walk;
    int width = 0;
    bool idle = false;  // no match has a hint: nothing to walk for
};

version_stream *version_stream_begin(const component_match *matches, int32_t count, uint64_t image_size) {
    if (!matches || count < 1) return nullptr;
    struct listed {
        int32_t text;
        hint_use use;
    };
    std::vector<listed> listing;        // every hint of every match, in order
    std::vector<const char *> texts;    // distinct hint texts
    std::vector<int32_t> slots(64, -1);  // texts by hash, -1 when empty; at most half full
    for (int32_t m = 0; m < count; m++) {
        const fingerprint_rule *rule = matches[m].rule;
        if (!rule || !rule->version_hints || rule->n_version_hints == 0) continue;
        for (int32_t h = 0; h < rule->n_version_hints; h++) {
            const char *hint = rule->version_hints[h];
            if (!hint || !hint[0]) continue;
            size_t at = text_hash(hint) & (slots.size() - 1);
            while (slots[at] >= 0 && strcmp(texts[(size_t)slots[at]], hint) != 0) at = (at + 1) & (slots.size() - 1);
            int32_t text = slots[at];
            if (text < 0) {
                text = (int32_t)texts.size();
                slots[at] = text;
                texts.push_back(hint);
                if (texts.size() * 2 > slots.size()) {  // grow: place every text again
                    std::vector<int32_t> grown(slots.size() * 2, -1);
                    for (size_t t = 0; t < texts.size(); t++) {
                        size_t i = text_hash(texts[t]) & (grown.size() - 1);
                        while (grown[i] >= 0) i = (i + 1) & (grown.size() - 1);
                        grown[i] = (int32_t)t;
                    }
                    slots.swap(grown);
                }
            }
            listing.push_back(listed{text, hint_use{m, h}});
        }
    }
    std::unique_ptr<version_stream> vs(new version_stream);
    vs->idle = texts.empty();
    hint_set &hs = vs->hs;
    hs.texts = std::move(texts);
    const size_t n_texts = hs.texts.size();
    // Uses grouped by text, keeping the order they were listed in.
    hs.use_start.assign(n_texts + 1, 0);
    for (const listed &l : listing) hs.use_start[(size_t)l.text + 1]++;
    for (size_t t = 0; t < n_texts; t++) hs.use_start[t + 1] += hs.use_start[t];
    hs.uses.resize(listing.size());
    {
        std::vector<uint32_t> fill(hs.use_start.begin(), hs.use_start.end() - 1);
        for (const listed &l : listing) hs.uses[fill[(size_t)l.text]++] = l.use;
    }
    vs->walk.last.assign(n_texts * 32, '\0');
    hs.lens.resize(n_texts);
    for (size_t t = 0; t < n_texts; t++) {
        hs.lens[t] = strlen(hs.texts[t]);
        if (hs.lens[t] > vs->walk.longest) vs->walk.longest = hs.lens[t];
    }
    vs->state.resize((size_t)count);
    vs->walk.hints = &vs->hs;
    vs->walk.state = vs->state.data();
    vs->walk.w.size = image_size;
    if (g_walk_width < 0) g_walk_width = widest_walk();
    vs->width = g_walk_width;
    return vs.release();
}

uint64_t version_stream_keep_from(const version_stream *vs) {
    if (!vs || vs->idle) return UINT64_MAX;
    const uint64_t back = vs->walk.back();
    return vs->walk.pos > back ? vs->walk.pos - back : 0;
}

void version_stream_feed(version_stream *vs, const uint8_t *bytes, uint64_t at, uint64_t len) {
    if (!vs || vs->idle) return;
    separator_walk &walk = vs->walk;
    walk.w.bytes = bytes;
    walk.w.at = at;
    const uint64_t end = at + len;
    walk.limit = end >= walk.w.size ? walk.w.size : end > separator_walk::AHEAD ? end - separator_walk::AHEAD : 0;
    walk.run(vs->width);
}

void version_stream_end(version_stream *vs, component_match *matches, int32_t count) {
    if (!vs) return;
    for (int32_t m = 0; m < count && (size_t)m < vs->state.size(); m++) {
        const fingerprint_rule *rule = matches[m].rule;
        if (!rule || !rule->version_hints || rule->n_version_hints == 0) continue;
        matches[m].version[0] = '\0';
        matches[m].source_path[0] = '\0';
        const probe_state &st = vs->state[(size_t)m];
        if (!st.found || st.conflict) continue;
        memcpy(matches[m].version, st.version, sizeof st.version);
        memcpy(matches[m].source_path, st.context, sizeof st.context);
    }
    delete vs;
}

void version_stream_free(version_stream *vs) { delete vs; }

void version_stream_watch(version_stream *vs, version_seen seen, void *ctx, version_wanted wanted) {
    if (!vs) return;
    vs->walk.watch.seen = seen;
    vs->walk.watch.wanted = wanted;
    vs->walk.watch.ctx = ctx;
}

// All hints of all matches in one walk of the image. Per match the outcome
// is that of version_probe: two different accepted versions under any of
// its hints give none; otherwise the version with the context of the first
// accepted occurrence of the earliest hint that yields one.
void fingerprint_resolve_versions(const elf_file *img, component_match *matches, int32_t count) {
    if (!matches || count < 1) return;
    version_stream *vs = version_stream_begin(matches, count, img && img->data ? img->size : 0);
    if (img && img->data) version_stream_feed(vs, img->data, 0, img->size);
    version_stream_end(vs, matches, count);
}
