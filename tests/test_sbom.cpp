// CycloneDX writer: the reference document byte for byte, the escaping and
// UTF-8 repair of texts, serial number, timestamp, locale independence, and
// every produced document checked by a real JSON parser and the official
// schema.
#include <gtest/gtest.h>

#include <clocale>
#include <ctime>
#include <nlohmann/json.hpp>
#include <regex>

#include "report/sbom.h"
#include "test_report_support.h"

using namespace report_test;
using nlohmann::json;

namespace {

// Runs sbom_write_cyclonedx on a stream handed out by capture and returns what it wrote as a
// string. A nonzero return is recorded as a failure, but the text is still returned. The match
// count is cast to int32_t, and an empty vector passes a count of 0.
std::string sbom(const report_subject &s, const std::vector<component_match> &m) {
    return capture([&](FILE *f) {
        EXPECT_EQ(sbom_write_cyclonedx(f, &s, m.data(), (int32_t)m.size()), 0);
    });
}

// Renders one text through json_str alone, so escaping can be checked without a whole document.
// The result includes the surrounding quotes, which is the form the table rows below expect.
std::string json_text(const char *text) {
    return capture([&](FILE *f) { json_str(f, text); });
}

TEST(Sbom, ReferenceDocumentByteForByte) {
    // This epoch renders as 2025-01-31T08:15:00Z (see TimestampFromSourceDateEpoch), and the
    // golden file must carry exactly that stamp.
    EpochGuard epoch("1738311300");
    const std::string want = slurp(std::string(KESTRUM_SOURCE_DIR) + "/tests/golden/sbom_example.json");
    // Stops at once if the golden file is missing or empty, instead of reporting a useless
    // difference. first_difference then locates the first byte where the two texts part.
    ASSERT_FALSE(want.empty());
    const std::string got = sbom(example_subject(), example_matches());
    EXPECT_EQ(got, want) << first_difference(want, got);
}

TEST(Sbom, NoMatchesGivesAnEmptyComponentsArray) {
    EpochGuard epoch("0");
    report_subject s = example_subject();
    const std::string got = capture([&](FILE *f) { sbom_write_cyclonedx(f, &s, nullptr, 0); });
    // The empty array still gets its opening line and a closing bracket on its own line at
    // two-space indent, followed by the document's closing brace and a final newline.
    const std::string tail = "  \"components\": [\n  ]\n}\n";
    ASSERT_GE(got.size(), tail.size());
    EXPECT_EQ(got.substr(got.size() - tail.size()), tail);
    // A negative count is no components too.
    EXPECT_EQ(capture([&](FILE *f) { sbom_write_cyclonedx(f, &s, nullptr, -3); }), got);
    // Besides the layout, a real parser must accept the empty-array form.
    json doc = json::parse(got);
    EXPECT_TRUE(doc["components"].is_array() && doc["components"].empty());
}

TEST(Sbom, MatchWithAndWithoutVersion) {
    EpochGuard epoch("0");
    const json doc = json::parse(sbom(example_subject(), example_matches()));
    // example_matches holds a versioned match first (10.4.6) and an unversioned one second; the
    // checks below depend on that order.
    const json &with = doc["components"][0], &without = doc["components"][1];
    EXPECT_EQ(with["version"], "10.4.6");
    EXPECT_EQ(with["purl"], "pkg:generic/freertos@10.4.6");
    // A found version adds a second identity entry that concludes the version, so a versioned
    // match has two entries and an unversioned one has one. properties[1] reads "true" or "false"
    // to follow the same distinction.
    ASSERT_EQ(with["evidence"]["identity"].size(), 2u);
    EXPECT_EQ(with["evidence"]["identity"][1]["concludedValue"], "10.4.6");
    EXPECT_EQ(with["properties"][1]["value"], "true");
    // An unversioned match omits the version key entirely rather than writing it empty, and its
    // purl has no "@" suffix.
    EXPECT_FALSE(without.contains("version"));
    EXPECT_EQ(without["purl"], "pkg:generic/lwip");
    EXPECT_EQ(without["evidence"]["identity"].size(), 1u);
    EXPECT_EQ(without["properties"][1]["value"], "false");
}

TEST(Sbom, RuleWithoutSupplierOrPurlAndPrefixWithMinimumZero) {
    EpochGuard epoch("0");
    // The fourth field is the minimum count the evidence text reports. A minimum of 0 is written
    // as "at least 1", as the first find below shows; the odd_sigs entry with 3 gives "at least
    // 3".
    static const fingerprint_sig sigs[] = {{"abc_", SIG_PREFIX, 4, 0}, {"abc_init", SIG_EXACT, 2, 0}};
    // The two pointers after the name are the supplier and the purl. Leaving both null removes
    // every "supplier" and "purl" key, which the whole-text finds below confirm.
    static const fingerprint_rule rule = {"Bare", nullptr, nullptr, nullptr, sigs, 2, 4,
                                          nullptr, 0, nullptr, 0};
    component_match m = make_match(&rule, 6, {"abc_", "abc_init"}, "1.0");
    const std::string doc = sbom(example_subject(), {m});
    // Checks the separators between methods: each entry but the last ends with "},", and the last
    // ends with "}" and no comma.
    EXPECT_NE(doc.find("\"value\": \"at least 1 symbols with prefix: abc_\" },\n"), std::string::npos);
    EXPECT_NE(doc.find("\"value\": \"symbol: abc_init\" }\n"), std::string::npos);
    EXPECT_EQ(doc.find("supplier"), std::string::npos);
    EXPECT_EQ(doc.find("purl"), std::string::npos);
    EXPECT_NO_THROW(json::parse(doc));
}

TEST(Sbom, JsonStringEscapes) {
    const struct { const char *in, *out; } rows[] = {
        {"plain / text", "\"plain / text\""},
        {"q\"b\\", "\"q\\\"b\\\\\""},
        {"\n\r\t", "\"\\n\\r\\t\""},
        {"\x08\x0c\x1b\x01\x1f", "\"\\u0008\\u000c\\u001b\\u0001\\u001f\""},
        {"\x7f", "\"\\u007f\""},  // DEL, and C1 controls below, shown as escapes
        {"", "\"\""},
    };
    // The raw input is streamed on failure so that the failing row can be identified.
    for (const auto &r : rows) EXPECT_EQ(json_text(r.in), r.out) << r.in;
}

// Valid UTF-8 passes unchanged; any other byte of 0x80 and above becomes the
// Latin-1 character of that value. A C1 control (U+0080-U+009F) that comes
// out of that is written as an escape, like every other control.
TEST(Sbom, NonAsciiTextsBecomeValidUtf8) {
    const struct { const char *in, *out, *json; } rows[] = {
        {"caf\xc3\xa9", "caf\xc3\xa9", "caf\xc3\xa9"},  // 2-byte sequence
        {"\xe2\x82\xac \xf0\x9f\x94\xa5", "\xe2\x82\xac \xf0\x9f\x94\xa5", "\xe2\x82\xac \xf0\x9f\x94\xa5"},  // 3 and 4 bytes
        {"caf\xe9", "caf\xc3\xa9", "caf\xc3\xa9"},  // Latin-1 e acute
        {"\xff\x80", "\xc3\xbf\xc2\x80", "\xc3\xbf\\u0080"},
        {"\xe2\x82", "\xc3\xa2\xc2\x82", "\xc3\xa2\\u0082"},  // cut sequence at the end
        {"\xe2\x82" "A", "\xc3\xa2\xc2\x82" "A", "\xc3\xa2\\u0082A"},  // cut sequence before ASCII
        {"\xc0\x80", "\xc3\x80\xc2\x80", "\xc3\x80\\u0080"},  // overlong NUL
        {"\xed\xa0\x80", "\xc3\xad\xc2\xa0\xc2\x80", "\xc3\xad\xc2\xa0\\u0080"},  // surrogate
        {"\xf4\x90\x80\x80", "\xc3\xb4\xc2\x90\xc2\x80\xc2\x80", "\xc3\xb4\\u0090\\u0080\\u0080"},  // past U+10FFFF
        {"\xc2\x9b[2J", "\xc2\x9b[2J", "\\u009b[2J"},  // a C1 control as UTF-8
    };
    for (const auto &r : rows) {
        // Checks the emitted form and, on the next line, that a real parser decodes it to the
        // repaired UTF-8. Rejected sequences (cut, overlong, surrogate, above U+10FFFF) are
        // repaired byte by byte, and an ASCII byte after a cut sequence is kept as it is.
        EXPECT_EQ(json_text(r.in), "\"" + std::string(r.json) + "\"") << r.in;
        EXPECT_EQ(json::parse(json_text(r.in)).get<std::string>(), r.out);
    }
}

TEST(Sbom, SerialNumberIsAVersion4UuidFromTheDigest) {
    EpochGuard epoch("0");
    const char *digests[] = {
        ABC_SHA,
        "0000000000000000000000000000000000000000000000000000000000000000",
        "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
        "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
        "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
    };
    for (const char *d : digests) {
        report_subject s = example_subject();
        s.sha256_hex = d;
        const std::string serial = json::parse(sbom(s, {}))["serialNumber"];
        // 9 is the length of "urn:uuid:" and 36 is a canonical UUID: 32 hex digits and four
        // hyphens.
        ASSERT_EQ(serial.size(), 9u + 36u) << d;
        const std::string u = serial.substr(9);
        // Joins the five groups and skips the hyphens at 8, 13, 18 and 23. This leaves 32 digits
        // that can be compared by position with the digest.
        std::string digits = u.substr(0, 8) + u.substr(9, 4) + u.substr(14, 4) + u.substr(19, 4) + u.substr(24);
        EXPECT_EQ(u[8], '-');
        // Digit 12 is the version nibble, forced to 4. Digit 16 is the variant nibble, which must
        // be one of 8, 9, a or b.
        EXPECT_EQ(digits[12], '4') << d;
        EXPECT_NE(std::string("89ab").find(digits[16]), std::string::npos) << d;
        for (int i = 0; i < 32; i++) {
            if (i == 12 || i == 16) continue;
            // Every other digit is the digest's hex digit at the same place, so only the first 32
            // hex characters of the 64-character digest decide the serial.
            EXPECT_EQ(digits[i], d[i]) << d << " digit " << i;
        }
    }
    report_subject s = example_subject();
    // The example subject's digest always yields this serial, which is also the one in the golden
    // document.
    EXPECT_EQ(json::parse(sbom(s, {}))["serialNumber"], "urn:uuid:ba7816bf-8f01-4fea-8141-40de5dae2223");
}

TEST(Sbom, FileNameIsThePartAfterTheLastSeparator) {
    // Both "/" and "\" count as separators, even mixed in one path. A path ending in a separator
    // gives an empty name, and a path with none gives the whole path.
    const struct { const char *path, *name; } rows[] = {
        {"D:\\fw\\app.elf", "app.elf"}, {"fw/app.elf", "app.elf"}, {"app.elf", "app.elf"},
        {"D:\\fw/build\\app.elf", "app.elf"}, {"a/b\\c/d.elf", "d.elf"}, {"dir/", ""},
    };
    for (const auto &r : rows) EXPECT_STREQ(report_base_name(r.path), r.name) << r.path;
}

TEST(Sbom, TimestampFromSourceDateEpoch) {
    // Epoch 0 gives exactly this stamp, so "0" and every rejected value produce the same text.
    const char *fallback = "1970-01-01T00:00:00Z";
    // Leading spaces and a "+" are accepted and trailing text after the digits is ignored.
    // 253402300799 is the last second of year 9999; one second more would need a five-digit year
    // and falls back.
    const struct { const char *env, *stamp; } rows[] = {
        {"1738311300", "2025-01-31T08:15:00Z"},
        {"  +1738311300xyz", "2025-01-31T08:15:00Z"},
        {"0", fallback},
        {"not a number", fallback},
        {"253402300799", "9999-12-31T23:59:59Z"},
        // Values the UTC conversion rejects, or that would need a year of
        // more or less than four digits, keep the text's shape.
        {"-1", fallback},
        {"-99999999999999999999", fallback},
        {"253402300800", fallback},
        {"99999999999999999999", fallback},
    };
    for (const auto &r : rows) {
        EpochGuard epoch(r.env);
        EXPECT_EQ(json::parse(sbom(example_subject(), {}))["metadata"]["timestamp"], r.stamp) << r.env;
    }
    const std::regex shape("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ");
    // A null value and an empty value both mean the current time rather than epoch 0. Only the
    // shape and the year can be checked, and the year is compared with a reading taken just before
    // the write.
    for (const char *env : {(const char *)nullptr, ""}) {
        EpochGuard epoch(env);
        const time_t before = time(nullptr);
        const std::string stamp = json::parse(sbom(example_subject(), {}))["metadata"]["timestamp"];
        EXPECT_TRUE(std::regex_match(stamp, shape)) << stamp;
        struct tm tm;
        gmtime_r(&before, &tm);
        char year[8];
        strftime(year, sizeof year, "%Y", &tm);
        EXPECT_EQ(stamp.substr(0, 4), year) << "current time is used";
    }
}

TEST(Sbom, TwoSavesOfTheSameScanAreIdentical) {
    {
        EpochGuard epoch("1700000000");
        // With the epoch pinned, two runs must match byte for byte.
        EXPECT_EQ(sbom(example_subject(), example_matches()), sbom(example_subject(), example_matches()));
    }
    // Without a pinned time only the timestamp line may differ.
    EpochGuard epoch(nullptr);
    // Matches the four-space-indented timestamp line inside metadata. Removing it from both texts
    // leaves nothing that may differ.
    const std::regex stamp_line("    \"timestamp\": \"[^\"]*\",\n");
    EXPECT_EQ(std::regex_replace(sbom(example_subject(), example_matches()), stamp_line, ""),
              std::regex_replace(sbom(example_subject(), example_matches()), stamp_line, ""));
}

TEST(Sbom, ConfidenceUsesAFullStopInEveryLocale) {
    // Installed locale names vary in spelling between systems, so the first one that setlocale
    // accepts is used.
    const char *comma_locales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "nl_NL.UTF-8"};
    // Copies the current locale name now, since the string setlocale returns may be overwritten by
    // the next setlocale call.
    const std::string old = setlocale(LC_ALL, nullptr);
    const char *used = nullptr;
    for (const char *l : comma_locales)
        if (setlocale(LC_ALL, l)) {
            used = l;
            break;
        }
    if (!used) GTEST_SKIP() << "no locale with a decimal comma is installed";
    char probe[16];
    snprintf(probe, sizeof probe, "%.2f", 0.5);
    // Proves that printf really writes a decimal comma here; without that, the golden comparison
    // below would prove nothing.
    EXPECT_STREQ(probe, "0,50") << "the locale took effect";
    EpochGuard epoch("1738311300");
    const std::string got = sbom(example_subject(), example_matches());
    // The old locale is restored before reading the golden file and before any assertion, so later
    // tests run in the original locale.
    setlocale(LC_ALL, old.c_str());
    const std::string want = slurp(std::string(KESTRUM_SOURCE_DIR) + "/tests/golden/sbom_example.json");
    EXPECT_EQ(got, want) << "locale " << used << "\n" << first_difference(want, got);
    char fixed[32];
    setlocale(LC_ALL, used);
    // Under the comma locale, report_fixed2 must still give two decimals with a full stop:
    // 0.5500000001 becomes "0.55". The locale is set only around this call and is reset before the
    // check.
    report_fixed2(0.5500000001, fixed);
    setlocale(LC_ALL, old.c_str());
    EXPECT_STREQ(fixed, "0.55");
}

// The documents a reviewer's tools will read: each parses with a real JSON
// parser, keeps every text intact, and passes the official CycloneDX 1.6
// schema.
TEST(Sbom, DocumentsParseAndPassTheSchema) {
    EpochGuard epoch("1738311300");
    // The signatures carry a quote, a backslash, control bytes including a tab, and a lone Latin-1
    // byte, with a minimum of 3 on the third.
    static const fingerprint_sig odd_sigs[] = {
        {"q\"uote", SIG_EXACT, 3, 0}, {"back\\slash", SIG_EXACT, 3, 0}, {"ctl\x01\x1f\t", SIG_PREFIX, 2, 3},
        {"caf\xe9_", SIG_PREFIX, 2, 0},
    };
    // The name mixes a quote, a backslash, a tab, backspace, DEL, a Latin-1 e acute and a UTF-8
    // euro sign. The supplier ends in the byte 0xff.
    static const fingerprint_rule odd_rule = {"N\"a\\m\te\x08\x7f caf\xe9 \xe2\x82\xac", "Supplier \"x\" \xff",
                                              "pkg:generic/odd", nullptr, odd_sigs, 4, 4, nullptr, 0, nullptr, 0};
    const component_match odd = make_match(&odd_rule, 10, {"q\"uote", "back\\slash", "ctl\x01\x1f\t", "caf\xe9_"},
                                           "1.2\"3", "C:\\src\\odd-1.2\"3\\\x01x\xe9.c");
    report_subject hostile = example_subject();
    // A right-to-left override, an isolate, a C1 control as UTF-8 and as a
    // Latin-1 byte, and DEL: escaped, so the document shows them.
    hostile.path = "C:\\fw\\se\"n\\sor\x01\xe9\xe2\x82\xac\xe2\x80\xae" "fle\xe2\x81\xa6\xc2\x85\x85\x7f.elf";
    hostile.machine = 0xffff;
    const auto ex = example_matches();

    struct Doc {
        const char *name;
        report_subject subject;
        std::vector<component_match> matches;
    };
    // Four shapes: no components, one unversioned, both example matches, and the hostile subject
    // with the odd rule.
    const std::vector<Doc> docs = {
        {"none", example_subject(), {}},
        {"unversioned", example_subject(), {ex[1]}},
        {"versioned", example_subject(), ex},
        {"hostile", hostile, {ex[0], odd}},
    };

    ScratchFiles files;
    for (const auto &d : docs) {
        const std::string text = sbom(d.subject, d.matches);
        json doc;
        ASSERT_NO_THROW(doc = json::parse(text)) << d.name;
        // Each document must hold exactly one component per match given.
        EXPECT_EQ(doc["components"].size(), d.matches.size()) << d.name;
        // Each text is kept on disk for the single schema run at the end.
        files.add(std::string("sbom-") + d.name + ".json", text);
    }
    const std::string hostile_text = sbom(hostile, {ex[0], odd});
    // None of these may appear raw: the right-to-left override, the isolate, U+0085 as UTF-8, and
    // DEL.
    for (const char *raw : {"\xe2\x80\xae", "\xe2\x81\xa6", "\xc2\x85", "\x7f"})
        EXPECT_EQ(hostile_text.find(raw), std::string::npos) << "raw " << json(raw).dump();
    EXPECT_NE(hostile_text.find("\\u202efle\\u2066\\u0085\\u0085\\u007f.elf"), std::string::npos);
    const json h = json::parse(hostile_text);
    // The component name is the part after the last backslash. The parsed text keeps \x01 and
    // shows the Latin-1 e acute repaired to C3 A9.
    EXPECT_EQ(h["metadata"]["component"]["name"],
              "sor\x01\xc3\xa9\xe2\x82\xac\xe2\x80\xae" "fle\xe2\x81\xa6\xc2\x85\xc2\x85\x7f.elf");
    EXPECT_EQ(h["components"][1]["name"], "N\"a\\m\te\x08\x7f caf\xc3\xa9 \xe2\x82\xac");
    EXPECT_EQ(h["components"][1]["supplier"]["name"], "Supplier \"x\" \xc3\xbf");
    // The version is appended after "@" as it stands, quote included.
    EXPECT_EQ(h["components"][1]["purl"], "pkg:generic/odd@1.2\"3");
    EXPECT_EQ(h["components"][1]["evidence"]["identity"][0]["methods"][2]["value"],
              "at least 3 symbols with prefix: ctl\x01\x1f\t");

    const std::string validator = tool("validate-cyclonedx");
    // An empty path from tool means the validator is absent. The JSON checks above still count,
    // and only the schema step is skipped.
    if (validator.empty()) GTEST_SKIP() << "validate-cyclonedx is not available here";
    std::string log;
    // All saved files go to one validator call, and its log is shown if it fails.
    EXPECT_EQ(run(validator + files.args(), &log), 0) << log;
}

}  // namespace
