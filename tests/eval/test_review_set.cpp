// The review of kestrum-cli --extended (near misses, version conflicts) on
// real firmware: the review images (samples/review), each with what it
// contains and what a reviewer must be told written down in
// ground-truth.json, and the evaluation set (samples/eval), whose readable
// images contain only libraries the rules find, so any near miss there is
// false. Every output format must say the same.
#include <gtest/gtest.h>

#include <map>
#include <algorithm>
#include <regex>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_test_support.h"

using cli_test::Result;
using cli_test::run;
using cli_test::slurp;
using json = nlohmann::json;

namespace {

const std::string REVIEW = std::string(KESTRUM_SOURCE_DIR) + "/samples/review/";
const std::string EVAL = std::string(KESTRUM_SOURCE_DIR) + "/samples/eval/";

const json &truth() {
    static const json t = json::parse(slurp(REVIEW + "ground-truth.json"));
    return t;
}

// What one output says: the near misses' names and each conflict's
// releases with the text given as where each was found.
struct Review {
    std::set<std::string> near;
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> conflicts;
};

std::string section(const std::string &text, const std::string &from, const std::string &to) {
    size_t a = text.find(from);
    if (a == std::string::npos) return "";
    a += from.size();
    size_t b = text.find(to, a);
    return text.substr(a, b == std::string::npos ? std::string::npos : b - a);
}

Review from_text(const std::string &out) {
    Review r;
    std::string near = section(out, "=== Review: near misses ===\n", "\n=== Review: version conflicts");
    static const std::regex miss("^  (\\S.*?) +score \\d+ of threshold \\d+");
    static const std::regex first("^  (\\S.*?) +(\\d[0-9.]*) +at (.*)$");
    static const std::regex more("^ {22}(\\d[0-9.]*) +at (.*)$");
    std::string line, name;
    std::smatch m;
    std::istringstream a(near);
    while (std::getline(a, line))
        if (std::regex_search(line, m, miss)) r.near.insert(m[1]);
    std::istringstream b(section(out, "=== Review: version conflicts ===\n", "\n=== Review: unattributed"));
    while (std::getline(b, line)) {
        if (std::regex_match(line, m, first)) {
            name = m[1];
            r.conflicts[name].push_back({m[2], m[3]});
        } else if (std::regex_match(line, m, more) && !name.empty()) {
            r.conflicts[name].push_back({m[1], m[2]});
        }
    }
    return r;
}

Review from_html(const std::string &out) {
    Review r;
    std::string near = section(out, "<h3>Near misses</h3>", "<h3>Version conflicts</h3>");
    static const std::regex miss("<tr><td>([^<]*)</td><td>\\d+ of \\d+</td>");
    for (std::sregex_iterator i(near.begin(), near.end(), miss), e; i != e; ++i) r.near.insert((*i)[1]);
    std::string conf = section(out, "<h3>Version conflicts</h3>", "<h3>Unattributed");
    static const std::regex row("<tr><td>([^<]*)</td><td>([^<]*)</td><td class=\"mono\">([^<]*)</td></tr>");
    std::string name;
    for (std::sregex_iterator i(conf.begin(), conf.end(), row), e; i != e; ++i) {
        if (!(*i)[1].str().empty()) name = (*i)[1];
        r.conflicts[name].push_back({(*i)[2], (*i)[3]});
    }
    return r;
}

// "NAME: score ..." and "NAME: V at WHERE; V at WHERE", as every SBOM
// format carries them.
void add_property(Review *r, const std::string &kind, const std::string &value) {
    size_t colon = value.find(": ");
    if (colon == std::string::npos) return;
    std::string name = value.substr(0, colon);
    if (kind == "kestrum:near-miss") {
        r->near.insert(name);
        return;
    }
    std::string rest = value.substr(colon + 2);
    size_t at = 0;
    while (at <= rest.size()) {
        size_t end = rest.find("; ", at);
        std::string item = rest.substr(at, end == std::string::npos ? std::string::npos : end - at);
        size_t sep = item.find(" at ");
        if (sep != std::string::npos) r->conflicts[name].push_back({item.substr(0, sep), item.substr(sep + 4)});
        if (end == std::string::npos) break;
        at = end + 2;
    }
}

Review from_cyclonedx(const json &doc) {
    Review r;
    for (const auto &p : doc["metadata"]["component"]["properties"]) add_property(&r, p["name"], p["value"]);
    return r;
}

// SPDX carries the review as annotations: "kestrum:near-miss: NAME: ...".
void walk_strings(const json &j, Review *r) {
    if (j.is_string()) {
        const std::string s = j.get<std::string>();
        for (const char *kind : {"kestrum:near-miss", "kestrum:version-conflict"}) {
            std::string head = std::string(kind) + ": ";
            if (s.rfind(head, 0) == 0) add_property(r, kind, s.substr(head.size()));
        }
    } else if (j.is_structured()) {
        for (const auto &x : j) walk_strings(x, r);
    }
}

Review from_spdx(const json &doc) {
    Review r;
    walk_strings(doc, &r);
    return r;
}

// The component names a CycloneDX document lists.
std::set<std::string> components_of(const json &doc) {
    std::set<std::string> s;
    for (const auto &c : doc["components"]) s.insert(c["name"]);
    return s;
}

// Compares what one format said with what the image must be told.
void expect_review(const Review &got, const json &want, const json &image, const std::string &where) {
    std::set<std::string> near;
    for (const auto &n : want["near_misses"]) near.insert(n["name"]);
    EXPECT_EQ(got.near, near) << where;
    std::set<std::string> names;
    for (const auto &c : want["conflicts"]) names.insert(c["name"]);
    std::set<std::string> got_names;
    for (const auto &c : got.conflicts) got_names.insert(c.first);
    EXPECT_EQ(got_names, names) << where;
    for (const auto &c : want["conflicts"]) {
        auto it = got.conflicts.find(c["name"]);
        if (it == got.conflicts.end()) continue;
        std::set<std::string> versions, got_versions;
        for (const auto &v : c["versions"]) versions.insert(v);
        for (const auto &v : it->second) got_versions.insert(v.first);
        EXPECT_EQ(got_versions, versions) << where << ": " << c["name"];
        // Each release is shown where the image states it.
        for (const auto &v : it->second) {
            bool stated = false;
            for (const auto &comp : image["components"])
                for (const auto &st : comp["stated"])
                    if (st["version"] == v.first && v.second.find(st["text"].get<std::string>()) != std::string::npos)
                        stated = true;
            EXPECT_TRUE(stated) << where << ": " << v.first << " at " << v.second;
        }
    }
}

// Every format of one scan against the expectation; the names of the
// components the CycloneDX document lists are returned.
std::set<std::string> check_every_format(const std::vector<std::string> &args, const json &want, const json &image,
                                         const std::string &label) {
    std::vector<std::string> a = args;
    a.insert(a.begin(), "--extended");
    // What the extended analysis finds is a component there, not a near
    // miss; the gates below read the scan without it and still name it.
    json ext = want;
    ext["near_misses"] = json::array();
    for (const auto &n : want["near_misses"])
        if (!n.contains("found_with_extended")) ext["near_misses"].push_back(n);
    Result text = run(a);
    EXPECT_EQ(text.status, 0) << label << ": " << text.err;
    expect_review(from_text(text.out), ext, image, label + " (text)");

    std::vector<std::string> f = a;
    f.insert(f.begin(), {"-f", "html"});
    expect_review(from_html(run(f).out), ext, image, label + " (html)");
    f[1] = "cyclonedx";
    json cdx = json::parse(run(f).out);
    expect_review(from_cyclonedx(cdx), ext, image, label + " (cyclonedx)");
    for (const char *spdx : {"spdx", "spdx-2.3"}) {
        f[1] = spdx;
        Result s = run(f);
        EXPECT_EQ(s.status, 0) << label << " " << spdx << ": " << s.err;
        expect_review(from_spdx(json::parse(s.out)), ext, image, label + " (" + spdx + ")");
    }
    // A near miss is a question for the reviewer, never a component.
    std::set<std::string> listed = components_of(cdx);
    for (const auto &n : want["near_misses"])
        EXPECT_EQ(listed.count(n["name"]), n.contains("found_with_extended") ? 1u : 0u) << label << ": " << n["name"];

    // The gates see the same: status 5 exactly when there is something to
    // review, one line per near miss and conflict.
    std::vector<std::string> g = args;
    g.insert(g.begin(), {"--fail-on", "near-miss,conflict", "-o", "/dev/null"});
    Result gate = run(g);
    size_t lines = want["near_misses"].size() + want["conflicts"].size();
    EXPECT_EQ(gate.status, lines ? 5 : 0) << label << ": " << gate.err;
    EXPECT_EQ((size_t)std::count(gate.err.begin(), gate.err.end(), '\n'), lines) << label << ": " << gate.err;
    return listed;
}

std::set<std::string> contained(const json &image) {
    std::set<std::string> s;
    for (const auto &c : image["components"]) s.insert(c["name"]);
    return s;
}

}  // namespace

TEST(ReviewSet, GroundTruthMatchesTheImages) {
    for (const auto &image : truth()["images"]) {
        const std::string bytes = slurp(REVIEW + image["file"].get<std::string>());
        ASSERT_NE(bytes, "<missing>") << image["file"];
        for (const auto &c : image["components"]) {
            for (const auto &st : c["stated"])
                EXPECT_NE(bytes.find(st["text"].get<std::string>()), std::string::npos)
                    << image["file"] << ": " << st["text"];
            for (const auto &unit : c["evidence"]["stt_file"]) {
                std::string z = std::string(1, '\0') + unit.get<std::string>() + std::string(1, '\0');
                EXPECT_NE(bytes.find(z), std::string::npos) << image["file"] << ": " << unit;
            }
        }
    }
}

TEST(ReviewSet, NearMissesAndConflictsInEveryFormat) {
    for (const auto &image : truth()["images"]) {
        const std::string file = REVIEW + image["file"].get<std::string>();
        std::set<std::string> listed = check_every_format({file}, image["review"], image, image["file"]);
        // What is found is contained (the review changes no finding).
        std::set<std::string> inside = contained(image);
        for (const auto &name : listed) EXPECT_EQ(inside.count(name), 1u) << image["file"] << ": " << name;
        for (const auto &with : image.value("with_rules", json::array())) {
            const std::string rules = REVIEW + with["rules"].get<std::string>();
            std::string label = image["file"].get<std::string>() + " --rules " + with["rules"].get<std::string>();
            std::set<std::string> found = check_every_format({"--rules", rules, file}, with["review"], image, label);
            for (const auto &c : with["found"]) EXPECT_EQ(found.count(c["name"]), 1u) << label;
            for (const auto &n : with["review"]["near_misses"]) EXPECT_EQ(found.count(n["name"]), 0u) << label;
        }
    }
}

// The printed form of the two kinds, as a reviewer reads them.
TEST(ReviewSet, TextAsPrinted) {
    Result lfs = run({"--extended", REVIEW + "images/littlefs-lto.elf"});
    EXPECT_NE(lfs.out.find("=== Review: near misses ===\n"
                           "  LittleFS            score 4 of threshold 5; hits: lfs_\n"
                           "                      53 unattributed names begin with lfs_, lfs\n"),
              std::string::npos)
        << lfs.out;
    EXPECT_NE(lfs.out.find("      52  lfs_  (possible: LittleFS, below its threshold)\n"), std::string::npos);
    Result rtos = run({"--extended", REVIEW + "images/freertos-mixed.elf"});
    EXPECT_NE(rtos.out.find("=== Review: version conflicts ===\n"
                            "  FreeRTOS            10.6.1        at src/FreeRTOS-Kernel-10.6.1/tasks.c\n"
                            "                      10.6.2        at "
                            "src/FreeRTOS-Kernel-10.6.2/portable/GCC/ARM_CM4F/port.c\n"),
              std::string::npos)
        << rtos.out;
    Result gate = run({"--fail-on=near-miss", "-o", "/dev/null", REVIEW + "images/sodium-seal.elf"});
    EXPECT_EQ(gate.status, 5);
    EXPECT_EQ(gate.err, "gate: " + REVIEW + "images/sodium-seal.elf: near-miss: libsodium (score 4 of 5, 131 names " +
                            "with its prefixes)\n");
}

// The evaluation set's readable images hold only libraries the rules find:
// a near miss there would name a library the image does not contain (as
// STM32 HAL's FLASH_ and RCC_ helpers once suggested the Standard
// Peripheral Library, Mbed TLS's aes_ tables wpa_supplicant, and an
// application's own SystemCoreClock or pbuf_alloc CMSIS or lwIP).
TEST(ReviewSet, EvaluationImagesGiveNoFalseNearMiss) {
    const json eval = json::parse(slurp(EVAL + "ground-truth.json"));
    const json &expected = truth()["eval_images"];
    int scanned = 0;
    for (const auto &image : eval["images"]) {
        const std::string file = EVAL + image["file"].get<std::string>();
        Result r = run({"--extended", file});
        if (r.status != 0) continue;  // the stripped copy: nothing to review
        scanned++;
        json want = {{"near_misses", expected["near_misses"].value(image["file"].get<std::string>(), json::array())},
                     {"conflicts", expected["conflicts"].value(image["file"].get<std::string>(), json::array())}};
        expect_review(from_text(r.out), want, image, image["file"]);
    }
    EXPECT_GE(scanned, 8);
}

// The review leaves the symbol table's file entries out of the unattributed
// groups in every image --extended reads: 64-bit and big-endian ones too.
TEST(ReviewSet, FileEntriesLeftOutInEveryClassAndByteOrder) {
    const json eval = json::parse(slurp(EVAL + "ground-truth.json"));
    static const std::regex left_out("\\((\\d+) file entries and \\d+ linker-script symbols left out\\)");
    std::set<std::string> checked;
    for (const auto &image : eval["images"]) {
        std::set<std::string> units;
        for (const auto &c : image["components"])
            for (const auto &u : c["evidence"]["stt_file"]) units.insert(u);
        if (units.empty()) continue;
        Result r = run({"--extended", EVAL + image["file"].get<std::string>()});
        if (r.status != 0) continue;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(r.out, m, left_out)) << image["file"];
        EXPECT_GE(std::stoul(m[1]), units.size()) << image["file"];
        checked.insert(image["file"]);
    }
    EXPECT_EQ(checked.count("images/arm64-config-agent.elf"), 1u);
    EXPECT_EQ(checked.count("images/mips-config-agent.elf"), 1u);
}
