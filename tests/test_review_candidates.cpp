// The versions the review lists for a component found without one: one
// walk of the image for the hints of every such component must list what a
// pass over the image per hint, one hint after the other, lists (the same
// candidates, in the same order, with the same text, the same count beyond
// the eight kept), whatever the bytes and however the rules share hints.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "bench/crafted.h"
#include "core/scan.h"
#include "elf_builder.h"
#include "identify/fingerprint.h"
#include "identify/review.h"
#include "identify/version.h"

namespace {

bool word_byte(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool digit(uint8_t c) { return c >= '0' && c <= '9'; }
bool printable(uint8_t c) { return c >= 0x20 && c <= 0x7E; }

// The version behind a hint at p, as the version recovery reads it.
bool version_at(const uint8_t *d, uint64_t size, uint64_t p, size_t hint_len, char version[32]) {
    if (p > 0 && (word_byte(d[p - 1]) || d[p - 1] == '_')) return false;
    uint64_t q = p + hint_len;
    if (q >= size) return false;
    if (d[q] == 'v' || d[q] == 'V') q++;
    if (q >= size || !digit(d[q])) return false;
    int n = 0, seps = 0;
    while (q < size && n < 31) {
        uint8_t c = d[q];
        if (digit(c)) {
            version[n++] = (char)c;
        } else if ((c == '.' || c == '_') && q + 1 < size && digit(d[q + 1])) {
            version[n++] = '.';
            seps++;
        } else {
            break;
        }
        q++;
    }
    version[n] = '\0';
    if (seps == 0) return false;
    if (q < size && (word_byte(d[q]) || d[q] == '.')) return false;
    return true;
}

void context_at(const uint8_t *d, uint64_t size, uint64_t p, char out[160]) {
    uint64_t start = p, end = p;
    while (start > 0 && printable(d[start - 1]) && p - start < 100) start--;
    while (end < size && printable(d[end]) && end - p < 100) end++;
    size_t n = (size_t)std::min<uint64_t>(end - start, 159);
    memcpy(out, d + start, n);
    out[n] = '\0';
}

// The plain statement: every position of every hint, one hint after the
// other, each version listed where it is first met.
review_conflict reference_candidates(const std::vector<uint8_t> &img, const fingerprint_rule *r) {
    review_conflict c;
    memset(&c, 0, sizeof c);
    c.rule = r;
    std::set<std::string> seen;
    for (int32_t h = 0; h < r->n_version_hints; h++) {
        const char *hint = r->version_hints[h];
        const size_t len = strlen(hint);
        for (uint64_t p = 0; p + len <= img.size(); p++) {
            char v[32];
            if (memcmp(img.data() + p, hint, len) != 0 || !version_at(img.data(), img.size(), p, len, v)) continue;
            if (!seen.insert(v).second) continue;
            if (c.n_candidates < 8) {
                review_candidate &k = c.candidates[c.n_candidates++];
                memcpy(k.version, v, sizeof v);
                context_at(img.data(), img.size(), p, k.source);
            } else {
                c.more_candidates++;
            }
        }
    }
    return c;
}

std::string text_of(const review_conflict &c) {
    std::string t = std::string(c.rule->name) + ":";
    for (int32_t i = 0; i < c.n_candidates; i++)
        t += " " + std::string(c.candidates[i].version) + " [" + c.candidates[i].source + "]";
    return t + " +" + std::to_string(c.more_candidates);
}

std::vector<uint8_t> repeat(const std::string &unit, size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++) v[i] = (uint8_t)unit[i % unit.size()];
    return v;
}

// Hints that end one another ("lib-", "a-lib-"), begin one another
// ("lib-", "lib-v"), repeat within a rule and are shared between rules, and
// one of two bytes, the shortest a rule file allows.
const char *const h_one[] = {"lib-", "a-lib-", "lib-v", "lib-"};
const char *const h_two[] = {"a-lib-", "zz", "lib-v"};
const char *const h_three[] = {"zz"};
const fingerprint_rule SHARED[] = {
    {"one", "", "", "", nullptr, 0, 1, h_one, 4, nullptr, 0},
    {"two", "", "", "", nullptr, 0, 1, h_two, 3, nullptr, 0},
    {"three", "", "", "", nullptr, 0, 1, h_three, 1, nullptr, 0},
};

// What the walk lists for every rule of the table with hints, one line each.
std::string listed(const std::vector<uint8_t> &img, const fingerprint_rule *rules, int32_t n, bool reference) {
    std::vector<const fingerprint_rule *> list;
    for (int32_t i = 0; i < n; i++)
        if (rules[i].n_version_hints > 0) list.push_back(&rules[i]);
    std::vector<review_conflict> got(list.size());
    const elf_file f{const_cast<uint8_t *>(img.data()), img.size()};
    if (reference) {
        for (size_t i = 0; i < list.size(); i++) got[i] = reference_candidates(img, list[i]);
    } else {
        review_collect_candidates(&f, list.data(), (int32_t)list.size(), got.data());
    }
    std::string t;
    for (const review_conflict &c : got) t += text_of(c) + "\n";
    return t;
}

}  // namespace

// The crafted shapes, units of hint and version repeated (more than eight
// versions under one hint, the same ones under another, hints that end,
// begin and repeat one another), random mixtures of them with the bytes
// that break a version, and random bytes: at every width of the walk, the
// built-in rules and rules sharing their hints list what the reference does.
TEST(ReviewCandidates, OneWalkListsWhatAPassPerHintDoes) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> images;
    for (int k = 0; k < CRAFTED_COUNT; k++)
        images.emplace_back(CRAFTED_NAMES[k], crafted_image((crafted_kind)k, 64 * 1024));
    std::vector<std::string> units = {
        "zlib-1.2.13/", "FreeRTOS-Kernel-V10.4.3/tasks.c", "mbedtls-mbedtls-3.5.1/", "mbed TLS 2.28.0 ",
        "ff15.0 ", "fatfs-R0.15 ", "lib-1.2 a-lib-1.3 lib-v1.4 zz2.0 ", "a-lib-v9.9_9 ", "lwip-STABLE-2_1_3_RELEASE",
        "esp-idf-v5.1.2\n", "c_library_v2.0 ", "cJSON-1.7.15x", "zlib-1.2.13.", "zlib-1..2", "xzlib-1.2 ",
    };
    // Twelve versions under one hint, then the same and others under
    // hints listed later: the eight kept are among each hint's first eight.
    std::string many;
    for (int v = 12; v > 0; v--) many += "lib-1." + std::to_string(v) + " ";
    for (int v = 0; v < 14; v++) many += "a-lib-1." + std::to_string(v * 3) + " zz2." + std::to_string(v) + " ";
    units.push_back(many);
    for (const std::string &u : units) images.emplace_back("unit " + u, repeat(u, 3000 + 7 * u.size()));
    uint32_t rng = 2026;
    auto next = [&rng] { return rng = rng * 1103515245u + 12345u, rng >> 8; };
    const char breakers[] = {'\0', 'x', '/', '.', '1', ' ', '_', 'v', 'V'};
    for (int round = 0; round < 24; round++) {
        std::vector<uint8_t> v;
        while (v.size() < 6000) {
            const std::string &u = units[next() % units.size()];
            for (int k = (int)(next() % 3); k >= 0; k--) v.insert(v.end(), u.begin(), u.end());
            if (next() % 2) v.push_back((uint8_t)breakers[next() % sizeof breakers]);
            if (next() % 3 == 0) {  // a version of its own
                const std::string own = "lib-" + std::to_string(next() % 40) + "." + std::to_string(next() % 40) + " ";
                v.insert(v.end(), own.begin(), own.end());
            }
        }
        images.emplace_back("mixture " + std::to_string(round), v);
    }
    for (int round = 0; round < 8; round++) {
        std::vector<uint8_t> v(5000 + round * 100);
        // Bytes of hints, digits and separators, or any byte.
        const char alphabet[] = "lib-av.1_2 zZfF";
        for (uint8_t &b : v) b = round % 2 ? (uint8_t)next() : (uint8_t)alphabet[next() % (sizeof alphabet - 1)];
        images.emplace_back("random " + std::to_string(round), v);
    }
    images.emplace_back("empty", std::vector<uint8_t>());
    images.emplace_back("a hint at the end", repeat("zlib-", 5));
    images.emplace_back("a version at the end", repeat("zlib-1.2", 8));

    const int widest = version_walk_width(2);
    for (const auto &[what, img] : images)
        for (const fingerprint_rule *table : {FINGERPRINT_DB, SHARED}) {
            const int32_t n = table == SHARED ? 3 : FINGERPRINT_DB_COUNT;
            const std::string want = listed(img, table, n, true);
            for (int w = 0; w <= widest; w++) {
                version_walk_width(w);
                ASSERT_EQ(listed(img, table, n, false), want) << what << (table == SHARED ? ", shared hints" : "")
                                                              << ", width " << w;
            }
        }
    version_walk_width(2);
}

// A component whose image holds several versions is a conflict, listed in
// the order the passes per hint meet them and counted beyond eight; one
// version, however often, is none.
TEST(ReviewCandidates, ConflictsAreTheComponentsWithTwoVersionsOrMore) {
    std::string bytes = std::string(100, '\0') + "zlib-1.2.13/inflate.c" + std::string(9, '\0');
    for (int v = 0; v < 11; v++) bytes += "lib-2." + std::to_string(v) + " ";
    bytes += std::string(3, '\0') + "zlib-1.2.13/deflate.c";
    std::vector<uint8_t> img(bytes.begin(), bytes.end());
    const elf_file f{img.data(), img.size()};
    component_match m[2];
    memset(m, 0, sizeof m);
    m[0].rule = &SHARED[0];
    for (int32_t i = 0; i < FINGERPRINT_DB_COUNT; i++)
        if (strcmp(FINGERPRINT_DB[i].name, "zlib") == 0) m[1].rule = &FINGERPRINT_DB[i];
    ASSERT_NE(m[1].rule, nullptr);
    review_findings *out = new review_findings;
    review_scan_conflicts(&f, m, 2, out, nullptr);
    ASSERT_EQ(out->n_conflicts, 1);
    EXPECT_EQ(text_of(out->conflicts[0]), text_of(reference_candidates(img, &SHARED[0])));
    EXPECT_EQ(out->conflicts[0].n_candidates, 8);
    EXPECT_EQ(out->conflicts[0].more_candidates, 3);
    EXPECT_STREQ(out->conflicts[0].candidates[0].version, "2.0");
    // A component that has its version is not looked for.
    strcpy(m[0].version, "2.0");
    review_scan_conflicts(&f, m, 2, out, nullptr);
    EXPECT_EQ(out->n_conflicts, 0);
    delete out;
}

// kestrum-cli's review takes the versions the scan's own walk noted
// (scan_options::review_versions) instead of walking the image again: the
// conflicts are those of the review's own walk, the versions the scan
// finds are those of a scan without the option, whether the scan reads a
// file or memory.
TEST(ReviewCandidates, TheScansWalkNotesWhatTheReviewsWouldFind) {
    const fingerprint_rule *fatfs = nullptr, *zlib = nullptr;
    for (int32_t i = 0; i < FINGERPRINT_DB_COUNT; i++) {
        if (strcmp(FINGERPRINT_DB[i].name, "FatFs") == 0) fatfs = &FINGERPRINT_DB[i];
        if (strcmp(FINGERPRINT_DB[i].name, "zlib") == 0) zlib = &FINGERPRINT_DB[i];
    }
    ASSERT_TRUE(fatfs && zlib);
    ElfBuilder b;
    for (int v = 0; v < 11; v++) b.add_string("fw/fatfs-0." + std::to_string(v) + "/ff.c");
    for (int v = 0; v < 3; v++) b.add_string("fw/ff" + std::to_string(20 - v) + ".1/ff.c");
    b.add_string("zlib-1.2.13/inflate.c");
    std::vector<std::string> names;
    for (const fingerprint_rule *r : {fatfs, zlib})
        for (int32_t i = 0; i < r->n_sigs; i++)
            for (int k = 0; k < std::max(1, (int)r->sigs[i].min_count); k++)
                names.push_back(std::string(r->sigs[i].pattern) + (r->sigs[i].kind == SIG_PREFIX ? "fn" + std::to_string(k) : ""));
    b.add_symbols(names);
    const std::vector<uint8_t> img = b.build();
    const std::string path = ::testing::TempDir() + "review-versions.elf";
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(img.data(), 1, img.size(), f);
    fclose(f);

    scan_options plain = scan_options_default();
    plain.keep_image = 1;
    scan_options noted = plain;
    noted.review_versions = 1;
    review_findings *own = new review_findings, *given = new review_findings;
    for (int from_file = 0; from_file <= 1; from_file++) {
        scan_result *a = new scan_result, *r = new scan_result;
        if (from_file) {
            scan_file_with(path.c_str(), plain, a);
            scan_file_with(path.c_str(), noted, r);
        } else {
            scan_memory_with(img.data(), img.size(), "fw.elf", plain, a);
            scan_memory_with(img.data(), img.size(), "fw.elf", noted, r);
        }
        ASSERT_TRUE(a->ok && r->ok);
        ASSERT_EQ(a->versions, nullptr);
        ASSERT_NE(r->versions, nullptr);
        ASSERT_EQ(r->match_count, a->match_count);
        for (int32_t i = 0; i < r->match_count; i++) {
            EXPECT_STREQ(r->matches[i].version, a->matches[i].version);
            EXPECT_STREQ(r->matches[i].source_path, a->matches[i].source_path);
        }
        review_source source{review_versions_candidates, r->versions};
        ASSERT_EQ(review_scan(&a->elf, &a->syms, a->matches, a->match_count, own), 0);
        ASSERT_EQ(review_scan(&r->elf, &r->syms, r->matches, r->match_count, given, nullptr, 0, &source), 0);
        ASSERT_EQ(own->n_conflicts, 1);  // FatFs; zlib has its one version
        ASSERT_EQ(given->n_conflicts, own->n_conflicts);
        EXPECT_EQ(text_of(given->conflicts[0]), text_of(own->conflicts[0]));
        EXPECT_EQ(own->conflicts[0].more_candidates, 6);
        scan_free(a);
        scan_free(r);
        delete a;
        delete r;
    }
    delete own;
    delete given;
    remove(path.c_str());
}
