// Text report sections.
#include "report/text_report.h"

#include <cinttypes>
#include <cstdlib>
#include <vector>

#include "identify/coverage.h"
#include "report/visible_text.h"

void fingerprint_report_to(FILE *out, const component_match *matches, int32_t count, const symtab *syms) {
    fingerprint_report_rules_to(out, matches, count, syms, FINGERPRINT_DB_COUNT);
}

void fingerprint_report_rules_to(FILE *out, const component_match *matches, int32_t count, const symtab *syms,
                                 int32_t n_rules) {
    static const char *const LABEL[] = {"adequate", "good", "strong"};
    const uint64_t n_syms = syms ? syms->count : 0;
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
    for (int32_t i = 0; i < count; i++) {
        const component_match *m = &matches[i];
        const fingerprint_rule *r = m->rule;
        char version[32];
        snprintf(version, sizeof version, "%s", m->version[0] ? m->version : "unknown");
        const confidence_band band = fingerprint_band(fingerprint_confidence(m));
        fprintf(out, "  %-18s  %-12s  confidence: %s (%d/%d)\n", r->name, version, LABEL[band], m->score,
                m->total);
        fprintf(out, "      supplier : %s\n", r->supplier ? r->supplier : "unknown");
        fputs("      symbols  :", out);
        for (int32_t e = 0; e < m->n_evidence; e++) fprintf(out, " %s", m->evidence[e]->pattern);
        fputs("\n", out);
        if (m->version[0]) fprintf(out, "      version  : from source path  %s\n", m->source_path);
        else unversioned++;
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
    if (all_groups == 0) return;
    const int64_t shown = (int64_t)all_groups < max ? (int64_t)all_groups : max;
    fputs("=== Not attributed to any known component ===\n", out);
    fprintf(out, "  %" PRIu64 " of %" PRIu64 " symbols, in %" PRIu64 " groups. Largest %" PRId64 ":\n\n", unattributed,
            n_syms, all_groups, shown);
    for (int32_t i = 0; i < k; i++) {
        fprintf(out, "  %6d  ", groups[i].count);
        put_visible(out, groups[i].name);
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
