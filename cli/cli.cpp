// The console front end: the argument walk of the desktop program, but with
// the options taking effect and the report going to a stream or a file.
#include "cli/cli.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unordered_map>
#include <unordered_set>
#include <sys/types.h>
#include <vector>

#include "cli/gates.h"
#include "cli/inputs.h"
#include "core/memory_stream.h"
#include "core/safe_write.h"
#include "core/work_meter.h"
#include "core/scan.h"
#include "elf/elf_parser.h"
#include "evidence/extended.h"
#include "identify/review.h"
#include "identify/rule_set.h"
#include "identify/rules_json.h"
#include "report/formats.h"
#include "report/path_map.h"
#include "report/product.h"
#include "report/review_report.h"
#include "report/sbom.h"
#include "report/sbom_model.h"
#include "report/timestamp.h"
#include "base/visible_text.h"

// After the project's headers: <windows.h> defines STATUS_* macros that
// would otherwise replace the names of the status enumeration.
#ifdef _WIN32
#include <direct.h>
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

static bool is(const char *arg, const char *option) { return strcmp(arg, option) == 0; }

int cli_format_of(const char *value) { return cli_format_of_ext(value, 0); }

int cli_format_of_ext(const char *value, int extended) {
    const output_format *f = output_format_find(value, extended);
    return f ? (int)(f - OUTPUT_FORMATS) : -1;
}

int cli_worst_status(int a, int b) {
    // Rank: a failed write, then a file not analysed, then a tripped gate.
    auto rank = [](int s) { return s == CLI_WRITE_FAILED ? 3 : s == CLI_NO_ANALYSIS ? 2 : s == CLI_GATE ? 1 : 0; };
    return rank(b) > rank(a) ? b : a;
}

namespace {

// The code point of the UTF-8 character at p and its length in *len; -1
// for a byte that does not begin valid UTF-8 (overlong, surrogate, past
// U+10FFFF, cut short).
long utf8_at(const unsigned char *p, size_t *len) {
    const unsigned c = p[0];
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0) return -1;
    unsigned long cp = n == 1 ? c : c & (0x7Fu >> n);
    for (size_t i = 1; i < n; i++) {
        if ((p[i] & 0xC0) != 0x80) return -1;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    static const unsigned long least[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
    *len = n;
    return (long)cp;
}

// The characters a mail address may hold beside letters and digits: atext
// of the local part.
bool atext(unsigned c) { return c >= 0x80 || isalnum((int)c) || (c && strchr("!#$%&'*+-/=?^_`{|}~", (int)c)); }

}  // namespace

bool cli_mail_address(const char *text) {
    // The limits are those of the address in an SMTP line and of a domain
    // name; lengths in UTF-16 units, as the schema's checkers count them.
    const size_t MAX_ADDRESS = 986, MAX_DOMAIN = 253, MAX_LABEL = 63;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    const unsigned char *at = reinterpret_cast<const unsigned char *>(strrchr(text, '@'));
    if (at == nullptr || at == p) return false;
    size_t units = 0, domain_units = 0, label_units = 0;
    bool in_domain = false;
    unsigned prev = '.';  // an atom or a label may not begin with its separator
    for (size_t len = 1; *p; p += len) {
        const long cp = utf8_at(p, &len);
        if (cp < 0 || invisible_control((unsigned)cp)) return false;
        const size_t u = cp > 0xFFFF ? 2 : 1;
        units += u;
        if (p == at) {
            if (prev == '.') return false;
            in_domain = true;
            prev = '.';
            continue;
        }
        if (!in_domain) {
            if (cp == '.' ? prev == '.' : !atext((unsigned)cp)) return false;
            prev = (unsigned)cp;
            continue;
        }
        domain_units += u;
        if (cp == '.') {
            if (prev == '.' || prev == '-') return false;
            label_units = 0;
        } else if (cp == '-' ? prev == '.' : !(cp >= 0x80 || isalnum((int)cp))) {
            return false;
        } else if ((label_units += u) > MAX_LABEL) {
            return false;
        }
        prev = (unsigned)cp;
    }
    const bool dotted = strchr(reinterpret_cast<const char *>(at), '.') != nullptr;
    return dotted && prev != '.' && prev != '-' && label_units >= 2 && domain_units <= MAX_DOMAIN &&
           units <= MAX_ADDRESS;
}

namespace {

// Rewrites the evidence paths as the command line asks: the prefix maps, or
// with --extended the part from the versioned library folder on.
bool map_one(const cli_options *o, const fingerprint_rule *rule, char *path, size_t cap) {
    if (path[0] == '\0') return false;
    if (path_map_apply(path, cap, o->prefix_maps.data(), (int32_t)o->prefix_maps.size())) return true;
    return o->extended && rule != nullptr && path_map_from_library_folder(path, rule->version_hints, rule->n_version_hints);
}

int map_evidence_path(const void *o, const fingerprint_rule *rule, char *path, size_t cap) {
    return map_one(static_cast<const cli_options *>(o), rule, path, cap);
}

}  // namespace

ext_path_map cli_evidence_paths(const cli_options *o) { return ext_path_map{map_evidence_path, o}; }

status cli_build_report(memory_stream *doc, const cli_options *o, int format, const cli_report *rep,
                        const char *heading) {
    if (format < 0 || format >= OUTPUT_FORMAT_COUNT) format = CLI_FORMAT_TEXT;
    if (!memory_stream_open(doc)) return status_out_of_memory(OUTPUT_NO_MEMORY);
    if (heading && format == CLI_FORMAT_TEXT) {
        fputs("=== ", doc->f);
        put_visible(doc->f, heading);
        fputs(" ===\n", doc->f);
    }
    write_request req;
    req.verbose = o->verbose;
    req.symbols = o->symbols;
    req.no_unknown = o->no_unknown;
    req.extended = o->extended;
    req.sbom_author = o->sbom_author;
    req.product = rep->product;
    req.review = rep->review;
    req.rules = rep->rules;
    req.ext = rep->ext;
    // The paths the extended analysis reads are shown as the scan's are.
    const ext_path_map paths = cli_evidence_paths(o);
    req.paths = &paths;
    return output_build(doc, OUTPUT_FORMATS[format], *rep->scan, req);
}

// Writes the whole document to f and pushes it out of the stream's buffer.
// Returns 0 or the errno of the failure; a failure the C library gave no
// reason for is reported as an I/O error.
static int write_all(FILE *f, const memory_stream *doc) {
    errno = 0;
    memory_stream_put(f, doc);
    if (fflush(f) != 0 || ferror(f)) return errno ? errno : EIO;
    return 0;
}

static bool is_separator(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

const char *cli_failure_reason(const status &st) {
    // A message that found no memory itself is left empty.
    if (!st.message.empty()) return st.message.c_str();
    return strerror(st.code == STATUS_OUT_OF_MEMORY ? ENOMEM : st.sys_error ? st.sys_error : EIO);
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

namespace {

// The extension of a report written into an -o folder.
std::string extension_of(int format) {
    // The SBOM formats share "json": their names tell them apart.
    const output_format &f = OUTPUT_FORMATS[format];
    if (strcmp(f.extension, "json") == 0) return std::string(".") + f.name + ".json";
    return std::string(".") + f.extension;
}

bool is_stdin(const char *path) { return is(path, "-") || is(path, "/dev/stdin"); }

// The system's reason why path could not be read, or null when it has
// none to give (the file opens: the scan's own message says the rest).
const char *system_reason(const char *path) {
    struct stat st;
    if (stat(path, &st) != 0) return strerror(errno);
    if (S_ISDIR(st.st_mode)) return strerror(EISDIR);
#ifndef _WIN32
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return "a named pipe or socket, not a file";
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return strerror(errno);
    close(fd);
#else
    FILE *f = fopen(path, "rb");
    if (f == nullptr) return strerror(errno);
    fclose(f);
#endif
    return nullptr;
}

// "error: FILE: [reason: ]message" on one line, so that a job log that holds
// many scans shows which file failed and why; the message's paragraphs are
// joined with a blank.
void report_failure(FILE *err, const char *shown, const scan_result *r, const char *reason) {
    fprintf(err, "error: %s: ", visible_text(shown).c_str());
    if (reason != nullptr) fprintf(err, "%s: ", reason);
    for (const char *p = r->error; *p; p++) {
        if (*p == '\n') {
            while (p[1] == '\n') p++;
            fputc(' ', err);
        } else {
            fputc(*p, err);
        }
    }
    fputc('\n', err);
}

// Copies standard input to a private temporary file, so that a pipe gets
// exactly the checks and messages of a file. At most one byte more than the
// scan accepts is copied: the scan then refuses the size. Returns 0 or an
// errno value; *tmp names the file to remove.
int copy_stdin(FILE *in, std::string *tmp) {
#ifdef _WIN32
    char dir[MAX_PATH + 1], name[MAX_PATH + 1];
    if (GetTempPathA(sizeof dir, dir) == 0 || GetTempFileNameA(dir, "kes", 0, name) == 0) return EACCES;
    _setmode(_fileno(in), _O_BINARY);
    FILE *f = fopen(name, "wb");
    if (f == nullptr) return errno ? errno : EACCES;
    *tmp = name;
#else
    const char *dir = getenv("TMPDIR");
    std::string tmpl = std::string(dir && dir[0] ? dir : "/tmp") + "/kestrum-stdin.XXXXXX";
    int fd = mkstemp(&tmpl[0]);
    if (fd < 0) return errno ? errno : EIO;
    *tmp = tmpl;
    FILE *f = fdopen(fd, "wb");
    if (f == nullptr) {
        int e = errno;
        close(fd);
        return e ? e : EIO;
    }
#endif
    static char buf[1 << 16];
    uint64_t total = 0;
    size_t n;
    int rc = 0;
    while (total <= SCAN_MAX_FILE_SIZE && (n = fread(buf, 1, sizeof buf, in)) > 0) {
        if (fwrite(buf, 1, n, f) != n) {
            rc = errno ? errno : EIO;
            break;
        }
        total += n;
    }
    if (rc == 0 && ferror(in)) rc = errno ? errno : EIO;
    if (fclose(f) != 0 && rc == 0) rc = errno ? errno : EIO;
    return rc;
}

// The names given to reports in an -o folder, and for each base name the
// suffix its next name starts looking from.
struct report_names {
    std::unordered_set<std::string> taken;
    std::unordered_map<std::string, int> next_suffix;
};

// One file of the run, from its scan to its status.
struct job {
    const cli_options *o;
    int format;
    int several;          // more than one file, or a folder: reports are sections or files in a folder
    const cli_gates *gates;
    const report_product *product;
    const loaded_rules *rules = nullptr;
    scan_options scan_opts;
    FILE *in, *out, *err;
    report_names names;                      // the report names given in the -o folder
    std::unordered_set<std::string> inputs;  // file_identity of every input of the run
    int analysed = 0, failed = 0, components = 0, versioned = 0, gated = 0;
};

// The report's name in the -o folder: the input's file name without ".elf",
// made unique within the run by the first free "-2", "-3", ... Each base
// remembers the suffix it reached: the names taken only grow, so the first
// free one is never below it, and a run of many inputs of one name costs
// one step per name instead of a walk over all the names before it.
std::string report_name(report_names *names, const char *input, int format) {
    std::string base = is_stdin(input) ? "stdin" : report_base_name(input);
    if (base.size() > 4 && base.compare(base.size() - 4, 4, ".elf") == 0) base.resize(base.size() - 4);
    if (base.empty()) base = "firmware";
    const std::string ext = extension_of(format);
    std::string name = base + ext;
    if (names->taken.count(name)) {
        int &k = names->next_suffix[base];
        if (k < 2) k = 2;
        for (;; k++) {
            KESTRUM_WORK(1);
            name = base + "-" + std::to_string(k) + ext;
            if (!names->taken.count(name)) break;
        }
    }
    names->taken.insert(name);
    return name;
}

// The report's path in the -o folder.
std::string report_path(const char *folder, const std::string &name) {
    std::string target = folder;
    if (target.empty() || target.back() != '/') target += '/';
    return target + name;
}

void map_paths(const cli_options *o, scan_result *r) {
    if (o->prefix_maps.empty() && !o->extended) return;
    for (int32_t i = 0; i < r->match_count; i++) {
        component_match &m = r->matches[i];
        map_one(o, m.rule, m.source_path, sizeof m.source_path);
    }
    if (r->found == nullptr) return;
    for (component &c : r->found->components) {
        for (version_candidate &v : c.versions) {
            std::vector<char> buf(v.source_text.begin(), v.source_text.end());
            buf.resize(v.source_text.size() + 4096);
            if (map_one(o, c.rule, buf.data(), buf.size())) v.source_text = buf.data();
        }
    }
}

}  // namespace

int cli_prepare(const cli_options *o, int need_review, scan_result *r, review_findings *review, const rule_set *rules) {
    map_paths(o, r);
    if (!need_review) return 0;
    // The versions the scan's walk met, when it noted them.
    review_source met{review_versions_candidates, r->versions};
    const review_source *source = r->versions ? &met : nullptr;
    if (rules == nullptr) return review_scan(&r->elf, &r->syms, r->matches, r->match_count, review, nullptr, 0, source);
    return review_scan(&r->elf, &r->syms, r->matches, r->match_count, review, rules->table, rules->count, source);
}

namespace {

int run_one(job *j, const char *input, scan_result *r, review_findings *review) {
    const cli_options *o = j->o;
    std::string tmp;
    int copy_error = 0;
    if (is_stdin(input)) {
        copy_error = copy_stdin(j->in, &tmp);
        scan_file_with(copy_error ? "" : tmp.c_str(), j->scan_opts, r);
        if (!tmp.empty()) remove(tmp.c_str());
        copy_text(r->path, sizeof r->path, "stdin");
        copy_text(r->name, sizeof r->name, "stdin");
        // The documents name the input as the findings do, not by the copy.
        if (r->found) r->found->subject.path = r->found->subject.name = "stdin";
    } else {
        scan_file_with(input, j->scan_opts, r);
    }
    // A name found in a folder is anything the file system allows: it is
    // shown, never acted on by the terminal.
    const std::string shown = visible_text(input);
    // Without --extended the gates review the scan, paid for only when one
    // asks. With it the report shows the extended analysis and the review
    // of what that leaves open: run once here, the gates judge the same.
    bool want_review = cli_gates_need_review(j->gates) && !o->extended;
    bool review_short = false;
    std::unique_ptr<ext_result> x;
    struct releaser {
        std::unique_ptr<ext_result> *x;
        ~releaser() {
            if (*x) extended_free(x->get());
        }
    } release{&x};
    if (r->ok) {
        // Part of reading the file, as far as its report goes: memory
        // running out here fails the file as the scan would have.
        const status st = status_guard("Not enough memory to read that file.", [&] {
            if (!want_review) memset(review, 0, sizeof *review);
            review_short = cli_prepare(o, want_review, r, review, j->scan_opts.rules) != 0;
            if (o->extended) {
                x.reset(new ext_result());
                const ext_path_map paths = cli_evidence_paths(o);
                extended_analyse(r, x.get(), &paths);
                const rule_set *rules = j->scan_opts.rules;
                if (extended_review(r, x.get(), review, rules ? rules->table : nullptr, rules ? rules->count : 0) != 0)
                    review_short = true;
                want_review = true;
            }
        });
        if (!st.ok()) {
            r->ok = 0;
            r->code = st.code;
            copy_text(r->error, sizeof r->error, st.message.empty() ? "Not enough memory." : st.message.c_str());
        }
    }
    if (j->several && !o->output) fprintf(j->out, "%s=== %s ===\n", j->analysed + j->failed ? "\n" : "", shown.c_str());
    if (!r->ok) {
        const char *reason = nullptr;
        if (r->code == STATUS_OPEN_FAILED || r->code == STATUS_READ_FAILED)
            reason = copy_error ? strerror(copy_error) : is_stdin(input) ? nullptr : system_reason(input);
        report_failure(j->err, input, r, reason);
        if (j->several && !o->output) fputs("Not analysed (the reason is on standard error).\n", j->out);
        if (o->summary) cli_write_summary(j->err, input, r);
        j->failed++;
        return CLI_NO_ANALYSIS;
    }
    j->analysed++;
    if (review_short)
        fprintf(j->err, "error: %s: not enough memory for the review; it is incomplete\n", shown.c_str());
    // The closing line of several files counts what the reports show.
    j->components += x ? x->match_count : r->match_count;
    for (int32_t i = 0; x && i < x->match_count; i++) j->versioned += x->matches[i].version[0] != '\0';
    if (!x) j->versioned += r->versioned_count;
    if (r->matches_dropped > 0)
        fprintf(j->err, "warning: %s: %d more components were found than the 64 a report lists; the first 64 are listed\n",
                shown.c_str(), r->matches_dropped);
    cli_report rep{r, j->product, o->extended ? review : nullptr, j->rules, x.get()};

    int status = CLI_OK;
    // The whole report is built before any byte of it is written: a report
    // that memory ran out for is written nowhere, and no file is replaced.
    memory_stream doc;
    struct doc_releaser {
        memory_stream *d;
        ~doc_releaser() { memory_stream_free(d); }
    } release_doc{&doc};
    std::string target = o->output ? o->output : "standard output";
    if (o->output != nullptr && j->several) target = report_path(o->output, report_name(&j->names, input, j->format));
    std::string id;
    // Any input of the run, not only this one, stays as it is: its own scan
    // may still be to come.
    const bool is_input = o->output && j->several && file_identity(target.c_str(), &id) && j->inputs.count(id);
    const struct status built = is_input ? status_ok() : cli_build_report(&doc, o, j->format, &rep, o->output && j->several ? input : nullptr);
    if (!built.ok()) {
        fprintf(j->err, "error: cannot write '%s': %s\n", visible_text(target.c_str()).c_str(),
                cli_failure_reason(built));
        status = CLI_WRITE_FAILED;
    } else if (o->output != nullptr) {
        const int e = is_input ? SAFE_WRITE_SAME_AS_INPUT
                               : safe_write(target.c_str(), r->path, memory_stream_put, &doc);
        if (e == SAFE_WRITE_SAME_AS_INPUT && j->several) {
            fprintf(j->err, "error: '%s' is a file being scanned in this run; its report of '%s' is not written\n",
                    visible_text(target.c_str()).c_str(), visible_text(input).c_str());
            status = CLI_WRITE_FAILED;
        } else if (e == SAFE_WRITE_SAME_AS_INPUT) {
            fprintf(j->err, "error: '%s' is the file being scanned; name another output file\n",
                    visible_text(target.c_str()).c_str());
            status = CLI_WRITE_FAILED;
        } else if (e != 0) {
            fprintf(j->err, "error: cannot write '%s': %s\n", visible_text(target.c_str()).c_str(), strerror(e));
            status = CLI_WRITE_FAILED;
        }
    } else {
        int e = write_all(j->out, &doc);
        if (e != 0) {
            fprintf(j->err, "error: cannot write '%s': %s\n", "standard output", strerror(e));
            status = CLI_WRITE_FAILED;
        }
    }
    if (o->summary) cli_write_summary(j->err, input, r, x.get());
    if (cli_gates_check(j->gates, input, r, want_review ? review : nullptr, j->err, x.get()) > 0) {
        j->gated++;
        status = cli_worst_status(status, CLI_GATE);
    }
    return status;
}

// run_one, with memory running out anywhere in the front end's own work
// for the file (its messages, the gates) a failure of that file alone:
// its report, if written, is whole (written only once built), and the
// other files are still scanned.
int run_one_guarded(job *j, const char *input, scan_result *r, review_findings *review) {
    int result = CLI_OK;
    const status st = status_guard("not enough memory to finish with it", [&] { result = run_one(j, input, r, review); });
    if (st.ok()) return result;
    fputs("error: ", j->err);
    put_visible(j->err, input);
    fprintf(j->err, ": %s\n", cli_failure_reason(st));
    return cli_worst_status(result, CLI_NO_ANALYSIS);
}

// An -o folder for the reports of several files: made when it is missing.
int prepare_folder(const char *path, FILE *err) {
    struct stat st;
    if (stat(path, &st) == 0) {
        if (S_ISDIR(st.st_mode)) return 0;
        fprintf(err, "error: cannot write '%s': %s (several files need a folder for -o)\n", visible_text(path).c_str(),
                strerror(ENOTDIR));
        return CLI_WRITE_FAILED;
    }
#ifdef _WIN32
    int made = _mkdir(path);
#else
    // A dangling link is written through, as for one report: the folder is
    // made where the link points (mkdir would not follow it).
    std::string target = path;
    for (int hops = 0; lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode); hops++) {
        char link[4096];
        const ssize_t n = hops < 40 ? readlink(target.c_str(), link, sizeof link - 1) : -1;
        if (n < 0) {
            fprintf(err, "error: cannot write '%s': %s\n", path, strerror(hops < 40 ? errno : ELOOP));
            return CLI_WRITE_FAILED;
        }
        link[n] = '\0';
        size_t base = target.size();
        while (base > 0 && target[base - 1] != '/') base--;
        target = link[0] == '/' ? std::string(link) : target.substr(0, base) + link;
    }
    int made = mkdir(target.c_str(), 0777);
    if (made != 0 && target != path) {
        fprintf(err, "error: cannot write '%s' (a link to '%s'): %s\n", path, visible_text(target.c_str()).c_str(),
                strerror(errno));
        return CLI_WRITE_FAILED;
    }
#endif
    if (made != 0) {
        const int e = errno;
        fprintf(err, "error: cannot write '%s': %s\n", visible_text(path).c_str(), strerror(e));
        return CLI_WRITE_FAILED;
    }
    return 0;
}

// Reads every --rules file into table after the built-in rules, writing
// each fault to err. False when any file has an error.
bool read_rules(const cli_options *o, loaded_rules *table, FILE *err) {
    rules_init(table, true);
    bool ok = true;
    for (const char *file : o->rule_files) {
        std::vector<std::string> messages;
        if (rules_add_file(table, file, &messages) != 0) ok = false;
        for (const std::string &m : messages) fprintf(err, "%s\n", m.c_str());
    }
    return ok;
}

// --print-rules: the built-in database in the rule-file form, on standard
// output, to start a rule file from.
int print_rules(const cli_options *o, FILE *out, FILE *err) {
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

}  // namespace

namespace {

int run_options(const cli_options *o, const char *argv0, FILE *in, FILE *out, FILE *err) {
    int format = cli_format_of_ext(o->format, o->extended);
    if (format < 0) {
        fprintf(err, "error: unknown format '%s' (use %s)\n", visible_text(o->format).c_str(),
                output_format_error_list(o->extended).c_str());
        return CLI_USAGE;
    }
    // An empty path would name no file: the desktop program opens empty
    // for it, so the hand-over passes none.
    const char *path = (o->path != nullptr && o->path[0] != '\0') ? o->path : nullptr;
    if (o->gui) return cli_launch_gui(argv0, path, err);
    if (o->print_rules) return print_rules(o, out, err);
    if (path == nullptr && o->inputs.size() <= 1) {
        fputs("error: no firmware file given (see -h)\n", err);
        return CLI_USAGE;
    }
    if (o->sbom_author != nullptr && sbom_author_kind(o->sbom_author) == 0) {
        fprintf(err, "error: --sbom-author takes a URL (https://...) or an e-mail address, not '%s'\n",
                visible_text(o->sbom_author).c_str());
        return CLI_USAGE;
    }
    const int input_format = o->input_format ? cli_input_format_of(o->input_format) : 0;
    if (input_format < 0 || (o->input_format && !o->extended)) {
        // The name is shown as given, in its visible form.
        fputs("error: --input-format ", err);
        if (input_format < 0) {
            fputs("takes raw, ihex, srec, uf2, esp or elf, not '", err);
            put_visible(err, o->input_format);
            fputs("'\n", err);
        } else {
            fputs("reads files as only --extended reads them; give --extended with it\n", err);
        }
        return CLI_USAGE;
    }
    if (o->sbom_author != nullptr && sbom_author_kind(o->sbom_author) == 1 && !cli_mail_address(o->sbom_author)) {
        fprintf(err,
                "error: --sbom-author '%s' is not an e-mail address the SBOM formats accept "
                "(name@example.com: a domain of two parts or more, the last at least two characters long)\n",
                visible_text(o->sbom_author).c_str());
        return CLI_USAGE;
    }
    int stdin_count = 0;
    for (const char *a : o->inputs) stdin_count += is_stdin(a);
    if (stdin_count > 1) {
        fputs("error: standard input can be read only once, but is named more than once (- or /dev/stdin)\n", err);
        return CLI_USAGE;
    }
    cli_gates gates;
    if (cli_gates_parse(o->fail_on, &gates, err) != 0) return CLI_USAGE;
    for (const char *m : o->prefix_maps) {
        if (!path_map_valid(m)) {
            fprintf(err, "error: --path-prefix-map needs OLD=NEW, not '%s'\n", visible_text(m).c_str());
            return CLI_USAGE;
        }
    }

    // Rule files are read, and every fault in them reported, before any scan.
    loaded_rules table;
    if (!o->rule_files.empty() && !read_rules(o, &table, err)) return CLI_USAGE;

    std::vector<cli_input> files;
    int folders = 0, folder_failures = 0;
    cli_expand_inputs(o->inputs, o->recursive, &files, &folders, &folder_failures, err);
    job j;
    j.o = o;
    j.format = format;
    j.several = o->inputs.size() > 1 || folders > 0;
    j.gates = &gates;
    j.scan_opts = scan_options_default();
    j.scan_opts.extended = o->extended;
    j.scan_opts.input_format = input_format;
    // The scan's review of near misses and conflicts reads the image's
    // bytes; the extended one takes what its analysis read beside the scan.
    j.scan_opts.keep_image = cli_gates_need_review(&gates) && !o->extended;
    j.scan_opts.review_versions = j.scan_opts.keep_image;
    j.scan_opts.sha512 = OUTPUT_FORMATS[format].sha512 || (o->extended && OUTPUT_FORMATS[format].sha512_extended);
    // -s lists the record's names; the extended readers read the symbol
    // tables' entries from the image.
    j.scan_opts.symbol_names_only = !o->extended;
    if (!o->rule_files.empty()) {
        j.rules = &table;
        j.scan_opts.rules = &table.set;
    }
    report_product product{o->product_name, o->product_version, o->manufacturer, o->manufacturer_url};
    j.product = report_product_given(&product) ? &product : nullptr;
    j.in = in;
    j.out = out;
    j.err = err;
    if (j.several && o->output == nullptr && format != CLI_FORMAT_TEXT) {
        fputs("error: several files give several reports: name a folder for them with -o\n", err);
        return CLI_USAGE;
    }
    if (j.several && o->output != nullptr) {
        int rc = prepare_folder(o->output, err);
        if (rc != 0) return rc;
    }

    // The output is never the file being scanned: refused before the scan,
    // which would otherwise be wasted, with nothing written.
    if (!j.several && o->output != nullptr)
        for (const cli_input &f : files)
            if (same_file(o->output, f.path.c_str())) {
                fprintf(err, "error: '%s' is the file being scanned; name another output file\n",
                        visible_text(o->output).c_str());
                return CLI_USAGE;
            }
    // Nor is any report in an -o folder: the names the reports get are
    // worked out once, as if every scan succeeded, before any is written.
    // (A failed scan gives its name to the next input of the same name;
    // run_one checks each report again against every input.)
    if (j.several && o->output != nullptr) {
        std::string id;
        for (const cli_input &f : files)
            if (!is_stdin(f.path.c_str()) && file_identity(f.path.c_str(), &id)) j.inputs.insert(id);
        report_names planned;
        for (const cli_input &f : files) {
            const std::string target = report_path(o->output, report_name(&planned, f.path.c_str(), format));
            if (file_identity(target.c_str(), &id) && j.inputs.count(id)) {
                fprintf(err,
                        "error: the report of '%s' would replace '%s', a file being scanned; name another folder "
                        "for -o\n",
                        visible_text(f.path.c_str()).c_str(), visible_text(target.c_str()).c_str());
                return CLI_USAGE;
            }
        }
    }
    // The text report states no time.
    const char *epoch = nullptr;
    if (format != CLI_FORMAT_TEXT && report_epoch_malformed(&epoch)) {
        char stamp[32];
        report_timestamp("%Y-%m-%dT%H:%M:%SZ", stamp, sizeof stamp);
        fprintf(err, "warning: SOURCE_DATE_EPOCH '%s' is not a number of seconds; the documents state %s\n",
                visible_text(epoch).c_str(),
                stamp);
    }

    // The record holds 64 matches inline: too large for a small stack.
    // Released (with what a scan left in it) however the run ends.
    struct records {
        scan_result *r = static_cast<scan_result *>(calloc(1, sizeof(scan_result)));
        review_findings *review = static_cast<review_findings *>(calloc(1, sizeof(review_findings)));
        ~records() {
            if (r) scan_free(r);
            free(r);
            free(review);
        }
    } rec;
    scan_result *r = rec.r;
    review_findings *review = rec.review;
    if (r == nullptr || review == nullptr) {
        fputs("error: not enough memory to start\n", err);
        return CLI_NO_ANALYSIS;
    }
    int status = folder_failures ? CLI_NO_ANALYSIS : CLI_OK;
    for (const cli_input &f : files) {
        status = cli_worst_status(status, run_one_guarded(&j, f.path.c_str(), r, review));
        scan_free(r);
    }

    if (j.several && o->output == nullptr) {
        // The closing line of a text report of several files.
        fprintf(out, "\n=== %d files: %d analysed, %d not analysed; %d components, %d versioned", (int)files.size(),
                j.analysed, j.failed, j.components, j.versioned);
        if (j.gated) fprintf(out, "; gates tripped in %d", j.gated);
        fputs(" ===\n", out);
        if (fflush(out) != 0 || ferror(out)) {
            fprintf(err, "error: cannot write '%s': %s\n", "standard output", strerror(errno ? errno : EIO));
            status = cli_worst_status(status, CLI_WRITE_FAILED);
        }
    }
    return status;
}

}  // namespace

int cli_run_options(const cli_options *o, const char *argv0, FILE *in, FILE *out, FILE *err) {
    // Memory running out outside any one file's work (reading the options,
    // the rule files, the folders) stops the run as a failed start does.
    int result = CLI_OK;
    const status st = status_guard("", [&] { result = run_options(o, argv0, in, out, err); });
    if (st.ok()) return result;
    fputs("error: not enough memory to go on\n", err);
    return CLI_NO_ANALYSIS;
}

int cli_run(int argc, char **argv, FILE *out, FILE *err) {
    int result = CLI_OK;
    const status st = status_guard("", [&] {
        cli_options o;
        result = cli_parse(argc, argv, &o, out, err);
        if (result < 0) result = cli_run_options(&o, argc > 0 ? argv[0] : nullptr, stdin, out, err);
    });
    if (st.ok()) return result;
    fputs("error: not enough memory to go on\n", err);
    return CLI_NO_ANALYSIS;
}
