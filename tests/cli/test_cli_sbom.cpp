// kestrum-cli and the SBOM formats beyond the specified CycloneDX document:
// -f spdx, -f spdx-2.3, -f cyclonedx --extended and --sbom-author, written
// by the program exactly as the writers compose them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli_test_support.h"
#include "core/scan.h"
#include "identify/review.h"
#include "report/formats.h"

using namespace cli_test;

namespace {

std::string sample() { return std::string(KESTRUM_SOURCE_DIR) + "/samples/weather-node.elf"; }

// What the format table's row writes for a scan of the sample.
std::string composed(const char *format, const char *author) {
    scan_result *r = static_cast<scan_result *>(calloc(1, sizeof(scan_result)));
    // As kestrum-cli --extended scans: the file read in pieces, hashed with
    // SHA-512 as well for the documents that state it.
    const output_format *row = output_format_find(format, 1);
    scan_options opts = scan_options_default();
    opts.extended = 1;
    opts.sha512 = row->sha512 || row->sha512_extended;
    scan_file_with(sample().c_str(), opts, r);
    EXPECT_EQ(r->ok, 1) << r->error;
    // --extended also shortens the evidence paths and adds the review.
    cli_options o;
    o.extended = 1;
    review_findings *review = new review_findings;
    EXPECT_EQ(cli_prepare(&o, 1, r, review), 0);
    write_request req{};
    req.extended = 1;
    req.sbom_author = author;
    req.review = review;
    const ext_path_map paths = cli_evidence_paths(&o);
    req.paths = &paths;
    FILE *f = tmpfile();
    row->write(f, *r, req);
    std::string text = read_stream(f);
    fclose(f);
    delete review;
    scan_free(r);
    free(r);
    return text;
}

TEST(CliSbom, NewFormatsAreTheWritersOutput) {
    PinnedEpoch epoch;
    const std::string fw = sample();
    Result spdx3 = run({"-f", "spdx", "--extended", fw});
    EXPECT_EQ(spdx3.status, 0) << spdx3.err;
    EXPECT_EQ(spdx3.out, composed("spdx", nullptr));
    Result spdx2 = run({"-f", "spdx-2.3", "--sbom-author", "sbom@example.com", "--extended", fw});
    EXPECT_EQ(spdx2.status, 0) << spdx2.err;
    EXPECT_EQ(spdx2.out, composed("spdx-2.3", "sbom@example.com"));
    Result cdx = run({"--extended", "-f", "cyclonedx", "--sbom-author", "https://example.com", fw});
    EXPECT_EQ(cdx.status, 0) << cdx.err;
    EXPECT_EQ(cdx.out, composed("cyclonedx", "https://example.com"));
    // Without --extended the CycloneDX document is the specified one.
    Result plain = run({"-f", "cyclonedx", fw});
    EXPECT_EQ(plain.out.find("SHA-512"), std::string::npos);
    EXPECT_NE(cdx.out.find("SHA-512"), std::string::npos);
    // SPDX states the same findings with or without --extended for now.
    EXPECT_EQ(run({"-f", "spdx", fw}).status, 0);

    // What the program wrote passes the official schemas.
    TempDir dir;
    spit(dir / "a.spdx.json", spdx3.out);
    spit(dir / "a.spdx-2.3.json", spdx2.out);
    spit(dir / "a.cdx.json", cdx.out);
    const std::string tools = KESTRUM_TOOLS_DIR;
    if (access((tools + "/validate-spdx").c_str(), X_OK) != 0) GTEST_SKIP() << "no validators in " << tools;
    std::string cmd = tools + "/validate-spdx '" + (dir / "a.spdx.json") + "' '" + (dir / "a.spdx-2.3.json") +
                      "' > /dev/null && " + tools + "/validate-cyclonedx '" + (dir / "a.cdx.json") + "' > /dev/null";
    EXPECT_EQ(system(cmd.c_str()), 0) << cmd;
}

TEST(CliSbom, AuthorMustBeAUrlOrAnEmailAddress) {
    const std::string fw = sample();
    auto not_mail = [](const std::string &a) {
        return "error: --sbom-author '" + a +
               "' is not an e-mail address the SBOM formats accept (name@example.com: a domain of two parts or "
               "more, the last at least two characters long)\n";
    };
    const std::vector<std::pair<std::vector<std::string>, std::string>> bad = {
        {{"--sbom-author"}, "error: --sbom-author needs a value\n"},
        {{"--sbom-author", "Jane Doe", fw},
         "error: --sbom-author takes a URL (https://...) or an e-mail address, not 'Jane Doe'\n"},
        {{"--sbom-author", "@example.com", fw},
         "error: --sbom-author takes a URL (https://...) or an e-mail address, not '@example.com'\n"},
        {{"--sbom-author", "ftp://example.com", fw},
         "error: --sbom-author takes a URL (https://...) or an e-mail address, not 'ftp://example.com'\n"},
        {{"--sbom-author", "https://", fw},
         "error: --sbom-author takes a URL (https://...) or an e-mail address, not 'https://'\n"},
        // Addresses the schemas' "idn-email" refuses: no second-level
        // domain, a top-level domain of one character, empty atoms.
        {{"--sbom-author", "a@b.c", fw}, not_mail("a@b.c")},
        {{"--sbom-author", "a@b", fw}, not_mail("a@b")},
        {{"--sbom-author", "a@localhost", fw}, not_mail("a@localhost")},
        {{"--sbom-author", "a..b@example.com", fw}, not_mail("a..b@example.com")},
    };
    for (const auto &c : bad) {
        Result r = run(c.first);
        EXPECT_EQ(r.status, CLI_USAGE) << c.second;
        EXPECT_EQ(r.err, c.second);
        EXPECT_EQ(r.out, "");
    }
    for (const char *good : {"psirt@example.com", "https://example.com/sbom", "http://intranet/x"})
        EXPECT_EQ(run({"-f", "spdx", "--sbom-author", good, fw}).status, 0) << good;
}

// The addresses --sbom-author takes are those the CycloneDX schema's
// "idn-email" check takes (the verdicts below are its own, but for the
// last two rows: invalid UTF-8 and an invisible control are refused here
// too); each one taken gives an extended document that passes the schema.
TEST(CliSbom, MailAddressesAreThoseTheSchemaTakes) {
    const std::vector<std::pair<const char *, bool>> cases = {
        {"a@example.com", true},  {"a@b.co", true},        {"a@b.c1", true},        {"a.b@x.de", true},
        {"a+b@x.de", true},       {"a'b@x.de", true},      {"a@x.123", true},       {"a@x.d-e", true},
        {"a@xn--bcher-kva.de", true}, {"\xC3\xA4@x.de", true}, {"a@\xC3\xA4.de", true},
        {"a@b.c", false},         {"a@b", false},          {"a@localhost", false},  {"a@1.2.3.4", false},
        {"a..b@x.de", false},     {".a@x.de", false},      {"a.@x.de", false},      {"a@x-.de", false},
        {"a@-x.de", false},       {"a@x_y.de", false},     {"a@x.de.", false},      {"a@x..de", false},
        {"a@.x.de", false},       {"a@[1.2.3.4]", false},  {"a@x.\xC3\xA4", false},  // one character, two bytes
        {"\xC3@x.de", false},    {"a@x.\xC2\x85" "e", false},
    };
    for (const auto &c : cases) EXPECT_EQ(cli_mail_address(c.first), c.second) << c.first;
    // A label of 63 characters is the longest.
    EXPECT_TRUE(cli_mail_address(("a@" + std::string(63, 'x') + ".de").c_str()));
    EXPECT_FALSE(cli_mail_address(("a@" + std::string(64, 'x') + ".de").c_str()));

    PinnedEpoch epoch;
    TempDir dir;
    std::string files;
    int n = 0;
    for (const auto &c : cases) {
        if (!c.second) continue;
        Result r = run({"--extended", "-f", "cyclonedx", "--sbom-author", c.first, sample()});
        ASSERT_EQ(r.status, 0) << c.first << r.err;
        const std::string f = dir / ("a" + std::to_string(n++) + ".json");
        spit(f, r.out);
        files += " '" + f + "'";
    }
    const std::string v = validator();
    if (v.empty()) GTEST_SKIP() << "validate-cyclonedx not found in " << KESTRUM_TOOLS_DIR;
    EXPECT_EQ(system((v + files + " > /dev/null").c_str()), 0) << files;
}

// The new names are accepted without --extended but named in the help
// and in the unknown-format error only with it, so those keep their bytes.
TEST(CliSbom, FormatNamesAreAcceptedButListedOnlyWithExtended) {
    EXPECT_STREQ(OUTPUT_FORMATS[cli_format_of("spdx")].name, "spdx");
    EXPECT_STREQ(OUTPUT_FORMATS[cli_format_of("spdx-2.3")].name, "spdx-2.3");
    for (const char *bad : {"SPDX", "spdx-3.0.1", "spdx-2.2"}) EXPECT_EQ(cli_format_of(bad), -1) << bad;
    EXPECT_EQ(cli_help(0).find("spdx"), std::string::npos);
    EXPECT_NE(cli_help(1).find("spdx-2.3"), std::string::npos);
    Result r = run({"-f", "xml", sample()});
    EXPECT_EQ(r.err, "error: unknown format 'xml' (use text, html or cyclonedx)\n");
    Result x = run({"--extended", "-f", "xml", sample()});
    EXPECT_EQ(x.err, "error: unknown format 'xml' (use text, html, cyclonedx, spdx or spdx-2.3)\n");
}

}  // namespace
