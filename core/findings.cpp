#include "core/findings.h"

#include "identify/fingerprint.h"

const std::string &component::version() const {
    static const std::string none;
    return versions.empty() ? none : versions[0].version;
}

const char *findings_sha256(const scan_findings &f) {
    for (const file_hash &h : f.subject.hashes)
        if (h.algorithm == "SHA-256") return h.hex.c_str();
    return "";
}

component findings_component_of(const component_match &m, int32_t rule_index) {
    component c;
    c.rule = m.rule;
    c.rule_index = rule_index;
    c.name = m.rule->name ? m.rule->name : "";
    c.supplier = m.rule->supplier ? m.rule->supplier : "";
    c.purl = m.rule->purl ? m.rule->purl : "";
    c.cpe = m.rule->cpe ? m.rule->cpe : "";
    c.score = m.score;
    c.total = m.total;
    c.threshold = m.rule->threshold;
    c.confidence = fingerprint_confidence(&m);
    c.band = fingerprint_band(c.confidence);
    for (int32_t e = 0; e < m.n_evidence; e++) {
        const fingerprint_sig *sig = m.evidence[e];
        evidence_item ev;
        ev.method = sig->kind == SIG_PREFIX ? EVIDENCE_SYMBOL_PREFIX : EVIDENCE_SYMBOL_EXACT;
        ev.where.kind = LOCATION_SYMBOL;
        ev.where.symbol = sig->pattern;
        ev.text = sig->pattern;
        ev.weight = sig->weight;
        ev.min_count = sig->min_count;
        ev.sig = sig;
        c.evidence.push_back(std::move(ev));
    }
    return c;
}
