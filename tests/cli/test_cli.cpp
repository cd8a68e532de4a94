// kestrum-cli: the argument walk, each output format against the writers,
// the atomic -o, scan failures and the exit statuses of the built program.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include "cli_test_support.h"
#include "core/scan.h"
#include "elf_builder.h"
#include "report/report.h"
#include "report/sbom.h"
#include "report/text_report.h"

using namespace cli_test;

namespace {

// The scanner's exact wording for an image with no symbol table. Every check compares the whole of
// standard error against failure(file, STRIPPED), so a change to this text in the scanner must be
// made here as well.
const char STRIPPED[] =
    "That firmware has been stripped - it carries no symbol table, so there is nothing to identify "
    "components by.\n\nUse the unstripped .elf from your build directory. That is the file your "
    "linker produces, before objcopy or strip.\n";
// Always paired with the errno text as the reason, e.g. "No such file or directory" or "Permission
// denied", which failure() puts between the file name and this message.
const char NOT_OPENED[] =
    "That file could not be opened. Check the path and that you have permission to read it.\n";
const char NOT_ELF[] =
    "That is not an ELF file.\n\nChoose the unstripped .elf your toolchain produces, not the .bin or "
    ".hex you flash onto the device. The .elf is normally in your build output folder.\n";

// zlib with a versioned source path, an unversioned FreeRTOS, and two
// families of the application's own symbols for the unattributed section.
const std::string &firmware() {
    // A static local is built once per process, so every test shares one fixture file, and the
    // returned reference stays valid for the rest of the run.
    static const std::string path = [] {
        ElfBuilder b;
        b.add_string("/home/dev/fw/third_party/zlib-1.2.13/deflate.c");
        // Fourteen symbols in all. TextSectionsComeInTheirOrder expects "Symbols (14)" and
        // "Detected components (2)", so adding or removing a name here changes those counts.
        b.add_symbols({"zlibVersion", "inflateInit_", "deflateInit_", "adler32", "inflateEnd",
                       "xTaskCreate", "vTaskStartScheduler", "vTaskSwitchContext", "app_main",
                       "app_tick", "app_log", "drv_uart_init", "drv_uart_send", "lonely"});
        return write_temp_file("cli-fixture.elf", b.build());
    }();
    return path;
}

const std::string &stripped_firmware() {
    // The header alone, with no sections behind it, is what the scan rejects with STRIPPED. The
    // MessageOnStderr test copies these bytes and sets the class byte to 2 to get a 64-bit header.
    static const std::string path = write_temp_file("cli-stripped.elf", ElfBuilder::bare_header());
    return path;
}

// What the writers produce for a scan of path, composed directly.
std::string expected(const std::string &path, int format, bool verbose = false, bool symbols = false,
                     bool no_unknown = false) {
    // calloc gives scan_file a zeroed result to fill. The result is released by scan_free and then
    // by free, with the struct itself freed last.
    scan_result *r = static_cast<scan_result *>(calloc(1, sizeof(scan_result)));
    scan_file(path.c_str(), r);
    // EXPECT rather than ASSERT, so a failed scan still returns text, and the caller's comparison
    // fails with the scan error printed beside it.
    EXPECT_EQ(r->ok, 1) << r->error;
    // The same subject the front end hands to the writers, built from the fields of one scan, so
    // only the front end's own work can differ.
    report_subject s{r->path, r->sha256, r->file_size, r->machine, r->syms.count, r->unattributed};
    FILE *f = tmpfile();
    // The branches mirror the CLI. The listing flags matter only in the last branch, so the html
    // and cyclonedx rows pass false for them.
    if (format == CLI_FORMAT_CYCLONEDX) {
        sbom_write_cyclonedx(f, &s, r->matches, r->match_count);
    } else if (format == CLI_FORMAT_HTML) {
        report_write_html(f, &s, r->matches, r->match_count, r->groups, r->group_count);
    } else {
        // The text order is: header and sections with -v, then components, then a blank line and
        // the coverage section unless no_unknown, then symbols last with -s.
        if (verbose) {
            elf_print_header_to(f, &r->elf);
            elf_print_sections_to(f, &r->elf);
        }
        fingerprint_report_to(f, r->matches, r->match_count, &r->syms);
        if (!no_unknown) {
            fputc('\n', f);  // a blank line before the heading
            coverage_report(&r->syms, r->matches, r->match_count, 12, f);
        }
        if (symbols) elf_print_symbols_to(f, &r->elf);
    }
    // read_stream flushes, takes ftell as the length, rewinds and reads that many bytes back, so
    // the tmpfile must still be open here.
    std::string text = read_stream(f);
    fclose(f);
    scan_free(r);
    free(r);
    return text;
}

// The reference for every -h check. The front end must print exactly what cli_write_help writes.
std::string help_text() {
    FILE *f = tmpfile();
    cli_write_help(f);
    std::string s = read_stream(f);
    fclose(f);
    return s;
}

// The failure line of a file for a job log: "error: FILE: [reason: ]message"
// with the message's paragraphs on one line.
std::string failure(const std::string &file, const std::string &message, const std::string &reason = "") {
    // Drops the message's final newline, then joins paragraphs. NOT_ELF "That is not an ELF
    // file.\n\nChoose ..." becomes "That is not an ELF file. Choose ...".
    std::string m = message.substr(0, message.size() - 1);
    // Each replacement shortens the string by one character and the search restarts from the
    // beginning, so the loop ends once no "\n\n" remains.
    for (size_t at; (at = m.find("\n\n")) != std::string::npos;) m.replace(at, 2, " ");
    // failure("/x.elf", NOT_OPENED, "No such file or directory") gives "error: /x.elf: No such
    // file or directory: That file could not be opened. Check ...\n". With no reason, the file
    // name is followed directly by the message.
    return "error: " + file + ": " + (reason.empty() ? "" : reason + ": ") + m + "\n";
}

}  // namespace

TEST(CliHelp, OnStandardOutputMadeFromTheOptionTable) {
    // Both spellings must give the same bytes, status 0 and an empty standard error.
    for (const char *arg : {"-h", "--help"}) {
        Result r = run({arg});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, help_text());
    }
    const std::string help = help_text();
    // rfind with position 0 matches only at the start, so this checks that the help begins with
    // the usage line.
    EXPECT_EQ(help.rfind("Usage: kestrum-cli [options] FILE...\n", 0), 0u);
    // Every option of the table is listed, its description starting at the
    // 24th character of its line or of the next.
    for (int i = 0; i < CLI_OPTION_COUNT; i++) {
        // The help is checked against the option table itself, so a new row in CLI_OPTIONS is
        // covered without any change here.
        const cli_option &c = CLI_OPTIONS[i];
        // Rows for --extended alone show only in its help.
        if (strncmp(c.help, "{extended}", 10) == 0) {
            ASSERT_EQ(help.find(std::string("--") + c.long_name), std::string::npos) << c.long_name;
            continue;
        }
        // Named as the help shows it: the long form when there is one, else the short one, with
        // "=VALUE" only on long options that take a value, e.g. "--fail-on=LIST".
        std::string name = c.long_name ? std::string("--") + c.long_name : std::string("-") + c.short_name;
        if (c.value_name && c.long_name) name += std::string("=") + c.value_name;
        size_t at = help.find(name);
        ASSERT_NE(at, std::string::npos) << name;
        // Only the description's first line is located. The "{formats}" placeholder is compared in
        // its expanded form.
        std::string first(c.help, strcspn(c.help, "\n"));
        if (first == "{formats}") first = "text (default), html, or cyclonedx";
        // The description is searched from the option's position, then the search steps back to
        // the start of its line. Offset 23 is the 24th character, so a description wrapped onto
        // the next line is measured from that line's start.
        size_t line = help.rfind('\n', help.find(first, at)) + 1;
        EXPECT_EQ(help.compare(line + 23, first.size(), first), 0) << name;
    }
    // Statuses 0 to 5 must each open a line, indented by two spaces, in the exit status section.
    for (const char *status : {"\n  0  ", "\n  1  ", "\n  2  ", "\n  3  ", "\n  4  ", "\n  5  "})
        EXPECT_NE(help.find(status), std::string::npos) << status;
    EXPECT_NE(help.find("\nExit status:\n"), std::string::npos);
    // Only printable ASCII and newlines: no tabs, no control bytes and no non-ASCII characters.
    for (char c : help) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F));
}

TEST(CliHelp, VersionAndTheManualPage) {
    Result v = run({"--version"});
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, std::string("kestrum-cli ") + CLI_VERSION + "\n");
    EXPECT_EQ(v.err, "");
    EXPECT_STRNE(CLI_VERSION, "0.0.0");  // the build passed the project's version
    // help2man makes the manual page from --help and --version.
    if (system("command -v help2man > /dev/null 2>&1") != 0) GTEST_SKIP() << "help2man not installed";
    TempDir dir;
    std::string cmd = "help2man --no-info -n 'firmware component scanner' -o '" + (dir / "kestrum-cli.1") + "' " + KESTRUM_CLI;
    ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
    std::string man = slurp(dir / "kestrum-cli.1");
    EXPECT_NE(man.find(".SH SYNOPSIS\n.B kestrum-cli\n"), std::string::npos) << man;
    // The troff form of "--fail-on=LIST" shows that help2man read LIST as the option's value name.
    EXPECT_NE(man.find("\\fB\\-\\-fail\\-on\\fR=\\fI\\,LIST\\/\\fR\n"), std::string::npos) << man;
    EXPECT_NE(man.find("Exit status"), std::string::npos);
    EXPECT_NE(man.find(std::string("\"kestrum-cli ") + CLI_VERSION + "\""), std::string::npos);
}

// One row per command line: the walk's order of tests, the GNU forms, and
// the checks that follow it (format value, missing file).
struct ArgCase {
    std::vector<std::string> args;
    int status;
    std::string err;  // exact; "HELP" stands for the help text on standard output
};

TEST(CliArguments, Table) {
    PinnedEpoch epoch;
    const std::string fw = firmware();
    const std::string missing = "/nonexistent/kestrum/none.elf";
    // Reused by three rows: the missing file alone and the missing file placed before or after a
    // good one.
    const std::string not_found = failure(missing, NOT_OPENED, "No such file or directory");
    // The row order encodes the rules. Help wins when it comes before an unknown option (-h -x
    // gives 0), but an unknown option met first wins (-x -h gives 1). Grouped short options are
    // split. "--" makes "-h" a file. An empty argument counts as no file. With several files, the
    // status is the worst one and each failure is printed.
    const std::vector<ArgCase> cases = {
        {{"-h"}, 0, "HELP"},
        {{"--help"}, 0, "HELP"},
        {{fw, "-h"}, 0, "HELP"},
        {{"-h", "-x"}, 0, "HELP"},
        {{"-v", "-s", "--no-unknown", "--help"}, 0, "HELP"},
        {{"-vsh"}, 0, "HELP"},
        {{"-x", "-h"}, 1, "error: unknown option '-x'\n"},
        {{"-x"}, 1, "error: unknown option '-x'\n"},
        {{"-vx", fw}, 1, "error: unknown option '-x' in '-vx'\n"},
        {{"--format=xml", fw}, 1, "error: unknown format 'xml' (use text, html or cyclonedx)\n"},
        {{"--bogus=1", fw}, 1, "error: unknown option '--bogus'\n"},
        {{"--extended=yes", fw}, 1, "error: --extended takes no value\n"},
        {{"-H"}, 1, "error: unknown option '-H'\n"},
        {{"--HELP"}, 1, "error: unknown option '--HELP'\n"},
        {{"-f"}, 1, "error: -f needs a value\n"},
        {{"--format"}, 1, "error: -f needs a value\n"},
        {{"-vf"}, 1, "error: -f needs a value\n"},
        {{fw, "-o"}, 1, "error: -o needs a value\n"},
        {{"--output"}, 1, "error: -o needs a value\n"},
        {{"--product-name"}, 1, "error: --product-name needs a value\n"},
        // The value of -f is never read as an option: no help here.
        {{"-f", "-h"}, 1, "error: unknown format '-h' (use text, html or cyclonedx)\n"},
        {{"-f", "xml", fw}, 1, "error: unknown format 'xml' (use text, html or cyclonedx)\n"},
        {{"-f", "HTML", fw}, 1, "error: unknown format 'HTML' (use text, html or cyclonedx)\n"},
        {{"-f", "", fw}, 1, "error: unknown format '' (use text, html or cyclonedx)\n"},
        {{"--fail-on", "unversioned,typo", fw}, 1,
         "error: unknown gate 'typo' for --fail-on (use unversioned, near-miss, conflict or unattributed>N%)\n"},
        {{"--fail-on=unattributed>101%", fw}, 1,
         "error: unknown gate 'unattributed>101%' for --fail-on (use unversioned, near-miss, conflict or "
         "unattributed>N%)\n"},
        {{"--path-prefix-map", "/home", fw}, 1, "error: --path-prefix-map needs OLD=NEW, not '/home'\n"},
        {{}, 1, "error: no firmware file given (see -h)\n"},
        {{"-v", "-s"}, 1, "error: no firmware file given (see -h)\n"},
        {{""}, 1, "error: no firmware file given (see -h)\n"},
        {{"--", "-h"}, 2, failure("-h", NOT_OPENED, "No such file or directory")},
        {{missing}, 2, not_found},
        {{"-vs", fw}, 0, ""},
        {{"--format=html", fw}, 0, ""},
        {{"-fhtml", fw}, 0, ""},
        {{"-f", "text", "-f", "html", fw}, 0, ""},
        {{stripped_firmware()}, 2, failure(stripped_firmware(), STRIPPED)},
        // Several files: the worst status, every failure named.
        {{fw, missing}, 2, not_found},
        {{missing, fw}, 2, not_found},
    };
    // Each argument is bracketed in the label, so an empty argument is visible when a row fails.
    for (const auto &c : cases) {
        std::string line;
        for (const auto &a : c.args) line += "[" + a + "] ";
        Result r = run(c.args);
        EXPECT_EQ(r.status, c.status) << line;
        if (c.err == "HELP") {
            EXPECT_EQ(r.out, help_text()) << line;
            EXPECT_EQ(r.err, "") << line;
        } else {
            EXPECT_EQ(r.err, c.err) << line;
        }
        // An argument error must leave standard output empty, with or without help requested.
        if (c.status == 1) {
            EXPECT_EQ(r.out, "") << line;
        }
    }
}

// Trace: -o takes "-x" and -f takes "--gui", so gui stays 0. -v and --no-unknown set their flags.
// After "--", the arguments "-s", "--fail-on=conflict" and "-" are inputs, so symbols stays 0 and
// fail_on stays empty.
TEST(CliArguments, OptionValuesAreTakenWhateverTheyLookLike) {
    const char *args[] = {"kestrum-cli", "-o", "-x", "-f", "--gui", "a.elf", "b.elf", "-v", "--no-unknown",
                          "--", "-s", "--fail-on=conflict", "-"};
    cli_options o;
    EXPECT_EQ(cli_parse(13, const_cast<char **>(args), &o, stderr, stderr), -1);
    EXPECT_STREQ(o.output, "-x");
    EXPECT_STREQ(o.format, "--gui");
    EXPECT_STREQ(o.path, "-");
    // A vector of const char * compares pointers, so the parser must keep argv's own pointers and
    // not copies of the strings.
    EXPECT_EQ(o.inputs, (std::vector<const char *>{args[5], args[6], args[10], args[11], args[12]}));
    EXPECT_EQ(o.gui, 0);
    EXPECT_EQ(o.verbose, 1);
    EXPECT_EQ(o.symbols, 0);
    EXPECT_EQ(o.no_unknown, 1);
    EXPECT_TRUE(o.fail_on.empty());

    // "-vsofile" sets v and s, then -o takes the rest of the word, "file". Both spellings of
    // --path-prefix-map add up in their order, and so do the two forms of --fail-on.
    const char *grouped[] = {"kestrum-cli", "-vsofile", "--path-prefix-map=/a=b", "--path-prefix-map", "/c=d",
                             "--fail-on=unversioned", "--fail-on", "conflict"};
    EXPECT_EQ(cli_parse(8, const_cast<char **>(grouped), &o, stderr, stderr), -1);
    EXPECT_EQ(o.verbose + o.symbols, 2);
    EXPECT_STREQ(o.output, "file");
    ASSERT_EQ(o.prefix_maps.size(), 2u);
    EXPECT_STREQ(o.prefix_maps[0], "/a=b");
    EXPECT_STREQ(o.prefix_maps[1], "/c=d");
    ASSERT_EQ(o.fail_on.size(), 2u);
}

// Each command line is compared byte for byte with the writers' output for the same scan. The
// pinned epoch keeps the html and CycloneDX timestamps equal between the two.
TEST(CliFormats, EachFormatIsTheWritersOutput) {
    PinnedEpoch epoch;
    const std::string fw = firmware();
    struct {
        std::vector<std::string> args;
        int format;
        bool v, s, no_unknown;
    } cases[] = {
        {{fw}, CLI_FORMAT_TEXT, false, false, false},
        {{"-f", "text", fw}, CLI_FORMAT_TEXT, false, false, false},
        {{"-v", fw}, CLI_FORMAT_TEXT, true, false, false},
        {{"-s", fw}, CLI_FORMAT_TEXT, false, true, false},
        {{"--no-unknown", fw}, CLI_FORMAT_TEXT, false, false, true},
        {{"-s", "--no-unknown", "-v", fw}, CLI_FORMAT_TEXT, true, true, true},
        {{"-f", "html", fw}, CLI_FORMAT_HTML, false, false, false},
        // The listing options change only the text format.
        {{"-v", "-s", "--no-unknown", "--format", "html", fw}, CLI_FORMAT_HTML, false, false, false},
        {{"-f", "cyclonedx", fw}, CLI_FORMAT_CYCLONEDX, false, false, false},
        {{"--no-unknown", "-s", "-f", "cyclonedx", fw}, CLI_FORMAT_CYCLONEDX, false, false, false},
    };
    for (const auto &c : cases) {
        Result r = run(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, expected(fw, c.format, c.v, c.s, c.no_unknown)) << c.args[0] << " " << c.format;
    }
}

// Each heading is searched for from where the one before it was found, so the assertions prove
// their order as well as their presence.
TEST(CliFormats, TextSectionsComeInTheirOrder) {
    Result r = run({"-s", "-v", firmware()});
    ASSERT_EQ(r.status, 0);
    const char *heads[] = {"=== ELF Header ===", "\n=== Sections (", "\n=== Detected components (2) ===",
                           "zlib ", "1.2.13", "=== Not attributed to any known component ===",
                           "\n=== Symbols (14) ==="};
    size_t at = 0;
    for (const char *h : heads) {
        size_t next = r.out.find(h, at);
        ASSERT_NE(next, std::string::npos) << h << "\n" << r.out;
        at = next;
    }
    EXPECT_EQ(r.out.rfind("=== ELF Header ===", 0), 0u);

    // Without -v and -s there is neither a header nor a symbol list, but the app_ names still
    // appear in the unattributed section.
    Result plain = run({firmware()});
    EXPECT_EQ(plain.out.find("=== ELF Header"), std::string::npos);
    EXPECT_EQ(plain.out.find("=== Symbols"), std::string::npos);
    EXPECT_NE(plain.out.find("app_"), std::string::npos);
    Result hidden = run({"--no-unknown", firmware()});
    EXPECT_EQ(hidden.out.find("Not attributed"), std::string::npos);
}

// When every symbol belongs to zlib, the output equals the no_unknown form: no blank line and no
// coverage section at all.
TEST(CliFormats, WithEverySymbolAttributedTheTextIsTheComponentsSectionAlone) {
    ElfBuilder b;
    b.add_symbols({"zlibVersion", "inflateInit_", "deflateInit_", "adler32", "inflateEnd"});
    std::string fw = write_temp_file("cli-all-zlib.elf", b.build());
    Result r = run({fw});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out, expected(fw, CLI_FORMAT_TEXT, false, false, true));
    EXPECT_EQ(r.out.find("Not attributed"), std::string::npos);
}

// Both formats carry a timestamp; pinning the epoch makes two CycloneDX runs identical to the
// byte.
TEST(CliFormats, SourceDateEpochPinsTheReportTime) {
    PinnedEpoch epoch("1738311300");
    Result sbom = run({"-f", "cyclonedx", firmware()});
    EXPECT_NE(sbom.out.find("\"timestamp\": \"2025-01-31T08:15:00Z\""), std::string::npos) << sbom.out;
    Result html = run({"-f", "html", firmware()});
    EXPECT_NE(html.out.find("2025-01-31 08:15 UTC"), std::string::npos);
    EXPECT_EQ(run({"-f", "cyclonedx", firmware()}).out, sbom.out);
}

TEST(CliScanFailures, MessageOnStderrNothingElseAnywhere) {
    TempDir dir;
    spit(dir / "notes.txt", "just some text, certainly not firmware\n");
    std::vector<uint8_t> elf64 = ElfBuilder::bare_header();
    // Byte 4 of the ELF identification is the class, and 2 marks a 64-bit file, which the scan
    // rejects with its own message.
    elf64[4] = 2;
    std::string wide = write_temp_file("cli-elf64.elf", elf64);
    spit(dir / "locked.elf", "");
    chmod((dir / "locked.elf").c_str(), 0);
    // Tested after chmod 0: when running as root the file stays readable, and the permission case
    // below is skipped.
    bool root_reads = access((dir / "locked.elf").c_str(), R_OK) == 0;
    struct {
        std::string file, message, reason;
    } cases[] = {
        {stripped_firmware(), STRIPPED, ""},
        {dir / "notes.txt", NOT_ELF, ""},
        {wide,
         "That is a 64-bit ELF file.\n\nThis tool reads firmware for 32-bit microcontrollers such as "
         "STM32, ESP32 and RP2040. A 64-bit binary is a program for a desktop or server, not a device "
         "image.\n", ""},
        {dir / "absent.elf", NOT_OPENED, "No such file or directory"},
        {"/dev/null", "That file is empty.\n", ""},
    };
    for (const auto &c : cases) {
        for (const char *format : {"text", "html", "cyclonedx"}) {
            // -o is given a file in dir, so the final name check also proves that a failed scan
            // neither creates the report nor leaves a temporary file.
            Result r = run({"-f", format, "-o", dir / "report.out", c.file});
            EXPECT_EQ(r.status, 2) << c.file;
            EXPECT_EQ(r.err, failure(c.file, c.message, c.reason)) << c.file;
            EXPECT_EQ(r.out, "");
            Result to_stdout = run({"-f", format, c.file});
            EXPECT_EQ(to_stdout.status, 2);
            EXPECT_EQ(to_stdout.out, "");
        }
    }
    // A file without read permission (as root every file is readable).
    if (!root_reads) {
        Result r = run({dir / "locked.elf"});
        EXPECT_EQ(r.err, failure(dir / "locked.elf", NOT_OPENED, "Permission denied"));
    }
    // Removed so that notes.txt is the only name expected to remain.
    unlink((dir / "locked.elf").c_str());
    // No report and no temporary file was left behind.
    std::vector<std::string> names = dir.names();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0], "notes.txt");
}

TEST(CliOutputFile, WritesTheSameBytesAsStandardOutputWithTheUsualMode) {
    PinnedEpoch epoch;
    TempDir dir;
    // With umask 022 a new file gets 0644. The old mask is put back after the loop.
    mode_t mask = umask(022);
    for (const char *format : {"text", "html", "cyclonedx"}) {
        std::string path = dir / (std::string("report.") + format);
        Result r = run({"-f", format, "-o", path, firmware()});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        // The file must hold exactly what a separate run prints to standard output, which holds
        // only because the epoch is pinned.
        EXPECT_EQ(slurp(path), run({"-f", format, firmware()}).out);
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0644u) << format;
    }
    umask(mask);
    EXPECT_EQ(dir.names().size(), 3u);
}

// The existing 0640 survives even though the umask would give 0644, and a single name in the
// folder shows no temporary file was left.
TEST(CliOutputFile, ReplacesAnExistingFileKeepingItsMode) {
    TempDir dir;
    std::string path = dir / "sbom.json";
    spit(path, "old contents that are longer than nothing at all");
    chmod(path.c_str(), 0640);
    Result r = run({"-f", "cyclonedx", "-o", path, firmware()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(slurp(path).rfind("{\n  \"bomFormat\": \"CycloneDX\",\n", 0), 0u);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(dir.names().size(), 1u);
}

TEST(CliOutputFile, ALinkStaysALinkAndItsTargetIsReplaced) {
    TempDir dir;
    std::string target = dir / "real.txt", link = dir / "link.txt";
    spit(target, "old");
    // The link is relative, so it resolves to real.txt inside dir. Afterwards the link must remain
    // a link and the target must hold the report.
    ASSERT_EQ(symlink("real.txt", link.c_str()), 0);
    EXPECT_EQ(run({"-o", link, firmware()}).status, 0);
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_NE(slurp(target).find("=== Detected components"), std::string::npos);
    EXPECT_EQ(dir.names().size(), 2u);
}

// A write that fails half-way (the file-size limit stands in for a full
// disk) must leave the earlier report as it was and no temporary file.
TEST(CliOutputFile, AFailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
    TempDir dir;
    std::string path = dir / "report.html";
    spit(path, "the report of yesterday");
    // Forked, so the file-size limit and the ignored signal apply only to the child.
    pid_t pid = fork();
    if (pid == 0) {
        // With SIGXFSZ ignored, a write past the limit fails with EFBIG ("File too large") instead
        // of killing the process. The test needs the html report to be longer than 4096 bytes.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim = {4096, 4096};
        setrlimit(RLIMIT_FSIZE, &lim);
        Result r = run({"-f", "html", "-o", path, firmware()});
        bool ok = r.status == 3 && r.err == "error: cannot write '" + path + "': File too large\n";
        // _exit skips the test framework's exit handling in the child; the result reaches the
        // parent only through the exit status.
        _exit(ok ? 0 : 1);
    }
    int ws = 0;
    waitpid(pid, &ws, 0);
    EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0);
    EXPECT_EQ(slurp(path), "the report of yesterday");
    EXPECT_EQ(dir.names().size(), 1u);
}

// A missing folder and a folder named as the target both fail with status 3 and the errno text,
// and nothing is created in dir.
TEST(CliOutputFile, FolderProblemsAreWriteFailures) {
    TempDir dir;
    std::string nowhere = dir / "no-such-folder/report.txt";
    Result r = run({"-o", nowhere, firmware()});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "error: cannot write '" + nowhere + "': No such file or directory\n");
    r = run({"-o", dir.path, firmware()});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "error: cannot write '" + dir.path + "': Is a directory\n");
    EXPECT_EQ(dir.names().size(), 0u);
}

TEST(CliOutputFile, DevicesAreWrittenInPlaceAndStayDevices) {
    // /dev/full accepts the open but fails every write with ENOSPC, so a device target is written
    // in place: renaming a temporary file over it would replace the device.
    Result full = run({"-f", "cyclonedx", "-o", "/dev/full", firmware()});
    EXPECT_EQ(full.status, 3);
    EXPECT_EQ(full.err, "error: cannot write '/dev/full': No space left on device\n");
    EXPECT_TRUE(is_char_device("/dev/full"));

    Result null = run({"-f", "html", "-o", "/dev/null", firmware()});
    EXPECT_EQ(null.status, 0);
    EXPECT_EQ(null.err, "");
    EXPECT_TRUE(is_char_device("/dev/null"));

    // No temporary file was made beside the devices.
    DIR *d = opendir("/dev");
    ASSERT_NE(d, nullptr);
    while (dirent *e = readdir(d)) EXPECT_NE(strncmp(e->d_name, ".full.", 6), 0) << e->d_name;
    closedir(d);
}

// Run as a separate process, so these are the real exit statuses of the program and not cli_run's
// return values.
TEST(CliProgram, ExitStatuses) {
    const std::string cli = KESTRUM_CLI;
    EXPECT_EQ(run_program(cli, {"-h"}).status, 0);
    EXPECT_EQ(run_program(cli, {firmware()}).status, 0);
    EXPECT_EQ(run_program(cli, {"--bogus"}).status, 1);
    EXPECT_EQ(run_program(cli, {}).status, 1);
    EXPECT_EQ(run_program(cli, {"-f", "pdf", firmware()}).status, 1);
    Result stripped = run_program(cli, {stripped_firmware()});
    EXPECT_EQ(stripped.status, 2);
    EXPECT_EQ(stripped.err, failure(stripped_firmware(), STRIPPED));
    EXPECT_EQ(stripped.out, "");
    EXPECT_EQ(run_program(cli, {"-o", "/dev/full", firmware()}).status, 3);
    EXPECT_TRUE(is_char_device("/dev/full"));
    Result null = run_program(cli, {"-o", "/dev/null", firmware()});
    EXPECT_EQ(null.status, 0);
    EXPECT_TRUE(is_char_device("/dev/null"));
}

TEST(CliProgram, AFullStandardOutputIsAFailure) {
    // Standard output itself is /dev/full; the error names it 'standard output', since it has no
    // path.
    Result r = run_program(KESTRUM_CLI, {"-f", "cyclonedx", firmware()}, "/dev/full");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "error: cannot write 'standard output': No space left on device\n");
    EXPECT_TRUE(is_char_device("/dev/full"));
}

// --gui hands the file to the desktop program beside kestrum-cli. A stand-in
// records the arguments it was started with.
TEST(CliProgram, GuiHandsTheFileToTheDesktopProgramBesideIt) {
    TempDir dir;
    // A copy of the built program in dir, so that the desktop program it looks for beside itself
    // is the script named kestrum below.
    std::string cli = dir / "kestrum-cli";
    spit(cli, slurp(KESTRUM_CLI));
    chmod(cli.c_str(), 0755);
    std::string gui = dir / "kestrum";
    // The script writes its argument count and arguments, each followed by "|", to a file named
    // args beside itself, then exits 7.
    spit(gui, "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > \"$(dirname \"$0\")/args\"\nexit 7\n");
    chmod(gui.c_str(), 0755);

    Result r = run_program(cli, {"--gui", "-f", "html", "-v", "a.elf", "my firmware.elf"});
    EXPECT_EQ(r.status, 7);  // the desktop program's own status
    // Of two files only the last, 'my firmware.elf', is passed on, with its space intact; -f, -v
    // and a.elf are not.
    EXPECT_EQ(slurp(dir / "args"), "1|my firmware.elf|");
    EXPECT_EQ(r.out, "");

    r = run_program(cli, {"--gui"});
    EXPECT_EQ(r.status, 7);
    EXPECT_EQ(slurp(dir / "args"), "0|");

    // Argument errors are still reported before any hand-over.
    unlink((dir / "args").c_str());
    r = run_program(cli, {"--gui", "-q"});
    EXPECT_EQ(r.status, 1);
    // slurp returns "<missing>" when the file is absent, which shows the script never ran.
    EXPECT_EQ(slurp(dir / "args"), "<missing>");
    unlink(cli.c_str());
    unlink(gui.c_str());
}

// In a build tree the programs sit in cli/ and app/.
TEST(CliProgram, GuiFindsTheDesktopProgramOfItsBuildTree) {
    TempDir dir;
    std::string cli_dir = dir / "cli", app_dir = dir / "app";
    ASSERT_EQ(mkdir(cli_dir.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(app_dir.c_str(), 0755), 0);
    std::string cli = cli_dir + "/kestrum-cli", gui = app_dir + "/kestrum", args = dir / "args";
    spit(cli, slurp(KESTRUM_CLI));
    chmod(cli.c_str(), 0755);
    // The args path is written into the script as an absolute path, because the script sits in
    // app/ and not beside dir.
    spit(gui, "#!/bin/sh\nprintf '%s|' \"$@\" > '" + args + "'\n");
    chmod(gui.c_str(), 0755);
    Result r = run_program(cli, {"--gui", "fw.elf"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(args), "fw.elf|");
    unlink(cli.c_str());
    unlink(gui.c_str());
    unlink(args.c_str());
    // TempDir's destructor only unlinks the folder's entries, and rmdir fails on a folder that is
    // not empty, so both subfolders must be emptied and removed here.
    rmdir(cli_dir.c_str());
    rmdir(app_dir.c_str());
}

TEST(CliCycloneDx, OutputIsValidCycloneDx16) {
    std::string v = validator();
    if (v.empty()) GTEST_SKIP() << "validate-cyclonedx not found in " << KESTRUM_TOOLS_DIR;
    TempDir dir;
    std::string path = dir / "fixture-sbom.json";
    ASSERT_EQ(run({"-f", "cyclonedx", "-o", path, firmware()}).status, 0);
    std::string cmd = v + " '" + path + "' > /dev/null";
    // system returns 0 only if the validator exits with 0; its standard output is discarded, so
    // only the status decides.
    EXPECT_EQ(system(cmd.c_str()), 0) << cmd;
}
