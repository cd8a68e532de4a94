// Rule tables whose rules share their prefixes: thousands of rules on one
// prefix, and prefixes nested a, aa, aaa, ... The matching walk, the claims
// it notes for the tally and the near misses by names must be what the
// plain statements give, and the index must not grow with the rules a
// prefix is shared by times the prefixes below it.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "elf_builder.h"
#include "identify/coverage.h"
#include "identify/fingerprint.h"
#include "identify/match_index.h"
#include "identify/review.h"

namespace {

// A rule table that owns its texts.
struct Table {
    std::deque<std::string> texts;
    std::deque<std::vector<fingerprint_sig>> sigs;
    std::deque<std::vector<const char *>> spaces;
    std::vector<fingerprint_rule> rules;

    const char *keep(const std::string &s) { return texts.emplace_back(s).c_str(); }
    // One rule: the prefix as an exact name, as a prefix signature needing
    // `need` names, and as its namespace (and the extra namespaces).
    void add(const std::string &prefix, int32_t need, int32_t threshold, const std::vector<std::string> &more = {}) {
        const char *p = keep(prefix);
        sigs.push_back({{p, SIG_EXACT, 2, 1}, {p, SIG_PREFIX, 3, need}});
        std::vector<const char *> &ns = spaces.emplace_back(1, p);
        for (const std::string &m : more) ns.push_back(keep(m));
        fingerprint_rule r = {};
        r.name = keep("Rule " + std::to_string(rules.size()));
        r.sigs = sigs.back().data();
        r.n_sigs = 2;
        r.threshold = threshold;
        r.namespaces = ns.data();
        r.n_namespaces = (int32_t)ns.size();
        rules.push_back(r);
    }
};

struct Names {
    std::vector<std::string> texts;
    std::vector<const char *> ptrs;
    symtab st{};
    void finish() {
        for (const std::string &s : texts) ptrs.push_back(s.c_str());
        st = symtab{ptrs.data(), ptrs.size(), ptrs.size()};
    }
};

// Names under the shared prefixes: each prefix depth as a name of its own,
// with a clone mark, with a mark after a longer stem, and longer names,
// some twice.
Names names_of(size_t deepest, size_t longer) {
    Names n;
    for (size_t d = 1; d <= deepest; d += 3) {
        n.texts.push_back(std::string(d, 'a'));
        n.texts.push_back(std::string(d, 'a') + ".isra.0");
        n.texts.push_back(std::string(d, 'a') + "x.part.1");
    }
    for (size_t i = 0; i < longer; i++) n.texts.push_back(std::string(deepest + 4, 'a') + std::to_string(i % 97));
    n.texts.push_back("b_other");
    n.texts.push_back("__aeabi_x");
    n.finish();
    return n;
}

struct Case {
    const char *what;
    int shared;      // rules on "a"
    int nested;      // rules on a, aa, ... up to this depth
    int32_t need;    // names the prefix signatures need
    int32_t threshold;
};

}  // namespace

// Matches with their evidence, the signatures that hit and the tally from
// the claims, against one walk per signature and the plain tally.
TEST(SharedPrefixes, MatchingAndTallyAgreeWithThePlainStatement) {
    const Case cases[] = {
        {"many rules on one prefix, none found", 3000, 0, 1000000, 30},
        {"many rules on one prefix, all found", 3000, 0, 1, 3},
        {"nested prefixes, the shallow ones found", 0, 200, 150, 3},
        {"few rules (tallied by bits), nested and shared", 20, 40, 60, 5},
        {"both, some found by the exact name", 1000, 256, 1000000, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Table t;
        for (int i = 0; i < c.shared; i++) t.add("a", c.need, c.threshold);
        for (int d = 1; d <= c.nested; d++) t.add(std::string((size_t)d, 'a'), c.need, c.threshold);
        Names n = names_of(c.nested > 0 ? (size_t)c.nested : 8, 300);
        const int32_t n_rules = (int32_t)t.rules.size();

        std::vector<component_match> plain, fast;
        const int32_t np = fingerprint_scan_reference(t.rules.data(), n_rules, &n.st, &plain);
        symbol_claims claims;
        const int32_t nf = fingerprint_scan_rules_claims(t.rules.data(), n_rules, &n.st, &fast, &claims);
        ASSERT_EQ(nf, np);
        for (int32_t i = 0; i < np; i++) {
            ASSERT_EQ(fast[(size_t)i].rule, plain[(size_t)i].rule);
            ASSERT_EQ(fast[(size_t)i].score, plain[(size_t)i].score);
            ASSERT_EQ(fast[(size_t)i].n_evidence, plain[(size_t)i].n_evidence);
            for (int32_t k = 0; k < plain[(size_t)i].n_evidence; k++)
                ASSERT_EQ(fast[(size_t)i].evidence[k], plain[(size_t)i].evidence[k]);
        }

        symbol_group want[12], got[12];
        uint64_t want_left = 0, got_left = 0, all_groups = 0;
        const int32_t nw = coverage_families_reference(&n.st, plain.data(), np, want, 12, &want_left);
        const int32_t ng =
            coverage_families_claims(&n.st, &claims, fast.data(), nf, got, 12, &got_left, &all_groups);
        claims_free(&claims);
        EXPECT_EQ(got_left, want_left);
        ASSERT_EQ(ng, nw);
        for (int32_t g = 0; g < ng; g++) {
            EXPECT_STREQ(got[g].name, want[g].name);
            EXPECT_EQ(got[g].count, want[g].count);
        }
    }
}

// The index keeps per class only the rules it adds to the class above it:
// 3,000 rules on "a" with 2,000 prefixes of another rule below it hold the
// 3,000 once, not once per prefix below (6 million entries).
TEST(SharedPrefixes, ClassesDoNotCopyTheRulesOfAPrefixAbove) {
    Table t;
    for (int i = 0; i < 3000; i++) t.add("a", 1000000, 30);
    std::vector<std::string> below;
    for (int i = 0; i < 2000; i++) below.push_back("a" + std::to_string(i) + "_");
    t.add("b", 1000000, 30, below);
    const match_index_size size = fingerprint_index_size(*fingerprint_index(t.rules.data(), (int32_t)t.rules.size()));
    EXPECT_LE(size.class_rules, 3000u + 2 * 2000u);

    // The names under them are still counted as the plain tally counts them.
    Names n;
    for (int i = 0; i < 2000; i += 7) n.texts.push_back("a" + std::to_string(i) + "_fn");
    n.texts.push_back("a_plain");
    n.finish();
    std::vector<component_match> fast;
    symbol_claims claims;
    ASSERT_EQ(fingerprint_scan_rules_claims(t.rules.data(), (int32_t)t.rules.size(), &n.st, &fast, &claims), 0);
    symbol_group got[12], want[12];
    uint64_t got_left = 0, want_left = 0, all_groups = 0;
    const int32_t nw = coverage_families_reference(&n.st, nullptr, 0, want, 12, &want_left);
    EXPECT_EQ(coverage_families_claims(&n.st, &claims, fast.data(), 0, got, 12, &got_left, &all_groups), nw);
    EXPECT_EQ(got_left, want_left);
    claims_free(&claims);
}

// Near misses by names: a rule's count is the unattributed names that one of
// its namespaces begins, each name once however many of its namespaces
// begin it, whether its namespaces are shared with a thousand other rules or
// nested in one another.
TEST(SharedPrefixes, NearMissNamesCountEachNameOncePerRule) {
    Table t;
    for (int i = 0; i < 1000; i++) t.add("a", 1000000, 30);
    for (int d = 1; d <= 64; d++) t.add(std::string((size_t)d, 'a'), 1000000, 30, {std::string((size_t)d + 2, 'a'), "b"});
    Names n = names_of(64, 200);
    ElfBuilder b;
    b.add_symbols(n.texts);
    std::vector<uint8_t> img = b.build();
    img.push_back(0);  // the zero byte a loaded image has after its end
    const elf_file elf{img.data(), img.size() - 1};
    symtab syms{};
    ASSERT_EQ(elf_extract_symbols(&elf, &syms), 0);
    ASSERT_EQ(syms.count, n.texts.size());
    const int32_t n_rules = (int32_t)t.rules.size();
    review_findings *f = new review_findings();
    ASSERT_EQ(review_scan_names(&elf, &syms, nullptr, 0, f, t.rules.data(), n_rules, nullptr), 0);
    ASSERT_EQ(f->n_near_misses, 64);  // the findings keep the first 64
    const auto claimed = [](const char *name) {
        if (strncmp(name, "__", 2) == 0) return true;
        for (const char *p : TOOLCHAIN)
            if (strncmp(name, p, strlen(p)) == 0) return true;
        return false;
    };
    for (int32_t m = 0; m < f->n_near_misses; m++) {
        const fingerprint_rule *r = f->near_misses[m].rule;
        std::vector<const char *> counted;
        review_counted_prefixes(r, &counted);
        uint64_t want = 0;
        for (uint64_t s = 0; s < syms.count; s++) {
            const char *name = syms.names[s];
            if (claimed(name)) continue;
            for (const char *p : counted)
                if (strncmp(name, p, strlen(p)) == 0) {
                    want++;
                    break;
                }
        }
        EXPECT_EQ(f->near_misses[m].namespace_names, want) << r->name;
    }
    delete f;
    symtab_free(&syms);
}
