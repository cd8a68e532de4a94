// The one-walk version recovery against one probe per hint, on seeded random
// images made of hints, hint fragments, version-like numbers, separators and
// boundary bytes, with random sets of matches (the same rule twice, STM32 HAL
// with LL) and random hint lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "identify/version.h"
#include "identify/version_number.h"

namespace {

std::vector<std::string> all_hints() {
    std::vector<std::string> hints;
    for (int32_t r = 0; r < FINGERPRINT_DB_COUNT; r++)
        for (int32_t i = 0; i < FINGERPRINT_DB[r].n_version_hints; i++)
            hints.push_back(FINGERPRINT_DB[r].version_hints[i]);
    return hints;
}

std::string random_image(std::mt19937 &rng, const std::vector<std::string> &hints) {
    static const char *const bits[] = {"v", "V", "vv", ".", "_", "-", "/", " ", "a", "Z", "\x80", "\xff",
                                       "\n", "..", "._", "1", "10", "2_1_3", "3.5.1", "0.4.7", "0.4.8",
                                       "202212.00", "1.2.13", "12345678901234567890123456789"};
    std::string img;
    int parts = (int)(rng() % 24);
    for (int k = 0; k < parts; k++) {
        switch (rng() % 6) {
        case 0: {
            const std::string &h = hints[rng() % hints.size()];
            img += rng() % 5 ? h : h.substr(0, rng() % (h.size() + 1));
            break;
        }
        case 1: {  // a likely directory name: boundary, hint, version, boundary
            static const char *const versions[] = {"1.2", "1.2.3", "v1.2.3", "V10.4.3", "2_1_3", "1.2.4"};
            static const char *const ends[] = {"/", "", "\0", "-", "_x", "a", ".", " "};
            img += rng() % 2 ? "/" : "";
            img += hints[rng() % hints.size()];
            img += versions[rng() % 6];
            img += ends[rng() % 8];
            break;
        }
        case 2: img += std::string(1, '\0'); break;
        case 3: img += std::to_string(rng() % 30); break;
        default: img += bits[rng() % (sizeof bits / sizeof bits[0])]; break;
        }
    }
    return img;
}

struct Image {
    elf_file f{};
    explicit Image(const std::string &bytes) {
        f.size = bytes.size();
        f.data = (uint8_t *)malloc(bytes.size() ? bytes.size() : 1);
        if (!bytes.empty()) memcpy(f.data, bytes.data(), bytes.size());
    }
    ~Image() { free(f.data); }
};

// Runs both implementations on copies of ms and compares every match.
void expect_same(const std::string &bytes, std::vector<component_match> ms, int *found) {
    Image img(bytes);
    for (auto &m : ms) {
        memset(m.version, 'q', sizeof m.version - 1);
        m.version[31] = 0;
        strcpy(m.source_path, "stale");
    }
    std::vector<component_match> a = ms, b = ms;
    fingerprint_resolve_versions(&img.f, a.data(), (int32_t)a.size());
    fingerprint_resolve_versions_reference(&img.f, b.data(), (int32_t)b.size());
    for (size_t i = 0; i < ms.size(); i++) {
        EXPECT_STREQ(a[i].version, b[i].version) << "match " << i;
        EXPECT_STREQ(a[i].source_path, b[i].source_path) << "match " << i;
        *found += a[i].version[0] && a[i].version[0] != 'q';
    }
}

}  // namespace

TEST(VersionRandom, OneWalkAgreesWithPerHintProbes) {
    const std::vector<std::string> hints = all_hints();
    std::mt19937 rng(1234567);
    int found = 0;
    for (int iter = 0; iter < 4000; iter++) {
        std::string bytes = random_image(rng, hints);
        std::vector<component_match> ms(1 + rng() % 6);
        for (auto &m : ms) {
            memset(&m, 0, sizeof m);
            m.rule = &FINGERPRINT_DB[rng() % FINGERPRINT_DB_COUNT];
        }
        if (iter % 7 == 0) {  // STM32 HAL and LL share their hint array
            ms[0].rule = &FINGERPRINT_DB[3];
            ms.push_back(ms[0]);
            ms.back().rule = &FINGERPRINT_DB[8];
        }
        expect_same(bytes, ms, &found);
        if (HasFailure()) {
            ADD_FAILURE() << "iteration " << iter << ", image of " << bytes.size() << " bytes";
            return;
        }
    }
    EXPECT_GT(found, 400) << found;  // the images really carry versions
}

// Hint lists of any shape: repeated hints, hints that are prefixes of one
// another, one-byte hints, empty and null entries, negative counts.
TEST(VersionRandom, RandomHintListsAgree) {
    std::vector<std::string> pool = all_hints();
    for (const char *s : {"f", "ff", "fff", "v", "1", "-", "a-", "ab-", "zlib", "zlib-", "zlib-v", "_", ""})
        pool.push_back(s);
    std::mt19937 rng(99);
    int found = 0;
    for (int iter = 0; iter < 3000; iter++) {
        std::vector<std::vector<const char *>> lists(1 + rng() % 4);
        std::vector<fingerprint_rule> rules(lists.size());
        for (size_t r = 0; r < lists.size(); r++) {
            size_t n = rng() % 6;
            for (size_t i = 0; i < n; i++)
                lists[r].push_back(rng() % 20 == 0 ? nullptr : pool[rng() % pool.size()].c_str());
            rules[r] = fingerprint_rule{};
            rules[r].version_hints = lists[r].empty() && rng() % 2 ? nullptr : lists[r].data();
            rules[r].n_version_hints = rng() % 15 == 0 ? -1 : (int32_t)lists[r].size();
        }
        std::vector<component_match> ms(lists.size());
        for (size_t r = 0; r < ms.size(); r++) {
            memset(&ms[r], 0, sizeof ms[r]);
            ms[r].rule = &rules[r];
        }
        std::string bytes = random_image(rng, pool);
        expect_same(bytes, ms, &found);
        if (HasFailure()) {
            ADD_FAILURE() << "iteration " << iter;
            return;
        }
    }
    EXPECT_GT(found, 200);
}

namespace {

// Feeds bytes to a version stream in pieces of the given sizes (cycled), as
// the scan reads a file: each window holds what the walk asked to keep of
// the previous one, then the new piece.
void feed_in_pieces(const std::string &bytes, const std::vector<size_t> &sizes, std::vector<component_match> *ms) {
    version_stream *vs = version_stream_begin(ms->data(), (int32_t)ms->size(), bytes.size());
    ASSERT_NE(vs, nullptr);
    std::vector<uint8_t> window;
    uint64_t window_at = 0, done = 0;
    for (size_t k = 0; done < bytes.size(); k++) {
        const uint64_t keep_from = version_stream_keep_from(vs);
        if (keep_from >= done) {
            window.clear();
            window_at = done;
        } else {
            ASSERT_GE(keep_from, window_at);
            window.erase(window.begin(), window.begin() + (ptrdiff_t)(keep_from - window_at));
            window_at = keep_from;
        }
        const size_t n = std::min(sizes[k % sizes.size()], bytes.size() - (size_t)done);
        window.insert(window.end(), bytes.begin() + (ptrdiff_t)done, bytes.begin() + (ptrdiff_t)(done + n));
        done += n;
        // A copy of exactly the window, so that a read outside it is a
        // finding under the sanitizers.
        std::vector<uint8_t> exact(window);
        version_stream_feed(vs, exact.data(), window_at, exact.size());
    }
    version_stream_end(vs, ms->data(), (int32_t)ms->size());
}

}  // namespace

// The walk fed in pieces of every size from one byte up gives what it gives
// on the whole image, for every step width: a version, a conflict or the
// context that straddles a cut is found as in one piece.
TEST(VersionRandom, PiecesAgreeWithTheWholeImage) {
    const std::vector<std::string> hints = all_hints();
    std::mt19937 rng(20261214);
    const int widest = version_walk_width(2);
    int found = 0;
    for (int iter = 0; iter < 600; iter++) {
        std::string bytes;
        const int parts = 1 + (int)(rng() % 12);
        for (int k = 0; k < parts; k++) {
            bytes += random_image(rng, hints);
            if (rng() % 3 == 0) bytes += std::string(rng() % 300, (char)(rng() % 2 ? 'x' : '\0'));
        }
        std::vector<component_match> ms(1 + rng() % 6);
        for (auto &m : ms) {
            memset(&m, 0, sizeof m);
            m.rule = &FINGERPRINT_DB[rng() % FINGERPRINT_DB_COUNT];
        }
        std::vector<size_t> sizes;
        switch (iter % 4) {
        case 0: sizes = {1}; break;
        case 1: sizes = {64}; break;
        case 2: sizes = {1 + rng() % 200}; break;
        default:
            for (int k = 0; k < 5; k++) sizes.push_back(1 + rng() % 400);
            break;
        }
        version_walk_width(iter % 3 <= widest ? iter % 3 : widest);
        Image img(bytes);
        std::vector<component_match> whole = ms, pieces = ms;
        fingerprint_resolve_versions(&img.f, whole.data(), (int32_t)whole.size());
        feed_in_pieces(bytes, sizes, &pieces);
        for (size_t i = 0; i < ms.size(); i++) {
            EXPECT_STREQ(whole[i].version, pieces[i].version) << "match " << i;
            EXPECT_STREQ(whole[i].source_path, pieces[i].source_path) << "match " << i;
            found += whole[i].version[0] != 0;
        }
        if (HasFailure()) {
            ADD_FAILURE() << "iteration " << iter << ", image of " << bytes.size() << " bytes, first piece "
                          << sizes[0];
            break;
        }
    }
    version_walk_width(2);
    EXPECT_GT(found, 100) << found;
}

// What the review keeps of the walk: every distinct version each hint of
// each match finds, first met at the offset of its first occurrence. The
// walk hands on an occurrence only when its version differs from the one
// before it under the same hint, so images of versions repeated, alternating
// and returning must still show each one, against the occurrences read one
// by one.
TEST(VersionRandom, WatchSeesEveryDistinctVersionOfEachHint) {
    const std::vector<std::string> hints = all_hints();
    std::mt19937 rng(20261215);
    typedef std::vector<std::pair<std::string, uint64_t>> firsts;  // version, offset of its first occurrence
    struct watched {
        std::vector<std::vector<firsts>> by;  // match, hint
    };
    int distinct = 0;
    for (int iter = 0; iter < 300; iter++) {
        std::string bytes;
        for (int k = 1 + (int)(rng() % 30); k > 0; k--) bytes += random_image(rng, hints);
        std::vector<component_match> ms(1 + rng() % 4);
        for (auto &m : ms) {
            memset(&m, 0, sizeof m);
            m.rule = &FINGERPRINT_DB[rng() % FINGERPRINT_DB_COUNT];
        }
        watched seen, want;
        for (const component_match &m : ms) {
            seen.by.emplace_back((size_t)m.rule->n_version_hints);
            want.by.emplace_back((size_t)m.rule->n_version_hints);
        }
        Image img(bytes);
        const byte_window whole{img.f.data, 0, img.f.size};
        for (size_t i = 0; i < ms.size(); i++)
            for (int32_t h = 0; h < ms[i].rule->n_version_hints; h++) {
                const char *hint = ms[i].rule->version_hints[h];
                const size_t len = strlen(hint);
                firsts &f = want.by[i][(size_t)h];
                for (uint64_t p = 0; len > 0 && p + len <= bytes.size(); p++) {
                    char v[32];
                    if (memcmp(bytes.data() + p, hint, len) != 0 ||
                        !version_after_hint(whole, p, len, nullptr, v, nullptr))
                        continue;
                    bool known = false;
                    for (const auto &k : f) known = known || k.first == v;
                    if (!known) f.emplace_back(v, p);
                }
                distinct += (int)f.size();
            }
        version_stream *vs = version_stream_begin(ms.data(), (int32_t)ms.size(), bytes.size());
        ASSERT_NE(vs, nullptr);
        version_stream_watch(
            vs,
            [](void *ctx, int32_t m, int32_t h, const char version[32], uint64_t at, const char *) {
                firsts &f = static_cast<watched *>(ctx)->by[(size_t)m][(size_t)h];
                for (const auto &k : f)
                    if (k.first == version) return;
                f.emplace_back(version, at);
            },
            &seen);
        version_stream_feed(vs, img.f.data, 0, img.f.size);
        version_stream_end(vs, ms.data(), (int32_t)ms.size());
        for (size_t i = 0; i < ms.size(); i++) EXPECT_EQ(seen.by[i], want.by[i]) << "iteration " << iter << ", match " << i;
        if (HasFailure()) break;
    }
    EXPECT_GT(distinct, 100) << distinct;
}
