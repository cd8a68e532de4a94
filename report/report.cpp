// HTML report writer: one line of fixed pieces and escaped values, with its
// own style sheet, so the page needs no other file.
#include "report/report.h"
#include "report/text_buffer.h"

#include <cinttypes>
#include <cstdarg>
#include <cstring>
#include <string>
#include <new>

#include "core/findings.h"

#include "report/review_report.h"
#include "report/timestamp.h"
#include "base/utf8.h"
#include "base/visible_text.h"
#include "kestrum_version.h"

static const char STYLE[] =
    "*{box-sizing:border-box}"
    "body{font:15px/1.55 -apple-system,Segoe UI,Roboto,Helvetica,Arial,sans-serif;color:#1a1a1a;"
    "background:#f4f5f6;margin:0;padding:32px 16px}"
    ".sheet{max-width:940px;margin:0 auto;background:#fff;padding:48px 56px;border:1px solid #dcdfe3}"
    "h1{font-size:23px;margin:0 0 4px;letter-spacing:-.2px}"
    ".sub{color:#5b6470;font-size:13px;margin:0 0 28px}"
    "h2{font-size:15px;text-transform:uppercase;letter-spacing:.6px;color:#38414d;margin:34px 0 12px;"
    "padding-bottom:6px;border-bottom:1px solid #e3e6ea}"
    "table{width:100%;border-collapse:collapse;font-size:14px}"
    "th{text-align:left;font-weight:600;color:#4a535f;font-size:12px;text-transform:uppercase;"
    "letter-spacing:.4px;padding:8px 10px;border-bottom:2px solid #e3e6ea}"
    "td{padding:9px 10px;border-bottom:1px solid #eef0f2;vertical-align:top}"
    "tr:last-child td{border-bottom:none}"
    ".mono{font-family:ui-monospace,SFMono-Regular,Consolas,monospace;font-size:12.5px}"
    ".hash{word-break:break-all;color:#38414d}"
    ".meta{display:grid;grid-template-columns:190px 1fr;gap:7px 18px;font-size:14px}"
    ".meta dt{color:#5b6470}"
    ".meta dd{margin:0}"
    ".pill{display:inline-block;padding:1px 8px;border-radius:9px;font-size:11.5px;font-weight:600;"
    "letter-spacing:.2px}"
    ".hi{background:#e6f4ea;color:#1d6b33}"
    ".me{background:#fdf3e0;color:#8a5a10}"
    ".lo{background:#fdeaea;color:#96261f}"
    ".none{color:#77808c;font-style:italic}"
    ".notice{border-left:3px solid #c8801a;background:#fdf8f0;padding:14px 18px;margin:18px 0;"
    "font-size:13.5px;line-height:1.6}"
    ".notice strong{color:#8a5a10}"
    ".ev{color:#5b6470;font-size:12px;margin-top:3px}"
    "footer{margin-top:38px;padding-top:16px;border-top:1px solid #e3e6ea;color:#77808c;font-size:12px;"
    "line-height:1.6}"
    "@media print{body{background:#fff;padding:0}.sheet{border:none;padding:0;max-width:none}"
    "h2{break-after:avoid}tr{break-inside:avoid}}";

static_assert(sizeof STYLE - 1 == 1781, "the style sheet is 1781 characters");

// The page, made whole before it is written: it is some hundreds of
// pieces, and one write of them costs less than hundreds.
struct page_text : text_buffer {
    // A name from the image: escaped, and set apart in <bdi> when it held
    // a control or an override, so that what is left cannot reorder the
    // line.
    void esc_name(const char *t) {
        const bool isolate = t && needs_escape(t);
        if (isolate) lit("<bdi>");
        esc(t);
        if (isolate) lit("</bdi>");
    }
    // As fprintf prints it.
    void format(const char *fmt, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
    {
        char buf[1024];
        va_list ap;
        va_start(ap, fmt);
        const int n = vsnprintf(buf, sizeof buf, fmt, ap);
        va_end(ap);
        if (n < 0) return;
        if ((size_t)n < sizeof buf) {
            s.append(buf, (size_t)n);
            return;
        }
        std::string big((size_t)n + 1, '\0');
        va_start(ap, fmt);
        vsnprintf(&big[0], big.size(), fmt, ap);
        va_end(ap);
        s.append(big.data(), (size_t)n);
    }
    void esc(const char *t) {
        html_text_to([this](const char *b, size_t n) { s.append(b, n); }, t);
    }
};

static void write_row(page_text *row, const component &c) {
    static const char *const CLASS[] = {"lo", "me", "hi"};
    static const char *const LABEL[] = {"Adequate", "Good", "Strong"};
    const std::string &version = c.version();
    const bool has_version = !version.empty();
    const int32_t band = c.band >= 0 && c.band <= 2 ? c.band : 0;
    page_text &r = *row;

    r.lit("<tr><td><strong>");
    r.esc(c.name.c_str());
    r.lit("</strong>");
    r.lit("<div class=\"ev\">");
    // The first five pieces of evidence name the component well enough.
    const size_t shown = c.evidence.size() < 5 ? c.evidence.size() : 5;
    for (size_t i = 0; i < shown; i++) {
        if (i) r.lit(", ");
        r.esc(c.evidence[i].text.c_str());
    }
    r.lit("</div></td>");
    if (has_version) {
        r.lit("<td class=\"mono\">");
        r.esc(version.c_str());
        r.lit("</td>");
    } else {
        r.lit("<td class=\"none\">not determined</td>");
    }
    r.lit("<td>");
    if (!c.supplier.empty())
        r.esc(c.supplier.c_str());
    else
        r.lit("\xE2\x80\x94");
    r.lit("</td>");
    r.lit("<td class=\"mono\">");
    if (!c.purl.empty()) {
        r.esc(c.purl.c_str());
        if (has_version) {
            r.lit("@");
            r.esc(version.c_str());
        }
    } else {
        r.lit("&mdash;");
    }
    r.lit("</td>");
    r.lit("<td><span class=\"pill ");
    r.add(CLASS[band]);
    r.lit("\">");
    r.add(LABEL[band]);
    r.lit("</span> <span class=\"ev\">");
    r.add_int(c.score);
    r.lit(" pts, ");
    r.add_int(c.threshold);
    r.lit(" needed</span></td></tr>");
}

void report_write_html(FILE *out, const report_subject *subject, const component_match *matches,
                       int32_t count, const symbol_group *groups, int32_t group_count) {
    report_write_html_findings(out, subject, matches, count, groups, group_count);
    report_write_html_closing(out);
}

void report_write_html_findings(FILE *out, const report_subject *subject, const component_match *matches,
                                int32_t count, const symbol_group *groups, int32_t group_count) {
    try {
        const scan_findings f = report_findings_of(subject, matches, count, groups, group_count);
        report_html_page_findings(out, f, report_additions_of(subject));
    } catch (const std::bad_alloc &) {
        // No memory for the findings: the page stays short.
    }
}

void report_html_page(FILE *out, const scan_findings &f, const report_additions &add) {
    report_html_page_findings(out, f, add);
    report_write_html_closing(out);
}

void report_html_page_findings(FILE *out, const scan_findings &f, const report_additions &add) {
    const subject_facts &subject = f.subject;
    // The page up to the review, made whole and written at once.
    page_text pg;
    pg.s.reserve(8192);
    char stamp[40];
    report_timestamp("%Y-%m-%d %H:%M UTC", stamp, sizeof stamp);
    const char *file = report_base_name(subject.name.empty() ? subject.path.c_str() : subject.name.c_str());
    const int32_t count = (int32_t)f.components.size();
    int32_t versioned = 0;
    for (const component &c : f.components)
        if (!c.version().empty()) versioned++;
    pg.lit("<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
           "content=\"width=device-width,initial-scale=1\"><title>Software Bill of Materials</title><style>");
    pg.add(STYLE);
    pg.lit("</style></head><body><div class=\"sheet\">");
    pg.lit("<h1>Software Bill of Materials</h1>");
    pg.format("<p class=\"sub\">Firmware component inventory &middot; generated %s</p>", stamp);
    pg.lit("<h2>Subject</h2><dl class=\"meta\">");
    pg.lit("<dt>File</dt><dd class=\"mono\">");
    pg.esc_name(file);
    pg.lit("</dd>");
    pg.format("<dt>Size</dt><dd>%" PRIu64 " bytes</dd>", subject.file_size);
    pg.lit("<dt>Architecture</dt><dd>");
    pg.esc(subject.architecture.c_str());
    pg.lit("</dd>");
    pg.lit("<dt>SHA-256</dt><dd class=\"mono hash\">");
    pg.esc(findings_sha256(f));
    pg.lit("</dd>");
    pg.format("<dt>Symbols examined</dt><dd>%" PRIu64 "</dd>", subject.symbols_scanned);
    if (!subject.read_as.empty()) {
        pg.lit("<dt>Read as</dt><dd>");
        pg.esc(subject.read_as.c_str());
        pg.lit("</dd>");
    }
    if (!subject.image_hashes.empty()) {
        pg.lit("<dt>Image SHA-256</dt><dd class=\"mono hash\">");
        pg.esc(subject.image_hashes[0].hex.c_str());
        pg.lit("</dd>");
    }
    pg.lit("</dl>");
    if (add.absence) {
        pg.lit("<div class=\"notice\"><strong>No symbol names.</strong> ");
        pg.esc(add.absence);
        pg.lit("</div>");
    }
    pg.lit("<p class=\"sub\" style=\"margin-top:14px\">The hash identifies the exact binary this inventory "
           "describes. An image whose hash differs is a different build, and this document does not "
           "describe it.</p>");
    pg.lit("<h2>Identified components</h2>");
    if (count <= 0) {
        // A negative count is treated as none, like the versioned count.
        pg.lit("<p class=\"none\">No components from this tool's database were identified in the image.</p>");
    } else {
        pg.lit("<table><thead><tr><th>Component</th><th>Version</th><th>Supplier</th><th>Identifier</th>"
               "<th>Confidence</th></tr></thead><tbody>");
        for (const component &c : f.components) write_row(&pg, c);
        pg.lit("</tbody></table>");
        if (count > versioned)
            pg.format("<div class=\"notice\"><strong>Versions not determined for %d of %d components.</strong> "
                      "Versions are recovered from source paths retained in the image, which only succeeds "
                      "where the build used a versioned directory. Libraries copied into a project's own "
                      "source tree usually carry no version anywhere in the binary. No version has been "
                      "guessed: an absent value is safer in a regulatory filing than an incorrect one.</div>",
                      count - versioned, count);
    }
    pg.lit("<h2>Not attributed</h2>");
    pg.format("<p class=\"sub\">%" PRIu64 " of %" PRIu64
              " symbols could not be attributed to any component known to this tool.</p>",
              subject.symbols_unattributed, subject.symbols_scanned);
    if (!f.groups.empty()) {
        pg.lit("<table><thead><tr><th>Symbol group</th><th>Symbols</th></tr></thead><tbody>");
        for (const unattributed_group &g : f.groups) {
            pg.lit("<tr><td class=\"mono\">");
            pg.esc_name(g.key.c_str());
            pg.format("</td><td>%d</td></tr>", g.count);
        }
        pg.lit("</tbody></table>");
    }
    pg.lit("<div class=\"notice\">Most unattributed symbols are normally the product's own application code, "
           "which belongs to no third-party component and is correctly absent from this inventory. The "
           "groups above are listed so that a reviewer who knows the codebase can recognise anything that "
           "is <em>not</em> their own work. This tool cannot make that distinction; the engineer who built "
           "the firmware can.</div>");
    fwrite(pg.s.data(), 1, pg.s.size(), out);
    if (add.review) review_report_html(out, add.review);
}

void report_write_html_closing(FILE *out) {
    fputs("<h2>Method and limitations</h2>", out);
    fputs("<p>Components were identified by examining the symbol table of the compiled image and matching "
          "it against a fingerprint database. Versions, where shown, were recovered from source paths "
          "retained by the compiler.</p>",
          out);
    fputs("<div class=\"notice\"><strong>This inventory is not certified complete.</strong> The fingerprint "
          "database is finite. A component it does not cover produces no entry and no warning, so the "
          "absence of a component here is not evidence of its absence from the firmware. This document "
          "should be reviewed by someone familiar with the product's build before it is relied upon.</div>",
          out);
    fputs("<p class=\"sub\">Further limits: a stripped image carries no symbol table and cannot be analysed "
          "by this method. Code inlined by the compiler leaves no symbol and is invisible. Both conditions "
          "are silent.</p>",
          out);
    fputs("<footer>Generated by kestrum " KESTRUM_VERSION " &middot; machine-assisted analysis, not a certification. A "
          "machine-readable CycloneDX 1.6 document describing the same findings can be produced with "
          "<span class=\"mono\">-f cyclonedx</span>.</footer>",
          out);
    fputs("</div></body></html>\n", out);
}
