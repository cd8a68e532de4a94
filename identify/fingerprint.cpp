// Fingerprint matching: which rules of the database an image's symbol names
// reach, with score, evidence and confidence.
#include "identify/fingerprint.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "core/work_meter.h"
#include "identify/match_index.h"
#include "identify/prefix_index.h"
#include "identify/rule_set.h"

// Each begins with . or $, which mark_at tests first.
const char *const MARKS[10] = {
    ".isra.", ".part.", ".constprop.", ".lto_priv.", ".clone.",
    ".localalias", ".cold", "$isra$", "$part$", "$constprop$",
};

// Whether one of the marks begins at s.
static bool mark_at(const char *s) {
    KESTRUM_WORK(1);
    if (*s != '.' && *s != '$') return false;  // the first byte of every mark
    for (const char *mark : MARKS)
        if (strncmp(s, mark, strlen(mark)) == 0) return true;
    return false;
}

// Whether s cut at its earliest compiler clone/split mark is exactly its
// first len bytes: a mark begins at len and none before it. Only the first
// len bytes and the mark are read, so the work is the pattern's, not the
// name's: the names of a hostile image may all run on through one string
// of hundreds of megabytes.
// Requires: s has len bytes before any terminator.
static bool cut_at(const char *s, size_t len) {
    if (!mark_at(s + len)) return false;
    for (size_t i = 0; i < len; i++)
        if (mark_at(s + i)) return false;
    return true;
}

// A clone such as "xTaskCreate.part.0" counts as "xTaskCreate" itself, but a
// longer name such as "xTaskCreateStatic" does not.
static bool exact_hit(const char *s, const char *pattern, size_t len) {
    if (strncmp(s, pattern, len) != 0) return false;
    return s[len] == '\0' || cut_at(s, len);
}

static bool sig_hits(const symtab *syms, const fingerprint_sig *sig) {
    size_t len = strlen(sig->pattern);
    if (sig->kind == SIG_EXACT) {
        for (uint64_t i = 0; i < syms->count; i++)
            if (exact_hit(syms->names[i], sig->pattern, len)) return true;
        return false;
    }
    int64_t need = sig->min_count < 1 ? 1 : sig->min_count;
    int64_t seen = 0;
    for (uint64_t i = 0; i < syms->count && seen < need; i++)
        if (strncmp(syms->names[i], sig->pattern, len) == 0) seen++;
    return seen >= need;
}

// The match of rule r (index r of its table) from which signatures hit.
template <class Hit>
static bool rule_match(const fingerprint_rule *rule, int32_t r, Hit hit, component_match *m) {
    memset(m, 0, sizeof *m);
    for (int32_t i = 0; i < rule->n_sigs; i++) {
        const fingerprint_sig *sig = &rule->sigs[i];
        m->total += sig->weight;
        if (!hit(i)) continue;
        m->score += sig->weight;
        if (m->n_evidence < 8) m->evidence[m->n_evidence++] = sig;
    }
    if (m->score < rule->threshold) return false;
    m->rule = rule;
    m->rule_index = r;
    return true;
}

int32_t fingerprint_scan_reference(const fingerprint_rule *rules, int32_t n_rules, const symtab *syms,
                                   std::vector<component_match> *out) {
    static const symtab empty = {nullptr, 0, 0};
    if (!syms || !syms->names) syms = &empty;
    out->clear();
    for (int32_t r = 0; r < n_rules; r++) {
        const fingerprint_rule *rule = &rules[r];
        component_match m;
        if (rule_match(rule, r, [&](int32_t i) { return sig_hits(syms, &rule->sigs[i]); }, &m)) out->push_back(m);
    }
    return (int32_t)out->size();
}

struct walk_counts {
    std::vector<int64_t> reached;
    std::vector<uint8_t> exact;
    explicit walk_counts(size_t n_nodes) : reached(n_nodes, 0), exact(n_nodes, 0) {}
};

// Runs name s down ix, counting it at every node on the way where a
// signature ends (ends_of gives a node's ENDS_ bits), and returns the node
// where its walk ends. The clone marks are looked for at most once per
// byte of the walk: from the first mark on, no exact signature ending
// further down can be the name cut at a mark.
template <class Ends>
static inline int32_t walk_name(const prefix_index &ix, Ends ends_of, const char *s, walk_counts *wc) {
    int32_t node = 0;
    size_t depth = 0;
    bool marked = false;  // a clone mark begins before depth
    for (;;) {
        const uint8_t ends = ends_of(node);
        if (ends) {
            KESTRUM_WORK(1);
            wc->reached[(size_t)node]++;
            uint8_t &exact = wc->exact[(size_t)node];
            if ((ends & ENDS_EXACT) && !exact) {
                if (s[depth] == '\0')
                    exact = 1;
                else if (!marked && mark_at(s + depth)) {
                    marked = true;
                    exact = cut_at(s, depth);
                }
            }
        }
        if (s[depth] == '\0') return node;
        int32_t next = prefix_step(&ix, node, (uint8_t)s[depth]);
        if (next < 0) return node;
        node = next;
        depth++;
    }
}

// One walk of the symbol list for all signatures of all rules together: each
// name is run down a trie of the patterns, which finds every pattern the name
// begins with. Whether a signature hits does not depend on the order of the
// list, so the outcome equals that of one walk per signature. With claims,
// the walk also notes the class of each name and counts it.
// Requires: out has room for n_rules matches; mi is the index of rules.
static int32_t scan_rules(const match_index &mi, const fingerprint_rule *rules, int32_t n_rules,
                          const symtab *syms, component_match *out, symbol_claims *claims,
                          std::vector<uint8_t> *hits = nullptr) {
    const std::vector<const fingerprint_sig *> &sigs = mi.sigs;
    const std::vector<node_note> &notes = mi.notes;
    walk_counts in_ix(claims ? mi.ix.nodes.size() : 0), in_sig(mi.sig_ix.nodes.size());

    const uint64_t n_names = syms && syms->names ? syms->count : 0;
    uint64_t k = 0;
    if (claims) {
        // The classes met, numbered in the order met: a name's class is
        // kept in a byte, so past 256 the tally walks the names itself.
        std::vector<int32_t> met_as(mi.class_first.size() - 1, -1);
        const hash_key &key = process_hash_key(HASH_GROUPS);  // key_hash's, fetched once
        const auto ends_of = [&](int32_t node) { return notes[(size_t)node].ends; };
        for (; k < n_names; k++) {
            if (k + 16 < n_names) prefetch_name(syms->names[k + 16]);
            const char *s = syms->names[k];
            const int32_t c = notes[(size_t)walk_name(mi.ix, ends_of, s, &in_ix)].cls;
            if (c == CLASS_TOOLCHAIN) continue;
            int32_t m = met_as[(size_t)c];
            if (m < 0) {
                if (claims->met.size() >= 256) {  // more combinations than the classes hold
                    claims->valid = 0;
                    k++;
                    break;
                }
                m = (int32_t)claims->met.size();
                met_as[(size_t)c] = m;
                claims->met.push_back(c);
                claims->in_class.push_back(0);
            }
            claims->in_class[(size_t)m]++;
            size_t klen = key_length(s);
            if (klen != 0 && !claims->groups_failed &&
                !key_buckets_add(&claims->groups, keyed_hash(key, s, klen), s, klen, (uint32_t)k, (uint8_t)m))
                claims->groups_failed = 1;
        }
    }
    // The rest (all of it without claims) only matches, down the trie of
    // the signatures alone.
    const auto sig_ends = [&](int32_t node) { return mi.sig_ends[(size_t)node]; };
    for (; k < n_names; k++) {
        if (k + 16 < n_names) prefetch_name(syms->names[k + 16]);
        walk_name(mi.sig_ix, sig_ends, syms->names[k], &in_sig);
    }

    const auto hit = [&](size_t id) {
        const size_t a = (size_t)mi.at_ix[id], b = (size_t)mi.at_sig[id];
        const bool by_ix = !in_ix.reached.empty();
        if (sigs[id]->kind == SIG_EXACT) return in_sig.exact[b] != 0 || (by_ix && in_ix.exact[a] != 0);
        return in_sig.reached[b] + (by_ix ? in_ix.reached[a] : 0) >= mi.need[id];
    };
    if (hits) {
        hits->resize(sigs.size());
        for (size_t i = 0; i < sigs.size(); i++) (*hits)[i] = hit(i);
    }
    int32_t n = 0;
    size_t first = 0;  // of the rule's signatures in sigs
    for (int32_t r = 0; r < n_rules; r++) {
        const size_t at = first;
        first += (size_t)rules[r].n_sigs;
        if (n < n_rules && rule_match(&rules[r], r, [&](int32_t i) { return hit(at + (size_t)i); }, &out[n])) n++;
    }
    return n;
}

// Records claims for the walk when the list fits the group table.
static symbol_claims *start_claims(symbol_claims *claims, const fingerprint_rule *rules, int32_t n_rules,
                                   const std::shared_ptr<const match_index> &index, const symtab *syms) {
    claims_free(claims);
    claims->rules = rules;
    claims->n_rules = n_rules;
    claims->index = index;
    claims->in_class.clear();
    claims->met.clear();
    uint64_t n_names = syms && syms->names ? syms->count : 0;
    // The group table holds list positions as 32 bits.
    if (n_names > UINT32_MAX) return nullptr;
    claims->valid = 1;
    claims->count = n_names;
    if (!key_buckets_init(&claims->groups, n_names ? syms->names : nullptr, n_names, true)) claims->groups_failed = 1;
    return claims;
}

// The claims of a walk that gave up noting are released at once.
static void end_claims(symbol_claims *claims) {
    if (claims && !claims->valid) claims_free(claims);
}

static int32_t scan_into(const std::shared_ptr<const match_index> &index, const fingerprint_rule *rules,
                         int32_t n_rules, const symtab *syms, std::vector<component_match> *out,
                         symbol_claims *claims, std::vector<uint8_t> *hits = nullptr) {
    out->resize(n_rules > 0 ? (size_t)n_rules : 0);
    if (claims) claims = start_claims(claims, rules, n_rules, index, syms);
    int32_t n = scan_rules(*index, rules, n_rules, syms, out->data(), claims, hits);
    end_claims(claims);
    out->resize((size_t)n);
    return n;
}

int32_t fingerprint_scan_rules(const fingerprint_rule *rules, int32_t n_rules, const symtab *syms,
                               std::vector<component_match> *out) {
    return scan_into(fingerprint_index(rules, n_rules), rules, n_rules, syms, out, nullptr);
}

int32_t fingerprint_scan_rules_claims(const fingerprint_rule *rules, int32_t n_rules, const symtab *syms,
                                      std::vector<component_match> *out, symbol_claims *claims) {
    return scan_into(fingerprint_index(rules, n_rules), rules, n_rules, syms, out, claims);
}

int32_t fingerprint_scan_set(const rule_set &set, const symtab *syms, std::vector<component_match> *out,
                             symbol_claims *claims, std::vector<uint8_t> *hits) {
    if (!set.index) return scan_into(fingerprint_index(set.table, set.count), set.table, set.count, syms, out, claims, hits);
    return scan_into(set.index, set.table, set.count, syms, out, claims, hits);
}

int32_t fingerprint_scan_claims(const symtab *syms, component_match *out, symbol_claims *claims) {
    const rule_set &set = rule_set_builtin();
    int32_t n = scan_rules(*set.index, set.table, set.count, syms, out,
                           start_claims(claims, set.table, set.count, set.index, syms));
    end_claims(claims);
    return n;
}

void claims_free(symbol_claims *claims) {
    claims->valid = 0;
    key_buckets_free(&claims->groups);
    claims->groups_failed = 0;
}

bool claims_unclaimed(const symbol_claims &claims, const component_match *matches, int32_t n_matches,
                      std::vector<uint8_t> *left) {
    if (!claims.index || claims.in_class.size() != claims.met.size()) return false;
    const match_index &mi = *claims.index;
    const bool by_bits = !mi.class_bits.empty();
    uint64_t claimed = 0;
    std::vector<uint8_t> matched(by_bits ? 0 : (size_t)claims.n_rules, 0);
    for (int32_t m = 0; m < n_matches; m++) {
        const component_match &cm = matches[m];
        if (!cm.rule) continue;
        if (cm.rule_index < 0 || cm.rule_index >= claims.n_rules || &claims.rules[cm.rule_index] != cm.rule)
            return false;
        if (by_bits)
            claimed |= 1ull << cm.rule_index;
        else
            matched[(size_t)cm.rule_index] = 1;
    }
    left->assign(claims.met.size(), 1);
    for (size_t m = 0; m < claims.met.size(); m++) {
        int32_t c = claims.met[m];
        if (by_bits) {
            (*left)[m] = (mi.class_bits[(size_t)c] & claimed) == 0;
            continue;
        }
        // Down the chain of bases: a rule is added once on it, so the
        // chain holds at most the table's rules.
        for (; c >= 0 && (*left)[m]; c = mi.class_base[(size_t)c])
            for (int32_t k = mi.class_first[(size_t)c]; k < mi.class_first[(size_t)c + 1]; k++) {
                KESTRUM_WORK(1);
                if (matched[(size_t)mi.class_rules[(size_t)k]]) {
                    (*left)[m] = 0;
                    break;
                }
            }
    }
    return true;
}

int32_t fingerprint_scan(const symtab *syms, component_match *out) {
    const rule_set &set = rule_set_builtin();
    return scan_rules(*set.index, set.table, set.count, syms, out, nullptr);
}

double fingerprint_confidence(const component_match *m) {
    int32_t t = m->rule->threshold < 1 ? 1 : m->rule->threshold;
    double excess = (double)m->score / (double)t - 1.0;
    if (excess > 1.0) return 0.55 + 0.4;
    return 0.55 + 0.4 * excess;
}

confidence_band fingerprint_band(double confidence) {
    if (confidence >= 0.9) return BAND_STRONG;
    if (confidence >= 0.7) return BAND_GOOD;
    return BAND_ADEQUATE;
}
