#include "core/findings.h"

#include <cstring>

#include "identify/fingerprint.h"

const std::string &component::version() const {
    static const std::string none;
    return versions.empty() ? none : versions[0].version;
}

const char *findings_method_name(evidence_method m) {
    switch (m) {
    case EVIDENCE_SYMBOL_EXACT: return "symbol";
    case EVIDENCE_SYMBOL_PREFIX: return "symbol prefix";
    case EVIDENCE_SOURCE_PATH: return "source path";
    case EVIDENCE_VERSION_STRING: return "version string";
    case EVIDENCE_RECORD: return "record";
    case EVIDENCE_SOURCE_FOLDER: return "source folder";
    case EVIDENCE_COMPILATION_UNIT: return "compilation unit";
    case EVIDENCE_USER_RULE: return "user rule pattern";
    case EVIDENCE_VERSION_SYMBOL: return "version symbol";
    case EVIDENCE_VERSION_FUNCTION: return "version function";
    case EVIDENCE_LIBRARY_STRING: return "library string";
    }
    return "evidence";
}

const char *findings_sha256(const scan_findings &f) {
    for (const file_hash &h : f.subject.hashes)
        if (h.algorithm == "SHA-256") return h.hex.c_str();
    return "";
}

// Filled in place in the component's list: a scan makes one per hit
// signature, and each copy or move of an item is three strings. The
// pattern is kept once, as the text: the symbols it names are the
// location, and a second copy of it was a third of the cost of making the
// findings of a match record.
static void add_symbol_evidence(std::vector<evidence_item> *list, const fingerprint_sig *sig) {
    list->emplace_back();
    evidence_item &ev = list->back();
    ev.method = sig->kind == SIG_PREFIX ? EVIDENCE_SYMBOL_PREFIX : EVIDENCE_SYMBOL_EXACT;
    ev.where.kind = LOCATION_SYMBOL;
    ev.text.assign(sig->pattern);
    ev.weight = sig->weight;
    ev.min_count = sig->min_count;
    ev.sig = sig;
}

void findings_add_match_version(component *c, const component_match &m) {
    if (m.version[0] == '\0') return;
    c->versions.emplace_back();
    version_candidate &v = c->versions.back();
    v.version.assign(m.version, strnlen(m.version, sizeof m.version));
    v.source = EVIDENCE_SOURCE_PATH;
    v.source_text.assign(m.source_path, strnlen(m.source_path, sizeof m.source_path));
}

component findings_component_of(const component_match &m, int32_t rule_index, const uint8_t *hits) {
    component c;
    findings_fill_component(&c, m, rule_index, hits);
    return c;
}

void findings_fill_component(component *out, const component_match &m, int32_t rule_index, const uint8_t *hits) {
    component &c = *out;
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
    if (hits) {
        size_t n = 0;
        for (int32_t k = 0; k < m.rule->n_sigs; k++) n += hits[k] != 0;
        c.evidence.reserve(n);
        for (int32_t k = 0; k < m.rule->n_sigs; k++)
            if (hits[k]) add_symbol_evidence(&c.evidence, &m.rule->sigs[k]);
    } else {
        c.evidence.reserve(m.n_evidence > 0 ? (size_t)m.n_evidence : 0);
        for (int32_t e = 0; e < m.n_evidence; e++) add_symbol_evidence(&c.evidence, m.evidence[e]);
    }
}
