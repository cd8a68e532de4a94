// Fingerprint matching: which rules of the database an image's symbol names
// reach, with score, evidence and confidence.
#include "identify/fingerprint.h"

#include <cstring>
#include <vector>

#include "identify/prefix_index.h"

const char *const MARKS[10] = {
    ".isra.", ".part.", ".constprop.", ".lto_priv.", ".clone.",
    ".localalias", ".cold", "$isra$", "$part$", "$constprop$",
};

// Length of s up to the earliest compiler clone/split mark, or its whole
// length when it carries none.
static size_t cut_length(const char *s) {
    size_t cut = strlen(s);
    for (const char *mark : MARKS) {
        const char *at = strstr(s, mark);
        if (at && (size_t)(at - s) < cut) cut = (size_t)(at - s);
    }
    return cut;
}

// A clone such as "xTaskCreate.part.0" counts as "xTaskCreate" itself, but a
// longer name such as "xTaskCreateStatic" does not.
static bool exact_hit(const char *s, const char *pattern, size_t len) {
    if (strncmp(s, pattern, len) != 0) return false;
    if (s[len] == '\0') return true;
    return cut_length(s) == len;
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

// Whether a mark begins right at s + len: the quick refusal for most names
// that merely extend an exact pattern ("xTaskCreateStatic").
static bool mark_at(const char *s) {
    for (const char *mark : MARKS)
        if (strncmp(s, mark, strlen(mark)) == 0) return true;
    return false;
}

// One walk of the symbol list for all signatures of all rules together: each
// name is run down a trie of the patterns, which finds every pattern the name
// begins with. Whether a signature hits does not depend on the order of the
// list, so the outcome equals that of one walk per signature.
int32_t fingerprint_scan_rules(const fingerprint_rule *rules, int32_t n_rules, const symtab *syms,
                               component_match *out) {
    std::vector<const char *> patterns;
    std::vector<const fingerprint_sig *> sigs;
    for (int32_t r = 0; r < n_rules; r++)
        for (int32_t i = 0; i < rules[r].n_sigs; i++) {
            sigs.push_back(&rules[r].sigs[i]);
            patterns.push_back(rules[r].sigs[i].pattern);
        }
    std::vector<int32_t> ids(sigs.size());
    for (size_t i = 0; i < ids.size(); i++) ids[i] = (int32_t)i;
    prefix_index ix;
    prefix_build(&ix, patterns.data(), ids.data(), patterns.size());

    // For prefix signatures the count of names seen (stopping at the need),
    // for exact ones 1 once a name passed.
    std::vector<int64_t> seen(sigs.size(), 0), need(sigs.size(), 1);
    for (size_t i = 0; i < sigs.size(); i++)
        if (sigs[i]->kind != SIG_EXACT && sigs[i]->min_count > 1) need[i] = sigs[i]->min_count;

    uint64_t n_names = syms && syms->names ? syms->count : 0;
    for (uint64_t k = 0; k < n_names; k++) {
        if (k + 16 < n_names) prefetch_name(syms->names[k + 16]);
        const char *s = syms->names[k];
        int32_t node = 0;
        size_t depth = 0;
        for (;;) {
            const prefix_node &nd = ix.nodes[(size_t)node];
            for (int32_t j = 0; j < nd.count; j++) {
                size_t id = (size_t)ix.ids[(size_t)(nd.first + j)];
                if (seen[id] >= need[id]) continue;
                if (sigs[id]->kind != SIG_EXACT || s[depth] == '\0' ||
                    (mark_at(s + depth) && cut_length(s) == depth))
                    seen[id]++;
            }
            if (s[depth] == '\0') break;
            node = prefix_step(&ix, node, (uint8_t)s[depth]);
            if (node < 0) break;
            depth++;
        }
    }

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
