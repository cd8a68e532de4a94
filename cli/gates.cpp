/*
 * Parses the --fail-on gate lists into a cli_gates, checks each scanned file against those gates,
 * and writes the one-line summary of a scan. cli_gates_parse sets every field before
 * cli_gates_check reads them, leaving the share gate at -1 (off) unless one is given.
 * cli_gates_check and cli_write_summary both count through shown(), so with an extended analysis
 * they judge its components and unattributed symbols instead of the scan's. File and rule names
 * pass through visible_text before they are printed, so controls in them appear escaped.
 */
#include "cli/gates.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/scan.h"
#include "evidence/extended.h"
#include "identify/review.h"
#include "report/sbom.h"
#include "base/visible_text.h"

// Only these two gates read the review; unversioned and the share use the scan or the extended
// analysis.
bool cli_gates_need_review(const cli_gates *g) { return g->near_miss || g->conflict; }

// The share as "41.70%", with a full stop whatever the locale says.
static std::string percent(double share) {
    char text[32];
    report_fixed2(share, text);
    return std::string(text) + "%";
}

// Whether s[0..len) is digits, or digits, a full stop and digits: ".",
// "5." and ".5" are not numbers a user meant.
static bool well_formed_share(const char *s, size_t len) {
    // Counts digits on each side of the stops, e.g. "12.5" gives 2, 1 and one stop (accepted),
    // "5." gives no digit after (rejected), and "1.2.3" gives two stops (rejected).
    size_t digits_before = 0, digits_after = 0, stops = 0;
    for (size_t i = 0; i < len; i++) {
        if (s[i] == '.')
            stops++;
        else if (s[i] < '0' || s[i] > '9')
            return false;
        else
            (stops ? digits_after : digits_before)++;
    }
    return digits_before > 0 && (stops == 0 || (stops == 1 && digits_after > 0));
}

// Leading digits of s, up to a comma or the end, then '%': the tail of a
// share written with a decimal comma ("50,5%" split at its comma).
static bool digits_then_percent(const char *s) {
    size_t n = 0;
    while (s[n] >= '0' && s[n] <= '9') n++;
    // For example "5%" stops at '%' with the end after it, and "5%,near-miss" stops at '%' with a
    // comma after it; both are accepted.
    return n > 0 && s[n] == '%' && (s[n + 1] == '\0' || s[n + 1] == ',');
}

// strtod reads the decimal separator of the C locale; a share in a pipeline
// is written with a full stop. Accepts digits with at most one '.'.
static bool read_share(const char *s, size_t len, double *out) {
    // Empty, over-long or malformed text is rejected before any arithmetic, so the loop only sees
    // digits and at most one stop.
    if (len == 0 || len > 16 || !well_formed_share(s, len)) return false;
    double v = 0, scale = 0;
    for (size_t i = 0; i < len; i++) {
        char c = s[i];
        // scale stays 0 through the whole part, becomes 1 at the stop, and drops tenfold for each
        // later digit: "12.5" gives v=1, then 12, then scale 0.1 and v=12.5.
        if (c == '.' && scale == 0) {
            scale = 1;
        } else if (c >= '0' && c <= '9') {
            if (scale > 0) {
                scale /= 10;
                v += (c - '0') * scale;
            } else {
                v = v * 10 + (c - '0');
            }
        } else {
            return false;
        }
    }
    // Shares from 0 to 100 are taken, both ends included.
    if (v > 100) return false;
    *out = v;
    return true;
}

// The share sits between the 13-character prefix "unattributed>" and a closing '%'. Every item
// must be a known gate, later lists add to earlier ones, and a repeated share gate keeps the last
// value.
int cli_gates_parse(const std::vector<const char *> &lists, cli_gates *g, FILE *err) {
    memset(g, 0, sizeof *g);
    g->unattributed_above = -1;
    for (const char *list : lists) {
        const char *p = list;
        do {
            // The do-while parses at least one item, so an empty list, a doubled comma or a
            // trailing comma yields an empty item, which falls through to the unknown-gate error.
            const char *end = strchr(p, ',');
            size_t len = end ? (size_t)(end - p) : strlen(p);
            std::string item(p, len);
            if (item == "unversioned") {
                g->unversioned = 1;
            } else if (item == "near-miss") {
                g->near_miss = 1;
            } else if (item == "conflict") {
                g->conflict = 1;
            } else if (item.rfind("unattributed>", 0) == 0 && item.size() > 14 && item.back() == '%' &&
                       read_share(item.c_str() + 13, item.size() - 14, &g->unattributed_above)) {
            } else if (item.rfind("unattributed>", 0) == 0 && item.size() > 13 && end != nullptr &&
                       well_formed_share(item.c_str() + 13, item.size() - 13) && item.find('.') == std::string::npos &&
                       digits_then_percent(end + 1)) {
                // A decimal comma such as "unattributed>50,5%" was split at its comma: item is
                // "unattributed>50" with no '%', and the next piece "5%" supplies the fraction, so
                // the message suggests unattributed>50.5%.
                const std::string fraction(end + 1, strcspn(end + 1, "%"));
                fprintf(err,
                        "error: --fail-on '%s,%s%%': a share is written with a full stop (unattributed>%s.%s%%); a "
                        "comma separates gates\n",
                        item.c_str(), fraction.c_str(), item.c_str() + 13, fraction.c_str());
                // The first bad item ends parsing, and the caller receives 1.
                return 1;
            } else if (item.rfind("unattributed>", 0) == 0 && item.size() > 13 && item.back() == '%' &&
                       !well_formed_share(item.c_str() + 13, item.size() - 14)) {
                // The prefix and '%' are present but the text between them is not digits with at
                // most one inner stop, e.g. "unattributed>abc%" or "unattributed>5.%".
                fprintf(err,
                        "error: --fail-on '%s': the share is a number from 0 to 100 such as 30 or 12.5, not '%s'\n",
                        visible_text(item.c_str()).c_str(),
                        visible_text(item.substr(13, item.size() - 14).c_str()).c_str());
                return 1;
            } else {
                fprintf(err,
                        "error: unknown gate '%s' for --fail-on (use unversioned, near-miss, conflict or "
                        "unattributed>N%%)\n",
                        visible_text(item.c_str()).c_str());
                return 1;
            }
            // Steps past the comma; a null end means the last item of this list was just read.
            p = end ? end + 1 : nullptr;
        } while (p != nullptr);
    }
    return 0;
}

double cli_unattributed_share(const scan_result *r, const ext_result *x) {
    const uint64_t left = x ? x->unattributed : r->unattributed;
    // A scan with no symbols gives 0 instead of dividing by zero; 417 unattributed of 1000 symbols
    // gives 41.7.
    return r->syms.count ? 100.0 * (double)left / (double)r->syms.count : 0.0;
}

namespace {

// The components a report shows: the scan's, or the extended analysis's.
struct shown_matches {
    const component_match *matches;
    int32_t count, versioned;
};

shown_matches shown(const scan_result *r, const ext_result *x) {
    if (!x) return shown_matches{r->matches, r->match_count, r->versioned_count};
    int32_t versioned = 0;
    // The extended analysis carries no versioned count, so matches with a non-empty version string
    // are counted here.
    for (int32_t i = 0; i < x->match_count; i++) versioned += x->matches[i].version[0] != '\0';
    return shown_matches{x->matches, x->match_count, versioned};
}

}  // namespace

int cli_gates_check(const cli_gates *g, const char *file, const scan_result *r, const review_findings *review,
                    FILE *err, const ext_result *x) {
    // Each gate adds at most one, however many components it names.
    int tripped = 0;
    const shown_matches m = shown(r, x);
    // The file's name and the rules' names as the reports show them: a
    // control or an override in either is an escape, not an act.
    const std::string file_shown = visible_text(file);
    // file now points into file_shown, which lives until the function returns.
    file = file_shown.c_str();
    if (g->unversioned && m.versioned < m.count) {
        std::string names;
        for (int32_t i = 0; i < m.count; i++) {
            if (m.matches[i].version[0] != '\0') continue;
            if (!names.empty()) names += ", ";
            names += visible_text(m.matches[i].rule->name);
        }
        fprintf(err, "gate: %s: unversioned: %s\n", file, names.c_str());
        tripped++;
    }
    // With a null review the near-miss and conflict gates never trip.
    if (g->near_miss && review && review->n_near_misses > 0) {
        std::string names;
        for (int32_t i = 0; i < review->n_near_misses; i++) {
            const review_near_miss &m = review->near_misses[i];
            if (!names.empty()) names += ", ";
            names += visible_text(m.rule->name) + " (score " + std::to_string(m.score) + " of " +
                     std::to_string(m.rule->threshold) + ", " + std::to_string(m.namespace_names) +
                     " names with its prefixes)";
        }
        fprintf(err, "gate: %s: near-miss: %s\n", file, names.c_str());
        tripped++;
    }
    if (g->conflict && review && review->n_conflicts > 0) {
        std::string names;
        for (int32_t i = 0; i < review->n_conflicts; i++) {
            const review_conflict &c = review->conflicts[i];
            if (!names.empty()) names += "; ";
            names += visible_text(c.rule->name) + " ";
            // Each conflict lists its candidate versions after the rule name, separated by commas;
            // separate conflicts are joined with semicolons.
            for (int32_t k = 0; k < c.n_candidates; k++) names += (k ? ", " : "") + visible_text(c.candidates[k].version);
        }
        fprintf(err, "gate: %s: conflict: %s\n", file, names.c_str());
        tripped++;
    }
    if (g->unattributed_above >= 0) {
        double share = cli_unattributed_share(r, x);
        // The comparison is strict: with a 30% gate, a share of exactly 30 passes and 30.01 trips.
        if (share > g->unattributed_above) {
            fprintf(err, "gate: %s: unattributed: %s of the symbols, above %s\n", file, percent(share).c_str(),
                    percent(g->unattributed_above).c_str());
            tripped++;
        }
    }
    return tripped;
}

void cli_write_summary(FILE *f, const char *file, const scan_result *r, const ext_result *x) {
    const std::string shown_file = visible_text(file);
    // A missing or failed scan has no figures to show, so only the file name is written.
    if (r == nullptr || !r->ok) {
        fprintf(f, "%s: not analysed\n", shown_file.c_str());
        return;
    }
    const shown_matches m = shown(r, x);
    // The plural applies to any count but 1, so zero reads "0 components".
    fprintf(f, "%s: %d component%s, %d versioned, %s unattributed\n", shown_file.c_str(), (int)m.count,
            m.count == 1 ? "" : "s", (int)m.versioned, percent(cli_unattributed_share(r, x)).c_str());
}
