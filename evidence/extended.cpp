#include "evidence/extended.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "elf/elf_image.h"
#include "evidence/evidence_db.h"
#include "evidence/ext_scan.h"
#include "core/scan_input.h"
#include "identify/coverage.h"
#include "identify/library_strings.h"
#include "identify/rule_set.h"

namespace {

bool conclusive_method(int32_t m) {
    return m == EVM_VERSION_STRING || m == EVM_DATA_SYMBOL || m == EVM_FUNCTION || m == EVM_RECORD;
}

// Extended weights of one component: what its own texts, records, paths
// and compilation units add to the symbol score. A version text or record
// of the library itself, or a path to a source file of its own folders,
// shows it is linked; a bare file name or header path is capped below the
// threshold, so it needs other evidence beside it.
int32_t extended_points(const ev_component_state &c, int32_t threshold, bool *conclusive) {
    *conclusive = false;
    for (int32_t m = 0; m < EVM_COUNT; m++)
        if (conclusive_method(m) && c.count[m] > 0) *conclusive = true;
    int32_t pts = *conclusive ? threshold : 0;
    if (c.strong_paths > 0) {
        pts += threshold;
    } else {
        int64_t weak = 2 * (int64_t)c.weak_paths;
        pts += (int32_t)(weak < threshold - 1 ? weak : threshold - 1);
    }
    int64_t units = 2 * (int64_t)c.units_distinct + (c.units_distinct > 0 ? c.units_generic : 0);
    pts += (int32_t)(units < threshold ? units : threshold);
    // The library's own strings reached their table's threshold (a few,
    // each its own, or its version banner): that shows it is linked.
    if (c.count[EVM_LIBRARY_STRINGS] > 0) pts += threshold;
    return pts;
}

void describe(const scan_result *img, const ev_observation &o, char *where, size_t cap) {
    if (o.where[0] && o.method != EVM_COMPILATION_UNIT) {
        if (o.offset != UINT64_MAX) {
            char place[64];
            extended_place(img, o.offset, place, sizeof place);
            // A place cut short still names its section.
            if (snprintf(where, cap, "%s (%s)", o.where, place) < 0) where[0] = '\0';
        } else {
            snprintf(where, cap, "%s", o.where);
        }
    } else if (o.offset != UINT64_MAX) {
        extended_place(img, o.offset, where, cap);
    } else {
        snprintf(where, cap, "%s", "");
    }
}

const char *method_with_article(int32_t m) {
    switch (m) {
    case EVM_VERSION_STRING: return "its version string";
    case EVM_DATA_SYMBOL: return "its version symbol";
    case EVM_FUNCTION: return "its version function";
    case EVM_RECORD: return "its record";
    case EVM_SOURCE_PATH: return "its own source paths";
    case EVM_COMPILATION_UNIT: return "its compilation units";
    case EVM_LIBRARY_STRINGS: return "strings it is known to hold";
    default: return "its source folders";
    }
}

}  // namespace

namespace {

// What the input readers found beyond the bytes: the ESP-IDF application
// description of an ESP image (or of a stripped ESP-IDF ELF file), and the
// strings the libraries are known to hold, over the whole image.
void read_input(const scan_input *in, ev_sink *s) {
    const esp_app_description &d = in->image.esp_app;
    const int32_t esp = ev_component_index(s, EV_ESP_IDF);
    if (d.present && esp >= 0) {
        ev_observation o;
        memset(&o, 0, sizeof o);
        o.component = esp;
        o.method = EVM_RECORD;
        o.strong = 1;
        o.offset = d.content_offset;
        snprintf(o.where, sizeof o.where, "esp_app_desc_t");
        snprintf(o.text, sizeof o.text, "idf_ver \"%s\", project \"%s\" version \"%s\"", d.idf_version.c_str(),
                 d.project_name.c_str(), d.version.c_str());
        ev_plain_version(d.idf_version.c_str(), d.idf_version.size(), o.version);
        ev_observe(s, o);
    }
    for (const library_strings_match &m : library_strings_scan(in->bytes.data, in->bytes.size)) {
        const library_strings_rule &rule = LIBRARY_STRINGS[m.rule];
        const int32_t comp = ev_component_index(s, rule.component);
        if (comp < 0) continue;
        for (const library_string_hit &h : m.hits) {
            ev_observation o;
            memset(&o, 0, sizeof o);
            o.component = comp;
            o.method = EVM_LIBRARY_STRINGS;
            o.strong = 1;
            o.offset = h.offset;
            // The image's own string that holds it (a banner with its version).
            size_t n = 0;
            const uint8_t *at = in->bytes.data + h.offset;
            while (h.offset + n < in->bytes.size && n + 1 < sizeof o.text && at[n] >= 0x20 && at[n] < 0x7F) n++;
            if (n == 0) n = (size_t)snprintf(o.text, sizeof o.text, "%s", rule.strings[h.string].text);
            else memcpy(o.text, at, n);
            o.text[n < sizeof o.text ? n : sizeof o.text - 1] = '\0';
            ev_observe(s, o);
        }
    }
}

}  // namespace

double extended_confidence_of(const ext_finding *f) {
    int32_t t = f->rule->threshold < 1 ? 1 : f->rule->threshold;
    double excess = (double)f->points / (double)t - 1.0;
    if (excess > 1.0) excess = 1.0;
    if (excess < 0.0) excess = 0.0;
    // Without a single symbol name of its own a finding stands below every
    // symbol match (whose confidence starts at 0.55).
    if (f->symbol_points == 0 && !f->by_symbols) return 0.30 + 0.2 * excess;
    return 0.55 + 0.4 * excess;
}

void extended_place(const scan_result *r, uint64_t offset, char *out, size_t cap) {
    // An image read from a file without symbols is placed by its input.
    if (r->input) return scan_input_place(r->input, offset, out, cap);
    // The section table the scan read, when the image is still the one it
    // was read from.
    elf_image own;
    const elf_image *img = &own;
    if (r->ext && r->ext->elf.bytes.data == r->elf.data && r->ext->elf.bytes.size == r->elf.size)
        img = &r->ext->elf;
    else
        elf_image_open(&r->elf, &own);
    for (const elf_section &s : img->sections) {
        if (s.type == ELF_SHT_NULL || s.type == ELF_SHT_NOBITS || s.size == 0) continue;
        if (offset >= s.offset && offset - s.offset < s.size) {
            const char *name = elf_image_section_name(*img, s);
            char shown[40];
            size_t n = 0;
            for (; name[n] && n < sizeof shown - 1; n++)
                shown[n] = (name[n] >= 0x20 && name[n] <= 0x7E) ? name[n] : '?';
            shown[n] = '\0';
            snprintf(out, cap, "%s+0x%" PRIx64, n ? shown : "section", offset - s.offset);
            return;
        }
    }
    snprintf(out, cap, "offset 0x%" PRIx64, offset);
}

const ext_finding *extended_finding_of(const ext_result *x, const fingerprint_rule *rule) {
    for (const ext_finding &f : x->findings)
        if (f.rule == rule) return &f;
    return nullptr;
}

// What the analysis and its review work out from the names alone, while
// the scan's pass still reads the file: the match of the rules the
// evidence partly speaks for, the tally of the names left unattributed and
// the review's near misses and tally. Each is taken again only when the
// analysis after the pass asks for it with the same inputs, which it does
// unless the walk of the bytes found another component; else it is worked
// out again, so the result never depends on it.
struct ext_prepared {
    bool have_partial = false;
    std::vector<int32_t> partial_of;  // the rules matched with a threshold of 1
    std::vector<component_match> partial;
    bool have_tally = false;
    std::vector<uint8_t> found_rule;              // the built-in rules found
    std::vector<const fingerprint_rule *> listed; // the rules of the matches listed, in order
    uint64_t attributed = 0;
    symbol_group groups[12];
    int32_t group_count = 0;
    uint64_t unattributed = 0, all_groups = 0;
    bool have_review = false;
    const fingerprint_rule *table = nullptr;
    int32_t n_table = 0;
    review_findings review;  // conflicts not filled: those take the pass's versions
};

void ext_prepared_free(ext_prepared *p) { delete p; }

namespace {

std::vector<const fingerprint_rule *> listed_rules(const ext_result *x) {
    std::vector<const fingerprint_rule *> v;
    for (int32_t k = 0; k < x->match_count; k++) v.push_back(x->matches[k].rule);
    return v;
}

std::vector<uint8_t> found_rules(const ext_result *x) {
    std::vector<uint8_t> v((size_t)FINGERPRINT_DB_COUNT, 0);
    for (const ext_finding &f : x->findings)
        if (f.db_index >= 0 && f.db_index < FINGERPRINT_DB_COUNT) v[(size_t)f.db_index] = 1;
    return v;
}

// The analysis of r from what the readers observed (sink). builtin: how
// many rules of the set scanned with are the built-in ones. memo: what the
// analysis worked out before, to take again where it asks the same; with
// record, what it works out is kept there instead.
void analyse_sink(const scan_result *r, const ev_sink &sink, int32_t builtin, ext_result *x,
                  const ext_path_map *paths, ext_prepared *memo, bool record);

}  // namespace

void extended_free(ext_result *x) {
    symtab_free(&x->remaining);
    x->findings.clear();
    x->findings.shrink_to_fit();
    x->ran = 0;
}

void extended_analyse(const scan_result *r, ext_result *x, const ext_path_map *paths) {
    const int32_t n_rules = FINGERPRINT_DB_COUNT;
    const int32_t builtin = r->found ? std::min(r->found->subject.builtin_rules, n_rules) : n_rules;
    if (r->ext) {
        // Read while the scan read the file (evidence/ext_scan.h).
        analyse_sink(r, r->ext->sink, builtin, x, paths, r->ext->prepared, false);
        return;
    }
    std::vector<const char *> names((size_t)n_rules);
    for (int32_t i = 0; i < n_rules; i++) names[(size_t)i] = FINGERPRINT_DB[i].name;
    ev_sink sink;
    ev_sink_init(&sink, names.data(), n_rules);

    elf_image img;
    ev_symbol_refs refs;
    std::vector<uint64_t> str_lo, str_hi;
    const scan_input *in = r->input;
    if (in) {
        // A file without symbol names: its image, as its input read it, is
        // what the readers of bytes take (core/scan_input).
        memset(&refs, 0, sizeof refs);
        ev_read_bytes(&in->bytes, str_lo, str_hi, &sink);
        read_input(in, &sink);
    } else {
        elf_image_open(&r->elf, &img);
        const ev_elf v{&img, nullptr, nullptr};
        ev_read_symbols(img, &r->syms, &sink, &refs, &str_lo, &str_hi);
        ev_read_anchored(&v, &refs, &sink);
        ev_read_bytes(&r->elf, str_lo, str_hi, &sink);
    }
    analyse_sink(r, sink, builtin, x, paths, nullptr, false);
}

void extended_prepare(const scan_result *r, ext_scan *ex, const rule_set &rules) {
    try {
        std::unique_ptr<ext_prepared> p(new ext_prepared);
        ext_result x;
        struct releaser {
            ext_result *x;
            ~releaser() { extended_free(x); }
        } release{&x};
        analyse_sink(r, ex->sink, std::min(rules.builtin_rules, FINGERPRINT_DB_COUNT), &x, nullptr, p.get(), true);
        review_source names_only{nullptr, nullptr};
        names_only.scored = &ex->scored;
        names_only.scored_syms = &r->syms;
        names_only.scored_rules = ex->scored_rules;
        names_only.scored_n_rules = ex->scored_n_rules;
        names_only.base_groups = ex->tally.data();
        names_only.n_base_groups = (int32_t)ex->tally.size();
        names_only.base_complete = ex->tally_complete;
        names_only.base_unattributed = ex->tally_unattributed;
        names_only.base_syms = &r->syms;
        names_only.base_matches = r->matches;
        names_only.n_base_matches = r->match_count;
        p->table = rules.table;
        p->n_table = rules.count;
        p->have_review = review_scan_names(&r->elf, x.remaining.names ? &x.remaining : &r->syms, x.matches,
                                           x.match_count, &p->review, rules.table, rules.count, &names_only) == 0;
        ext_prepared_free(ex->prepared);
        ex->prepared = p.release();
    } catch (const std::bad_alloc &) {
        // Worked out after the pass instead.
    }
}

namespace {

void analyse_sink(const scan_result *r, const ev_sink &sink, int32_t builtin, ext_result *x,
                  const ext_path_map *paths, ext_prepared *memo, bool record) {
    x->ran = 1;
    x->findings.clear();
    x->match_count = 0;
    x->remaining = symtab{nullptr, 0, 0};
    x->group_count = 0;
    x->unattributed = 0;
    x->attributed = 0;
    x->all_groups = 0;
    const int32_t n_rules = FINGERPRINT_DB_COUNT;

    // The built-in match of each rule, and the partial symbol score of the
    // rules that only the extended evidence speaks for (one walk for all).
    // A match is of a built-in rule when its position in the set scanned
    // with is among the set's built-in ones (a set read with rule files
    // holds copies of them, in the database's order).
    auto builtin_at = [builtin](const component_match &m) {
        return m.rule && m.rule_index >= 0 && m.rule_index < builtin ? m.rule_index : -1;
    };
    std::vector<const component_match *> base((size_t)n_rules, nullptr);
    for (int32_t k = 0; k < r->match_count; k++) {
        const int32_t at = builtin_at(r->matches[k]);
        if (at >= 0) base[(size_t)at] = &r->matches[k];
    }
    std::vector<fingerprint_rule> partial_rules;
    std::vector<int32_t> partial_of;
    for (int32_t i = 0; i < n_rules; i++) {
        bool conclusive;
        if (base[(size_t)i] || extended_points(sink.comps[(size_t)i], FINGERPRINT_DB[i].threshold, &conclusive) == 0)
            continue;
        fingerprint_rule copy = FINGERPRINT_DB[i];
        copy.threshold = 1;
        partial_rules.push_back(copy);
        partial_of.push_back(i);
    }
    std::vector<component_match> partial;
    std::vector<const component_match *> partial_match((size_t)n_rules, nullptr);
    if (!partial_rules.empty()) {
        int32_t n;
        if (memo && !record && memo->have_partial && memo->partial_of == partial_of) {
            partial = memo->partial;
            n = (int32_t)partial.size();
        } else {
            n = fingerprint_scan_rules(partial_rules.data(), (int32_t)partial_rules.size(), &r->syms, &partial);
        }
        if (memo && record) {
            memo->partial_of = partial_of;
            memo->partial = partial;
            memo->have_partial = true;
        }
        for (int32_t k = 0; k < n; k++) {
            size_t at = (size_t)partial[(size_t)k].rule_index;
            if (at < partial_of.size()) partial_match[(size_t)partial_of[at]] = &partial[(size_t)k];
        }
    }

    std::vector<uint8_t> found_rule((size_t)n_rules, 0);
    for (int32_t i = 0; i < n_rules; i++) {
        const fingerprint_rule &rule = FINGERPRINT_DB[i];
        const ev_component_state &c = sink.comps[(size_t)i];
        const component_match *m = base[(size_t)i];
        const component_match *pm = partial_match[(size_t)i];
        bool conclusive;
        const int32_t ext = extended_points(c, rule.threshold, &conclusive);
        const int32_t sym = m ? m->score : pm ? pm->score : 0;
        if (!m && sym + ext < rule.threshold) continue;

        ext_finding f;
        // The rule as the scan's match names it, so that the match and its
        // finding are found by one another.
        f.rule = m ? m->rule : &rule;
        f.db_index = i;
        f.by_symbols = m != nullptr;
        f.symbol_points = sym;
        f.points = sym + ext;
        f.version[0] = f.version_text[0] = f.version_where[0] = f.why[0] = f.note[0] = '\0';
        f.version_method = -1;
        f.attributed = 0;
        memcpy(f.count, c.count, sizeof f.count);
        f.evidence = c.kept;
        std::stable_sort(f.evidence.begin(), f.evidence.end(),
                         [](const ev_observation &a, const ev_observation &b) { return a.method < b.method; });

        // The version: every stated one must agree, the built-in source
        // path's included.
        const char *base_version = m && m->version[0] ? m->version : nullptr;
        const ev_observation *first = c.has_version ? &c.first_version : nullptr;
        const ev_observation *other = c.conflict ? &c.other_version : nullptr;
        if (!other && first && base_version && strcmp(first->version, base_version) != 0) other = first;
        if (other) {
            char wa[96], wb[96];
            if (base_version && other == first) {
                snprintf(wa, sizeof wa, "source path");
                describe(r, *first, wb, sizeof wb);
                snprintf(f.note, sizeof f.note, "two versions stated: %s (source path) and %s (%s%s%s); none reported",
                         base_version, first->version, ev_method_name(first->method), wb[0] ? " at " : "", wb);
            } else {
                describe(r, *first, wa, sizeof wa);
                describe(r, *other, wb, sizeof wb);
                if (snprintf(f.note, sizeof f.note, "two versions stated: %s (%s%s%s) and %s (%s%s%s); none reported",
                             first->version, ev_method_name(first->method), wa[0] ? " at " : "", wa, other->version,
                             ev_method_name(other->method), wb[0] ? " at " : "", wb) < 0)
                    f.note[0] = '\0';
            }
        } else if (first) {
            // All agree: name the most direct statement of it.
            const ev_observation *best = first;
            for (int32_t k = EVM_COUNT - 1; k >= 0; k--)
                if (c.by_method[k].version[0]) best = &c.by_method[k];
            memcpy(f.version, best->version, sizeof f.version);
            f.version_method = best->method;
            memcpy(f.version_text, best->text, sizeof f.version_text);
            describe(r, *best, f.version_where, sizeof f.version_where);
        } else if (base_version) {
            memcpy(f.version, base_version, sizeof f.version);
            memcpy(f.version_text, m->source_path, sizeof f.version_text);
        }
        if (!m) {
            // Why a component the symbol names alone do not show is reported.
            char parts[200] = "";
            size_t used = 0;
            for (int32_t k = 0; k < EVM_COUNT; k++) {
                if (c.count[k] == 0 || k == EVM_ARCHIVE_FOLDER) continue;
                if (k == EVM_SOURCE_PATH && c.strong_paths == 0 && c.weak_paths == 0) continue;
                int n = snprintf(parts + used, sizeof parts - used, "%s%s", used ? ", " : "", method_with_article(k));
                if (n < 0 || (size_t)n >= sizeof parts - used) break;
                used += (size_t)n;
            }
            // Cut short, the reason still names its first methods.
            int n = sym == 0 && r->syms.count == 0
                        ? snprintf(f.why, sizeof f.why,
                                   "found without symbol names (the image has none), from %s; weaker than a match "
                                   "of its symbols",
                                   parts)
                        : snprintf(f.why, sizeof f.why,
                                   "the extended analysis only: %s; %d of %d symbol points, %d points in all", parts,
                                   sym, rule.threshold, f.points);
            if (n < 0) f.why[0] = '\0';
        }
        if (paths && paths->apply) {
            // The paths read here, not the scan's own (the front end has
            // rewritten those already).
            if (f.version_method == EVM_ARCHIVE_FOLDER || f.version_method == EVM_SOURCE_PATH)
                paths->apply(paths->ctx, &rule, f.version_text, sizeof f.version_text);
            for (ev_observation &o : f.evidence)
                if (o.method == EVM_ARCHIVE_FOLDER || o.method == EVM_SOURCE_PATH)
                    paths->apply(paths->ctx, &rule, o.text, sizeof o.text);
        }
        found_rule[(size_t)i] = 1;
        x->findings.push_back(f);
    }

    // The matches the outputs show, in database order.
    for (const ext_finding &f : x->findings) {
        if (x->match_count >= 64) break;
        component_match &out = x->matches[x->match_count++];
        const component_match *m = base[(size_t)f.db_index];
        const component_match *pm = partial_match[(size_t)f.db_index];
        if (m) {
            out = *m;
        } else if (pm) {
            out = *pm;
            out.rule = f.rule;
        } else {
            memset(&out, 0, sizeof out);
            out.rule = f.rule;
            for (int32_t k = 0; k < f.rule->n_sigs; k++) out.total += f.rule->sigs[k].weight;
        }
        copy_text(out.version, sizeof out.version, f.version);
        copy_text(out.source_path, sizeof out.source_path, f.version[0] ? (f.version_text[0] ? f.version_text : f.version) : "");
    }

    // Components of a user's rule files (after the built-in ones) are the
    // scan's, as they are.
    for (int32_t k = 0; k < r->match_count && x->match_count < 64; k++) {
        if (builtin_at(r->matches[k]) < 0) x->matches[x->match_count++] = r->matches[k];
    }

    // Compilation units of found components claim their local symbols.
    bool changed = x->match_count != r->match_count;
    for (int32_t k = 0; !changed && k < r->match_count; k++) changed = x->matches[k].rule != r->matches[k].rule;
    const bool owners = !sink.owner.empty();
    if (owners) {
        for (size_t j = 0; j < sink.owner.size(); j++) {
            const uint8_t o = sink.owner[j];
            if (o && found_rule[(size_t)(o - 1)]) {
                x->attributed++;
                for (ext_finding &f : x->findings)
                    if (f.db_index == o - 1) {
                        f.attributed++;
                        break;
                    }
            }
        }
    }
    if (x->attributed > 0) {
        uint64_t keep = r->syms.count - x->attributed;
        x->remaining.names = (const char **)malloc((size_t)(keep ? keep : 1) * sizeof(const char *));
        if (x->remaining.names) {
            for (uint64_t j = 0; j < r->syms.count; j++) {
                const uint8_t o = j < sink.owner.size() ? sink.owner[(size_t)j] : 0;
                if (o && found_rule[(size_t)(o - 1)]) continue;
                x->remaining.names[x->remaining.count++] = r->syms.names[j];
            }
            x->remaining.cap = keep ? keep : 1;
        } else {
            x->attributed = 0;
            for (ext_finding &f : x->findings) f.attributed = 0;
        }
    }
    const std::vector<const fingerprint_rule *> listed = memo ? listed_rules(x) : std::vector<const fingerprint_rule *>();
    if (x->attributed == 0 && !changed) {
        memcpy(x->groups, r->groups, sizeof x->groups);
        x->group_count = r->group_count;
        x->unattributed = r->unattributed;
        x->all_groups = r->all_groups;
    } else if (memo && !record && memo->have_tally && memo->attributed == x->attributed &&
               memo->found_rule == found_rule && memo->listed == listed) {
        memcpy(x->groups, memo->groups, sizeof x->groups);
        x->group_count = memo->group_count;
        x->unattributed = memo->unattributed;
        x->all_groups = memo->all_groups;
    } else {
        const symtab *names = x->attributed > 0 ? &x->remaining : &r->syms;
        x->group_count =
            coverage_families(names, x->matches, x->match_count, x->groups, 12, &x->unattributed, &x->all_groups);
    }
    if (memo && record) {
        memo->found_rule = found_rule;
        memo->listed = listed;
        memo->attributed = x->attributed;
        memcpy(memo->groups, x->groups, sizeof memo->groups);
        memo->group_count = x->group_count;
        memo->unattributed = x->unattributed;
        memo->all_groups = x->all_groups;
        memo->have_tally = true;
    }
}

}  // namespace

evidence_method extended_method(int32_t m) {
    switch (m) {
    case EVM_VERSION_STRING: return EVIDENCE_VERSION_STRING;
    case EVM_DATA_SYMBOL: return EVIDENCE_VERSION_SYMBOL;
    case EVM_FUNCTION: return EVIDENCE_VERSION_FUNCTION;
    case EVM_RECORD: return EVIDENCE_RECORD;
    case EVM_ARCHIVE_FOLDER: return EVIDENCE_SOURCE_FOLDER;
    case EVM_SOURCE_PATH: return EVIDENCE_SOURCE_PATH;
    case EVM_LIBRARY_STRINGS: return EVIDENCE_LIBRARY_STRING;
    default: return EVIDENCE_COMPILATION_UNIT;
    }
}

// What one piece says alone: the library's own statements most, a folder
// name or a path less, a bare file name or generic unit least.
double extended_method_confidence(int32_t m, int32_t strong) {
    switch (m) {
    case EVM_VERSION_STRING:
    case EVM_DATA_SYMBOL:
    case EVM_RECORD: return 0.9;
    case EVM_FUNCTION: return 0.85;
    case EVM_ARCHIVE_FOLDER: return 0.7;
    case EVM_SOURCE_PATH: return strong ? 0.8 : 0.55;
    case EVM_LIBRARY_STRINGS: return 0.45;
    default: return strong ? 0.75 : 0.55;
    }
}

namespace {

evidence_location location_of(const scan_result *img, const ev_observation &o) {
    evidence_location l;
    if (o.method == EVM_DATA_SYMBOL || o.method == EVM_FUNCTION) {
        l.kind = LOCATION_SYMBOL;
        l.symbol = o.where;
    } else if (o.method == EVM_COMPILATION_UNIT) {
        l.kind = LOCATION_SYMBOL;
        l.symbol = o.where;
    } else if (o.offset != UINT64_MAX) {
        l.kind = LOCATION_CONTENT;
        char place[64];
        extended_place(img, o.offset, place, sizeof place);
        const char *plus = strrchr(place, '+');
        if (strncmp(place, "offset ", 7) != 0 && plus) l.section.assign(place, (size_t)(plus - place));
        l.offset = o.offset;
    }
    return l;
}

}  // namespace

int extended_review(const scan_result *r, const ext_result *x, review_findings *out, const fingerprint_rule *rules,
                    int32_t n_rules) {
    // The versions of a conflict were met as the scan read the file, when
    // it kept only the tables.
    review_source kept{ext_scan_candidates, r->ext};
    if (r->ext) {
        kept.scored = &r->ext->scored;
        kept.scored_syms = &r->syms;
        kept.scored_rules = r->ext->scored_rules;
        kept.scored_n_rules = r->ext->scored_n_rules;
    }
    const fingerprint_rule *table = rules ? rules : FINGERPRINT_DB;
    const int32_t n_table = rules ? n_rules : FINGERPRINT_DB_COUNT;
    const ext_prepared *p = r->ext ? r->ext->prepared : nullptr;
    if (p && p->have_review && p->have_tally && p->table == table && p->n_table == n_table &&
        p->attributed == x->attributed && p->found_rule == found_rules(x) && p->listed == listed_rules(x)) {
        // The same names and matches as while the pass ran: only the
        // conflicts, which take its versions, are left.
        *out = p->review;
        review_scan_conflicts(&r->elf, x->matches, x->match_count, out, &kept);
        return 0;
    }
    return review_scan(&r->elf, x->remaining.names ? &x->remaining : &r->syms, x->matches, x->match_count, out, table,
                       n_table, r->ext ? &kept : nullptr);
}

bool extended_findings(const scan_result &r, scan_findings *out, const ext_path_map *paths, review_findings *review,
                       const fingerprint_rule *rules, int32_t n_rules) {
    if (!r.found) return false;
    ext_result x;
    extended_analyse(&r, &x, paths);
    struct releaser {
        ext_result *x;
        ~releaser() { extended_free(x); }
    } release{&x};
    if (review && extended_review(&r, &x, review, rules, n_rules) != 0) throw std::bad_alloc();
    return extended_findings_of(r, x, out);
}

bool extended_findings_of(const scan_result &r, const ext_result &x, scan_findings *out) {
    if (!r.found) return false;
    *out = *r.found;
    out->subject.read_as = scan_input_description(r);
    out->subject.symbols_unattributed = x.unattributed;
    out->subject.extended_analysis = 1;
    out->components.clear();
    out->versioned = 0;
    for (int32_t i = 0; i < x.match_count; i++) {
        const component_match &m = x.matches[i];
        const ext_finding *f = extended_finding_of(&x, m.rule);
        if (!f) {
            // A user rule's component: the scan's findings say it all.
            for (const component &own : r.found->components)
                if (own.rule == m.rule) {
                    out->components.push_back(own);
                    if (!own.version().empty()) out->versioned++;
                    break;
                }
            continue;
        }
        component c = findings_component_of(m, f ? f->db_index : -1);
        if (f) {
            c.confidence = extended_confidence_of(f);
            for (const ev_observation &o : f->evidence) {
                evidence_item ev;
                ev.method = extended_method(o.method);
                ev.where = location_of(&r, o);
                ev.text = o.text;
                ev.confidence = extended_method_confidence(o.method, o.strong);
                c.evidence.push_back(std::move(ev));
            }
            c.found_by = f->why;
            c.version_note = f->note;
            c.attributed_locals = f->attributed;
        }
        c.band = fingerprint_band(c.confidence);
        if (m.version[0]) {
            version_candidate v;
            v.version = m.version;
            const int32_t vm = f ? f->version_method : -1;
            // A version read from a release-named folder of a path is one
            // from a source path, as the built-in rules word it.
            v.source = vm < 0 || vm == EVM_ARCHIVE_FOLDER ? EVIDENCE_SOURCE_PATH : extended_method(vm);
            v.source_text = f && f->version_text[0] ? f->version_text : m.source_path;
            if (f && vm >= 0) {
                ev_observation o;
                memset(&o, 0, sizeof o);
                o.method = vm;
                o.offset = UINT64_MAX;
                for (const ev_observation &e : f->evidence)
                    if (e.method == vm && strcmp(e.version, m.version) == 0) {
                        o = e;
                        break;
                    }
                v.where = location_of(&r, o);
                v.confidence = extended_method_confidence(vm, 1);
            }
            c.versions.push_back(std::move(v));
            out->versioned++;
        }
        out->components.push_back(std::move(c));
    }
    out->groups.clear();
    for (int32_t g = 0; g < x.group_count; g++) out->groups.push_back(unattributed_group{x.groups[g].name, x.groups[g].count});
    out->group_total = x.group_count;
    return true;
}
