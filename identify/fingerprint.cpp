// Fingerprint matching: which rules of the database an image's symbol names
// reach, with score, evidence and confidence.
#include "identify/fingerprint.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/work_meter.h"
#include "identify/coverage.h"
#include "identify/prefix_index.h"

const char *const MARKS[10] = {
    ".isra.", ".part.", ".constprop.", ".lto_priv.", ".clone.",
    ".localalias", ".cold", "$isra$", "$part$", "$constprop$",
};

// Whether one of the marks begins at s.
static bool mark_at(const char *s) {
    KESTRUM_WORK(1);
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

int32_t fingerprint_scan_reference(const fingerprint_rule *rules, int32_t n_rules, const symtab *syms,
                                   component_match *out) {
    static const symtab empty = {nullptr, 0, 0};
    if (!syms || !syms->names) syms = &empty;
    int32_t n = 0;
    for (int32_t r = 0; r < n_rules; r++) {
        const fingerprint_rule *rule = &rules[r];
        component_match m;
        memset(&m, 0, sizeof m);
        for (int32_t i = 0; i < rule->n_sigs; i++) {
            const fingerprint_sig *sig = &rule->sigs[i];
            m.total += sig->weight;
            if (!sig_hits(syms, sig)) continue;
            m.score += sig->weight;
            if (m.n_evidence < 8) m.evidence[m.n_evidence++] = sig;
        }
        if (m.score < rule->threshold) continue;
        m.rule = rule;
        out[n++] = m;
    }
    return n;
}

// The index of a claim mask among claims->masks, adding it when new; -1 when
// there is no room for another.
struct mask_classes {
    int16_t slot[512];  // by hash of the mask: its class + 1, 0 when empty
    uint32_t last_mask = 0;
    int32_t last_class = -1;
    mask_classes() { memset(slot, 0, sizeof slot); }

    int32_t find(symbol_claims *c, uint32_t mask) {
        if (mask == last_mask && last_class >= 0) return last_class;
        for (uint32_t h = (mask * 0x9E3779B1u) >> 23;; h = (h + 1) & 511) {
            if (slot[h] == 0) {
                if (c->n_masks >= 256) return -1;
                c->masks[c->n_masks] = mask;
                slot[h] = (int16_t)(++c->n_masks);
            }
            if (c->masks[slot[h] - 1] == mask) {
                last_mask = mask;
                last_class = slot[h] - 1;
                return last_class;
            }
        }
    }
};

// Per trie node, the claim bits of the texts that end there and how many of
// them are signatures: those come first among its ids, as they were added
// first.
struct node_note {
    uint32_t mask;
    int32_t n_sigs;
};

// The trie of a rule table's patterns and what each node stands for.
struct match_index {
    std::vector<const fingerprint_sig *> sigs;
    std::vector<int32_t> sig_rule;
    prefix_index ix;
    std::vector<node_note> notes;
};

// With claims, the trie also holds the rules' namespaces, the toolchain
// prefixes and "__", and the nodes note which of them (by rule) end there.
static void build_match_index(match_index *mi, const fingerprint_rule *rules, int32_t n_rules, bool claims) {
    std::vector<const char *> patterns;
    for (int32_t r = 0; r < n_rules; r++)
        for (int32_t i = 0; i < rules[r].n_sigs; i++) {
            mi->sigs.push_back(&rules[r].sigs[i]);
            patterns.push_back(rules[r].sigs[i].pattern);
            mi->sig_rule.push_back(r);
        }
    const int32_t n_sigs = (int32_t)mi->sigs.size();
    std::vector<int32_t> ids(mi->sigs.size());
    for (size_t i = 0; i < ids.size(); i++) ids[i] = (int32_t)i;
    // Ids past the signatures: n_sigs + r for a namespace of rule r, and
    // n_sigs + n_rules for a toolchain prefix.
    if (claims) {
        for (int32_t r = 0; r < n_rules; r++)
            for (int32_t i = 0; i < rules[r].n_namespaces; i++) {
                patterns.push_back(rules[r].namespaces[i]);
                ids.push_back(n_sigs + r);
            }
        for (const char *t : TOOLCHAIN) {
            patterns.push_back(t);
            ids.push_back(n_sigs + n_rules);
        }
        patterns.push_back("__");
        ids.push_back(n_sigs + n_rules);
    }
    prefix_build(&mi->ix, patterns.data(), ids.data(), patterns.size());
    mi->notes.assign(mi->ix.nodes.size(), node_note{0, 0});
    for (size_t nd = 0; nd < mi->ix.nodes.size(); nd++)
        for (int32_t j = 0; j < mi->ix.nodes[nd].count; j++) {
            int32_t id = mi->ix.ids[(size_t)(mi->ix.nodes[nd].first + j)];
            if (id < n_sigs) mi->notes[nd].n_sigs++;
            if (!claims) continue;  // no bits to note, and rules past 31 would have none
            mi->notes[nd].mask |= id < n_sigs              ? 1u << mi->sig_rule[(size_t)id]
                                  : id < n_sigs + n_rules ? 1u << (id - n_sigs)
                                                          : CLAIM_TOOLCHAIN;
        }
}

// The built-in database never changes, so its two tries are built once per
// process: building one takes longer than matching a small image.
static const match_index &builtin_index(bool claims) {
    static const match_index with_claims = [] {
        match_index mi;
        build_match_index(&mi, FINGERPRINT_DB, FINGERPRINT_DB_COUNT, true);
        return mi;
    }();
    static const match_index without = [] {
        match_index mi;
        build_match_index(&mi, FINGERPRINT_DB, FINGERPRINT_DB_COUNT, false);
        return mi;
    }();
    return claims ? with_claims : without;
}

// One walk of the symbol list for all signatures of all rules together: each
// name is run down a trie of the patterns, which finds every pattern the name
// begins with. Whether a signature hits does not depend on the order of the
// list, so the outcome equals that of one walk per signature. With claims,
// the walk also notes which namespaces and toolchain prefixes (by rule) each
// name begins with.
static int32_t scan_rules(const fingerprint_rule *rules, int32_t n_rules, const symtab *syms,
                          component_match *out, symbol_claims *claims) {
    match_index own;
    const match_index *mi = &own;
    if (rules == FINGERPRINT_DB && n_rules == FINGERPRINT_DB_COUNT)
        mi = &builtin_index(claims != nullptr);
    else
        build_match_index(&own, rules, n_rules, claims != nullptr);
    const std::vector<const fingerprint_sig *> &sigs = mi->sigs;
    const prefix_index &ix = mi->ix;
    const std::vector<node_note> &notes = mi->notes;

    // For prefix signatures the count of names seen (stopping at the need),
    // for exact ones 1 once a name passed.
    std::vector<int64_t> seen(sigs.size(), 0), need(sigs.size(), 1);
    for (size_t i = 0; i < sigs.size(); i++)
        if (sigs[i]->kind != SIG_EXACT && sigs[i]->min_count > 1) need[i] = sigs[i]->min_count;

    uint64_t n_names = syms && syms->names ? syms->count : 0;
    mask_classes classes;
    class_queue adds;
    bool noting = claims != nullptr;
    for (uint64_t k = 0; k < n_names; k++) {
        if (k + 16 < n_names) prefetch_name(syms->names[k + 16]);
        const char *s = syms->names[k];
        int32_t node = 0;
        size_t depth = 0;
        uint32_t mask = 0;
        for (;;) {
            const node_note note = notes[(size_t)node];
            mask |= note.mask;
            for (int32_t j = 0; j < note.n_sigs; j++) {
                int32_t id = ix.ids[(size_t)(ix.nodes[(size_t)node].first + j)];
                if (seen[(size_t)id] >= need[(size_t)id]) continue;
                if (sigs[(size_t)id]->kind != SIG_EXACT || s[depth] == '\0' || cut_at(s, depth))
                    seen[(size_t)id]++;
            }
            if (s[depth] == '\0') break;
            node = prefix_step(&ix, node, (uint8_t)s[depth]);
            if (node < 0) break;
            depth++;
        }
        if (noting) {
            int32_t c = classes.find(claims, mask);
            if (c < 0) {  // more combinations than the classes hold
                noting = false;
                claims->valid = 0;
            } else if (!(mask & CLAIM_TOOLCHAIN)) {
                claims->in_class[c]++;
                size_t klen = key_length(s);
                if (klen != 0 && !claims->groups_failed &&
                    !adds.push(&claims->groups, syms->names, (uint32_t)k, klen, (uint32_t)c))
                    claims->groups_failed = 1;
            }
        }
    }

    if (claims && claims->valid && !claims->groups_failed && !adds.drain(&claims->groups, syms->names))
        claims->groups_failed = 1;

    int32_t n = 0;
    size_t id = 0;
    for (int32_t r = 0; r < n_rules; r++) {
        const fingerprint_rule *rule = &rules[r];
        component_match m;
        memset(&m, 0, sizeof m);
        for (int32_t i = 0; i < rule->n_sigs; i++, id++) {
            const fingerprint_sig *sig = &rule->sigs[i];
            m.total += sig->weight;
            if (seen[id] < need[id]) continue;
            m.score += sig->weight;
            if (m.n_evidence < 8) m.evidence[m.n_evidence++] = sig;
        }
        if (m.score < rule->threshold) continue;
        m.rule = rule;
        out[n++] = m;
    }
    return n;
}

int32_t fingerprint_scan_rules(const fingerprint_rule *rules, int32_t n_rules, const symtab *syms,
                               component_match *out) {
    return scan_rules(rules, n_rules, syms, out, nullptr);
}

int32_t fingerprint_scan_rules_claims(const fingerprint_rule *rules, int32_t n_rules, const symtab *syms,
                                      component_match *out, symbol_claims *claims) {
    memset(claims, 0, sizeof *claims);
    claims->rules = rules;
    claims->n_rules = n_rules;
    uint64_t n_names = syms && syms->names ? syms->count : 0;
    // The group table holds list positions as 32 bits.
    if (n_rules < 0 || n_rules > (int32_t)CLAIM_MAX_RULES || n_names > UINT32_MAX)
        return scan_rules(rules, n_rules, syms, out, nullptr);
    claims->valid = 1;
    claims->count = n_names;
    int32_t n = scan_rules(rules, n_rules, syms, out, claims);
    if (!claims->valid) claims_free(claims);
    return n;
}

int32_t fingerprint_scan_claims(const symtab *syms, component_match *out, symbol_claims *claims) {
    return fingerprint_scan_rules_claims(FINGERPRINT_DB, FINGERPRINT_DB_COUNT, syms, out, claims);
}

void claims_free(symbol_claims *claims) {
    claims->valid = 0;
    class_table_free(&claims->groups);
}

int32_t fingerprint_scan(const symtab *syms, component_match *out) {
    return fingerprint_scan_rules(FINGERPRINT_DB, FINGERPRINT_DB_COUNT, syms, out);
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
