// Text report sections.
#include "report/text_report.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "core/findings.h"
#include "identify/coverage.h"
#include "report/text_buffer.h"
#include "base/visible_text.h"

namespace {

// text as printf's "%-<width>s" with precision max prints it: at most max
// bytes of it, then spaces up to width. A control or an override in it
// (a rule file's name may hold U+009B or U+202E) is shown as its escape,
// and the escape is what is padded.
void padded(text_buffer *t, std::string_view text, size_t max, size_t width) {
    const size_t before = t->s.size();
    append_visible(&t->s, text.substr(0, max));
    const size_t n = t->s.size() - before;
    if (n < width) t->s.append(width - n, ' ');
}

// A text of a rule or of the image, shown as it is unless it holds
// something a terminal would act on.
void shown(text_buffer *t, std::string_view text) { append_visible(&t->s, text); }

// One component as the section shows it. The texts belong to the
// component or match record it was read from; each is cut where "%s" would
// stop printing it.
struct listed_component {
    std::string_view name;
    bool has_version = false;
    std::string_view version;
    std::string_view supplier;
    const char *version_source = "";
    std::string_view version_text;
    int32_t band = 0, score = 0, total = 0;
    std::string_view evidence[FINDINGS_LISTED_EVIDENCE];
    int32_t n_evidence = 0;
};

listed_component listed_of(const component &c) {
    listed_component l;
    l.name = c.name.c_str();
    l.supplier = c.supplier.c_str();
    if (!c.version().empty()) {
        l.has_version = true;
        l.version = c.version().c_str();
        l.version_source = findings_method_name(c.versions[0].source);
        l.version_text = c.versions[0].source_text.c_str();
    }
    l.band = c.band;
    l.score = c.score;
    l.total = c.total;
    for (const evidence_item &e : c.evidence) {
        if (l.n_evidence == FINDINGS_LISTED_EVIDENCE) break;
        l.evidence[l.n_evidence++] = e.text.c_str();
    }
    return l;
}

// What the findings made of m would show (findings_fill_component and
// findings_add_match_version), read from the record itself: the report of
// a scan's records is printed often enough that copying each text into a
// component first doubled its cost.
listed_component listed_of(const component_match &m) {
    listed_component l;
    l.name = m.rule->name ? m.rule->name : "";
    l.supplier = m.rule->supplier ? m.rule->supplier : "";
    if (m.version[0]) {
        l.has_version = true;
        // The record's fields need not end in a NUL; the findings copy at
        // most their size, and so does this.
        l.version = std::string_view(m.version, strnlen(m.version, sizeof m.version));
        l.version_source = findings_method_name(EVIDENCE_SOURCE_PATH);
        l.version_text = std::string_view(m.source_path, strnlen(m.source_path, sizeof m.source_path));
    }
    l.band = fingerprint_band(fingerprint_confidence(&m));
    l.score = m.score;
    l.total = m.total;
    const int32_t n = m.n_evidence < FINDINGS_LISTED_EVIDENCE ? m.n_evidence : FINDINGS_LISTED_EVIDENCE;
    for (int32_t e = 0; e < n; e++) l.evidence[l.n_evidence++] = m.evidence[e]->pattern;
    return l;
}

// The section for count components (count may be negative: a caller's
// count that names none) of a scan of n_syms names against n_rules rules;
// item(i) gives the i-th as a listed_component.
template <class Item>
void components_section(FILE *out, int32_t count, uint64_t n_syms, int32_t n_rules, Item item) {
    static const char *const LABEL[] = {"adequate", "good", "strong"};
    fprintf(out, "\n=== Detected components (%d) ===\n", count);
    fprintf(out, "  scanned %" PRIu64 " symbols against %d rules\n\n", n_syms, n_rules);
    if (n_syms == 0) {
        fputs("  This binary carries no symbol table - it has been stripped.\n", out);
        fputs("  Symbol fingerprinting cannot see inside it.\n\n", out);
        fputs("  Use the unstripped .elf from your build directory. That is\n", out);
        fputs("  the file your toolchain produces before objcopy, and it is\n", out);
        fputs("  what this tool is meant to read.\n", out);
        return;
    }
    if (count == 0) {
        fputs("  No known components matched.\n", out);
        fputs("  The firmware may be built from libraries this database does\n", out);
        fputs("  not cover yet, or from entirely in-house code.\n", out);
        return;
    }
    if (count < 0) return;

    // Each component is some twenty pieces: made whole in memory and written
    // at once, the section costs a fraction of a print call per piece.
    text_buffer t;
    int32_t unversioned = 0;
    for (int32_t i = 0; i < count; i++) {
        const listed_component c = item(i);
        const int32_t band = c.band >= 0 && c.band <= 2 ? c.band : 0;
        t.s.clear();
        t.lit("  ");
        // As "%-18s" and "%-12s" print them; the version as a 32-byte field
        // keeps it, at most 31 bytes.
        padded(&t, c.name, SIZE_MAX, 18);
        t.lit("  ");
        padded(&t, c.has_version ? c.version : "unknown", 31, 12);
        t.lit("  confidence: ");
        t.add(LABEL[band]);
        t.lit(" (");
        t.add_int(c.score);
        t.s += '/';
        t.add_int(c.total);
        t.lit(")\n      supplier : ");
        shown(&t, c.supplier.empty() ? "unknown" : c.supplier);
        t.lit("\n      symbols  :");
        for (int32_t e = 0; e < c.n_evidence; e++) {
            t.s += ' ';
            shown(&t, c.evidence[e]);
        }
        t.s += '\n';
        if (c.has_version) {
            t.lit("      version  : from ");
            t.add(c.version_source);
            t.lit("  ");
            shown(&t, c.version_text);
            t.s += '\n';
        } else {
            unversioned++;
        }
        t.s += '\n';
        fwrite(t.s.data(), 1, t.s.size(), out);
    }
    if (unversioned) {
        fprintf(out, "  %d component%s without a version. Versions are recovered from\n", unversioned,
                unversioned == 1 ? "" : "s");
        fputs("  source paths left in the image, which only works when the\n", out);
        fputs("  build used a versioned directory. Nothing is guessed: an\n", out);
        fputs("  absent version is safer than a wrong one in a filing.\n", out);
    }
}

// The unattributed section: unattributed of n_syms names in all_groups
// groups, the first k (of at most max) given by group(i) as name and count.
template <class Group>
void groups_section(FILE *out, uint64_t unattributed, uint64_t n_syms, uint64_t all_groups, int32_t k, int32_t max,
                    Group group) {
    if (all_groups == 0) return;
    const int64_t shown = (int64_t)all_groups < max ? (int64_t)all_groups : max;
    fputs("=== Not attributed to any known component ===\n", out);
    fprintf(out, "  %" PRIu64 " of %" PRIu64 " symbols, in %" PRIu64 " groups. Largest %" PRId64 ":\n\n", unattributed,
            n_syms, all_groups, shown);
    for (int32_t i = 0; i < k; i++) {
        const std::pair<const char *, int32_t> g = group(i);
        fprintf(out, "  %6d  ", g.second);
        put_visible(out, g.first);
        fputc('\n', out);
    }
    fputs("\n  Most of this is normally the firmware's own application code,\n"
          "  which is exactly where it belongs: a bill of materials lists\n"
          "  third-party components, not the product itself.\n\n"
          "  Scan the list for names you do not recognise as your own. Those\n"
          "  are libraries this database does not cover yet. You know your\n"
          "  build; this tool does not.\n",
          out);
}

}  // namespace

void text_report_components(FILE *out, const scan_findings &f) {
    components_section(out, (int32_t)f.components.size(), f.subject.symbols_scanned, f.subject.rules_used,
                       [&](int32_t i) { return listed_of(f.components[(size_t)i]); });
}

void text_report_groups(FILE *out, const scan_findings &f, int32_t max) {
    groups_section(out, f.subject.symbols_unattributed, f.subject.symbols_scanned, (uint64_t)f.group_total,
                   (int32_t)f.groups.size(), max,
                   [&](int32_t i) { return std::make_pair(f.groups[(size_t)i].key.c_str(), f.groups[(size_t)i].count); });
}

void fingerprint_report_to(FILE *out, const component_match *matches, int32_t count, const symtab *syms) {
    fingerprint_report_rules_to(out, matches, count, syms, FINGERPRINT_DB_COUNT);
}

void fingerprint_report_rules_to(FILE *out, const component_match *matches, int32_t count, const symtab *syms,
                                 int32_t n_rules) {
    components_section(out, count, syms ? syms->count : 0, n_rules, [&](int32_t i) { return listed_of(matches[i]); });
}

void fingerprint_report(const component_match *matches, int32_t count, const symtab *syms) {
    fingerprint_report_to(stdout, matches, count, syms);
}

void coverage_report(const symtab *syms, const component_match *matches, int32_t count, int32_t max, FILE *out) {
    // Only the largest groups are printed, so only they are kept: a list of
    // every group (68 bytes each) cost an image of distinct names more than
    // the image.
    std::vector<symbol_group> groups(max > 0 ? (size_t)max : 0);
    uint64_t unattributed = 0, all = 0;
    const int32_t k = coverage_families(syms, matches, count, groups.data(), max, &unattributed, &all);
    coverage_report_groups(out, unattributed, syms ? syms->count : 0, all, groups.data(), k, max);
}

void coverage_report_groups(FILE *out, uint64_t unattributed, uint64_t n_syms, uint64_t all_groups,
                            const symbol_group *groups, int32_t k, int32_t max) {
    groups_section(out, unattributed, n_syms, all_groups, k, max,
                   [&](int32_t i) { return std::make_pair((const char *)groups[i].name, groups[i].count); });
}
