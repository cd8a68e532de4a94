#include "identify/review.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/work_meter.h"
#include "elf/elf_image.h"
#include "elf/elf_parser.h"
#include "identify/keyed_hash.h"
#include "identify/prefix_index.h"
#include "identify/version.h"

namespace {

bool starts_with(const char *s, const char *prefix) { return strncmp(s, prefix, strlen(prefix)) == 0; }

// The order of the sorts and searches over the image's names, each
// comparison counted (core/work_meter.h); a type of its own, so that the
// sorts inline it as they do std::less.
struct counted_less {
    template <class T>
    bool operator()(const T &a, const T &b) const {
        KESTRUM_WORK(1);
        return a < b;
    }
};

// A signature's hits are more than one name's worth when two signatures hit
// or a prefix signature did (it stands for several names). A single exact
// name is what applications define themselves as often as libraries do
// (SystemCoreClock, pbuf_alloc, f_open): alone it makes no near miss.
bool hits_corroborated(const component_match *sc) {
    if (sc == nullptr) return false;
    if (sc->n_evidence >= 2) return true;
    for (int32_t k = 0; k < sc->n_evidence; k++)
        if (sc->evidence[k]->kind == SIG_PREFIX) return true;
    return false;
}

// A trie over texts with an id each, and the walk that reports every text
// beginning a name: one walk per name, whatever the number of rules.
struct text_index {
    std::vector<const char *> texts;
    std::vector<int32_t> ids;
    prefix_index ix;
    std::vector<uint8_t> id_bits;  // per node: bit i set when a text of id i < 8 ends there
    void add(const char *text, int32_t id) {
        texts.push_back(text);
        ids.push_back(id);
    }
    void build() {
        prefix_build(&ix, texts.data(), ids.data(), texts.size());
        id_bits.assign(ix.nodes.size(), 0);
        for (size_t nd = 0; nd < ix.nodes.size(); nd++)
            for (int32_t j = 0; j < ix.nodes[nd].count; j++) {
                const int32_t id = ix.ids[(size_t)(ix.nodes[nd].first + j)];
                if (id >= 0 && id < 8) id_bits[nd] |= (uint8_t)(1u << id);
            }
    }
};

// Calls f(node, depth) for every node of t where a text that begins s ends,
// depth being its length; stops when f returns false. A node stands for all
// the texts ending there, so a walk costs a step per byte of the name
// however many texts are alike.
template <class F>
void each_node(const text_index &t, const char *s, F f) {
    int32_t node = 0;
    size_t depth = 0;
    for (;;) {
        KESTRUM_WORK(1);
        if (t.ix.nodes[(size_t)node].count > 0 && !f(node, depth)) return;
        if (s[depth] == '\0') break;
        node = prefix_step(&t.ix, node, (uint8_t)s[depth]);
        if (node < 0) break;
        depth++;
    }
}

bool any_text(const text_index &t, const char *s) {
    bool hit = false;
    each_node(t, s, [&](int32_t, size_t) { return !(hit = true); });
    return hit;
}

// What the unattributed tally leaves out: the toolchain's names, "__" and
// the namespaces and signature prefixes of the components found.
void build_claimed(text_index *t, const component_match *matches, int32_t n) {
    t->add("__", 0);
    for (const char *p : TOOLCHAIN) t->add(p, 0);
    for (int32_t i = 0; i < n; i++) {
        const fingerprint_rule *r = matches[i].rule;
        for (int32_t k = 0; k < r->n_namespaces; k++) t->add(r->namespaces[k], 0);
        for (int32_t k = 0; k < r->n_sigs; k++)
            if (r->sigs[k].kind == SIG_PREFIX) t->add(r->sigs[k].pattern, 0);
    }
    t->build();
}

// The names a found component's rule claims: one of its namespaces or
// signature prefixes begins them (id 0), or they are one of its exact names,
// a clone suffix after a dot allowed (id 1).
void build_found(text_index *t, const component_match *matches, int32_t n) {
    for (int32_t i = 0; i < n; i++) {
        const fingerprint_rule *r = matches[i].rule;
        for (int32_t k = 0; k < r->n_namespaces; k++) t->add(r->namespaces[k], 0);
        for (int32_t k = 0; k < r->n_sigs; k++) t->add(r->sigs[k].pattern, r->sigs[k].kind == SIG_PREFIX ? 0 : 1);
    }
    t->build();
}

bool found_claims(const text_index &t, const char *name) {
    bool hit = false;
    each_node(t, name, [&](int32_t node, size_t depth) {
        if ((t.id_bits[(size_t)node] & 1) || name[depth] == '\0' || name[depth] == '.') hit = true;
        return !hit;
    });
    return hit;
}

// Per node of a trie of rules' prefixes (ids are rules): the rules for which
// it is a top prefix, one with no other prefix of the same rule above it,
// as top_rules[top_first[node]] up to top_rules[top_first[node + 1]]. The
// names under a rule's prefixes are those under its top ones, and no name
// is under two of them: counts kept per node add up to counts per rule.
void top_prefixes(const prefix_index &ix, int32_t n_rules, std::vector<int32_t> *top_first,
                  std::vector<int32_t> *top_rules) {
    const size_t n_nodes = ix.nodes.size();
    std::vector<std::vector<int32_t>> at(n_nodes);
    std::vector<int32_t> on_path((size_t)(n_rules > 0 ? n_rules : 0), 0);
    std::vector<int32_t> added;
    std::vector<size_t> added_from(n_nodes, 0);
    std::vector<int32_t> todo = {0};  // nodes to enter; ~node to leave
    while (!todo.empty()) {
        const int32_t here = todo.back();
        todo.pop_back();
        if (here < 0) {
            for (size_t k = added_from[(size_t)~here]; k < added.size(); k++) on_path[(size_t)added[k]] = 0;
            added.resize(added_from[(size_t)~here]);
            continue;
        }
        const prefix_node &pn = ix.nodes[(size_t)here];
        added_from[(size_t)here] = added.size();
        for (int32_t j = 0; j < pn.count; j++) {
            const int32_t r = ix.ids[(size_t)(pn.first + j)];
            if (on_path[(size_t)r]) continue;
            on_path[(size_t)r] = 1;
            added.push_back(r);
            at[(size_t)here].push_back(r);
        }
        todo.push_back(~here);
        for (int32_t c = pn.child; c >= 0; c = ix.nodes[(size_t)c].sibling) todo.push_back(c);
    }
    top_first->assign(1, 0);
    top_rules->clear();
    for (size_t nd = 0; nd < n_nodes; nd++) {
        top_rules->insert(top_rules->end(), at[nd].begin(), at[nd].end());
        top_first->push_back((int32_t)top_rules->size());
    }
}

// The image's code and data symbols in address order, as far as their names
// are in the name list (so every name used here was checked by the name
// extraction): the symbol table, or the dynamic one when there is none.
// The tables are the name list's own, so each entry is read once however
// many section headers name it. known: the name list's pointers, sorted.
std::vector<std::pair<uint64_t, const char *>> by_address(const elf_image &img, const std::vector<const char *> &known) {
    std::vector<std::pair<uint64_t, const char *>> out;
    if (known.empty()) return out;
    for (uint32_t want : {ELF_SHT_SYMTAB, ELF_SHT_DYNSYM}) {
        elf_sym_walk w;
        elf_sym_walk_begin(img, want, &w);
        elf_sym s;
        while (elf_sym_next(&w, &s)) {
            if (s.first_in_table) continue;
            if ((s.type != ELF_STT_OBJECT && s.type != ELF_STT_FUNC) || s.shndx == 0 || s.shndx >= 0xFF00) continue;  // defined
            if (!s.named) continue;
            if (std::binary_search(known.begin(), known.end(), s.name, counted_less())) out.emplace_back(s.value, s.name);
        }
        if (!out.empty()) break;
    }
    std::sort(out.begin(), out.end(), counted_less());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

void find_near_misses(const elf_image &elf, const symtab *syms, const component_match *matches, int32_t n_matches,
                      const fingerprint_rule *rules, int32_t n_rules, review_findings *out,
                      const review_source *source) {
    // Every rule again with a threshold of 1: the scores of the rules that
    // hit anything, found exactly as the real matching finds them; from the
    // scan's own walk when it gave them for this list and table.
    const bool given = source && source->scored && source->scored_syms == syms && source->scored_rules == rules &&
                       source->scored_n_rules == n_rules;
    std::vector<fingerprint_rule> lowered;
    std::vector<component_match> walked;
    if (!given) {
        lowered.assign(rules, rules + n_rules);
        for (fingerprint_rule &r : lowered) r.threshold = 1;
        fingerprint_scan_rules(lowered.data(), n_rules, syms, &walked);
    }
    const std::vector<component_match> &scored = given ? *source->scored : walked;
    const int32_t n_scored = (int32_t)scored.size();
    std::vector<int32_t> score_of((size_t)n_rules, -1);  // rule -> its entry in scored
    for (int32_t k = 0; k < n_scored; k++) score_of[(size_t)scored[(size_t)k].rule_index] = k;

    // The counted prefixes of the rules not found, by rule.
    std::vector<uint8_t> matched((size_t)n_rules, 0);
    text_index counted, claimed_ix;
    std::vector<const char *> own;
    std::vector<std::string_view> found_names;  // of the matches, sorted
    for (int32_t i = 0; i < n_matches; i++) found_names.emplace_back(matches[i].rule->name);
    std::sort(found_names.begin(), found_names.end());
    for (int32_t i = 0; i < n_rules; i++) {
        matched[(size_t)i] = std::binary_search(found_names.begin(), found_names.end(), std::string_view(rules[i].name));
        if (matched[(size_t)i]) continue;
        review_counted_prefixes(&rules[i], &own);
        for (const char *p : own) counted.add(p, i);
    }
    counted.build();
    build_claimed(&claimed_ix, matches, n_matches);
    std::vector<int32_t> top_first, top_rules;
    top_prefixes(counted.ix, n_rules, &top_first, &top_rules);

    // The unattributed names under each rule's counted prefixes; a name
    // that two prefixes of one rule begin (lfs, lfs_) counts once, as only
    // the top one is counted. The names are counted per node, then added
    // up per rule: many rules on one prefix cost a name nothing more.
    std::vector<uint64_t> under((size_t)counted.ix.nodes.size(), 0);
    for (uint64_t s = 0; s < syms->count; s++) {
        KESTRUM_WORK(1);
        const char *name = syms->names[s];
        int checked = -1;
        each_node(counted, name, [&](int32_t node, size_t) {
            if (checked < 0) checked = any_text(claimed_ix, name) ? 0 : 1;
            if (checked == 0) return false;
            under[(size_t)node]++;
            return true;
        });
    }
    std::vector<uint64_t> ns_names((size_t)n_rules, 0);
    for (size_t nd = 0; nd < under.size(); nd++)
        for (int32_t k = top_first[nd]; k < top_first[nd + 1]; k++) ns_names[(size_t)top_rules[(size_t)k]] += under[nd];

    // Where enough of them are, those among a found component's code are
    // taken out again: a run of a rule's names in address order that lies
    // between two symbols a found component claims is that component's own
    // helpers with names like another library's (STM32 HAL's
    // FLASH_WaitForLastOperation and RCC_ ones beside the Standard
    // Peripheral Library's), not a trace of the rule. The walk in address
    // order is paid only then.
    bool any_candidate = false;
    for (int32_t i = 0; i < n_rules; i++) any_candidate = any_candidate || ns_names[(size_t)i] >= REVIEW_NAMESPACE_MIN;
    if (any_candidate && n_matches > 0) {
        std::vector<const char *> known(syms->names, syms->names + syms->count);
        std::sort(known.begin(), known.end(), counted_less());
        const std::vector<std::pair<uint64_t, const char *>> order = by_address(elf, known);
        text_index found_ix;
        build_found(&found_ix, matches, n_matches);
        // The candidate rules by the set of their top prefixes' nodes: the
        // rules of one set have the same names in the same places, so each
        // set is weighed once however many rules share it.
        std::vector<std::vector<int32_t>> nodes_of((size_t)n_rules);
        std::vector<uint8_t> wanted(counted.ix.nodes.size(), 0);
        for (size_t nd = 0; nd < wanted.size(); nd++)
            for (int32_t k = top_first[nd]; k < top_first[nd + 1]; k++) {
                const int32_t rule = top_rules[(size_t)k];
                if (ns_names[(size_t)rule] < REVIEW_NAMESPACE_MIN) continue;
                nodes_of[(size_t)rule].push_back((int32_t)nd);
                wanted[nd] = 1;
            }
        // Each wanted node's positions in the order, ascending.
        std::vector<std::vector<uint32_t>> at(wanted.size());
        std::vector<uint8_t> found(order.size());
        for (size_t k = 0; k < order.size() && k < UINT32_MAX; k++) {
            KESTRUM_WORK(1);
            found[k] = found_claims(found_ix, order[k].second);
            each_node(counted, order[k].second, [&](int32_t node, size_t) {
                if (wanted[(size_t)node]) at[(size_t)node].push_back((uint32_t)k);
                return true;
            });
        }
        std::map<std::vector<int32_t>, uint64_t> drop_of;  // per set of nodes
        for (int32_t i = 0; i < n_rules; i++) {
            if (nodes_of[(size_t)i].empty()) continue;
            auto known_drop = drop_of.find(nodes_of[(size_t)i]);
            if (known_drop != drop_of.end()) {
                ns_names[(size_t)i] -= std::min(known_drop->second, ns_names[(size_t)i]);
                continue;
            }
            // The rule's positions: its top prefixes begin no name in common.
            std::vector<uint32_t> pos;
            for (int32_t nd : nodes_of[(size_t)i]) pos.insert(pos.end(), at[(size_t)nd].begin(), at[(size_t)nd].end());
            if (nodes_of[(size_t)i].size() > 1) std::sort(pos.begin(), pos.end());
            KESTRUM_WORK(pos.size());
            std::vector<const char *> inside;
            for (size_t a = 0; a < pos.size();) {
                size_t b = a + 1;
                while (b < pos.size() && pos[b] == pos[b - 1] + 1) b++;
                size_t first = pos[a], last = pos[b - 1];
                if (first > 0 && last + 1 < order.size() && found[first - 1] && found[last + 1])
                    for (size_t k = first; k <= last; k++) inside.push_back(order[k].second);
                a = b;
            }
            // A name the list holds more than once (entries sharing a
            // string) was counted once per entry.
            std::sort(inside.begin(), inside.end(), counted_less());
            inside.erase(std::unique(inside.begin(), inside.end()), inside.end());
            uint64_t drop = 0;
            for (const char *name : inside) {
                if (any_text(claimed_ix, name)) continue;
                auto range = std::equal_range(known.begin(), known.end(), name, counted_less());
                drop += (uint64_t)(range.second - range.first);
            }
            drop_of.emplace(nodes_of[(size_t)i], drop);
            ns_names[(size_t)i] -= std::min(drop, ns_names[(size_t)i]);
        }
    }

    for (int32_t i = 0; i < n_rules; i++) {
        const fingerprint_rule *r = &rules[i];
        if (matched[(size_t)i]) continue;
        const component_match *sc = score_of[(size_t)i] < 0 ? nullptr : &scored[(size_t)score_of[(size_t)i]];
        int32_t score = sc ? sc->score : 0;
        bool by_score = score > 0 && 2 * score >= r->threshold && hits_corroborated(sc);
        bool by_names = ns_names[(size_t)i] >= REVIEW_NAMESPACE_MIN;
        if (!by_score && !by_names) continue;
        if (out->n_near_misses >= (int32_t)(sizeof out->near_misses / sizeof out->near_misses[0])) break;
        review_near_miss &m = out->near_misses[out->n_near_misses++];
        m.rule = r;
        m.score = score;
        m.n_hits = 0;
        // The hits point into the real rule's signatures, not the copy's.
        if (sc)
            for (int32_t k = 0; k < sc->n_evidence; k++)
                m.hits[m.n_hits++] = given ? sc->evidence[k] : r->sigs + (sc->evidence[k] - lowered[(size_t)i].sigs);
        m.namespace_names = ns_names[(size_t)i];
    }
}

// What the walk of the image met for one match: under each of its hints the
// first eight distinct versions, each with the text around its first
// occurrence, and every distinct version of all its hints. A pass per hint,
// one hint after the other, keeps the first eight versions overall, and
// those are among each hint's first eight: by a hint's ninth version eight
// distinct ones have been met, its own or earlier hints'.
struct hinted_versions {
    std::vector<std::vector<review_candidate>> by_hint;
    std::set<std::string> seen;
};

}  // namespace

// What a version walk met for each of the matches it was begun with.
struct review_versions {
    std::vector<const fingerprint_rule *> rules;
    std::vector<hinted_versions> met;
};

namespace {

// Whether seen_candidate would keep the text around an occurrence: a
// version new among its hint's first eight.
bool wants_candidate(void *ctx, int32_t match, int32_t hint, const char version[32]) {
    const review_versions &all = *static_cast<const review_versions *>(ctx);
    const std::vector<review_candidate> &mine = all.met[(size_t)match].by_hint[(size_t)hint];
    if (mine.size() >= 8) return false;
    for (const review_candidate &c : mine)
        if (strcmp(c.version, version) == 0) return false;
    return true;
}

void seen_candidate(void *ctx, int32_t match, int32_t hint, const char version[32], uint64_t,
                    const char context[160]) {
    hinted_versions &h = static_cast<review_versions *>(ctx)->met[(size_t)match];
    std::vector<review_candidate> &mine = h.by_hint[(size_t)hint];
    KESTRUM_WORK(1 + mine.size());
    for (const review_candidate &c : mine)
        if (strcmp(c.version, version) == 0) return;  // met before under this hint, so in seen
    if (mine.size() < 8) {
        review_candidate c;
        memcpy(c.version, version, sizeof c.version);
        memcpy(c.source, context, sizeof c.source);
        mine.push_back(c);
    }
    KESTRUM_WORK(1);
    h.seen.insert(version);
}

// Names of the entries the unattributed tally should not have counted: the
// symbol table's file entries and the symbols a linker script defines
// (untyped, global, defined). Pointers into the image, as the name list
// holds them, from the tables the name extraction reads.
void names_not_code(const elf_image &img, std::vector<const char *> *files, std::vector<const char *> *linker) {
    // In the image's own class and byte order: --extended reads 64-bit and
    // big-endian images too, and files that are not ELF (.hex, .bin, .uf2),
    // which have no tables.
    elf_sym_walk w;
    elf_sym_walk_begin(img, 0, &w);
    elf_sym sym;
    while (elf_sym_next(&w, &sym)) {
        if (!sym.named) continue;
        if (sym.type == ELF_STT_FILE)
            files->push_back(sym.name);
        else if (sym.type == ELF_STT_NOTYPE && sym.bind == 1 && sym.shndx != 0)
            linker->push_back(sym.name);
    }
}

// A set of name pointers, open addressing under a multiplier the image
// cannot know (the process's hash key): the names' places are the image's
// string offsets, which a crafted image chooses.
struct pointer_set {
    std::vector<uintptr_t> slots;  // 0: empty
    uint64_t mult = 1;
    int shift = 63;

    size_t slot_of(uintptr_t p) const { return (size_t)(((uint64_t)p * mult) >> shift); }
    void build(const std::vector<const char *> &a, const std::vector<const char *> &b) {
        size_t bits = 4;
        while (((size_t)1 << bits) < 2 * (a.size() + b.size())) bits++;
        slots.assign((size_t)1 << bits, 0);
        shift = 64 - (int)bits;
        mult = process_hash_key(HASH_CLASSES).k1 | 1;
        for (const std::vector<const char *> *v : {&a, &b})
            for (const char *p : *v) {
                size_t i = slot_of((uintptr_t)p);
                while (slots[i] != 0 && slots[i] != (uintptr_t)p) {
                    KESTRUM_WORK(1);
                    i = (i + 1) & (slots.size() - 1);
                }
                slots[i] = (uintptr_t)p;
            }
    }
    bool has(const char *p) const {
        size_t i = slot_of((uintptr_t)p);
        while (slots[i] != 0) {
            KESTRUM_WORK(1);
            if (slots[i] == (uintptr_t)p) return true;
            i = (i + 1) & (slots.size() - 1);
        }
        return false;
    }
};

}  // namespace

const review_near_miss *review_near_miss_for_group(const review_findings *f, const char *group_name) {
    for (int32_t i = 0; i < f->n_near_misses; i++) {
        const fingerprint_rule *r = f->near_misses[i].rule;
        for (int32_t k = 0; k < r->n_namespaces; k++)
            if (starts_with(group_name, r->namespaces[k])) return &f->near_misses[i];
    }
    return nullptr;
}

void review_counted_prefixes(const fingerprint_rule *r, std::vector<const char *> *out) {
    out->clear();
    for (int32_t k = 0; k < r->n_namespaces; k++) {
        bool begins_a_signature = false;
        for (int32_t j = 0; j < r->n_sigs && !begins_a_signature; j++)
            begins_a_signature = starts_with(r->sigs[j].pattern, r->namespaces[k]);
        if (begins_a_signature) out->push_back(r->namespaces[k]);
    }
    if (out->empty()) out->assign(r->namespaces, r->namespaces + r->n_namespaces);
}

review_versions *review_versions_watch(version_stream *vs, const component_match *matches, int32_t n) {
    std::unique_ptr<review_versions> rv(new review_versions);
    for (int32_t i = 0; i < n; i++) {
        const fingerprint_rule *r = matches[i].rule;
        rv->rules.push_back(r);
        rv->met.emplace_back();
        rv->met.back().by_hint.resize(r && r->version_hints ? (size_t)r->n_version_hints : 0);
    }
    version_stream_watch(vs, seen_candidate, rv.get(), wants_candidate);
    return rv.release();
}

void review_versions_candidates(const void *ctx, const fingerprint_rule *rule, review_conflict *c) {
    const review_versions *rv = static_cast<const review_versions *>(ctx);
    c->rule = rule;
    c->n_candidates = 0;
    c->more_candidates = 0;
    size_t i = 0;
    while (i < rv->rules.size() && rv->rules[i] != rule) i++;
    if (i == rv->rules.size()) return;
    const hinted_versions &h = rv->met[i];
    // One hint after the other, as a pass per hint meets them.
    for (const std::vector<review_candidate> &mine : h.by_hint)
        for (const review_candidate &k : mine) {
            bool known = false;
            for (int32_t j = 0; j < c->n_candidates && !known; j++) known = strcmp(c->candidates[j].version, k.version) == 0;
            if (!known && c->n_candidates < 8) c->candidates[c->n_candidates++] = k;
        }
    const uint64_t distinct = h.seen.size();
    if (distinct > (uint64_t)c->n_candidates)
        c->more_candidates = (int32_t)std::min<uint64_t>(distinct - (uint64_t)c->n_candidates, INT32_MAX);
}

void review_versions_free(review_versions *rv) { delete rv; }

void review_collect_candidates(const elf_file *elf, const fingerprint_rule *const *rules, int32_t n,
                               review_conflict *out) {
    if (n < 1) return;
    // The version walk of the scan over the rules' hints, all at once,
    // watching every occurrence it accepts.
    std::vector<component_match> wanted((size_t)n);
    for (int32_t i = 0; i < n; i++) {
        memset(&wanted[(size_t)i], 0, sizeof wanted[(size_t)i]);
        wanted[(size_t)i].rule = rules[i];
    }
    std::unique_ptr<version_stream, void (*)(version_stream *)> vs(
        version_stream_begin(wanted.data(), n, elf->data ? elf->size : 0), version_stream_free);
    std::unique_ptr<review_versions> rv(review_versions_watch(vs.get(), wanted.data(), n));
    if (elf->data != nullptr) version_stream_feed(vs.get(), elf->data, 0, elf->size);
    for (int32_t i = 0; i < n; i++) review_versions_candidates(rv.get(), rules[i], &out[i]);
}

void review_scan_conflicts(const elf_file *elf, const component_match *matches, int32_t n_matches,
                           review_findings *out, const review_source *source) {
    out->n_conflicts = 0;
    std::vector<const fingerprint_rule *> unversioned;
    for (int32_t i = 0; i < n_matches; i++)
        if (matches[i].version[0] == '\0' && matches[i].rule->n_version_hints > 0) unversioned.push_back(matches[i].rule);
    std::vector<review_conflict> found(unversioned.size());
    const bool given = source && source->candidates && source->ctx;
    if (given) {
        for (size_t k = 0; k < unversioned.size(); k++) source->candidates(source->ctx, unversioned[k], &found[k]);
    } else {
        review_collect_candidates(elf, unversioned.data(), (int32_t)unversioned.size(), found.data());
    }
    for (const review_conflict &c : found)
        if (c.n_candidates >= 2 && out->n_conflicts < 64) out->conflicts[out->n_conflicts++] = c;
}

namespace {

// The tally without file entries and linker-script symbols.
// Whether the scan's tally (source->base_*) was made of this list with
// these matches.
bool same_tally(const review_source *source, const symtab *syms, const component_match *matches,
                int32_t n_matches) {
    if (!source || !source->base_groups || source->base_syms != syms || source->n_base_matches != n_matches)
        return false;
    for (int32_t m = 0; m < n_matches; m++)
        if (source->base_matches[m].rule != matches[m].rule) return false;
    return true;
}

int clean_tally(const elf_image &elf, const symtab *syms, const component_match *matches, int32_t n_matches,
                review_findings *out, const review_source *source) {
    std::vector<const char *> files, linker;
    names_not_code(elf, &files, &linker);
    // Every name is looked up: in a table by address, not a sorted list.
    pointer_set leave, file_set;
    leave.build(files, linker);
    file_set.build(files, {});
    if (same_tally(source, syms, matches, n_matches)) {
        int32_t n = -1;
        try {
            std::vector<const char *> removed;
            for (uint64_t s = 0; s < syms->count; s++) {
                KESTRUM_WORK(1);
                const char *name = syms->names[s];
                if (!leave.has(name)) continue;
                (file_set.has(name) ? out->file_entries : out->linker_symbols)++;
                removed.push_back(name);
            }
            n = coverage_families_without(source->base_groups, source->n_base_groups, source->base_complete,
                                          source->base_unattributed, matches, n_matches, removed.data(),
                                          removed.size(), out->groups, REVIEW_MAX_GROUPS, &out->unattributed);
        } catch (const std::bad_alloc &) {
            n = -1;
        }
        if (n >= 0) {
            out->group_count = n;
            return 0;
        }
        out->file_entries = out->linker_symbols = 0;
    }
    symtab kept{};
    kept.names = (const char **)malloc((size_t)std::max<uint64_t>(syms->count, 1) * sizeof(const char *));
    if (kept.names == nullptr) return -1;
    for (uint64_t s = 0; s < syms->count; s++) {
        KESTRUM_WORK(1);
        const char *name = syms->names[s];
        if (leave.has(name)) {
            bool is_file = file_set.has(name);
            (is_file ? out->file_entries : out->linker_symbols)++;
            continue;
        }
        kept.names[kept.count++] = name;
    }
    kept.cap = syms->count;
    out->group_count = coverage_families(&kept, matches, n_matches, out->groups, REVIEW_MAX_GROUPS, &out->unattributed);
    free((void *)kept.names);
    return 0;
}

}  // namespace

int review_scan_names(const elf_file *elf, const symtab *syms, const component_match *matches, int32_t n_matches,
                      review_findings *out, const fingerprint_rule *rules, int32_t n_rules,
                      const review_source *source) {
    memset(out, 0, sizeof *out);
    if (rules == nullptr) {
        rules = FINGERPRINT_DB;
        n_rules = FINGERPRINT_DB_COUNT;
    }
    elf_image img;
    elf_image_open(elf, &img);
    find_near_misses(img, syms, matches, n_matches, rules, n_rules, out, source);
    return clean_tally(img, syms, matches, n_matches, out, source);
}

int review_scan(const elf_file *elf, const symtab *syms, const component_match *matches, int32_t n_matches,
                review_findings *out, const fingerprint_rule *rules, int32_t n_rules, const review_source *source) {
    memset(out, 0, sizeof *out);
    if (rules == nullptr) {
        rules = FINGERPRINT_DB;
        n_rules = FINGERPRINT_DB_COUNT;
    }
    elf_image img;
    elf_image_open(elf, &img);
    find_near_misses(img, syms, matches, n_matches, rules, n_rules, out, source);
    review_scan_conflicts(elf, matches, n_matches, out, source);
    return clean_tally(img, syms, matches, n_matches, out, source);
}
