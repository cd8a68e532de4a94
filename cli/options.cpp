// The option table and the walk over it. The help text is made from the
// table too, so an option documents itself where it is declared.
#include "cli/options.h"

#include "report/formats.h"
#include "base/visible_text.h"

#include <cstring>
#include <string>

#ifndef KESTRUM_VERSION
#define KESTRUM_VERSION "0.0.0"
#endif

const char CLI_VERSION[] = KESTRUM_VERSION;

// clang-format off
const cli_option CLI_OPTIONS[] = {
    {'f', "format", "FMT", "{formats}",
     [](cli_options *o, const char *v) { o->format = v; }, 0},
    {'o', "output", "FILE", "write to FILE instead of standard output; with\n"
                            "several inputs, the folder that gets one report each",
     [](cli_options *o, const char *v) { o->output = v; }, 0},
    {'v', nullptr, nullptr, "also list ELF sections", [](cli_options *o, const char *) { o->verbose = 1; }, 0},
    {0, "no-unknown", nullptr, "hide the unidentified-symbols section",
     [](cli_options *o, const char *) { o->no_unknown = 1; }, 0},
    {'s', nullptr, nullptr, "dump every symbol found", [](cli_options *o, const char *) { o->symbols = 1; }, 0},
    {'r', "recursive", nullptr, "scan the subfolders of a folder argument too",
     [](cli_options *o, const char *) { o->recursive = 1; }, 0},
    {0, "extended", nullptr, "show near misses, version conflicts and the\n"
                             "unattributed groups without file and linker-script\n"
                             "names; shorten evidence paths to the library folder",
     [](cli_options *o, const char *) { o->extended = 1; }, 0},
    {0, "input-format", "KIND", "{extended}read every file as KIND, whatever its content\n"
                                "looks like: raw, ihex, srec, uf2, esp or elf\n"
                                "(needs --extended; without it files are read\n"
                                "by their content)",
     [](cli_options *o, const char *v) { o->input_format = v; }, 0},
    {0, "summary", nullptr, "one line per file on standard error: components,\n"
                            "versioned, unattributed share",
     [](cli_options *o, const char *) { o->summary = 1; }, 0},
    {0, "fail-on", "LIST", "exit with status 5 when a gate of the comma list\n"
                           "trips: unversioned, near-miss, conflict,\n"
                           "unattributed>N% (the reports are still written)",
     [](cli_options *o, const char *v) { o->fail_on.push_back(v); }, 0},
    {0, "product-name", "NAME", "the product the image belongs to (SBOM)",
     [](cli_options *o, const char *v) { o->product_name = v; }, 1},
    {0, "product-version", "VER", "the product's version (SBOM)",
     [](cli_options *o, const char *v) { o->product_version = v; }, 0},
    {0, "manufacturer", "NAME", "the product's manufacturer (SBOM)",
     [](cli_options *o, const char *v) { o->manufacturer = v; }, 0},
    {0, "manufacturer-url", "URL", "the manufacturer's web address (SBOM)",
     [](cli_options *o, const char *v) { o->manufacturer_url = v; }, 0},
    {0, "sbom-author", "WHO", "who made the SBOM: a URL or an e-mail address",
     [](cli_options *o, const char *v) { o->sbom_author = v; }, 0},
    {0, "path-prefix-map", "OLD=NEW", "write NEW for a leading OLD of evidence paths\n"
                                      "(may be repeated; the last that fits counts)",
     [](cli_options *o, const char *v) { o->prefix_maps.push_back(v); }, 0},
    {0, "rules", "FILE", "also match the components of a JSON rule file\n"
                         "(may be repeated; see docs/rules.md)",
     [](cli_options *o, const char *v) { o->rule_files.push_back(v); }, 1},
    {0, "print-rules", nullptr, "write the built-in rules as a rule file and exit",
     [](cli_options *o, const char *) { o->print_rules = 1; }, 0},
    {'h', "help", nullptr, "show this help and exit", nullptr, 1},
    {0, "version", nullptr, "show the version and exit", nullptr, 0},
    {0, "gui", nullptr, "open the desktop application", [](cli_options *o, const char *) { o->gui = 1; }, 1},
};
// clang-format on
const int CLI_OPTION_COUNT = (int)(sizeof CLI_OPTIONS / sizeof CLI_OPTIONS[0]);

// Descriptions start at this column (from 0), as GNU programs' help does.
static const int HELP_COLUMN = 23;

void cli_write_help(FILE *out, int extended) {
    const std::string formats = output_format_help_list(extended);
    fputs("Usage: kestrum-cli [options] FILE...\n"
          "Reads firmware ELF images, identifies the third-party libraries linked\n"
          "into them, and emits a CycloneDX software bill of materials.\n\n"
          "FILE may be a folder (its ELF files are scanned) or - (standard input).\n"
          "With several files, -o names a folder, or the text report holds one\n"
          "section per file and a summary line.\n\n"
          "Options:\n",
          out);
    static const char EXTENDED_ONLY[] = "{extended}";
    for (int i = 0; i < CLI_OPTION_COUNT; i++) {
        const cli_option &c = CLI_OPTIONS[i];
        const bool extended_only = strncmp(c.help, EXTENDED_ONLY, sizeof EXTENDED_ONLY - 1) == 0;
        if (extended_only && !extended) continue;
        if (c.gap_before) fputc('\n', out);
        int n = 0;
        if (c.short_name && c.long_name)
            n = fprintf(out, "  -%c, --%s", c.short_name, c.long_name);
        else if (c.short_name)
            n = fprintf(out, "  -%c", c.short_name);
        else
            n = fprintf(out, "      --%s", c.long_name);
        if (c.value_name) n += fprintf(out, c.long_name ? "=%s" : " %s", c.value_name);
        // A long option part gets its description on the next line.
        if (n + 2 > HELP_COLUMN) {
            fputc('\n', out);
            n = 0;
        }
        // The formats come from their table (more with --extended).
        const char *text = strcmp(c.help, "{formats}") == 0 ? formats.c_str()
                           : extended_only                  ? c.help + sizeof EXTENDED_ONLY - 1
                                                            : c.help;
        for (const char *p = text; *p;) {
            const char *end = strchr(p, '\n');
            size_t len = end ? (size_t)(end - p) : strlen(p);
            fprintf(out, "%*s%.*s\n", HELP_COLUMN - n, "", (int)len, p);
            n = 0;
            p += len + (end ? 1 : 0);
        }
    }
    fputs("\n"
          "Exit status:\n"
          "  0  every report written (or the help or version shown)\n"
          "  1  malformed command line: unknown option or format, a value\n"
          "     missing, no file named\n"
          "  2  a file could not be analysed: unreadable, not a 32-bit\n"
          "     little-endian ELF file, or stripped\n"
          "  3  a report could not be written\n"
          "  4  --gui: the desktop application could not be started\n"
          "  5  a --fail-on gate tripped (the reports are written)\n"
          "With several files the status is the worst of them: 3, then 2, then 5.\n"
          "\n"
          "Give it the unstripped .elf from your build directory. A stripped\n"
          "image carries no symbol table and cannot be analysed this way.\n",
          out);
    fprintf(out, "\nkestrum %s - firmware component scanner by Halvorne\n", CLI_VERSION);
}

std::string cli_help(int extended) {
    std::string text;
    FILE *f = tmpfile();
    if (f == nullptr) return text;
    cli_write_help(f, extended);
    long n = ftell(f);
    if (n > 0) {
        text.resize((size_t)n);
        rewind(f);
        if (fread(&text[0], 1, text.size(), f) != text.size()) text.clear();
    }
    fclose(f);
    return text;
}

int cli_input_format_of(const char *name) {
    // In the order of container_kind (input/container.h), from 0.
    static const char *const NAMES[] = {"raw", "ihex", "srec", "uf2", "esp", "elf"};
    for (int i = 0; i < (int)(sizeof NAMES / sizeof NAMES[0]); i++)
        if (name && strcmp(name, NAMES[i]) == 0) return i + 1;
    return -1;
}

void cli_write_version(FILE *out) { fprintf(out, "kestrum-cli %s\n", CLI_VERSION); }

namespace {

enum { WALK_ON = -1 };

// The option a "--name" or "--name=value" argument names, or null.
const cli_option *find_long(const char *arg, size_t len) {
    for (int i = 0; i < CLI_OPTION_COUNT; i++) {
        const char *name = CLI_OPTIONS[i].long_name;
        if (name && strlen(name) == len && strncmp(name, arg, len) == 0) return &CLI_OPTIONS[i];
    }
    return nullptr;
}

const cli_option *find_short(char c) {
    for (int i = 0; i < CLI_OPTION_COUNT; i++)
        if (CLI_OPTIONS[i].short_name == c && c != 0) return &CLI_OPTIONS[i];
    return nullptr;
}

// How an option without a setter (help, version) ends the walk.
int finish(const cli_option *c, const cli_options *o, FILE *out) {
    if (c->short_name == 'h')
        cli_write_help(out, o->extended);
    else
        cli_write_version(out);
    return 0;
}

// The name to show in "needs a value": the short form where there is one,
// as the messages always said.
void missing_value(const cli_option *c, FILE *err) {
    if (c->short_name)
        fprintf(err, "error: -%c needs a value\n", c->short_name);
    else
        fprintf(err, "error: --%s needs a value\n", c->long_name);
}

}  // namespace

int cli_parse(int argc, char **argv, cli_options *o, FILE *out, FILE *err) {
    *o = cli_options();
    bool options_end = false;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (options_end || a[0] != '-' || a[1] == '\0') {
            // A lone "-" is standard input; after "--" everything is a file.
            o->inputs.push_back(a);
            o->path = a;
            continue;
        }
        if (a[1] == '-') {
            if (a[2] == '\0') {
                options_end = true;
                continue;
            }
            const char *name = a + 2;
            const char *eq = strchr(name, '=');
            const cli_option *c = find_long(name, eq ? (size_t)(eq - name) : strlen(name));
            if (c == nullptr) {
                fprintf(err, "error: unknown option '%s'\n", visible_text(eq ? std::string(a, eq).c_str() : a).c_str());
                return 1;
            }
            if (c->value_name == nullptr) {
                if (eq) {
                    fprintf(err, "error: --%s takes no value\n", c->long_name);
                    return 1;
                }
                if (c->set == nullptr) return finish(c, o, out);
                c->set(o, nullptr);
                continue;
            }
            // The value is taken whatever it looks like: "-f -h" asks for a
            // format named -h, not for help.
            const char *value = eq ? eq + 1 : (i + 1 < argc ? argv[++i] : nullptr);
            if (value == nullptr) {
                missing_value(c, err);
                return 1;
            }
            c->set(o, value);
            continue;
        }
        // A group of short options; a value option takes the rest of the
        // argument, or the next one.
        for (const char *p = a + 1; *p; p++) {
            const cli_option *c = find_short(*p);
            if (c == nullptr) {
                // A single unknown option is named as written; in a group,
                // the letter that is not known.
                if (p == a + 1 && p[1] == '\0')
                    fprintf(err, "error: unknown option '%s'\n", visible_text(a).c_str());
                else
                    fprintf(err, "error: unknown option '-%s' in '%s'\n", visible_text(std::string(1, *p).c_str()).c_str(),
                            visible_text(a).c_str());
                return 1;
            }
            if (c->value_name == nullptr) {
                if (c->set == nullptr) return finish(c, o, out);
                c->set(o, nullptr);
                continue;
            }
            const char *value = p[1] ? p + 1 : (i + 1 < argc ? argv[++i] : nullptr);
            if (value == nullptr) {
                missing_value(c, err);
                return 1;
            }
            c->set(o, value);
            break;
        }
    }
    return WALK_ON;
}
