// kestrum-cli over the evaluation set (samples/eval): real firmware built
// from the libraries' release sources, with what each image contains
// written down at build time in ground-truth.json. A component reported
// that the image does not contain, or a version that was not linked, is a
// failure in either mode; what is missed is counted and shown.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_test_support.h"

using cli_test::Result;
using cli_test::run_program;
using cli_test::slurp;
using json = nlohmann::json;

namespace {

const std::string EVAL = std::string(KESTRUM_SOURCE_DIR) + "/samples/eval/";

const json &truth() {
    static const json t = json::parse(slurp(EVAL + "ground-truth.json"));
    return t;
}

struct Tally {
    int found = 0, missed = 0, false_found = 0, known_false = 0;
    int right = 0, wrong = 0, missing = 0, missing_stated = 0;
    int refused = 0;
};

bool listed(const json &versions, const std::string &v) {
    for (const auto &x : versions)
        if (x.get<std::string>() == v) return true;
    return false;
}

// The distinct versions the image states in forms the extended analysis
// reads (release folders and the libraries' own version strings).
std::set<std::string> stated_versions(const json &component) {
    std::set<std::string> s;
    for (const auto &st : component["stated"]) {
        std::string form = st["form"];
        if (form == "source-folder" || form == "version-string") s.insert(st["version"].get<std::string>());
    }
    return s;
}

// Scans one image and compares with its ground truth; adds to the tally.
void evaluate(const json &image, bool extended, bool require_stated, Tally &t, std::vector<std::string> &rows) {
    const std::string file = image["file"];
    std::vector<std::string> args = {"-f", "cyclonedx"};
    if (extended) args.insert(args.begin(), "--extended");
    args.push_back(EVAL + file);
    Result r = run_program(KESTRUM_CLI, args, "", {"SOURCE_DATE_EPOCH=1738311300"});

    std::map<std::string, std::string> reported;  // name -> version ("" for none)
    if (!image["readable_without_extended"].get<bool>() && !extended) {
        // A stripped image stays refused exactly as before.
        EXPECT_EQ(r.status, 2) << file << ": " << r.err;
        EXPECT_TRUE(r.out.empty()) << file;
    } else if (r.status == 2 && !image["readable_without_extended"].get<bool>()) {
        t.refused++;  // not yet analysed with --extended: all of it missed
    } else {
        ASSERT_EQ(r.status, 0) << file << ": " << r.err;
        json doc = json::parse(r.out, nullptr, false);
        ASSERT_FALSE(doc.is_discarded()) << file;
        for (const auto &c : doc.value("components", json::array()))
            reported[c["name"].get<std::string>()] = c.value("version", "");
    }

    // The built-in rules' known false findings; --extended matches symbols
    // with the same rules, so they stand in both modes.
    std::set<std::string> known_false;
    for (const auto &k : image.value("known_false_of_builtin_rules", json::array()))
        known_false.insert(k["name"].get<std::string>());
    std::set<std::string> present;
    for (const auto &c : image["components"]) {
        const std::string name = c["name"];
        present.insert(name);
        auto it = reported.find(name);
        if (it == reported.end()) {
            t.missed++;
            rows.push_back(file + ": missed " + name);
            continue;
        }
        t.found++;
        const std::string &v = it->second;
        if (v.empty()) {
            if (!c["versions"].empty()) t.missing++;
            if (stated_versions(c).size() == 1) {
                t.missing_stated++;
                rows.push_back(file + ": " + name + " without the version the image states");
            }
        } else if (listed(c["versions"], v)) {
            t.right++;
        } else {
            t.wrong++;
            ADD_FAILURE() << file << (extended ? " (--extended)" : "") << ": " << name << " reported as " << v
                          << ", linked: " << c["versions"].dump();
        }
        if (require_stated) {
            std::set<std::string> s = stated_versions(c);
            if (s.size() == 1) {
                EXPECT_EQ(v, *s.begin()) << file << ": " << name << " states its version in the image";
            } else if (s.size() > 1) {
                EXPECT_EQ(v, "") << file << ": " << name << " states two different versions";
            }
        }
    }
    for (const auto &[name, v] : reported) {
        if (present.count(name)) continue;
        if (known_false.count(name)) {
            t.known_false++;
            rows.push_back(file + ": known false " + name + " (see ground-truth.json)");
            continue;
        }
        t.false_found++;
        ADD_FAILURE() << file << (extended ? " (--extended)" : "") << ": reports " << name
                      << ", which the image does not contain";
    }
}

void run_mode(bool extended, bool require_stated = false) {
    Tally t;
    std::vector<std::string> rows;
    for (const auto &image : truth()["images"]) evaluate(image, extended, require_stated, t, rows);
    printf("\nevaluation set, %s\n", extended ? "with --extended" : "without --extended");
    printf("  components: %d found, %d missed, %d false (%d known false of the built-in rules)\n", t.found,
           t.missed, t.false_found + t.known_false, t.known_false);
    printf("  versions:   %d right, %d wrong, %d missing (%d of them stated in the image)\n", t.right, t.wrong,
           t.missing, t.missing_stated);
    if (t.refused) printf("  images refused: %d\n", t.refused);
    for (const auto &row : rows) printf("    %s\n", row.c_str());
}

}  // namespace

TEST(EvaluationSet, WithoutExtended) { run_mode(false); }

TEST(EvaluationSet, WithExtended) { run_mode(true); }

// Every version the image states as a release folder or as the library's
// own version string is found with --extended (none where two differ).
TEST(EvaluationSet, WithExtendedEveryStatedVersion) {
    if (!truth()["stated_versions_required_with_extended"].get<bool>())
        GTEST_SKIP() << "not required yet: the extended analysis does not read version strings and release "
                        "folders as their archives name them (ground-truth.json: "
                        "stated_versions_required_with_extended)";
    run_mode(true, true);
}

// The ground truth stays true to the committed images: every text it says
// an image states, and every compilation unit it names, is in the file.
TEST(EvaluationSet, GroundTruthMatchesTheImages) {
    for (const auto &image : truth()["images"]) {
        const std::string bytes = slurp(EVAL + image["file"].get<std::string>());
        ASSERT_NE(bytes, "<missing>") << image["file"];
        for (const auto &c : image["components"]) {
            for (const auto &st : c["stated"]) {
                if (st["form"] == "function-constant") continue;
                EXPECT_NE(bytes.find(st["text"].get<std::string>()), std::string::npos)
                    << image["file"] << ": " << st["text"];
            }
            for (const auto &unit : c["evidence"]["stt_file"]) {
                std::string z = std::string(1, '\0') + unit.get<std::string>() + std::string(1, '\0');
                EXPECT_NE(bytes.find(z), std::string::npos) << image["file"] << ": " << unit;
            }
        }
    }
}
