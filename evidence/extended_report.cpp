/*
 * Writes the extended analysis's outputs (the text report's input and component sections, and the
 * HTML page) from a finished scan and its ext_result. Each match in x->matches is paired with its
 * ext_finding through extended_finding_of; a match without one comes from a rule file and is
 * printed from its symbols alone. The text report escapes every text from the image, a rule file
 * or the command line through put_visible or visible_text, and the HTML does so through
 * report_html_text. The unattributed groups and counts come already tallied in x, so nothing here
 * walks the symbol names again.
 */
#include "evidence/extended_report.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/scan_input.h"
#include "evidence/evidence_db.h"
#include "identify/coverage.h"
#include "report/report.h"
#include "report/timestamp.h"
#include "base/visible_text.h"

namespace {

// Indexed by the band fingerprint_band returns, so that band must lie in 0..2 for the three
// labels.
const char *const LABEL[] = {"adequate", "good", "strong"};

// Builds an observation's location: its own where, then its file place in parentheses when both
// exist. An offset of UINT64_MAX (a function whose address maps to no file offset) gives no place.
// A compilation unit shows only where, which already holds the unit's file name. Example: where
// "x_version" and place ".rodata+0x40" give "x_version (.rodata+0x40)".
void where_of(const scan_result *img, const ev_observation &o, char *out, size_t cap) {
    char place[64] = "";
    if (o.offset != UINT64_MAX) extended_place(img, o.offset, place, sizeof place);
    if (o.method == EVM_COMPILATION_UNIT)
        snprintf(out, cap, "%s", o.where);
    else if (o.where[0] && place[0])
        snprintf(out, cap, "%s (%s)", o.where, place);
    else if (o.where[0])
        snprintf(out, cap, "%s", o.where);
    else
        snprintf(out, cap, "%s", place);
}

// A symbol or a file is named after the method, a place follows "at".
const char *at_word(int32_t method) {
    // So a line reads "<method> <symbol>" for a symbol or a unit, and "<method> at <place>" for
    // text found at an offset.
    return method == EVM_DATA_SYMBOL || method == EVM_FUNCTION || method == EVM_COMPILATION_UNIT ? " " : " at ";
}

// A version read from a release-named folder of a path comes from a source
// path, as the built-in rules say; the evidence lines name the folder.
bool from_path(const ext_finding *f) {
    // A negative version_method is the built-in rules' own source path; all three path kinds are
    // printed alike.
    return f->version_method < 0 || f->version_method == EVM_ARCHIVE_FOLDER || f->version_method == EVM_SOURCE_PATH;
}

const char *version_source_name(const ext_finding *f) {
    return from_path(f) ? "source path" : ev_method_name(f->version_method);
}

// Texts of the image, a rule file or the command line in the forms the
// report without --extended shows them: a control or an override as its
// escape, never acted on by the terminal.
void plain(FILE *out, const char *text) { put_visible(out, text); }

// The same, as "%-<width>s" prints it: the escape is what is padded.
void plain_padded(FILE *out, const char *text, int width) {
    // Padding is applied after escaping, so an escaped control widens the field, and a name longer
    // than width is printed whole rather than cut.
    fprintf(out, "%-*s", width, visible_text(text).c_str());
}

}  // namespace

// Only forwards to extended_confidence_of, so the text and HTML bands match the findings'
// confidence.
double extended_confidence(const ext_finding *f) { return extended_confidence_of(f); }

// The unattributed count comes from x, after compilation units claimed their local symbols, not
// from the scan. read_as and image_sha256 are not set here.
report_subject extended_subject(const scan_result *r, const ext_result *x) {
    report_subject s;
    s.path = r->path;
    s.sha256_hex = r->sha256;
    s.file_size = r->file_size;
    s.machine = r->machine;
    s.symbols_scanned = r->syms.count;
    s.symbols_unattributed = x->unattributed;
    return s;
}

void extended_write_subject(FILE *out, const report_subject *subject, const scan_result *r, int verbose) {
    fputs("\n=== Input ===\n", out);
    fputs("  file     : ", out);
    plain(out, report_base_name(subject->path));
    fprintf(out, " (%" PRIu64 " bytes)\n", subject->file_size);
    // read_as and image_sha256 are printed only when non-null.
    if (subject->read_as) {
        fputs("  read as  : ", out);
        plain(out, subject->read_as);
        fputs("\n", out);
    }
    fprintf(out, "  SHA-256  : %s\n", subject->sha256_hex);
    if (subject->image_sha256) fprintf(out, "  image    : SHA-256 %s (the image inside the file)\n", subject->image_sha256);
    // The segment table needs both verbose and an image read through r->input; a plain symbol scan
    // stops after the hashes.
    if (!verbose || !r->input) return;
    fputs("\n  segment        address        bytes\n", out);
    for (const image_segment &seg : r->input->image.segments) {
        char name[40];
        // A nameless segment shows as "-". Longer names are cut to 39 bytes by the buffer.
        snprintf(name, sizeof name, "%s", seg.name.empty() ? "-" : seg.name.c_str());
        fputs("  ", out);
        plain_padded(out, name, 13);
        // A raw input has no load addresses, so the address column reads "unknown".
        if (r->input->kind == INPUT_RAW)
            fprintf(out, "  %-12s  %10" PRIu64 "\n", "unknown", seg.size);
        else
            fprintf(out, "  0x%08" PRIx64 "  %10" PRIu64 "\n", seg.address, seg.size);
    }
}

// Text wrapped at 70 columns, indented by two blanks.
static void wrapped(FILE *out, const char *text) {
    // Cuts each line at the last blank within the first 68 bytes after p[0]. With the two-blank
    // indent, no line exceeds 70 columns. A word with no blank before byte 68 is cut mid-word at
    // 68. The blanks at a cut are dropped.
    const char *p = text;
    while (*p) {
        size_t len = strlen(p), cut = len;
        if (len > 68) {
            cut = 68;
            while (cut > 0 && p[cut] != ' ') cut--;
            if (cut == 0) cut = 68;
        }
        fprintf(out, "  %.*s\n", (int)cut, p);
        p += cut;
        while (*p == ' ') p++;
    }
}

static void supplier_and_symbols(FILE *out, const component_match *m) {
    fputs("      supplier : ", out);
    // A null supplier prints as "unknown". The symbol list holds the patterns of the match's
    // evidence, or "none".
    plain(out, m->rule->supplier ? m->rule->supplier : "unknown");
    fputs("\n      symbols  :", out);
    for (int32_t e = 0; e < m->n_evidence; e++) {
        fputc(' ', out);
        plain(out, m->evidence[e]->pattern);
    }
    if (m->n_evidence == 0) fputs(" none", out);
    fputs("\n", out);
}

// A component's first line up to its confidence: name and version.
static void name_and_version(FILE *out, const component_match *m, const char *version) {
    fputs("  ", out);
    // Fixed widths of 18 and 12 keep the columns aligned; longer names push the rest of the line
    // right.
    plain_padded(out, m->rule->name, 18);
    fputs("  ", out);
    plain_padded(out, version, 12);
}

static void user_rule_component(FILE *out, const component_match *m, const char *version) {
    name_and_version(out, m, version);
    // The band here comes from the match's own score, since no extended points exist for it. Any
    // version is reported as read from the source path.
    fprintf(out, "  confidence: %s (%d/%d)\n", LABEL[fingerprint_band(fingerprint_confidence(m))], m->score,
            m->total);
    supplier_and_symbols(out, m);
    if (m->version[0]) {
        fputs("      version  : from source path  ", out);
        plain(out, m->source_path);
        fputs("\n", out);
    }
    fputs("\n", out);
}

void extended_write_text(FILE *out, const scan_result *r, const ext_result *x, int unknown) {
    const int32_t count = x->match_count;
    fprintf(out, "\n=== Detected components (%d) ===\n", count);
    // An image read by its bytes has no symbol count to report. Otherwise the rule count comes
    // from the findings' subject, or the built-in table size when there are no findings.
    if (r->input)
        fprintf(out, "  no symbol names to scan: the image read by its bytes, with the extended analysis\n\n");
    else
        fprintf(out, "  scanned %" PRIu64 " symbols against %d rules, with the extended analysis\n\n",
                r->syms.count, r->found ? r->found->subject.rules_used : FINGERPRINT_DB_COUNT);
    if (count == 0) {
        fputs("  No known components matched, by their symbols or by what the\n", out);
        fputs("  image states of them.\n", out);
    }
    int32_t unversioned = 0;
    for (int32_t i = 0; i < count; i++) {
        const component_match *m = &x->matches[i];
        const ext_finding *f = extended_finding_of(x, m->rule);
        char version[32];
        snprintf(version, sizeof version, "%s", m->version[0] ? m->version : "unknown");
        if (!f) {
            // A rule from a rule file: the analysis has no evidence table
            // for it, so it is shown as its symbols found it.
            user_rule_component(out, m, version);
            if (!m->version[0]) unversioned++;
            continue;
        }
        // The band uses the finding's points, which include extended weights. It can therefore be
        // higher than m->score/m->total alone would give.
        const confidence_band band = fingerprint_band(extended_confidence(f));
        name_and_version(out, m, version);
        fprintf(out, "  confidence: %s (%d/%d", LABEL[band], m->score, m->total);
        // Example: score 6 of 10 with 9 points prints "(6/10, 9 with the extended evidence)".
        if (f->points != m->score) fprintf(out, ", %d with the extended evidence", f->points);
        fputs(")\n", out);
        supplier_and_symbols(out, m);
        if (m->version[0]) {
            // The line of the report without --extended; where a path lies
            // is in the evidence lines, other statements say it here.
            fprintf(out, "      version  : from %s", version_source_name(f));
            // A path version's location is left to the evidence lines, which name the folder.
            if (f->version_where[0] && !from_path(f)) {
                fputs(at_word(f->version_method), out);
                plain(out, f->version_where);
            }
            fputs("  ", out);
            plain(out, f->version_text);
            fputs("\n", out);
        } else {
            unversioned++;
        }
        for (const ev_observation &o : f->evidence) {
            char where[160];
            where_of(r, o, where, sizeof where);
            fprintf(out, "      evidence : %s", ev_method_name(o.method));
            if (where[0]) {
                fputs(at_word(o.method), out);
                plain(out, where);
            }
            // A unit's text is its stem, already part of where, so it is not repeated.
            if (o.method != EVM_COMPILATION_UNIT) {
                fputs(": ", out);
                plain(out, o.text);
            }
            fputs("\n", out);
        }
        // evidence keeps only the first EV_KEEP of each method. Example: count[k] of EV_KEEP + 3
        // prints "3 more of" that method.
        for (int32_t k = 0; k < EVM_COUNT; k++)
            if (f->count[k] > EV_KEEP)
                fprintf(out, "      evidence : %d more of %s\n", f->count[k] - EV_KEEP, ev_method_name(k));
        if (f->attributed)
            fprintf(out, "      claims   : %" PRIu64 " local symbols of its compilation units\n", f->attributed);
        if (f->why[0]) {
            fputs("      found by : ", out);
            plain(out, f->why);
            fputs("\n", out);
        }
        if (f->note[0]) {
            fputs("      note     : ", out);
            plain(out, f->note);
            fputs("\n", out);
        }
        fputs("\n", out);
    }
    // Counts both rule-file matches and extended matches that ended without a version.
    if (unversioned) {
        fprintf(out, "  %d component%s without a version. The image states none in a\n", unversioned,
                unversioned == 1 ? "" : "s");
        fputs("  form that belongs to the component (or two different ones).\n", out);
        fputs("  Nothing is guessed: an absent version is safer than a wrong\n", out);
        fputs("  one in a filing.\n", out);
    }
    if (r->input) {
        // The version note and the no-match note end without a blank line, so one is added before
        // the absence text.
        if (unversioned || count == 0) fputs("\n", out);
        wrapped(out, SCAN_INPUT_ABSENCE);
    }
    if (!unknown) return;
    // The analysis tallied what is left already (the groups every format
    // shows); no second walk of the names.
    const uint64_t n = x->all_groups;
    // all_groups counts single names too, so zero means nothing at all is left.
    if (n == 0) return;
    const symbol_group *groups = x->groups;
    // Capped at 12, the size of x->groups.
    const int32_t shown = n < 12 ? (int32_t)n : 12;
    fputs("\n=== Not attributed to any known component ===\n", out);
    fprintf(out, "  %" PRIu64 " of %" PRIu64 " symbols, in %" PRIu64 " groups. Largest %d:\n", x->unattributed,
            r->syms.count, n, shown);
    if (x->attributed)
        fprintf(out, "  (%" PRIu64 " local symbols are counted under the components whose\n"
                     "  compilation units they belong to.)\n",
                x->attributed);
    fputs("\n", out);
    // The listing also stops at group_count and at the first group of fewer than two names, so
    // single names are counted but never listed.
    for (int32_t i = 0; i < shown && i < x->group_count && groups[i].count >= 2; i++) {
        fprintf(out, "  %6d  ", groups[i].count);
        plain(out, groups[i].name);
        fputc('\n', out);
    }
    fputs("\n  Most of this is normally the firmware's own application code,\n"
          "  which is exactly where it belongs: a bill of materials lists\n"
          "  third-party components, not the product itself.\n",
          out);
}

void extended_write_html(FILE *out, const report_subject *subject, const scan_result *r, const ext_result *x) {
    // The common findings part comes first and covers every match, including rule-file ones. The
    // extended table after it has rows only for matches with a finding.
    report_write_html_findings(out, subject, x->matches, x->match_count, x->groups, x->group_count);
    fputs("<h2>Extended analysis</h2>", out);
    fputs("<p>Beyond the symbol names, this report used what the image itself states: the libraries' own "
          "version strings, symbols and functions that hold a version, documented records, source folders "
          "as release archives name them, the components' own source paths and the names of compilation "
          "units. A version is shown only when every statement of it agrees.</p>",
          out);
    fputs("<table><thead><tr><th>Component</th><th>Version and its source</th><th>Evidence</th></tr></thead><tbody>",
          out);
    for (int32_t i = 0; i < x->match_count; i++) {
        const component_match *m = &x->matches[i];
        const ext_finding *f = extended_finding_of(x, m->rule);
        if (!f) continue;
        fputs("<tr><td><strong>", out);
        report_html_text(out, m->rule->name);
        fputs("</strong>", out);
        if (f->why[0]) {
            fputs("<div class=\"ev\">", out);
            report_html_text(out, f->why);
            fputs("</div>", out);
        }
        fputs("</td><td>", out);
        if (m->version[0]) {
            fputs("<span class=\"mono\">", out);
            report_html_text(out, m->version);
            fputs("</span><div class=\"ev\">from ", out);
            report_html_text(out, version_source_name(f));
            // Unlike the text report, the HTML names version_where for path versions as well.
            if (f->version_where[0]) {
                fputs(at_word(f->version_method), out);
                report_html_text(out, f->version_where);
            }
            fputs(": <span class=\"mono\">", out);
            report_html_text(out, f->version_text);
            fputs("</span></div>", out);
        } else {
            fputs("<span class=\"none\">not determined</span>", out);
        }
        if (f->note[0]) {
            fputs("<div class=\"ev\">", out);
            report_html_text(out, f->note);
            fputs("</div>", out);
        }
        fputs("</td><td>", out);
        bool any = false;
        for (const ev_observation &o : f->evidence) {
            char where[160];
            where_of(r, o, where, sizeof where);
            fputs("<div class=\"ev\">", out);
            report_html_text(out, ev_method_name(o.method));
            if (where[0]) {
                fputs(at_word(o.method), out);
                report_html_text(out, where);
            }
            fputs(": <span class=\"mono\">", out);
            report_html_text(out, o.text);
            fputs("</span></div>", out);
            any = true;
        }
        if (f->attributed)
            fprintf(out, "<div class=\"ev\">%" PRIu64 " local symbols of its compilation units</div>", f->attributed);
        // "symbols only" marks a finding with no kept evidence and no claimed local symbols.
        if (!any && !f->attributed) fputs("<span class=\"none\">symbols only</span>", out);
        fputs("</td></tr>", out);
    }
    fputs("</tbody></table>", out);
    // The closing goes after the extended table, so the page ends once.
    report_write_html_closing(out);
}
