#include "report/review_report.h"

#include <cinttypes>
#include <string>
#include <vector>

#include "report/sbom.h"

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

void esc(FILE *out, const std::string &s) {
    for (unsigned char c : s) {
        switch (c) {
        case '<': fputs("&lt;", out); break;
        case '>': fputs("&gt;", out); break;
        case '&': fputs("&amp;", out); break;
        case '"': fputs("&quot;", out); break;
        default:
            // Control characters from an image never reach the page as such.
            if (c < 0x20 || c == 0x7F)
                fputc('?', out);
            else
                fputc(c, out);
        }
    }
}

// Image texts (source paths) in the console: printable ASCII only.
std::string printable(const char *s) {
    std::string o;
    for (; *s; s++) o += ((unsigned char)*s >= 0x20 && (unsigned char)*s < 0x7F) ? *s : '?';
    return o;
}

}  // namespace

void review_report_text(FILE *out, const review_findings *f) {
    fputs("\n=== Review: near misses ===\n", out);
    if (f->n_near_misses == 0) fputs("  none\n", out);
    for (int32_t i = 0; i < f->n_near_misses; i++) {
        const review_near_miss &m = f->near_misses[i];
        fprintf(out, "  %-18s  score %d of threshold %d", m.rule->name, m.score, m.rule->threshold);
        if (m.n_hits) fprintf(out, "; hits: %s", hits_of(m).c_str());
        fputc('\n', out);
        if (m.namespace_names)
            fprintf(out, "  %-18s  %" PRIu64 " unattributed names begin with %s\n", "", m.namespace_names,
                    prefixes_of(m.rule).c_str());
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
            fprintf(out, "  %-18s  %-12s  at %s\n", k ? "" : c.rule->name, c.candidates[k].version,
                    printable(c.candidates[k].source).c_str());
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
        if (m) fprintf(out, "  (possible: %s, below its threshold)", m->rule->name);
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
            esc(out, f->groups[i].name);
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
