// kestrum-cli: the console front end. Scans firmware images and writes the
// findings as text, HTML or a CycloneDX SBOM, for build pipelines where no
// window can open.
#pragma once
#include <cstdio>

#include "cli/options.h"
#include "core/status.h"
#include "evidence/extended.h"

// Exit statuses, part of the tool's interface (scripts test them).
enum : int {
    CLI_OK = 0,
    CLI_USAGE = 1,       // help asked for is 0; a malformed command line is 1
    CLI_NO_ANALYSIS = 2, // a file could not be analysed (stripped included)
    CLI_WRITE_FAILED = 3,
    CLI_GUI_FAILED = 4,  // --gui: the desktop application could not be started
    CLI_GATE = 5,        // --fail-on: a gate tripped; the reports were written
};

// Positions in OUTPUT_FORMATS (report/formats.h), where the formats live.
enum cli_format { CLI_FORMAT_TEXT = 0, CLI_FORMAT_HTML = 1, CLI_FORMAT_CYCLONEDX = 2 };

// Maps a -f value to its position in OUTPUT_FORMATS; null (no -f) is
// text. Returns -1 for anything else (or for a format that needs
// --extended when extended is 0).
int cli_format_of(const char *value);
int cli_format_of_ext(const char *value, int extended);

// Whether text is an e-mail address the SBOM documents can hold: the
// mailbox of mail transport (dot-separated atoms, '@', a domain of two or
// more labels of letters, digits and inner hyphens, the last at least two
// characters long), as the CycloneDX schema's "idn-email" checks it.
// Quoted local parts and address literals ("[192.0.2.1]") are not taken,
// nor invalid UTF-8 or invisible controls.
bool cli_mail_address(const char *text);

// The status of a run of several files from the statuses of its files: a
// write failure outranks a file that could not be analysed, which outranks
// a tripped gate.
int cli_worst_status(int a, int b);

// The whole program: parse, scan, write the reports to out or under -o, and
// return the exit status. Messages go to err. With --gui the process is
// replaced by the desktop application (see cli_launch_gui), so a caller that
// must keep running (a fuzzer, a test) leaves --gui out.
int cli_run(int argc, char **argv, FILE *out, FILE *err);

// cli_run after the walk: for callers that adjust the request first (a
// fuzzer keeps every output inside its own folder). in is standard input.
int cli_run_options(const cli_options *o, const char *argv0, FILE *in, FILE *out, FILE *err);

// Everything a report is written from: the scan and what the command line
// adds to it.
struct scan_result;
struct report_product;
struct review_findings;
struct loaded_rules;
struct cli_report {
    const scan_result *scan;
    const report_product *product;  // null: none given
    const review_findings *review;  // null: no --extended
    const loaded_rules *rules;      // the table scanned with when --rules files were read, else null
    // --extended: the analysis run once for the report and the gates
    // (review is then its review); null: the writer runs its own.
    const struct ext_result *ext = nullptr;
};

// What kestrum-cli does to a finished scan before writing it: rewrites the
// evidence paths as --path-prefix-map and --extended ask, and with
// need_review fills *review, its near misses from rules (the table the scan
// used; null for the built-in database). Returns 0, or -1 when the review
// ran out of memory (it is then incomplete).
struct rule_set;
int cli_prepare(const cli_options *o, int need_review, scan_result *r, review_findings *review,
                const rule_set *rules = nullptr);
// The same rewrite for the paths the extended analysis reads while the
// report is written (write_request.paths); valid while o is.
struct ext_path_map cli_evidence_paths(const cli_options *o);

// Builds the whole report of a finished scan in one format in doc (an
// unopened memory_stream; memory_stream_free releases it), with heading
// (may be null) as the "=== FILE ===" line above a text report. Shared by
// cli_run and the tests, so both produce exactly the same bytes. OK, or
// STATUS_OUT_OF_MEMORY when the report did not fit: doc then holds nothing.
struct memory_stream;
status cli_build_report(memory_stream *doc, const cli_options *o, int format, const cli_report *r,
                        const char *heading = nullptr);

// The reason a failed status gives the user: its message, or the system's
// words for its code when the message itself found no memory.
const char *cli_failure_reason(const status &st);

// Starts the desktop application on path (may be null) as `kestrum FILE`
// would: the kestrum program next to this one, else the one on PATH.
// Returns only when it could not be started, with CLI_GUI_FAILED.
int cli_launch_gui(const char *argv0, const char *path, FILE *err);
