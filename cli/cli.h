// kestrum-cli: the console front end. Scans one firmware image and writes
// the findings as text, HTML or a CycloneDX SBOM, for build pipelines where
// no window can open.
#pragma once
#include <cstdio>
#include <string>

// Exit statuses, part of the tool's interface (scripts test them).
enum : int {
    CLI_OK = 0,
    CLI_USAGE = 1,       // help asked for is 0; a malformed command line is 1
    CLI_NO_ANALYSIS = 2, // the file could not be analysed (stripped included)
    CLI_WRITE_FAILED = 3,
    CLI_GUI_FAILED = 4,  // --gui: the desktop application could not be started
};

// Positions in OUTPUT_FORMATS (report/formats.h), where the formats live.
enum cli_format { CLI_FORMAT_TEXT = 0, CLI_FORMAT_HTML = 1, CLI_FORMAT_CYCLONEDX = 2 };

// What the command line asked for. The texts point into argv.
struct cli_options {
    const char *path;    // last plain argument, or null
    const char *format;  // value of the last -f/--format, or null
    const char *output;  // value of the last -o/--output, or null
    int verbose;         // -v
    int symbols;         // -s
    int no_unknown;      // --no-unknown
    int gui;             // --gui
    int extended;        // --extended: the opt-in analyses beyond the built-in rules
    const char *sbom_author;  // --sbom-author: who made the SBOM (a URL or an e-mail address), or null
    const char *rule_files[32];  // each --rules FILE, in order
    int n_rule_files;
    int print_rules;     // --print-rules
    // The table scanned against when rule files were read (set by cli_run),
    // so the writers can tell a user component from a built-in one.
    const struct loaded_rules *rules;
};

// The help text; without --extended it lists only the formats every build
// has always offered.
std::string cli_help(int extended);
extern const std::string CLI_HELP;  // cli_help(0)

// Walks the arguments. Returns -1 when the walk reached its end and *o holds
// the request; otherwise the exit status after the help text (0) or an
// argument error (1), whose message has been written to err.
int cli_parse(int argc, char **argv, cli_options *o, FILE *err);

// Maps a -f value to its position in OUTPUT_FORMATS; null (no -f) is
// text. Returns -1 for anything else (or for a format that needs
// --extended when extended is 0).
int cli_format_of(const char *value);
int cli_format_of_ext(const char *value, int extended);

// The whole program: parse, scan, write the report to out or to the -o
// file, and return the exit status. Messages go to err. With --gui the
// process is replaced by the desktop application (see cli_launch_gui), so a
// caller that must keep running (a fuzzer, a test) leaves --gui out.
int cli_run(int argc, char **argv, FILE *out, FILE *err);

// Writes the report of a finished scan in one format. Shared by cli_run and
// the tests, so both produce exactly the same bytes.
struct scan_result;
void cli_write_report(FILE *f, const cli_options *o, int format, const scan_result *r);

// Writes the report to path so that a failure never leaves a truncated file
// and never destroys an existing one: a regular file (or a new one) is
// written to a temporary file beside it and renamed over it only once it is
// complete and closed; anything else (a device, a pipe) is written in place
// and never replaced. Returns 0, or an errno value after a failure, having
// removed its temporary file.
int cli_write_file(const char *path, const cli_options *o, int format, const scan_result *r);

// Starts the desktop application on path (may be null) as `kestrum FILE`
// would: the kestrum program next to this one, else the one on PATH.
// Returns only when it could not be started, with CLI_GUI_FAILED.
int cli_launch_gui(const char *argv0, const char *path, FILE *err);
