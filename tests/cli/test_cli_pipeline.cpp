// kestrum-cli in a pipeline: several inputs (folders, standard input), the
// log lines, product metadata and evidence paths in the SBOM, the gates and
// the summary, and the review that --extended adds.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli_test_support.h"
#include "elf_builder.h"

using namespace cli_test;
using json = nlohmann::json;

namespace {

// Sets the kind of symbol k (0-based, after the null entry) of table idx:
// st_info and st_shndx.
void set_kind(ElfBuilder &b, int idx, size_t k, uint8_t info, uint16_t shndx) {
    std::vector<uint8_t> &e = b.sections[(size_t)idx].bytes;
    size_t at = 16 * (k + 1);
    e[at + 12] = info;
    e[at + 14] = (uint8_t)shndx;
    e[at + 15] = (uint8_t)(shndx >> 8);
}

// zlib with a versioned source path below a build machine's home folder.
std::string zlib_image(const std::string &name, const std::string &path = "/home/alice/build/fw/zlib-1.2.13/deflate.c") {
    ElfBuilder b;
    b.add_string(path);
    b.add_symbols({"zlibVersion", "inflateInit_", "deflateInit_", "adler32", "inflateEnd", "app_main", "app_tick"});
    return write_temp_file(name, b.build());
}

// FreeRTOS from two kernel releases; an unversioned zlib; LittleFS only by
// its prefix (below its threshold, as under link-time optimisation); and
// names that are not code: file entries and a linker-script symbol.
const std::string &review_image() {
    static const std::string path = [] {
        ElfBuilder b;
        b.add_string("/home/ci/fw/FreeRTOS-Kernel-V10.6.1/tasks.c");
        b.add_string("/home/ci/fw/FreeRTOS-Kernel-V10.6.2/queue.c");
        std::vector<std::string> names = {"xTaskCreate", "vTaskStartScheduler", "vTaskSwitchContext", "vTaskDelay",
                                          "pvPortMalloc", "xQueueGenericSend"};
        for (int i = 0; i < 9; i++) names.push_back("lfs_dir_op" + std::to_string(i));
        names.insert(names.end(), {"lib_a-abort.o", "lib_a-memcpy.o", "lib_a-strlen.o", "_Min_Heap_Size",
                                   "_Min_Stack_Size", "app_main", "app_tick"});
        int t = b.add_symbols(names);
        for (size_t k = 15; k < 18; k++) set_kind(b, t, k, 0x04, 0xFFF1);  // STT_FILE, SHN_ABS
        for (size_t k = 18; k < 20; k++) set_kind(b, t, k, 0x10, 0xFFF1);  // NOTYPE GLOBAL, SHN_ABS
        return write_temp_file("cli-review.elf", b.build());
    }();
    return path;
}

json parse(const std::string &text) { return json::parse(text); }

// The properties of metadata.component, name -> values in order.
std::multimap<std::string, std::string> properties(const json &doc) {
    std::multimap<std::string, std::string> m;
    for (const auto &p : doc["metadata"]["component"]["properties"]) m.emplace(p["name"], p["value"]);
    return m;
}

}  // namespace

TEST(CliSeveralFiles, TextSectionsAndASummaryLineWorstStatus) {
    TempDir dir;
    std::string a = zlib_image("cli-several-a.elf"), b = review_image();
    std::string missing = dir / "none.elf";
    Result one = run({a});
    Result r = run({a, missing, b});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("error: " + missing + ": No such file or directory: That file could not be opened.", 0), 0u)
        << r.err;
    // The first section is the single-file report under its heading.
    EXPECT_EQ(r.out.rfind("=== " + a + " ===\n" + one.out + "\n=== " + missing +
                              " ===\nNot analysed (the reason is on standard error).\n\n=== " + b + " ===\n",
                          0),
              0u)
        << r.out;
    EXPECT_NE(r.out.find("\n=== 3 files: 2 analysed, 1 not analysed; 2 components, 1 versioned ===\n"),
              std::string::npos)
        << r.out;
    // HTML and CycloneDX of several files need a folder.
    Result html = run({"-f", "html", a, b});
    EXPECT_EQ(html.status, 1);
    EXPECT_EQ(html.err, "error: several files give several reports: name a folder for them with -o\n");
    EXPECT_EQ(cli_worst_status(CLI_GATE, CLI_NO_ANALYSIS), CLI_NO_ANALYSIS);
    EXPECT_EQ(cli_worst_status(CLI_WRITE_FAILED, CLI_NO_ANALYSIS), CLI_WRITE_FAILED);
    EXPECT_EQ(cli_worst_status(CLI_OK, CLI_GATE), CLI_GATE);
}

TEST(CliSeveralFiles, OutputFolderGetsOneReportPerInputNamedAfterIt) {
    PinnedEpoch epoch;
    TempDir src, out;
    std::string a = zlib_image("cli-folder-a.elf");
    spit(src / "a.elf", slurp(a));
    spit(src / "b.bin", slurp(review_image()));  // ELF by its content, whatever its name
    spit(src / "readme.txt", "not firmware");
    ASSERT_EQ(mkdir((src / "sub").c_str(), 0755), 0);
    spit(src / "sub/a.elf", slurp(a));

    std::string reports = out / "reports";
    Result r = run({"-f", "cyclonedx", "-o", reports, src.path});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(slurp(reports + "/a.cyclonedx.json"), run({"-f", "cyclonedx", src / "a.elf"}).out);
    EXPECT_NE(slurp(reports + "/b.bin.cyclonedx.json").find("FreeRTOS"), std::string::npos);
    EXPECT_EQ(slurp(reports + "/a-2.cyclonedx.json"), "<missing>");  // no -r: the subfolder is not walked

    // -r descends; the two a.elf get two names.
    r = run({"-r", "-o", reports, src.path});
    EXPECT_EQ(r.status, 0) << r.err;
    // Each text report names its input first, as its section would.
    EXPECT_EQ(slurp(reports + "/a.txt"), "=== " + (src / "a.elf") + " ===\n" + run({src / "a.elf"}).out);
    EXPECT_EQ(slurp(reports + "/a-2.txt"), "=== " + (src / "sub/a.elf") + " ===\n" + run({src / "sub/a.elf"}).out);
    for (const char *n : {"a.cyclonedx.json", "b.bin.cyclonedx.json", "a.txt", "a-2.txt", "b.bin.txt"})
        unlink((reports + "/" + n).c_str());
    rmdir(reports.c_str());
    unlink((src / "sub/a.elf").c_str());
    rmdir((src / "sub").c_str());

    // A folder without ELF files is an error; an -o that is a file is one too.
    TempDir empty;
    spit(empty / "notes.txt", "text");
    r = run({empty.path});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "error: " + empty.path + ": no ELF file in this folder (-r descends)\n");
    r = run({"-o", empty / "notes.txt", a, a});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "error: cannot write '" + (empty / "notes.txt") +
                         "': Not a directory (several files need a folder for -o)\n");
    EXPECT_EQ(slurp(empty / "notes.txt"), "text");
}

TEST(CliSeveralFiles, StandardInputIsScannedAsAFile) {
    PinnedEpoch epoch;
    std::string a = zlib_image("cli-stdin.elf");
    FILE *in = fopen(a.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    cli_options o;
    o.inputs = {"-"};
    o.path = "-";
    o.format = "cyclonedx";
    FILE *out = tmpfile(), *err = tmpfile();
    EXPECT_EQ(cli_run_options(&o, "kestrum-cli", in, out, err), 0);
    fclose(in);
    std::string doc = read_stream(out);
    EXPECT_EQ(read_stream(err), "");
    // The same document as for the file, but for the name.
    std::string expect = run({"-f", "cyclonedx", a}).out;
    std::string from = "\"name\": \"cli-stdin.elf\"", to = "\"name\": \"stdin\"";
    expect.replace(expect.find(from), from.size(), to);
    EXPECT_EQ(doc, expect);

    // Something that is not ELF on standard input gets the file's message.
    FILE *text = tmpfile();
    fputs("hello", text);
    rewind(text);
    rewind(out);
    rewind(err);
    EXPECT_EQ(cli_run_options(&o, "kestrum-cli", text, out, err), 2);
    EXPECT_EQ(read_stream(err).rfind("error: -: That is not an ELF file. Choose the unstripped", 0), 0u);
    fclose(text);
    fclose(out);
    fclose(err);
}

TEST(CliProduct, MetadataWhereCycloneDxPutsItAndNothingWithoutIt) {
    PinnedEpoch epoch;
    std::string a = zlib_image("cli-product.elf");
    std::string plain = run({"-f", "cyclonedx", a}).out;
    Result r = run({"-f", "cyclonedx", "--product-name=Weather node", "--product-version", "2.4.0",
                    "--manufacturer", "Acme \"Sensors\" GmbH", "--manufacturer-url=https://acme.example", a});
    ASSERT_EQ(r.status, 0) << r.err;
    json doc = parse(r.out), base = parse(plain);
    const json &c = doc["metadata"]["component"];
    EXPECT_EQ(c["name"], "Weather node");
    EXPECT_EQ(c["version"], "2.4.0");
    json maker = {{"name", "Acme \"Sensors\" GmbH"}, {"url", {"https://acme.example"}}};
    EXPECT_EQ(c["manufacturer"], maker);
    // metadata.manufacturer is whoever made the BOM: not the product's maker.
    EXPECT_FALSE(doc["metadata"].contains("manufacturer"));
    EXPECT_EQ(properties(doc).find("kestrum:file-name")->second, "cli-product.elf");
    // Everything else is the document without the options.
    json &dc = doc["metadata"]["component"];
    dc.erase("version");
    dc.erase("manufacturer");
    dc["name"] = "cli-product.elf";
    dc["properties"].erase(0);
    EXPECT_EQ(doc, base);

    // A manufacturer without a web address; only a version.
    json only = parse(run({"-f", "cyclonedx", "--manufacturer", "Acme", "--product-version", "1", a}).out);
    EXPECT_EQ(only["metadata"]["component"]["manufacturer"], (json{{"name", "Acme"}}));
    EXPECT_EQ(only["metadata"]["component"]["name"], "cli-product.elf");
    EXPECT_EQ(only["metadata"]["component"]["version"], "1");
    // SPDX 2.3: the described package; SPDX 3.0.1: the firmware package
    // supplied by an Organization element.
    const std::vector<std::string> meta = {"--product-name=Weather node", "--product-version=2.4.0",
                                           "--manufacturer=Acme", "--manufacturer-url=https://acme.example", a};
    std::vector<std::string> args = {"-f", "spdx-2.3"};
    args.insert(args.end(), meta.begin(), meta.end());
    json s2 = parse(run(args).out);
    EXPECT_EQ(s2["packages"][0]["name"], "Weather node");
    EXPECT_EQ(s2["packages"][0]["versionInfo"], "2.4.0");
    EXPECT_EQ(s2["packages"][0]["supplier"], "Organization: Acme");
    EXPECT_EQ(s2["packages"][0]["packageFileName"], "cli-product.elf");
    args[1] = "spdx";
    json s3 = parse(run(args).out);
    std::string supplier;
    for (const auto &e : s3["@graph"])
        if (e["type"] == "software_Package" && e["name"] == "Weather node") {
            EXPECT_EQ(e["software_packageVersion"], "2.4.0");
            supplier = e["suppliedBy"];
        }
    bool found_maker = false;
    for (const auto &e : s3["@graph"])
        if (e.contains("spdxId") && e["spdxId"] == supplier) {
            EXPECT_EQ(e["name"], "Acme");
            EXPECT_EQ(e["externalRef"][0]["locator"][0], "https://acme.example");
            found_maker = true;
        }
    EXPECT_TRUE(found_maker);

    std::string v = validator();
    if (v.empty()) GTEST_SKIP() << "validate-cyclonedx not found in " << KESTRUM_TOOLS_DIR;
    TempDir dir;
    spit(dir / "p.json", r.out);
    EXPECT_EQ(system((v + " '" + (dir / "p.json") + "' > /dev/null").c_str()), 0);
}

TEST(CliProduct, EvidencePathsMappedOrCutToTheLibraryFolder) {
    std::string a = zlib_image("cli-paths.elf");
    struct {
        std::vector<std::string> args;
        std::string path;
    } cases[] = {
        {{}, "/home/alice/build/fw/zlib-1.2.13/deflate.c"},
        {{"--path-prefix-map", "/home/alice/build=/build"}, "/build/fw/zlib-1.2.13/deflate.c"},
        // The last map that fits wins; one that does not fit changes nothing.
        {{"--path-prefix-map=/home=", "--path-prefix-map=/home/alice=~", "--path-prefix-map=/opt=x"},
         "~/build/fw/zlib-1.2.13/deflate.c"},
        {{"--extended"}, "zlib-1.2.13/deflate.c"},
        {{"--extended", "--path-prefix-map=/home/alice/=src/"}, "src/build/fw/zlib-1.2.13/deflate.c"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-f", "cyclonedx", a});
        Result r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        json doc = parse(r.out);
        // (--extended words the evidence its own way; the path ends it.)
        std::string value = doc["components"][0]["evidence"]["identity"][1]["methods"][0]["value"];
        std::string tail = "source path: " + c.path;
        EXPECT_TRUE(value.size() >= tail.size() && value.compare(value.size() - tail.size(), tail.size(), tail) == 0)
            << value;
        args.pop_back();
        args.erase(args.end() - 2, args.end());
        args.push_back(a);
        EXPECT_NE(run(args).out.find("version  : from source path  " + c.path + "\n"), std::string::npos) << c.path;
    }
}

TEST(CliGates, TripReportOnStderrAndStillWriteTheReport) {
    PinnedEpoch epoch;
    TempDir dir;
    const std::string fw = review_image();
    const std::string versioned = zlib_image("cli-gates.elf");
    struct {
        std::string gates;
        std::string file;
        int status;
        std::string err;
    } cases[] = {
        {"unversioned", versioned, 0, ""},
        {"unversioned", fw, 5, "gate: " + fw + ": unversioned: FreeRTOS\n"},
        {"conflict", fw, 5, "gate: " + fw + ": conflict: FreeRTOS 10.6.1, 10.6.2\n"},
        {"near-miss", fw, 5,
         "gate: " + fw + ": near-miss: LittleFS (score 4 of 5, 9 names with its prefixes)\n"},
        {"unattributed>80%", fw, 0, ""},
        {"unattributed>10.5%", fw, 5, "gate: " + fw + ": unattributed: 72.73% of the symbols, above 10.50%\n"},
        {"near-miss,conflict", versioned, 0, ""},
    };
    for (const auto &c : cases) {
        std::string out = dir / "r.txt";
        Result r = run({"--fail-on", c.gates, "-o", out, c.file});
        EXPECT_EQ(r.status, c.status) << c.gates;
        EXPECT_EQ(r.err, c.err) << c.gates;
        // The report is written and is the report without the gate.
        EXPECT_EQ(slurp(out), run({c.file}).out) << c.gates;
        unlink(out.c_str());
    }
    // Gates and a failed file: the failure decides the status.
    Result both = run({"--fail-on=unversioned", fw, dir / "none.elf"});
    EXPECT_EQ(both.status, 2);
}

// With --extended the report shows the extended analysis: its components,
// their versions, what it leaves unattributed and the review of that. The
// gates and the summary judge the same, never the plain scan behind it.
TEST(CliGates, ExtendedGatesJudgeWhatTheExtendedReportShows) {
    const std::string images = std::string(KESTRUM_SOURCE_DIR) + "/samples/";
    const std::string mixed = images + "review/images/freertos-mixed.elf";
    const std::string agent = images + "eval/images/arm64-config-agent.elf";
    const std::string crypto = images + "eval/images/crypto-link.elf";
    struct {
        std::string gates, file;
        bool extended;
        int status;
        std::string err;
    } cases[] = {
        // The scan keeps only the tables: the conflict is found in the pieces.
        {"conflict", mixed, true, 5, "gate: " + mixed + ": conflict: FreeRTOS 10.6.1, 10.6.2\n"},
        {"unversioned", mixed, false, 5, "gate: " + mixed + ": unversioned: FreeRTOS\n"},
        {"unversioned", mixed, true, 5, "gate: " + mixed + ": unversioned: FreeRTOS, newlib\n"},
        // zlib's version is one the extended analysis reads (the plain scan
        // refuses a 64-bit image).
        {"unversioned", agent, true, 5, "gate: " + agent + ": unversioned: cJSON\n"},
        {"unattributed>30%", crypto, false, 5, "gate: " + crypto + ": unattributed: 72.29% of the symbols, above 30.00%\n"},
        {"unattributed>30%", crypto, true, 0, ""},
        {"unattributed>10%", crypto, true, 5, "gate: " + crypto + ": unattributed: 19.70% of the symbols, above 10.00%\n"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"--fail-on", c.gates, c.file};
        if (c.extended) args.insert(args.begin(), "--extended");
        Result r = run(args);
        EXPECT_EQ(r.status, c.status) << c.gates << " " << c.file;
        EXPECT_EQ(r.err, c.err) << c.gates << " " << c.file;
        // The gates change nothing in the report.
        std::vector<std::string> report = {c.file};
        if (c.extended) report.insert(report.begin(), "--extended");
        EXPECT_EQ(r.out, run(report).out) << c.gates;
    }
    Result sum = run({"--extended", "--summary", "-o", "/dev/null", crypto});
    EXPECT_EQ(sum.err, crypto + ": 5 components, 2 versioned, 19.70% unattributed\n");
    sum = run({"--summary", "-o", "/dev/null", crypto});
    EXPECT_EQ(sum.err, crypto + ": 5 components, 2 versioned, 72.29% unattributed\n");
}

TEST(CliGates, SummaryOneLinePerFile) {
    std::string a = zlib_image("cli-summary.elf");
    Result r = run({"--summary", "-o", "/dev/null", a});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, a + ": 1 component, 1 versioned, 28.57% unattributed\n");
    TempDir dir;
    r = run({"--summary", a, dir / "none.elf"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("\n" + (dir / "none.elf") + ": not analysed\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(a + ": 1 component, "), 0u);
}

TEST(CliReview, ExtendedShowsNearMissesConflictsAndCleanGroupsInEveryFormat) {
    PinnedEpoch epoch;
    const std::string fw = review_image();
    Result text = run({"--extended", fw});
    ASSERT_EQ(text.status, 0) << text.err;
    // The extended report comes first (what was read, its components, then
    // what its analysis leaves unattributed); the review follows it.
    std::string plain = run({fw}).out;
    const size_t at = text.out.find("\n=== Review:");
    ASSERT_NE(at, std::string::npos) << text.out;
    std::string report = text.out.substr(0, at), review = text.out.substr(at);
    EXPECT_EQ(report.rfind("\n=== Input ===\n", 0), 0u) << report;
    EXPECT_NE(report.find("\n=== Detected components ("), std::string::npos) << report;
    EXPECT_NE(report.find("with the extended analysis\n"), std::string::npos) << report;
    EXPECT_NE(report.find("\n=== Not attributed to any known component ===\n"), std::string::npos) << report;
    EXPECT_EQ(report.find("=== Review"), std::string::npos);
    EXPECT_NE(review.find("=== Review: near misses ===\n  LittleFS            score 4 of threshold 5; hits: lfs_\n"
                          "                      9 unattributed names begin with lfs_, lfs\n"),
              std::string::npos)
        << review;
    EXPECT_NE(review.find("=== Review: version conflicts ===\n"
                          "  FreeRTOS            10.6.1        at /home/ci/fw/FreeRTOS-Kernel-V10.6.1/tasks.c\n"
                          "                      10.6.2        at /home/ci/fw/FreeRTOS-Kernel-V10.6.2/queue.c\n"),
              std::string::npos)
        << review;
    // lib_ (file entries) and _Min_ (linker script) are gone from the
    // groups: the file entries name newlib's own units (lib_a-*.o), which
    // the extended analysis counts under newlib, found by them alone.
    EXPECT_NE(plain.find("  lib_\n"), std::string::npos) << plain;
    EXPECT_NE(report.find("  newlib              unknown"), std::string::npos) << report;
    EXPECT_NE(report.find("      found by : the extended analysis only: its compilation units;"), std::string::npos);
    EXPECT_NE(review.find("(0 file entries and 2 linker-script symbols left out)"), std::string::npos) << review;
    EXPECT_EQ(report.find("lib_a"), report.find("lib_a-abort.o")) << report;
    EXPECT_EQ(review.find("lib_"), std::string::npos);
    EXPECT_EQ(review.find("_Min_"), std::string::npos);
    EXPECT_NE(review.find("       9  lfs_  (possible: LittleFS, below its threshold)\n"), std::string::npos);

    // CycloneDX: the review in properties, never components; the one
    // component beyond the scan's says what found it.
    json doc = parse(run({"--extended", "-f", "cyclonedx", fw}).out);
    json base = parse(run({"-f", "cyclonedx", fw}).out);
    ASSERT_EQ(doc["components"].size(), base["components"].size() + 1);
    for (const auto &c : doc["components"]) {
        EXPECT_NE(c["name"], "LittleFS");
        bool found_by = false;
        for (const auto &p : c["properties"]) found_by = found_by || p["name"] == "kestrum:found-by";
        EXPECT_EQ(found_by, c["name"] == "newlib") << c["name"];
    }
    auto props = properties(doc);
    EXPECT_EQ(props.find("kestrum:near-miss")->second,
              "LittleFS: score 4 of threshold 5; hits: lfs_; 9 unattributed names begin with lfs_, lfs");
    EXPECT_EQ(props.find("kestrum:version-conflict")->second,
              "FreeRTOS: 10.6.1 at /home/ci/fw/FreeRTOS-Kernel-V10.6.1/tasks.c; 10.6.2 at "
              "/home/ci/fw/FreeRTOS-Kernel-V10.6.2/queue.c");
    EXPECT_EQ(props.find("kestrum:linker-symbols-left-out")->second, "2");

    std::string html = run({"--extended", "-f", "html", fw}).out;
    EXPECT_NE(html.find("<h2>Review</h2>"), std::string::npos);
    EXPECT_NE(html.find("FreeRTOS-Kernel-V10.6.2/queue.c"), std::string::npos);
    EXPECT_EQ(run({"-f", "html", fw}).out.find("<h2>Review</h2>"), std::string::npos);
}
