// Text report sections.
#include "report/text_report.h"

#include <cinttypes>
#include <cstdlib>
#include <utility>
#include <vector>

#include "core/findings.h"
#include "identify/coverage.h"
#include "report/visible_text.h"

namespace {

// The section for count components (count may be negative: a caller's
// count that names none) of a scan of n_syms names against n_rules rules.
void components_section(FILE *out, int32_t count, uint64_t n_syms, int32_t n_rules,
                        const std::vector<component> &comps) {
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

    int32_t unversioned = 0;
    for (const component &c : comps) {
        const std::string &v = c.version();
        char version[32];
        snprintf(version, sizeof version, "%s", v.empty() ? "unknown" : v.c_str());
        const int32_t band = c.band >= 0 && c.band <= 2 ? c.band : 0;
        fprintf(out, "  %-18s  %-12s  confidence: %s (%d/%d)\n", c.name.c_str(), version, LABEL[band], c.score,
                c.total);
        fprintf(out, "      supplier : %s\n", c.supplier.empty() ? "unknown" : c.supplier.c_str());
        fputs("      symbols  :", out);
        const size_t listed =
            c.evidence.size() < (size_t)FINDINGS_LISTED_EVIDENCE ? c.evidence.size() : (size_t)FINDINGS_LISTED_EVIDENCE;
        for (size_t e = 0; e < listed; e++) fprintf(out, " %s", c.evidence[e].text.c_str());
        fputs("\n", out);
        if (!v.empty())
            fprintf(out, "      version  : from %s  %s\n", findings_method_name(c.versions[0].source),
                    c.versions[0].source_text.c_str());
        else
            unversioned++;
        fputs("\n", out);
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
                       f.components);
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
    std::vector<component> comps(count > 0 ? (size_t)count : 0);
    for (int32_t i = 0; i < count; i++) {
        findings_fill_component(&comps[(size_t)i], matches[i], matches[i].rule_index);
        findings_add_match_version(&comps[(size_t)i], matches[i]);
    }
    components_section(out, count, syms ? syms->count : 0, n_rules, comps);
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
