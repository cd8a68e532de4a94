#include "evidence/ext_scan.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/work_meter.h"
#include "identify/rule_set.h"


namespace {

struct filler {
    FILE *f;
    elf_file *img;
};

// The anchored readers follow addresses into bytes the scan did not keep:
// each range is read from the file into its place (a few hundred bytes in
// all; a range read twice reads the same bytes again).
bool fill_from_file(void *ctx, uint64_t off, uint64_t len) {
    const filler *fl = static_cast<const filler *>(ctx);
    return image_fill(fl->f, fl->img, off, len);
}

uint64_t version_hash(const char *v) {
    uint64_t h = 14695981039346656037ull;
    for (const char *c = v; *c; c++) h = (h ^ (uint8_t)*c) * 1099511628211ull;
    return h;
}

// Keeps seen sorted and distinct once its unsorted tail grows as long as
// the sorted part: the memory follows the distinct versions, not the
// occurrences, at a logarithmic cost per version.
void compact(ext_hinted &h) {
    std::sort(h.seen.begin(), h.seen.end());
    h.seen.erase(std::unique(h.seen.begin(), h.seen.end()), h.seen.end());
    h.sorted = h.seen.size();
}

// Whether seen_version would keep the text around an occurrence: among the
// first eight distinct versions of its hint, met for the first time.
bool wants_version(void *ctx, int32_t match, int32_t hint, const char version[32]) {
    const ext_scan *ex = static_cast<const ext_scan *>(ctx);
    if (match < 0 || (size_t)match >= ex->hinted.size()) return false;
    const ext_hinted &h = ex->hinted[(size_t)match];
    if (hint < 0 || (size_t)hint >= h.by_hint.size()) return false;
    const std::vector<review_candidate> &mine = h.by_hint[(size_t)hint];
    if (mine.size() >= 8) return false;
    for (const review_candidate &c : mine)
        if (strcmp(c.version, version) == 0) return false;
    return true;
}

void seen_version(void *ctx, int32_t match, int32_t hint, const char version[32], uint64_t, const char context[160]) {
    ext_scan *ex = static_cast<ext_scan *>(ctx);
    if (match < 0 || (size_t)match >= ex->hinted.size()) return;
    ext_hinted &h = ex->hinted[(size_t)match];
    if (hint < 0 || (size_t)hint >= h.by_hint.size()) return;
    std::vector<review_candidate> &mine = h.by_hint[(size_t)hint];
    bool known = false;
    KESTRUM_WORK(1 + mine.size());
    for (const review_candidate &c : mine) known = known || strcmp(c.version, version) == 0;
    if (!known && mine.size() < 8) {
        review_candidate c;
        memcpy(c.version, version, sizeof c.version);
        memcpy(c.source, context, sizeof c.source);
        mine.push_back(c);
    }
    if (known) return;
    h.seen.push_back(version_hash(version));
    if (h.seen.size() >= 2 * h.sorted + 64) compact(h);
}

uint64_t keep_both(void *ctx) {
    const ext_scan *ex = static_cast<const ext_scan *>(ctx);
    const uint64_t a = version_stream_keep_from(ex->versions), b = ev_bytes_keep_from(ex->bytes);
    return a < b ? a : b;
}

void walk_both(void *ctx, const uint8_t *bytes, uint64_t at, uint64_t len) {
    ext_scan *ex = static_cast<ext_scan *>(ctx);
    version_stream_feed(ex->versions, bytes, at, len);
    ev_bytes_feed(ex->bytes, bytes, at, len);
}

}  // namespace

ext_scan::~ext_scan() {
    ev_bytes_free(bytes);
    ext_prepared_free(prepared);
}

ext_scan *ext_scan_create(const elf_file *img) {
    std::unique_ptr<ext_scan> ex(new ext_scan);
    const int32_t n_rules = FINGERPRINT_DB_COUNT;
    std::vector<const char *> names((size_t)n_rules);
    for (int32_t i = 0; i < n_rules; i++) names[(size_t)i] = FINGERPRINT_DB[i].name;
    ev_sink_init(&ex->sink, names.data(), n_rules);
    ev_sink_init(&ex->byte_sink, names.data(), n_rules);
    // The string tables the walk of the bytes leaves to the compilation
    // units: those of the symbol tables the symbol walk takes, which the
    // section table alone locates.
    elf_image_open(img, &ex->elf);
    for (const elf_symbol_table &t : ex->elf.tables) {
        ex->str_lo.push_back(t.str_off);
        ex->str_hi.push_back(t.str_off + t.str_len);
    }
    ex->bytes = ev_bytes_begin(&ex->byte_sink, img->size, ex->str_lo, ex->str_hi);
    return ex.release();
}

void ext_scan_symbols(ext_scan *ex, elf_file *img, const symtab *syms, FILE *f) {
    // The image ext_scan_create read the section table of, unless the
    // scan's buffer moved since.
    if (ex->elf.bytes.data != img->data || ex->elf.bytes.size != img->size) elf_image_open(img, &ex->elf);
    filler fl{f, img};
    const ev_elf v{&ex->elf, fill_from_file, &fl};
    ev_symbol_refs refs;
    std::vector<uint64_t> lo, hi;  // as ext_scan_create found them
    ev_read_symbols(ex->elf, syms, &ex->sink, &refs, &lo, &hi);
    ev_read_anchored(&v, &refs, &ex->sink);
}

image_pass ext_scan_pass(ext_scan *ex, version_stream *vs, const component_match *every, int32_t n,
                         void *gate_ctx, bool (*gate)(void *gate_ctx, bool last)) {
    ex->hinted.clear();
    ex->hinted.resize(n > 0 ? (size_t)n : 0);
    for (size_t k = 0; k < ex->hinted.size(); k++) {
        ext_hinted &h = ex->hinted[k];
        h.rule = every[k].rule;
        h.by_hint.resize(h.rule && h.rule->version_hints ? (size_t)h.rule->n_version_hints : 0);
    }
    ex->versions = vs;
    version_stream_watch(vs, seen_version, ex, wants_version);
    return image_pass{ex, keep_both, walk_both, gate_ctx, gate};
}

void ext_scan_scores(ext_scan *ex, const rule_set &rules, const std::vector<uint8_t> &hits) {
    ex->scored.clear();
    ex->scored_rules = nullptr;
    ex->scored_n_rules = 0;
    size_t total = 0;
    for (int32_t r = 0; r < rules.count; r++) total += (size_t)rules.table[r].n_sigs;
    if (hits.size() != total) return;
    size_t at = 0;
    for (int32_t r = 0; r < rules.count; r++) {
        const fingerprint_rule &rule = rules.table[r];
        component_match m;
        memset(&m, 0, sizeof m);
        for (int32_t i = 0; i < rule.n_sigs; i++) {
            const fingerprint_sig *sig = &rule.sigs[i];
            m.total += sig->weight;
            if (!hits[at + (size_t)i]) continue;
            m.score += sig->weight;
            if (m.n_evidence < 8) m.evidence[m.n_evidence++] = sig;
        }
        at += (size_t)rule.n_sigs;
        if (m.score < 1) continue;
        m.rule = &rule;
        m.rule_index = r;
        ex->scored.push_back(m);
    }
    ex->scored_rules = rules.table;
    ex->scored_n_rules = rules.count;
}

void ext_scan_finish(ext_scan *ex) {
    ex->versions = nullptr;
    ev_bytes_free(ex->bytes);
    ex->bytes = nullptr;
    ev_sink_merge(&ex->sink, ex->byte_sink);
    ex->byte_sink.comps.clear();
    for (ext_hinted &h : ex->hinted) compact(h);
}

void ext_scan_candidates(const void *ctx, const fingerprint_rule *rule, review_conflict *c) {
    const ext_scan *ex = static_cast<const ext_scan *>(ctx);
    c->rule = rule;
    c->n_candidates = 0;
    c->more_candidates = 0;
    const ext_hinted *h = nullptr;
    for (const ext_hinted &k : ex->hinted)
        if (k.rule == rule) h = &k;
    // A set read with --rules holds its own copies of the built-in rules,
    // while the extended analysis names the built-in ones.
    for (const ext_hinted &k : ex->hinted)
        if (!h && k.rule && strcmp(k.rule->name, rule->name) == 0) h = &k;
    if (!h) return;
    // One hint after the other, as a walk per hint would meet them; the
    // first eight distinct ones overall are among each hint's first eight.
    for (const std::vector<review_candidate> &mine : h->by_hint)
        for (const review_candidate &k : mine) {
            bool known = false;
            for (int32_t i = 0; i < c->n_candidates; i++) known = known || strcmp(c->candidates[i].version, k.version) == 0;
            if (!known && c->n_candidates < 8) c->candidates[c->n_candidates++] = k;
        }
    const int64_t distinct = (int64_t)h->seen.size();
    c->more_candidates = distinct > c->n_candidates ? (int32_t)std::min<int64_t>(distinct - c->n_candidates, INT32_MAX) : 0;
}
