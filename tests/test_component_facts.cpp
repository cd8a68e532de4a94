// The facts table beside the database: one entry per built-in rule, the
// CPE pairs against the database's (every difference named here), licence
// ranges without gaps or overlaps, and the CPE and version helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "identify/component_facts.h"
#include "identify/fingerprint.h"

namespace {

TEST(ComponentFacts, EveryRuleHasOneEntryAndEveryEntryARule) {
    for (int32_t i = 0; i < FINGERPRINT_DB_COUNT; i++)
        EXPECT_NE(component_facts_for(FINGERPRINT_DB[i].name), nullptr) << FINGERPRINT_DB[i].name;
    EXPECT_EQ(COMPONENT_FACTS_COUNT, FINGERPRINT_DB_COUNT);
    EXPECT_EQ(component_facts_for("No such library"), nullptr);
    EXPECT_EQ(component_facts_for(nullptr), nullptr);
}

// Where the dictionary's name differs from the database's pair, the table
// wins; this list is the whole of those differences.
TEST(ComponentFacts, CpePairsAgreeWithTheDatabaseOrAreListedChanges) {
    const std::map<std::string, std::string> changed = {
        {"FreeRTOS", "o:amazon:freertos"},          // part o: where NVD files the kernel CVEs
        {"Mbed TLS", "a:trustedfirmware:mbed_tls"},  // arm:mbed_tls is deprecated
        {"cJSON", "a:davegamble:cjson"},            // cjson_project:cjson is deprecated
        {"newlib", "a:newlib_project:newlib"},      // added
        {"FatFs", "a:elm-chan:fatfs"},              // added
        {"nanopb", "a:nanopb_project:nanopb"},      // added
        {"micro-ecc", "a:micro-ecc_project:micro-ecc"},  // added
    };
    for (int32_t i = 0; i < FINGERPRINT_DB_COUNT; i++) {
        const fingerprint_rule &r = FINGERPRINT_DB[i];
        const component_facts *f = component_facts_for(r.name);
        ASSERT_NE(f, nullptr);
        const std::string table = f->cpe ? std::string(1, f->cpe_part) + ":" + f->cpe : "";
        const std::string db = r.cpe ? std::string("a:") + r.cpe : "";
        auto c = changed.find(r.name);
        if (c != changed.end()) {
            EXPECT_EQ(table, c->second) << r.name;
        } else {
            EXPECT_EQ(table, db) << r.name;
        }
        EXPECT_TRUE(f->cpe_source && f->cpe_source[0]) << r.name;
        EXPECT_TRUE(f->supplier_url && strncmp(f->supplier_url, "http", 4) == 0) << r.name;
        if (f->cpe_alias) {
            EXPECT_TRUE(f->alias_part == 'a' || f->alias_part == 'o') << r.name;
        }
    }
}

TEST(ComponentFacts, LicenceSpansCoverEveryVersionOnce) {
    for (int32_t i = 0; i < COMPONENT_FACTS_COUNT; i++) {
        const component_facts &f = COMPONENT_FACTS[i];
        ASSERT_GE(f.n_licences, 1) << f.component;
        EXPECT_EQ(f.licences[0].from, nullptr) << f.component;
        EXPECT_EQ(f.licences[f.n_licences - 1].until, nullptr) << f.component;
        for (int32_t k = 0; k < f.n_licences; k++) {
            const licence_span &s = f.licences[k];
            EXPECT_TRUE(s.source && s.source[0]) << f.component;
            const bool ref = strncmp(s.expression, "LicenseRef-", 11) == 0;
            EXPECT_EQ(ref, s.ref_name != nullptr) << f.component;
            if (k > 0) {
                ASSERT_TRUE(s.from && f.licences[k - 1].until) << f.component;
                EXPECT_STREQ(s.from, f.licences[k - 1].until) << f.component;
            }
        }
    }
}

TEST(ComponentFacts, LicenceByVersion) {
    const component_facts *mbed = component_facts_for("Mbed TLS");
    const struct {
        const char *version, *want;
    } cases[] = {
        {"1.3.10", "GPL-2.0-or-later"},
        {"2.0.0", "GPL-2.0-or-later"},
        {"2.1.0", "Apache-2.0"},
        {"2.28.5", "Apache-2.0"},
        {"2.28.6", "Apache-2.0 OR GPL-2.0-or-later"},
        {"3.4.1", "Apache-2.0"},
        {"3.5.0", "Apache-2.0"},
        {"3.5.1", "Apache-2.0 OR GPL-2.0-or-later"},
        {"3.6.4", "Apache-2.0 OR GPL-2.0-or-later"},
    };
    for (auto &c : cases) {
        const licence_span *s = component_licence(mbed, c.version);
        ASSERT_NE(s, nullptr) << c.version;
        EXPECT_STREQ(s->expression, c.want) << c.version;
    }
    // Without a version a changed licence cannot be told; a constant one can.
    EXPECT_EQ(component_licence(mbed, ""), nullptr);
    EXPECT_STREQ(component_licence(component_facts_for("zlib"), "")->expression, "Zlib");
    EXPECT_STREQ(component_licence(component_facts_for("FreeRTOS"), "9.0.0")->expression,
                 "GPL-2.0-only WITH freertos-exception-2.0");
    EXPECT_STREQ(component_licence(component_facts_for("FreeRTOS"), "202212.00")->expression, "MIT");
    EXPECT_EQ(component_licence(nullptr, "1.0"), nullptr);
}

TEST(ComponentFacts, VersionCompare) {
    EXPECT_EQ(version_compare("1.2.3", "1.2.3"), 0);
    EXPECT_EQ(version_compare("1.2", "1.2.0"), 0);
    EXPECT_LT(version_compare("1.2.9", "1.2.10"), 0);
    EXPECT_GT(version_compare("10.0", "9.9.9"), 0);
    EXPECT_EQ(version_compare("v2.1.0", "2.1.0"), 0);
    EXPECT_EQ(version_compare("R0.15", "0.15"), 0);
    EXPECT_LT(version_compare("", "0.1"), 0);
    EXPECT_EQ(version_compare("99999999999999999999999", "99999999999999999999998"), 0);  // saturates
}

TEST(ComponentFacts, CpeFormat) {
    char out[160];
    EXPECT_EQ(cpe_format(out, sizeof out, 'a', "zlib:zlib", nullptr, "1.2.13"), 0);
    EXPECT_STREQ(out, "cpe:2.3:a:zlib:zlib:1.2.13:*:*:*:*:*:*:*");
    EXPECT_EQ(cpe_format(out, sizeof out, 'a', "elm-chan:fatfs", "r", "0.15"), 0);
    EXPECT_STREQ(out, "cpe:2.3:a:elm-chan:fatfs:r0.15:*:*:*:*:*:*:*");
    EXPECT_EQ(cpe_format(out, sizeof out, 'o', "amazon:freertos", nullptr, "10.4.6"), 0);
    EXPECT_STREQ(out, "cpe:2.3:o:amazon:freertos:10.4.6:*:*:*:*:*:*:*");
    EXPECT_EQ(cpe_format(out, sizeof out, 'a', "x:y", nullptr, "1.0RC:1"), 0);
    EXPECT_STREQ(out, "cpe:2.3:a:x:y:1.0rc\\:1:*:*:*:*:*:*:*");
    // No version, a blank or a byte outside ASCII: no CPE at all.
    for (const char *v : {"", "1 0", "1.\xc3\xa9", "1\t"}) {
        EXPECT_EQ(cpe_format(out, sizeof out, 'a', "x:y", nullptr, v), -1) << v;
        EXPECT_STREQ(out, "");
    }
    EXPECT_EQ(cpe_format(out, 20, 'a', "zlib:zlib", nullptr, "1.2.13"), -1);  // too small
    EXPECT_STREQ(out, "");
    EXPECT_EQ(cpe_format(out, sizeof out, 'x', "zlib:zlib", nullptr, "1"), -1);
}

}  // namespace
