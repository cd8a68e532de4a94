// Rule files: the built-in database written out and read back finds exactly
// what the database finds; every fault gets its place and what is expected;
// a failed file leaves the table as it was.
#include <gtest/gtest.h>

#include <dirent.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/scan.h"
#include "identify/rules_json.h"
#include "report/report.h"
#include "report/sbom.h"
#include "report/text_report.h"
#include "test_report_support.h"

namespace {

std::string builtin_text() {
    return report_test::capture([](FILE *f) { rules_write_json(f, FINGERPRINT_DB, FINGERPRINT_DB_COUNT); });
}

// Every byte the three formats write about a scan, the SBOM without the
// rule-file note (a table read from a file would add it).
std::string all_outputs(const scan_result *r, int32_t n_rules) {
    report_subject s;
    s.path = r->path;
    s.sha256_hex = r->sha256;
    s.file_size = r->file_size;
    s.machine = r->machine;
    s.symbols_scanned = r->syms.count;
    s.symbols_unattributed = r->unattributed;
    return report_test::capture([&](FILE *f) {
        fingerprint_report_rules_to(f, r->matches, r->match_count, &r->syms, n_rules);
        coverage_report(&r->syms, r->matches, r->match_count, 12, f);
        report_write_html(f, &s, r->matches, r->match_count, r->groups, r->group_count);
        sbom_write_cyclonedx(f, &s, r->matches, r->match_count);
    });
}

std::vector<std::string> images() {
    std::vector<std::string> v;
    for (const char *dir : {"/samples/", "/fuzz/corpus/scan/"}) {
        std::string d = std::string(KESTRUM_SOURCE_DIR) + dir;
        DIR *h = opendir(d.c_str());
        if (!h) continue;
        while (dirent *e = readdir(h)) {
            std::string n = e->d_name;
            if (n[0] == '.') continue;
            if (std::string(dir) == "/samples/" && (n.size() < 4 || n.substr(n.size() - 4) != ".elf")) continue;
            v.push_back(d + n);
        }
        closedir(h);
    }
    return v;
}

struct scan_box {
    scan_result *r = static_cast<scan_result *>(calloc(1, sizeof(scan_result)));
    ~scan_box() {
        scan_free(r);
        free(r);
    }
};

std::vector<std::string> read_into(loaded_rules *set, const std::string &text, int32_t *errors = nullptr) {
    std::vector<std::string> msgs;
    int32_t e = rules_add_json(set, "rules.json", text.data(), text.size(), &msgs);
    if (errors) *errors = e;
    return msgs;
}

}  // namespace

// The database written and read back into an empty table finds, on every
// sample and every seed image of the scan fuzzer (one per built-in rule),
// the same components with the same evidence, versions and groups, and
// every format prints the same bytes.
TEST(RuleFiles, BuiltinDatabaseRoundTrip) {
    report_test::EpochGuard epoch("1738311300");  // the documents of two scans may be a second apart
    loaded_rules set;
    rules_init(&set, false);
    int32_t errors = -1;
    std::vector<std::string> msgs = read_into(&set, builtin_text(), &errors);
    ASSERT_EQ(errors, 0);
    EXPECT_TRUE(msgs.empty()) << msgs[0];
    ASSERT_EQ((int32_t)set.set.owned.size(), FINGERPRINT_DB_COUNT);
    // Written again, the table reads the same.
    EXPECT_EQ(report_test::capture([&](FILE *f) { rules_write_json(f, set.set.table, set.set.count); }),
              builtin_text());

    std::vector<std::string> files = images();
    ASSERT_GE(files.size(), 20u);
    int32_t found = 0;
    for (const std::string &path : files) {
        scan_box a, b;
        scan_file(path.c_str(), a.r);
        scan_options opts = scan_options_default();
        opts.rules = &set.set;
        scan_file_with(path.c_str(), opts, b.r);
        ASSERT_EQ(a.r->ok, b.r->ok) << path;
        if (!a.r->ok) continue;
        ASSERT_EQ(a.r->match_count, b.r->match_count) << path;
        for (int32_t i = 0; i < a.r->match_count; i++) {
            const component_match &x = a.r->matches[i], &y = b.r->matches[i];
            EXPECT_STREQ(x.rule->name, y.rule->name) << path;
            EXPECT_EQ(x.score, y.score) << path;
            EXPECT_EQ(x.total, y.total) << path;
            ASSERT_EQ(x.n_evidence, y.n_evidence) << path;
            for (int32_t e = 0; e < x.n_evidence; e++) EXPECT_STREQ(x.evidence[e]->pattern, y.evidence[e]->pattern);
            EXPECT_STREQ(x.version, y.version) << path;
            EXPECT_STREQ(x.source_path, y.source_path) << path;
        }
        found += a.r->match_count;
        EXPECT_EQ(a.r->unattributed, b.r->unattributed) << path;
        EXPECT_EQ(all_outputs(a.r, FINGERPRINT_DB_COUNT), all_outputs(b.r, set.set.count)) << path;
    }
    EXPECT_GE(found, 30);  // the images do find things: the comparison is not of empty lists
}

// One message per fault, at the value (or key) that is wrong.
TEST(RuleFiles, FaultsNameTheirPlace) {
    struct fault_case {
        std::string text;
        std::vector<std::string> want;
    };
    using namespace std::string_literals;
    const std::string head = "{\"kestrum_rules\": 1, \"components\": [\n";
    const std::vector<fault_case> cases = {
        {"", {"rules.json:1:1: not valid JSON: syntax error while parsing value - unexpected end of input; "
              "expected '[', '{', or a literal"}},
        {"{\"kestrum_rules\": 1,\n \"components\": [}\n",
         {"rules.json:2:17: not valid JSON: syntax error while parsing value - unexpected '}'; expected '[', "
          "'{', or a literal"}},
        {"[]", {"rules.json:1:1: a rule file is an object such as {\"kestrum_rules\": 1, \"components\": [...]}"}},
        {"{\"components\": []}", {"rules.json:1:1: a rule file needs \"kestrum_rules\": 1 (the version of its format)"}},
        {"{\"kestrum_rules\": 2, \"components\": []}",
         {"rules.json:1:19: \"kestrum_rules\" is 2, but this kestrum reads version 1 of the rule format"}},
        {"{\"kestrum_rules\": 1, \"components\": [], \"component\": 1}",
         {"rules.json:1:40: unknown key \"component\" (expected \"kestrum_rules\" and \"components\")"}},
        {"{\"kestrum_rules\": 1, \"kestrum_rules\": 1}",
         {"rules.json:1:22: \"kestrum_rules\" is given twice in this object"}},
        {"{\"kestrum_rules\": 1, \"components\": [\n"
         "  {\"name\": \"a\", \"threshold\": 3, \"signatures\": [\n"
         "    {\"exact\": \"a_init\", \"weight\": 11},\n"
         "    {\"exact\": \"a_run\", \"weight\": 2.5},\n"
         "    {\"prefix\": \"a_\", \"weight\": 2, \"min_count\": 0},\n"
         "    {\"exact\": \"a_x\", \"weight\": 1, \"min_count\": 2},\n"
         "    {\"weight\": 1}, {\"exact\": \"\\u0001\", \"weight\": 1}, {\"exact\": \"b\", \"prefix\": \"b\", \"weight\": 1}\n"
         "  ]}]}",
         {"rules.json:3:35: \"weight\" must be a whole number from 1 to 10",
          "rules.json:4:34: \"weight\" must be a whole number from 1 to 10",
          "rules.json:5:48: \"min_count\" must be a whole number from 1 to 1000000",
          "rules.json:6:48: \"min_count\" belongs to \"prefix\" signatures only",
          "rules.json:7:5: a signature needs \"exact\" or \"prefix\"",
          "rules.json:7:30: \"exact\" must not contain control characters",
          "rules.json:7:69: a signature has either \"exact\" or \"prefix\", not both"}},
        {"{\"kestrum_rules\": 1, \"components\": [\n"
         "  {\"name\": \"a\", \"threshold\": 9, \"license\": 3, \"cpe\": \"a\", \"purl\": \"a\", \"tags\": [],\n"
         "   \"signatures\": [{\"exact\": \"a_init\", \"weight\": 3}, {\"exact\": \"a_init\", \"weight\": 3}]},\n"
         "  {\"threshold\": 0, \"signatures\": [], \"version_hints\": [\"a\"]}\n"
         "]}",
         {"rules.json:2:44: \"license\" must be a string, not a number",
          "rules.json:2:54: \"cpe\" must be vendor:product, such as \"pyyaml:libyaml\"",
          "rules.json:2:67: \"purl\" must be a package URL such as \"pkg:generic/libyaml\"",
          "rules.json:2:72: unknown key \"tags\" in a component (expected \"name\", \"supplier\", \"purl\", \"cpe\", "
          "\"license\", \"threshold\", \"signatures\", \"version_hints\", \"namespaces\")",
          "rules.json:4:17: \"threshold\" must be a whole number from 1 to 640",
          "rules.json:4:34: \"signatures\" must list 1 to 64 signatures",
          "rules.json:4:56: \"version_hints\" must be from 2 to 64 bytes long",
          "rules.json:4:3: a component needs \"name\""}},
        {"{\"kestrum_rules\": 1, \"components\": [\n"
         "  {\"name\": \"a\", \"threshold\": 9,\n"
         "   \"signatures\": [{\"exact\": \"a_init\", \"weight\": 3}, {\"exact\": \"a_init\", \"weight\": 3}]}\n"
         "]}",
         {"rules.json:3:53: the signature \"exact\": \"a_init\" is listed twice in this component",
          "rules.json:2:30: \"threshold\" 9 can never be reached: the signatures' weights add up to 6"}},
        {"{\"kestrum_rules\": 1, \"components\": [\n"
         "  {\"name\": \"zlib\", \"threshold\": 1, \"signatures\": [{\"exact\": \"zlibVersion\", \"weight\": 3}]},\n"
         "  {\"name\": \"bé\", \"threshold\": 1, \"signatures\": [{\"exact\": \"b\", \"weight\": 3}]},\n"
         "  {\"name\": \"bé\", \"threshold\": 1, \"signatures\": [{\"exact\": \"c\", \"weight\": 3}]}\n"
         "]}",
         {"rules.json:2:12: the name \"zlib\" is already taken by a built-in component; give this component "
          "another name",
          "rules.json:4:12: the name \"bé\" is already taken by an earlier component of this file; give this "
          "component another name"}},
        {"{\"kestrum_rules\": 1, \"components\": [[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]}",
         {"rules.json:1:51: objects and arrays nest deeper than 16 levels"}},
        // The parser would stop at a NUL and take the text before it for
        // the whole file; anything may follow it.
        {"{\"kestrum_rules\":1,\"components\":[]}\0junk"s,
         {"rules.json:1:36: a NUL byte: a rule file is JSON text, which holds none"}},
        {"{\"kestrum_rules\":1,\n\"components\":[\"\0\"]}"s,
         {"rules.json:2:16: a NUL byte: a rule file is JSON text, which holds none"}},
        // A byte order mark is skipped by the parser and is no column.
        {"\xEF\xBB\xBF{\"kestrum_rules\": 2, \"components\": []}",
         {"rules.json:1:19: \"kestrum_rules\" is 2, but this kestrum reads version 1 of the rule format"}},
        {"\xEF\xBB\xBF[]", {"rules.json:1:1: a rule file is an object such as {\"kestrum_rules\": 1, \"components\": [...]}"}},
        {"\xEF\xBB\xBF{\"kestrum_rules\": 1,\n \"components\": [}\n",
         {"rules.json:2:17: not valid JSON: syntax error while parsing value - unexpected '}'; expected '[', "
          "'{', or a literal"}},
    };
    for (const fault_case &c : cases) {
        loaded_rules set;
        rules_init(&set, true);
        int32_t errors = 0;
        std::vector<std::string> got = read_into(&set, c.text, &errors);
        EXPECT_EQ(got, c.want) << c.text;
        EXPECT_EQ(errors, (int32_t)c.want.size()) << c.text;
        // Nothing of a file with errors is kept.
        EXPECT_EQ((int32_t)set.set.owned.size(), FINGERPRINT_DB_COUNT);
        EXPECT_TRUE(set.files.empty());
    }
}

// Warnings do not refuse the file: a signature shared with another
// component, a namespace listed twice.
TEST(RuleFiles, WarningsKeepTheFile) {
    loaded_rules set;
    rules_init(&set, true);
    int32_t errors = -1;
    std::vector<std::string> msgs = read_into(&set,
                                              "{\"kestrum_rules\": 1, \"components\": [{\"name\": \"zwrap\", "
                                              "\"threshold\": 3, \"namespaces\": [\"zw_\", \"zw_\"],\n"
                                              " \"signatures\": [{\"exact\": \"zlibVersion\", \"weight\": 3}]}]}",
                                              &errors);
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(msgs, (std::vector<std::string>{
                        "rules.json:1:37: warning: the namespace \"zw_\" of \"zwrap\" is listed twice",
                        "rules.json:2:17: warning: \"zlibVersion\" is also a signature of \"zlib\"; both components "
                        "score from it"}));
    ASSERT_EQ((int32_t)set.set.owned.size(), FINGERPRINT_DB_COUNT + 1);
    // Rules are named by their position in the set: the file's rule comes
    // after the built-in ones, which came from no file; a position outside
    // the set or no set names none.
    const int32_t mine = FINGERPRINT_DB_COUNT;
    EXPECT_STREQ(rules_origin(&set, mine), "rules.json");
    EXPECT_EQ(rules_origin(&set, 0), nullptr);
    for (int32_t outside : {-1, mine + 1, INT32_MAX}) {
        EXPECT_EQ(rules_origin(&set, outside), nullptr);
        EXPECT_EQ(rules_license(&set, outside), nullptr);
    }
    EXPECT_EQ(rules_origin(nullptr, mine), nullptr);
    EXPECT_EQ(rules_license(&set, mine), nullptr);
}

// The README's example rule finds libyaml, with its version, in the
// config-loader sample (a real libyaml 0.2.5 build), and the SBOM says
// which file the rule came from; without the rule kestrum sees only newlib.
TEST(RuleFiles, ReadmeExampleFindsLibyaml) {
    const std::string fw = std::string(KESTRUM_SOURCE_DIR) + "/samples/config-loader.elf";
    const std::string rule = std::string(KESTRUM_SOURCE_DIR) + "/samples/rules/libyaml.json";
    scan_box plain;
    scan_file(fw.c_str(), plain.r);
    ASSERT_EQ(plain.r->ok, 1) << plain.r->error;
    ASSERT_EQ(plain.r->match_count, 1);
    EXPECT_STREQ(plain.r->matches[0].rule->name, "newlib");

    loaded_rules set;
    rules_init(&set, true);
    std::vector<std::string> msgs;
    ASSERT_EQ(rules_add_file(&set, rule.c_str(), &msgs), 0) << (msgs.empty() ? "" : msgs[0]);
    EXPECT_TRUE(msgs.empty());
    scan_box b;
    scan_options opts = scan_options_default();
    opts.rules = &set.set;
    scan_file_with(fw.c_str(), opts, b.r);
    ASSERT_EQ(b.r->ok, 1);
    ASSERT_EQ(b.r->match_count, 2);
    const component_match &m = b.r->matches[1];
    EXPECT_STREQ(m.rule->name, "libyaml");
    EXPECT_STREQ(m.version, "0.2.5");
    EXPECT_EQ(m.score, m.total);
    EXPECT_LT(b.r->unattributed, plain.r->unattributed);

    report_subject s;
    s.path = b.r->path;
    s.sha256_hex = b.r->sha256;
    s.rules = &set;
    std::string json = report_test::capture([&](FILE *f) { sbom_write_cyclonedx(f, &s, b.r->matches, b.r->match_count); });
    nlohmann::json doc = nlohmann::json::parse(json);
    const nlohmann::json &c = doc["components"][1];
    EXPECT_EQ(c["name"], "libyaml");
    EXPECT_EQ(c["purl"], "pkg:generic/libyaml@0.2.5");
    EXPECT_EQ(c["licenses"][0]["expression"], "MIT");
    EXPECT_EQ(c["properties"][2]["name"], "kestrum:rule-file");
    EXPECT_EQ(c["properties"][2]["value"], rule);
    EXPECT_EQ(doc["components"][0]["properties"].size(), 2u);  // newlib: no rule file
}

// The limits hold against files built to pass them: each is refused with
// the limit named, and a file at the limits is read.
TEST(RuleFiles, Limits) {
    auto component = [](const std::string &name, int n_sigs, size_t pattern_len) {
        std::string c = "{\"name\": \"" + name + "\", \"threshold\": 1, \"signatures\": [";
        for (int i = 0; i < n_sigs; i++) {
            std::string pattern = name + std::to_string(i);
            if (pattern.size() < pattern_len) pattern.resize(pattern_len, 'x');
            c += std::string(i ? "," : "") + "{\"prefix\": \"" + pattern + "\", \"weight\": 1}";
        }
        return c + "]}";
    };
    int files = 0;
    auto file = [&](int n_comps, int n_sigs, size_t pattern_len) {
        std::string t = "{\"kestrum_rules\": 1, \"components\": [";
        std::string tag = "f" + std::to_string(files++) + "c";
        for (int i = 0; i < n_comps; i++)
            t += (i ? "," : "") + component(tag + std::to_string(i) + "_", n_sigs, pattern_len);
        return t + "]}";
    };
    loaded_rules set;
    rules_init(&set, true);
    int32_t errors = -1;
    read_into(&set, file(100, 64, 20), &errors);
    EXPECT_EQ(errors, 0);

    std::vector<std::string> msgs = read_into(&set, file(1, 65, 10), &errors);
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_NE(msgs[0].find("must list 1 to 64 signatures"), std::string::npos) << msgs[0];
    msgs = read_into(&set, file(1, 1, 257), &errors);
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_NE(msgs[0].find("1 to 256 bytes long"), std::string::npos) << msgs[0];
    msgs = read_into(&set, std::string(RULES_MAX_FILE_BYTES + 1, ' '), &errors);
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_NE(msgs[0].find("at most 2097152 bytes"), std::string::npos) << msgs[0];
    std::string many = "[";
    for (int i = 0; i < RULES_MAX_VALUES; i++) many += "0,";
    msgs = read_into(&set, many + "0]", &errors);
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_NE(msgs[0].find("more than 200000 JSON values"), std::string::npos) << msgs[0];
    // 4096 components in all; the built-in 23 and the 100 above count.
    msgs = read_into(&set, file(4096 - 123 + 1, 1, 8), &errors);
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_NE(msgs[0].find("at most 4096 components"), std::string::npos) << msgs[0];
    // Patterns of all files together: 512 KiB.
    msgs = read_into(&set, file(2000, 2, 200), &errors);
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_NE(msgs[0].find("at most 524288 bytes in all"), std::string::npos) << msgs[0];
    EXPECT_EQ((int32_t)set.set.owned.size(), FINGERPRINT_DB_COUNT + 100);

    // Warnings are listed up to 50 and the rest counted, each place found
    // in one pass over the file.
    std::string shared = "{\"kestrum_rules\": 1, \"components\": [";
    for (int i = 0; i < 3000; i++)
        shared += std::string(i ? "," : "") + "{\"name\": \"s" + std::to_string(i) +
                  "\", \"threshold\": 1, \"signatures\": [{\"exact\": \"zlibVersion\", \"weight\": 1}]}";
    msgs = read_into(&set, shared + "]}", &errors);
    EXPECT_EQ(errors, 0);
    ASSERT_EQ(msgs.size(), 51u);
    EXPECT_EQ(msgs[0], "rules.json:1:83: warning: \"zlibVersion\" is also a signature of \"zlib\"; both components "
                       "score from it");
    EXPECT_EQ(msgs[50], "rules.json: warning: 2950 more warnings not shown");
}
