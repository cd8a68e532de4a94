#include "report/review_report.h"

#include <cinttypes>
#include <string>
#include <vector>

#include "report/escape.h"
#include "base/visible_text.h"

namespace {

std::string hits_of(const review_near_miss &m) {
    std::string s;
    for (int32_t k = 0; k < m.n_hits; k++) s += (k ? " " : "") + std::string(m.hits[k]->pattern);
    return s;
}

std::string prefixes_of(const fingerprint_rule *r) {
    std::string s;
    std::vector<const char *> counted;
    review_counted_prefixes(r, &counted);
    for (const char *p : counted) s += (s.empty() ? "" : ", ") + std::string(p);
    return s;
}

std::string near_miss_line(const review_near_miss &m) {
    std::string s = std::string(m.rule->name) + ": score " + std::to_string(m.score) + " of threshold " +
                    std::to_string(m.rule->threshold);
    if (m.n_hits) s += "; hits: " + hits_of(m);
    if (m.namespace_names) s += "; " + std::to_string(m.namespace_names) + " unattributed names begin with " + prefixes_of(m.rule);
    return s;
}

std::string conflict_line(const review_conflict &c) {
    std::string s = std::string(c.rule->name) + ":";
    for (int32_t k = 0; k < c.n_candidates; k++)
        s += std::string(k ? ";" : "") + " " + c.candidates[k].version + " at " + c.candidates[k].source;
    if (c.more_candidates) s += "; and " + std::to_string(c.more_candidates) + " more";
    return s;
}

// Texts of the image and of rule files on the page as the page of the
// findings writes them: escaped, controls and overrides shown, the bytes
// that are not UTF-8 repaired.
void esc(FILE *out, const std::string &s) { report_html_text(out, s.c_str()); }

// In the text report as the report's own sections show them.
std::string printable(const char *s) { return visible_text(s); }
std::string printable(const std::string &s) { return visible_text(s.c_str()); }

}  // namespace

void review_report_text(FILE *out, const review_findings *f) {
    fputs("\n=== Review: near misses ===\n", out);
    if (f->n_near_misses == 0) fputs("  none\n", out);
    for (int32_t i = 0; i < f->n_near_misses; i++) {
        const review_near_miss &m = f->near_misses[i];
        fprintf(out, "  %-18s  score %d of threshold %d", printable(m.rule->name).c_str(), m.score,
                m.rule->threshold);
        if (m.n_hits) fprintf(out, "; hits: %s", printable(hits_of(m)).c_str());
        fputc('\n', out);
        if (m.namespace_names)
            fprintf(out, "  %-18s  %" PRIu64 " unattributed names begin with %s\n", "", m.namespace_names,
                    printable(prefixes_of(m.rule)).c_str());
    }
    if (f->n_near_misses)
        fputs("\n  Possible, below the threshold: the library may be linked in a form its\n"
              "  signatures miss (link-time optimisation, a trimmed build). Check the build.\n",
              out);

    fputs("\n=== Review: version conflicts ===\n", out);
    if (f->n_conflicts == 0) fputs("  none\n", out);
    for (int32_t i = 0; i < f->n_conflicts; i++) {
        const review_conflict &c = f->conflicts[i];
        for (int32_t k = 0; k < c.n_candidates; k++)
            fprintf(out, "  %-18s  %-12s  at %s\n", k ? "" : printable(c.rule->name).c_str(),
                    printable(c.candidates[k].version).c_str(), printable(c.candidates[k].source).c_str());
        if (c.more_candidates) fprintf(out, "  %-18s  and %d more\n", "", c.more_candidates);
    }
    if (f->n_conflicts)
        fputs("\n  The image holds several versions of one component, so none is reported:\n"
              "  sources of different releases were linked together, a build fault.\n",
              out);

    fputs("\n=== Review: unattributed, without file entries and linker-script symbols ===\n", out);
    fprintf(out, "  %" PRIu64 " symbols (%" PRIu64 " file entries and %" PRIu64 " linker-script symbols left out).\n",
            f->unattributed, f->file_entries, f->linker_symbols);
    if (f->group_count > 0) fputc('\n', out);
    for (int32_t i = 0; i < f->group_count && f->groups[i].count >= 2; i++) {
        const review_near_miss *m = review_near_miss_for_group(f, f->groups[i].name);
        fprintf(out, "  %6d  %s", f->groups[i].count, printable(f->groups[i].name).c_str());
        if (m) fprintf(out, "  (possible: %s, below its threshold)", printable(m->rule->name).c_str());
        fputc('\n', out);
    }
}

void review_report_html(FILE *out, const review_findings *f) {
    fputs("<h2>Review</h2>", out);
    fputs("<h3>Near misses</h3>", out);
    if (f->n_near_misses == 0) fputs("<p class=\"none\">None.</p>", out);
    else {
        fputs("<table><thead><tr><th>Component</th><th>Score</th><th>Hits</th><th>Unattributed names with its "
              "prefixes</th></tr></thead><tbody>",
              out);
        for (int32_t i = 0; i < f->n_near_misses; i++) {
            const review_near_miss &m = f->near_misses[i];
            fputs("<tr><td>", out);
            esc(out, m.rule->name);
            fprintf(out, "</td><td>%d of %d</td><td class=\"mono\">", m.score, m.rule->threshold);
            esc(out, hits_of(m));
            fprintf(out, "</td><td>%" PRIu64 " <span class=\"mono\">", m.namespace_names);
            esc(out, prefixes_of(m.rule));
            fputs("</span></td></tr>", out);
        }
        fputs("</tbody></table><div class=\"notice\">Possible, below the threshold: the library may be linked "
              "in a form its signatures miss (link-time optimisation, a trimmed build).</div>",
              out);
    }
    fputs("<h3>Version conflicts</h3>", out);
    if (f->n_conflicts == 0) fputs("<p class=\"none\">None.</p>", out);
    else {
        fputs("<table><thead><tr><th>Component</th><th>Version</th><th>Found in</th></tr></thead><tbody>", out);
        for (int32_t i = 0; i < f->n_conflicts; i++) {
            const review_conflict &c = f->conflicts[i];
            for (int32_t k = 0; k < c.n_candidates; k++) {
                fputs("<tr><td>", out);
                if (k == 0) esc(out, c.rule->name);
                fputs("</td><td>", out);
                esc(out, c.candidates[k].version);
                fputs("</td><td class=\"mono\">", out);
                esc(out, c.candidates[k].source);
                fputs("</td></tr>", out);
            }
        }
        fputs("</tbody></table><div class=\"notice\">The image holds several versions of one component, so "
              "none is reported: sources of different releases were linked together.</div>",
              out);
    }
    fputs("<h3>Unattributed, without file entries and linker-script symbols</h3>", out);
    fprintf(out,
            "<p class=\"sub\">%" PRIu64 " symbols (%" PRIu64 " file entries and %" PRIu64
            " linker-script symbols left out).</p>",
            f->unattributed, f->file_entries, f->linker_symbols);
    if (f->group_count > 0) {
        fputs("<table><thead><tr><th>Symbol group</th><th>Symbols</th><th>Note</th></tr></thead><tbody>", out);
        for (int32_t i = 0; i < f->group_count; i++) {
            const review_near_miss *m = review_near_miss_for_group(f, f->groups[i].name);
            fputs("<tr><td class=\"mono\">", out);
            report_html_name(out, f->groups[i].name);
            fprintf(out, "</td><td>%d</td><td>", f->groups[i].count);
            if (m) {
                fputs("possible: ", out);
                esc(out, m->rule->name);
                fputs(", below its threshold", out);
            }
            fputs("</td></tr>", out);
        }
        fputs("</tbody></table>", out);
    }
}

std::vector<std::pair<std::string, std::string>> review_report_property_list(const review_findings *f) {
    std::vector<std::pair<std::string, std::string>> props;
    for (int32_t i = 0; i < f->n_near_misses; i++) props.push_back({"kestrum:near-miss", near_miss_line(f->near_misses[i])});
    for (int32_t i = 0; i < f->n_conflicts; i++) props.push_back({"kestrum:version-conflict", conflict_line(f->conflicts[i])});
    props.push_back({"kestrum:symbols-unattributed-code", std::to_string(f->unattributed)});
    props.push_back({"kestrum:file-entries-left-out", std::to_string(f->file_entries)});
    props.push_back({"kestrum:linker-symbols-left-out", std::to_string(f->linker_symbols)});
    return props;
}

int review_report_properties(FILE *out, const review_findings *f, const char *indent) {
    const std::vector<std::pair<std::string, std::string>> props = review_report_property_list(f);
    for (size_t i = 0; i < props.size(); i++) {
        fprintf(out, "%s{ \"name\": \"%s\", \"value\": ", indent, props[i].first.c_str());
        json_str(out, props[i].second.c_str());
        fputs(i + 1 < props.size() ? " },\n" : " }\n", out);
    }
    return (int)props.size();
}
