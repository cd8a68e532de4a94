// kestrum-cli's command line: the option table, the argument walk and the
// help text made from that table.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

// What the command line asked for. The texts point into argv.
struct cli_options {
    std::vector<const char *> inputs;  // the plain arguments in order; "-" is standard input
    const char *path = nullptr;        // the last plain argument (what --gui hands over)
    const char *format = nullptr;      // value of the last -f/--format
    const char *output = nullptr;      // value of the last -o/--output
    int verbose = 0;                   // -v
    int symbols = 0;                   // -s
    int no_unknown = 0;                // --no-unknown
    int gui = 0;                       // --gui
    int extended = 0;                  // --extended: the opt-in analyses beyond the built-in rules
    int recursive = 0;                 // -r: folders are walked with their subfolders
    int summary = 0;                   // --summary: one line per file for job logs
    const char *product_name = nullptr;
    const char *product_version = nullptr;
    const char *manufacturer = nullptr;
    const char *manufacturer_url = nullptr;
    const char *sbom_author = nullptr;      // --sbom-author: who made the SBOM (a URL or an e-mail address)
    std::vector<const char *> prefix_maps;  // --path-prefix-map OLD=NEW, in command-line order
    std::vector<const char *> fail_on;      // --fail-on lists, each still comma-separated
    std::vector<const char *> rule_files;   // each --rules FILE, in order
    int print_rules = 0;                    // --print-rules
    const char *input_format = nullptr;     // --input-format: raw, ihex, srec, uf2, esp or elf
};

// One row of the option table: a short name, a long name or both, and what
// the option does to the request. Help and version end the walk and have no
// setter. Adding an option is adding a row.
struct cli_option {
    char short_name;         // 0: long form only
    const char *long_name;   // without the dashes; null: short form only
    const char *value_name;  // null for a flag; else the option takes a value shown by this name
    const char *help;        // description; "\n" starts a further line; "{formats}" lists the formats;
                             // a leading "{extended}" shows the row only in the help of --extended
    void (*set)(cli_options *o, const char *value);
    int gap_before;          // the help sets this row apart with an empty line
};

extern const cli_option CLI_OPTIONS[];
extern const int CLI_OPTION_COUNT;

// The program's version, from the build.
extern const char CLI_VERSION[];

// Writes the help text (usage, the option table, the exit statuses); with
// extended, the formats and options that need --extended are listed too.
void cli_write_help(FILE *out, int extended = 0);
// The same text as a string.
std::string cli_help(int extended);
// Writes "kestrum-cli VERSION" and its line break.
void cli_write_version(FILE *out);

// Walks the arguments the GNU way: options and files in any order, "--"
// ends the options, "--name=value" and "--name value", grouped short flags
// ("-vs") and a value attached to the last of them ("-ofile"). Returns -1
// when the walk reached its end and *o holds the request; otherwise the exit
// status after the help or version (0, written to out) or after an argument
// error (1, its message written to err). The first help request or error
// decides: "-x -h" is an error, "-h -x" is help.
int cli_parse(int argc, char **argv, cli_options *o, FILE *out, FILE *err);

// The scan_options::input_format of an --input-format name (1 + its
// container kind), or -1 for a name that is none of them.
int cli_input_format_of(const char *name);
