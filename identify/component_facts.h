// What a bill of materials says about a component beyond what the scan
// finds: its name in the NVD's CPE dictionary, the licence it is distributed
// under (by version where that changed) and where its maker publishes it.
// Kept beside the fingerprint database and keyed by the rule's name, so a
// rule set read from elsewhere finds its facts too, or none.
#pragma once
#include <cstddef>
#include <cstdint>

// One licence over a range of versions: from <= version < until, either
// bound null for open. The expression is SPDX; a LicenseRef- has its name.
struct licence_span {
    const char *from;
    const char *until;
    const char *expression;
    const char *ref_name;  // the licence's name when expression is a LicenseRef-, else null
    const char *source;    // where the entry was read
};

struct component_facts {
    const char *component;  // fingerprint_rule::name
    // The CPE dictionary's part ('a' application, 'o' operating system) and
    // vendor:product, null when the dictionary has no entry.
    char cpe_part;
    const char *cpe;
    // Another dictionary pair the NVD files some of the component's
    // vulnerabilities under (a former vendor), or null.
    char alias_part;
    const char *cpe_alias;
    const char *cpe_version_prefix;  // the dictionary writes FatFs versions as r0.15
    const char *cpe_source;          // the evidence for cpe, or why there is none
    const char *supplier_url;
    const licence_span *licences;
    int32_t n_licences;
};

extern const component_facts COMPONENT_FACTS[];
extern const int32_t COMPONENT_FACTS_COUNT;

// The facts for a rule's name, or null.
const component_facts *component_facts_for(const char *name);

// The licence of the given version ("" when none was found: then only a
// licence every version shares), or null.
const licence_span *component_licence(const component_facts *f, const char *version);

// Orders versions by their numeric fields ("10.4.6" < "202212.00"); a
// leading "v"/"V" or "r"/"R" and any missing field count as 0.
int version_compare(const char *a, const char *b);

// Writes the CPE 2.3 formatted string for part, vendor:product and version
// (lower-cased, the dictionary's way). Returns 0, or -1 when the version is
// empty or holds a character a CPE cannot carry (out is then "").
int cpe_format(char *out, size_t cap, char part, const char *vendor_product, const char *prefix,
               const char *version);
