// Version recovery from versioned directory names left in the image, such
// as ".../FreeRTOS-Kernel-V10.4.3/tasks.c". No version is guessed: the number
// must sit right behind one of the rule's own hints, both ends must stand at
// a word boundary, it needs at least one separator, and two different
// versions for one component give none.
#include "identify/version.h"

#include <cstring>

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

void fingerprint_resolve_versions(const elf_file *img, component_match *matches, int32_t count) {
    fingerprint_resolve_versions_reference(img, matches, count);
}
