// The indexed matching against the plain walk per signature, on many seeded
// random symbol lists made of pattern pieces, compiler marks and noise, over
// the real database and over random rule tables.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "db_texts.h"
#include "identify/fingerprint.h"

namespace {

// The default member initializer fills all with the database texts before the body appends the ten
// marks and short fragments that sit near pattern and mark boundaries.
struct Pieces {
    std::vector<std::string> all = database_texts(false);
    Pieces() {
        for (const char *m : MARKS) all.push_back(m);
        for (const char *s : {"", "_", "__", ".", "$", "0", "1", "x", "Static", "part", ".isra", "cold", "$isra"})
            all.push_back(s);
    }
};

// Half the draws return a whole piece, a quarter a cut of random length from empty up to the whole
// piece, and a quarter one character from the 11-character set.
std::string piece(std::mt19937 &rng, const Pieces &p) {
    const std::string &s = p.all[rng() % p.all.size()];
    switch (rng() % 4) {
    case 0: return s.substr(0, rng() % (s.size() + 1));  // a cut piece
    case 1: return std::string(1, (char)("abxyzQ_.$09"[rng() % 11]));
    default: return s;
    }
}

// Each list holds 0 to 119 names. After the first name, about one in six is a copy of an earlier
// one; the others join one to three pieces.
std::vector<std::string> random_names(std::mt19937 &rng, const Pieces &p) {
    std::vector<std::string> names;
    size_t n = rng() % 120;
    for (size_t i = 0; i < n; i++) {
        if (!names.empty() && rng() % 6 == 0) {
            // The copy is taken before push_back, because push_back may reallocate names and would
            // leave a reference into it dangling.
            std::string again = names[rng() % names.size()];  // repeats count twice
            names.push_back(again);
            continue;
        }
        std::string s;
        int parts = 1 + (int)(rng() % 3);
        for (int k = 0; k < parts; k++) s += piece(rng, p);
        names.push_back(s);
    }
    return names;
}

// Only names and count are set; cap stays 0. The pointers stay valid only while the caller's
// vector of names lives unchanged.
struct List {
    std::vector<const char *> ptrs;
    symtab st{};
    explicit List(const std::vector<std::string> &names) {
        for (const auto &s : names) ptrs.push_back(s.c_str());
        st.names = ptrs.data();
        st.count = ptrs.size();
    }
};

// Rule, score, total and evidence agree.
void expect_same_match(const component_match &x, const component_match &y) {
    EXPECT_EQ(x.rule, y.rule);
    EXPECT_EQ(x.rule_index, y.rule_index);
    EXPECT_EQ(x.score, y.score);
    EXPECT_EQ(x.total, y.total);
    ASSERT_EQ(x.n_evidence, y.n_evidence);
    for (int32_t e = 0; e < x.n_evidence; e++) EXPECT_EQ(x.evidence[e], y.evidence[e]);
}

// The production scan, the reference walk and the claim-noting walk must agree match by match. No
// version search is involved, so version and source_path stay empty.
void expect_same(const std::vector<std::string> &names, const fingerprint_rule *rules, int32_t n_rules) {
    List l(names);
    std::vector<component_match> a, b;
    int32_t na = fingerprint_scan_rules(rules, n_rules, &l.st, &a);
    int32_t nb = fingerprint_scan_reference(rules, n_rules, &l.st, &b);
    ASSERT_EQ((size_t)na, a.size());
    ASSERT_EQ((size_t)nb, b.size());
    ASSERT_EQ(na, nb);
    for (int32_t i = 0; i < na; i++) {
        expect_same_match(a[i], b[i]);
        EXPECT_STREQ(a[i].version, "");
        EXPECT_STREQ(b[i].version, "");
        EXPECT_STREQ(a[i].source_path, "");
    }
    // The walk that also notes the claims for the tally matches the same.
    std::vector<component_match> c;
    symbol_claims claims;
    int32_t nc = fingerprint_scan_rules_claims(rules, n_rules, &l.st, &c, &claims);
    claims_free(&claims);
    ASSERT_EQ(nc, nb);
    for (int32_t i = 0; i < nc; i++) expect_same_match(c[i], b[i]);
}

}  // namespace

TEST(FingerprintRandom, DatabaseAgreesWithPlainWalk) {
    Pieces p;
    std::mt19937 rng(20240611);
    int matched = 0;
    for (int iter = 0; iter < 1500; iter++) {
        std::vector<std::string> names = random_names(rng, p);
        // Now and then many names of one rule, so prefix needs are reached.
        if (iter % 3 == 0) {
            // Every third iteration adds 30 patterns of one random rule, half of them with a piece
            // appended, so prefix signatures reach their min_count often enough.
            const fingerprint_rule &r = FINGERPRINT_DB[rng() % FINGERPRINT_DB_COUNT];
            for (int k = 0; k < 30; k++) {
                std::string s = r.sigs[rng() % r.n_sigs].pattern;
                if (rng() % 2) s += piece(rng, p);
                names.push_back(s);
            }
        }
        List l(names);
        component_match out[64];
        // Counts the iterations where the database finds anything, so the final check can confirm
        // that matching is really exercised.
        matched += fingerprint_scan(&l.st, out) > 0;
        expect_same(names, FINGERPRINT_DB, FINGERPRINT_DB_COUNT);
        if (HasFailure()) {
            ADD_FAILURE() << "iteration " << iter;
            return;
        }
    }
    EXPECT_GT(matched, 300);  // the lists really exercise matching
}

TEST(FingerprintRandom, RandomRuleTablesAgree) {
    Pieces p;
    std::mt19937 rng(77);
    // Random tables draw kind 0 to 2, weight 0 to 5, min_count −1 to 4 and threshold −1 to 8. This
    // covers values the database never holds, such as weight 0, kind 2 or a threshold below 1.
    for (int iter = 0; iter < 600; iter++) {
        std::vector<std::string> patterns;
        std::vector<fingerprint_sig> sigs;
        std::vector<fingerprint_rule> rules(1 + rng() % 6);
        std::vector<int32_t> counts;
        for (size_t r = 0; r < rules.size(); r++) {
            int32_t n = (int32_t)(rng() % 11);
            counts.push_back(n);
            for (int32_t i = 0; i < n; i++) patterns.push_back(piece(rng, p));
        }
        // Signatures are built only after every pattern has been pushed, since growing patterns
        // may move short strings and invalidate c_str pointers taken earlier.
        sigs.resize(patterns.size());
        for (size_t i = 0; i < sigs.size(); i++)
            sigs[i] = fingerprint_sig{patterns[i].c_str(), (uint32_t)(rng() % 3), (int32_t)(rng() % 6),
                                      (int32_t)(rng() % 6) - 1};
        size_t at = 0;
        // Each rule takes the next counts[r] signatures of the shared array, so the rules' slices
        // follow one another without overlap.
        for (size_t r = 0; r < rules.size(); r++) {
            rules[r] = fingerprint_rule{"R", nullptr, nullptr, nullptr, sigs.data() + at, counts[r],
                                        (int32_t)(rng() % 10) - 1, nullptr, 0, nullptr, 0};
            at += (size_t)counts[r];
        }
        std::vector<std::string> names = random_names(rng, p);
        // Up to ten exact pattern copies are added so that exact signatures get hits as well.
        for (int k = 0; k < 10 && !patterns.empty(); k++) names.push_back(patterns[rng() % patterns.size()]);
        expect_same(names, rules.data(), (int32_t)rules.size());
        if (HasFailure()) {
            ADD_FAILURE() << "iteration " << iter;
            return;
        }
    }
}
