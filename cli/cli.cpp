// The console front end: the argument walk of the desktop program, but with
// the options taking effect and the report going to a stream or a file.
#include "cli/cli.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <sys/types.h>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "core/scan.h"
#include "elf/elf_parser.h"
#include "identify/rules_json.h"
#include "report/formats.h"
#include "report/sbom_model.h"

std::string cli_help(int extended) { return output_help_text("kestrum-cli", extended); }
const std::string CLI_HELP = cli_help(0);

static bool is(const char *arg, const char *option) { return strcmp(arg, option) == 0; }

int cli_parse(int argc, char **argv, cli_options *o, FILE *err) {
    memset(o, 0, sizeof *o);
    // The first test that matches decides; the walk stops at the first help
    // request or error, so "-x -h" is an error and "-h -x" is help.
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (is(a, "-h") || is(a, "--help")) {
            fputs(cli_help(0).c_str(), err);
            return CLI_OK;
        }
        if (is(a, "-v")) {
            o->verbose = 1;
        } else if (is(a, "-s")) {
            o->symbols = 1;
        } else if (is(a, "--no-unknown")) {
            o->no_unknown = 1;
        } else if (is(a, "--gui")) {
            o->gui = 1;
        } else if (is(a, "--extended")) {
            o->extended = 1;
        } else if (is(a, "--sbom-author")) {
            if (i + 1 >= argc) {
                fputs("error: --sbom-author needs a value\n", err);
                return CLI_USAGE;
            }
            o->sbom_author = argv[++i];
            if (sbom_author_kind(o->sbom_author) == 0) {
                fprintf(err, "error: --sbom-author takes a URL (https://...) or an e-mail address, not '%s'\n",
                        o->sbom_author);
                return CLI_USAGE;
            }
        } else if (is(a, "--print-rules")) {
            o->print_rules = 1;
        } else if (is(a, "--rules")) {
            if (i + 1 >= argc) {
                fputs("error: --rules needs a file\n", err);
                return CLI_USAGE;
            }
            if (o->n_rule_files >= (int)(sizeof o->rule_files / sizeof o->rule_files[0])) {
                fputs("error: at most 32 --rules files\n", err);
                return CLI_USAGE;
            }
            o->rule_files[o->n_rule_files++] = argv[++i];
        } else if (is(a, "-f") || is(a, "--format")) {
            // The value is taken whatever it looks like: "-f -h" asks for a
            // format named -h, not for help.
            if (i + 1 >= argc) {
                fputs("error: -f needs a value\n", err);
                return CLI_USAGE;
            }
            o->format = argv[++i];
        } else if (is(a, "-o") || is(a, "--output")) {
            if (i + 1 >= argc) {
                fputs("error: -o needs a value\n", err);
                return CLI_USAGE;
            }
            o->output = argv[++i];
        } else {
            if (a[0] == '-' && a[1] != '\0') {
                fprintf(err, "error: unknown option '%s'\n", a);
                return CLI_USAGE;
            }
            o->path = a;  // a lone "-" is a file name; the last one wins
        }
    }
    return -1;
}

int cli_format_of(const char *value) { return cli_format_of_ext(value, 0); }

int cli_format_of_ext(const char *value, int extended) {
    const output_format *f = output_format_find(value, extended);
    return f ? (int)(f - OUTPUT_FORMATS) : -1;
}

void cli_write_report(FILE *f, const cli_options *o, int format, const scan_result *r) {
    if (format < 0 || format >= OUTPUT_FORMAT_COUNT) format = CLI_FORMAT_TEXT;
    write_request req;
    req.verbose = o->verbose;
    req.symbols = o->symbols;
    req.no_unknown = o->no_unknown;
    req.extended = o->extended;
    req.sbom_author = o->sbom_author;
    req.rules = o->rules;
    OUTPUT_FORMATS[format].write(f, *r, req);
}

// Writes the report and pushes it out of the stream's buffer. Returns 0 or
// the errno of the failure; a failure the C library gave no reason for is
// reported as an I/O error.
static int write_all(FILE *f, const cli_options *o, int format, const scan_result *r) {
    errno = 0;
    cli_write_report(f, o, format, r);
    if (fflush(f) != 0 || ferror(f)) return errno ? errno : EIO;
    return 0;
}

// Closes f and folds a failed close into the earlier result.
static int close_checked(FILE *f, int rc) {
    errno = 0;
    if (fclose(f) != 0 && rc == 0) rc = errno ? errno : EIO;
    return rc;
}

static int write_in_place(const char *path, const cli_options *o, int format, const scan_result *r) {
    FILE *f = fopen(path, "wb");
    if (f == nullptr) return errno ? errno : EIO;
    return close_checked(f, write_all(f, o, format, r));
}

static int replace_file(const char *from, const char *to) {
#ifdef _WIN32
    if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
    return EACCES;
#else
    return rename(from, to) == 0 ? 0 : errno;
#endif
}

static bool is_separator(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

int cli_write_file(const char *path, const cli_options *o, int format, const scan_result *r) {
    struct stat st;
    bool exists = stat(path, &st) == 0;
    // Renaming over a device or a pipe would destroy it: those are written
    // in place. A directory gets its open error from the same road.
    if (exists && !S_ISREG(st.st_mode)) return write_in_place(path, o, format, r);

    const char *target = path;
#ifndef _WIN32
    // A link to a report is kept a link: the new file replaces what it
    // points to, in that file's own folder.
    char resolved[4096];
    struct stat lst;
    if (exists && lstat(path, &lst) == 0 && S_ISLNK(lst.st_mode) && strlen(path) < sizeof resolved &&
        realpath(path, resolved) != nullptr)
        target = resolved;
#endif

    // The temporary file lives in the target's folder, so the rename stays
    // on one file system and is atomic.
    size_t len = strlen(target);
    size_t base = len;
    while (base > 0 && !is_separator(target[base - 1])) base--;
    char tmp[4096];
    int n = snprintf(tmp, sizeof tmp, "%.*s.%s.XXXXXX", (int)base, target, target + base);
    if (n < 0 || (size_t)n >= sizeof tmp) return ENAMETOOLONG;

    int fd = mkstemp(tmp);
    if (fd < 0) return errno ? errno : EIO;
#ifndef _WIN32
    // mkstemp makes the file private; give the report the mode the file it
    // replaces had, or that of any new file.
    mode_t mode;
    if (exists) {
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    if (fchmod(fd, mode) != 0) {
        int e = errno;
        close(fd);
        unlink(tmp);
        return e;
    }
    FILE *f = fdopen(fd, "wb");
#else
    FILE *f = _fdopen(fd, "wb");
#endif
    if (f == nullptr) {
        int e = errno ? errno : EIO;
        close(fd);
        remove(tmp);
        return e;
    }
    int rc = close_checked(f, write_all(f, o, format, r));
    if (rc == 0) rc = replace_file(tmp, target);
    if (rc != 0) remove(tmp);
    return rc;
}

int cli_launch_gui(const char *argv0, const char *path, FILE *err) {
    char exe[4096] = "";
#ifdef _WIN32
    (void)argv0;
    DWORD n = GetModuleFileNameA(nullptr, exe, sizeof exe);
    if (n == 0 || n >= sizeof exe) exe[0] = '\0';
#else
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        exe[n] = '\0';
    } else if (argv0 != nullptr && strchr(argv0, '/') != nullptr) {
        copy_text(exe, sizeof exe, argv0);
    } else {
        exe[0] = '\0';
    }
#endif
    // The desktop program is installed beside this one; in a build tree
    // the two sit in the sibling folders cli/ and app/.
    char gui[4096] = "";
    size_t base = strlen(exe);
    while (base > 0 && !is_separator(exe[base - 1])) base--;
#ifdef _WIN32
    const char *name = "kestrum.exe";
    const int found = 0;
#else
    const char *name = "kestrum";
    const int found = X_OK;
#endif
    if (base > 0) {
        snprintf(gui, sizeof gui, "%.*s%s", (int)base, exe, name);
        if (access(gui, found) != 0) snprintf(gui, sizeof gui, "%.*s../app/%s", (int)base, exe, name);
        if (access(gui, found) != 0) gui[0] = '\0';
    }

#ifdef _WIN32
    // _spawnv joins the arguments with blanks; quote the path so that one
    // with blanks stays one argument (Windows paths cannot hold quotes).
    char quoted[4096 + 2];
    const char *args[3] = {name, nullptr, nullptr};
    if (path != nullptr) {
        snprintf(quoted, sizeof quoted, "\"%s\"", path);
        args[1] = quoted;
    }
    intptr_t rc = -1;
    if (gui[0] != '\0') rc = _spawnv(_P_NOWAIT, gui, args);
    if (rc == -1) rc = _spawnvp(_P_NOWAIT, name, args);
    if (rc != -1) return CLI_OK;
#else
    char *args[3] = {const_cast<char *>(name), const_cast<char *>(path), nullptr};
    if (gui[0] != '\0') {
        args[0] = gui;
        execv(gui, args);
    }
    args[0] = const_cast<char *>(name);
    execvp(name, args);
#endif
    fprintf(err, "error: cannot start the desktop application '%s': %s\n", name, strerror(errno));
    return CLI_GUI_FAILED;
}

// Reads every --rules file into table after the built-in rules, writing
// each fault to err. False when any file has an error.
static bool cli_read_rules(const cli_options *o, loaded_rules *table, FILE *err) {
    rules_init(table, true);
    bool ok = true;
    for (int i = 0; i < o->n_rule_files; i++) {
        std::vector<std::string> messages;
        if (rules_add_file(table, o->rule_files[i], &messages) != 0) ok = false;
        for (const std::string &m : messages) fprintf(err, "%s\n", m.c_str());
    }
    return ok;
}

// --print-rules: the built-in database in the rule-file form, on standard
// output, to start a rule file from.
static int cli_print_rules(const cli_options *o, FILE *out, FILE *err) {
    if (o->output != nullptr) {
        fputs("error: --print-rules writes to standard output; -o is not used with it\n", err);
        return CLI_USAGE;
    }
    errno = 0;
    if (rules_write_json(out, FINGERPRINT_DB, FINGERPRINT_DB_COUNT) != 0 || fflush(out) != 0) {
        fprintf(err, "error: cannot write '%s': %s\n", "standard output", strerror(errno ? errno : EIO));
        return CLI_WRITE_FAILED;
    }
    return CLI_OK;
}

int cli_run(int argc, char **argv, FILE *out, FILE *err) {
    cli_options o;
    int status = cli_parse(argc, argv, &o, err);
    if (status >= 0) return status;

    int format = cli_format_of_ext(o.format, o.extended);
    if (format < 0) {
        fprintf(err, "error: unknown format '%s' (use %s)\n", o.format,
                output_format_error_list(o.extended).c_str());
        return CLI_USAGE;
    }
    // An empty path would name no file: the desktop program opens empty
    // for it, so the hand-over passes none.
    const char *path = (o.path != nullptr && o.path[0] != '\0') ? o.path : nullptr;
    if (o.gui) return cli_launch_gui(argc > 0 ? argv[0] : nullptr, path, err);
    if (o.print_rules) return cli_print_rules(&o, out, err);
    if (path == nullptr) {
        fputs("error: no firmware file given (see -h)\n", err);
        return CLI_USAGE;
    }
    // Rule files are read, and every fault in them reported, before any scan.
    loaded_rules table;
    scan_options opts = scan_options_default();
    if (o.n_rule_files > 0) {
        if (!cli_read_rules(&o, &table, err)) return CLI_USAGE;
        o.rules = &table;
        opts.rules = &table.set;
    }

    // The record holds 64 matches inline: too large for a small stack.
    scan_result *r = static_cast<scan_result *>(calloc(1, sizeof(scan_result)));
    if (r == nullptr) {
        fputs("Not enough memory to read that file.\n", err);
        return CLI_NO_ANALYSIS;
    }
    scan_file_with(path, opts, r);
    if (r->ok && r->matches_dropped > 0)
        fprintf(err, "warning: %d more components were found than the 64 a report lists; the first 64 are listed\n",
                r->matches_dropped);
    if (!r->ok) {
        fprintf(err, "%s\n", r->error);
        scan_free(r);
        free(r);
        return CLI_NO_ANALYSIS;
    }

    status = CLI_OK;
    if (o.output != nullptr) {
        int e = cli_write_file(o.output, &o, format, r);
        if (e != 0) {
            fprintf(err, "error: cannot write '%s': %s\n", o.output, strerror(e));
            status = CLI_WRITE_FAILED;
        }
    } else {
        int e = write_all(out, &o, format, r);
        if (e != 0) {
            fprintf(err, "error: cannot write '%s': %s\n", "standard output", strerror(e));
            status = CLI_WRITE_FAILED;
        }
    }
    scan_free(r);
    free(r);
    return status;
}
