// Version recovery from versioned directory names left in the image, such
// as ".../FreeRTOS-Kernel-V10.4.3/tasks.c". No version is guessed: the number
// must sit right behind one of the rule's own hints, both ends must stand at
// a word boundary, it needs at least one separator, and two different
// versions for one component give none.
#include "identify/version.h"

#include <climits>
#include <cstring>
#include <vector>

#include "identify/prefix_index.h"

static bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }
static bool is_alpha(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
static bool is_printable(uint8_t c) { return c >= 0x20 && c <= 0x7E; }

// Reads the version behind the hint occurrence at p (hint length len) into
// cand. Returns false when the occurrence does not carry an acceptable one.
// Requires: p + len <= size.
static bool read_version(const uint8_t *data, uint64_t size, uint64_t p, uint64_t len, char cand[32]) {
    if (p > 0) {
        uint8_t b = data[p - 1];
        if (is_alpha(b) || is_digit(b) || b == '_') return false;
    }
    uint64_t q = p + len;
    if (q >= size) return false;
    if (data[q] == 'v' || data[q] == 'V') {
        q++;
        if (q >= size) return false;
    }
    if (!is_digit(data[q])) return false;
    int n = 0, separators = 0;
    while (q < size && n < 31) {
        uint8_t c = data[q];
        if (is_digit(c)) {
            cand[n++] = (char)c;
        } else if ((c == '.' || c == '_') && q + 1 < size && is_digit(data[q + 1])) {
            cand[n++] = '.';
            separators++;
        } else {
            break;
        }
        q++;
    }
    cand[n] = '\0';
    if (separators == 0) return false;
    if (q < size) {
        uint8_t r = data[q];
        if (is_alpha(r) || is_digit(r) || r == '.') return false;
    }
    return true;
}

// The printable run around the hint at p: at most 100 bytes either side,
// cut to what a 160-byte buffer holds.
static void capture_context(const uint8_t *data, uint64_t size, uint64_t p, char out[160]) {
    uint64_t start = p;
    while (start > 0 && p - start <= 99 && is_printable(data[start - 1])) start--;
    uint64_t end = p;
    while (end < size && end - p <= 99 && is_printable(data[end])) end++;
    uint64_t len = end - start;
    if (len > 159) len = 159;
    memcpy(out, data + start, (size_t)len);
    out[len] = '\0';
}

int32_t version_probe(const elf_file *img, const char *const *hints, int32_t n_hints,
                      char version[32], char source[160]) {
    version[0] = '\0';
    source[0] = '\0';
    if (n_hints < 1 || !hints || !img || !img->data) return 0;
    const uint8_t *data = img->data;
    uint64_t size = img->size;
    bool found = false;
    char kept[32] = {0}, context[160] = {0}, cand[32];
    for (int32_t h = 0; h < n_hints; h++) {
        const char *hint = hints[h];
        uint64_t len = hint ? strlen(hint) : 0;
        if (len == 0 || len > size) continue;
        uint8_t first = (uint8_t)hint[0];
        for (uint64_t p = 0; p + len <= size; p++) {
            if (data[p] != first || memcmp(data + p, hint, (size_t)len) != 0) continue;
            if (!read_version(data, size, p, len, cand)) continue;
            if (!found) {
                memcpy(kept, cand, sizeof kept);
                capture_context(data, size, p, context);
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
};

// One use of a distinct hint text: match m lists it at position `order`.
struct hint_use {
    int32_t match;
    int32_t order;
};

}  // namespace

// Every hint that occurs at p, with what its occurrence yields, into the
// state of each match that lists it.
static void visit(const prefix_index *ix, const std::vector<hint_use> *uses, probe_state *state,
                  const uint8_t *data, uint64_t size, uint64_t p) {
    char cand[32];
    int32_t node = ix->root[data[p]];
    for (uint64_t len = 1; node >= 0; len++) {
        const prefix_node &nd = ix->nodes[(size_t)node];
        for (int32_t j = 0; j < nd.count; j++) {
            if (!read_version(data, size, p, len, cand)) break;
            for (const hint_use &u : uses[ix->ids[(size_t)(nd.first + j)]]) {
                probe_state &st = state[u.match];
                if (st.conflict) continue;
                if (!st.found) {
                    st.found = true;
                    memcpy(st.version, cand, sizeof cand);
                    st.best_hint = u.order;
                    st.best_at = p;
                } else if (strcmp(st.version, cand) != 0) {
                    st.conflict = true;
                } else if (u.order < st.best_hint) {
                    st.best_hint = u.order;
                    st.best_at = p;
                }
            }
        }
        if (p + len >= size) break;
        node = prefix_step(ix, node, data[p + len]);
    }
}

// All hints of all matches in one walk of the image. Per match the outcome
// is that of version_probe: two different accepted versions under any of
// its hints give none; otherwise the version with the context of the first
// accepted occurrence of the earliest hint that yields one. The walk visits
// positions in increasing order, so the first accepted occurrence of a hint
// is the first one the walk meets.
void fingerprint_resolve_versions(const elf_file *img, component_match *matches, int32_t count) {
    if (!matches || count < 1) return;
    std::vector<const char *> texts;             // distinct hint texts
    std::vector<std::vector<hint_use>> uses;     // per distinct text
    std::vector<probe_state> state((size_t)count);
    for (int32_t m = 0; m < count; m++) {
        const fingerprint_rule *rule = matches[m].rule;
        if (!rule || !rule->version_hints || rule->n_version_hints == 0) continue;
        matches[m].version[0] = '\0';
        matches[m].source_path[0] = '\0';
        for (int32_t h = 0; h < rule->n_version_hints; h++) {
            const char *hint = rule->version_hints[h];
            if (!hint || !hint[0]) continue;
            size_t t = 0;
            while (t < texts.size() && strcmp(texts[t], hint) != 0) t++;
            if (t == texts.size()) {
                texts.push_back(hint);
                uses.emplace_back();
            }
            uses[t].push_back(hint_use{m, h});
        }
    }
    if (texts.empty() || !img || !img->data) return;

    std::vector<int32_t> ids(texts.size());
    for (size_t t = 0; t < ids.size(); t++) ids[t] = (int32_t)t;
    prefix_index ix;
    prefix_build(&ix, texts.data(), ids.data(), texts.size());

    // A filter that lets almost every position go after one table lookup:
    // the hints' first two bytes (for a one-byte hint, its byte followed by
    // anything). Text regions are full of the hints' first letters, far
    // fewer of their first pairs, and testing the pair without first testing
    // the byte spares a branch that text would mispredict.
    uint8_t single[256] = {0};
    uint8_t pairs[65536 / 8] = {0};
    for (const char *t : texts) {
        uint8_t b0 = (uint8_t)t[0], b1 = (uint8_t)t[1];
        if (b1 == 0) {
            single[b0] = 1;
            for (uint32_t x = 0; x < 256; x++) pairs[(b0 | x << 8) >> 3] |= (uint8_t)(1u << (b0 & 7));
        } else {
            uint32_t pair = b0 | (uint32_t)b1 << 8;
            pairs[pair >> 3] |= (uint8_t)(1u << (pair & 7));
        }
    }

    const uint8_t *data = img->data;
    const uint64_t size = img->size;
    for (uint64_t p = 0; p + 1 < size; p++) {
        uint32_t pair = data[p] | (uint32_t)data[p + 1] << 8;
        if (pairs[pair >> 3] & (1u << (pair & 7))) visit(&ix, uses.data(), state.data(), data, size, p);
    }
    if (size > 0 && single[data[size - 1]]) visit(&ix, uses.data(), state.data(), data, size, size - 1);

    for (int32_t m = 0; m < count; m++) {
        const probe_state &st = state[(size_t)m];
        if (!st.found || st.conflict) continue;
        memcpy(matches[m].version, st.version, sizeof st.version);
        capture_context(data, size, st.best_at, matches[m].source_path);
    }
}
