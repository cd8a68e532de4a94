// The findings of one scan as plain records that own their data: what the
// image is (subject), which components it holds with every piece of
// evidence and every version candidate, and what no rule claims. The scan
// fills it once; every writer only prints it, so two formats can never
// disagree about a fact.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct fingerprint_rule;
struct fingerprint_sig;
struct component_match;

// How a piece of evidence was found. The first three are what the
// specified scan produces; the others belong to the --extended analyses
// and to inputs other than ELF symbol tables. New kinds go at the end:
// writers switch on them.
enum evidence_method : int32_t {
    EVIDENCE_SYMBOL_EXACT = 0,    // a symbol named exactly like the pattern (clone marks cut)
    EVIDENCE_SYMBOL_PREFIX = 1,   // at least min_count symbols beginning with the pattern
    EVIDENCE_SOURCE_PATH = 2,     // a versioned folder name in a source path inside the image
    EVIDENCE_VERSION_STRING = 3,  // a version banner string in the image's content
    EVIDENCE_RECORD = 4,          // a structured record (a descriptor, a build-info block)
    EVIDENCE_SOURCE_FOLDER = 5,   // a source folder layout named in the image
    EVIDENCE_COMPILATION_UNIT = 6,  // a compilation unit or file name (debug data, __FILE__)
    EVIDENCE_USER_RULE = 7,       // a pattern from a user rule file
    EVIDENCE_VERSION_SYMBOL = 8,  // a data symbol whose bytes hold the version text
    EVIDENCE_VERSION_FUNCTION = 9,  // the constant a version function returns
    EVIDENCE_LIBRARY_STRING = 10,   // a string the library is known to hold (no symbol names needed)
};

// Where a piece of evidence lies. A symbol names it; content evidence gives
// the section (empty when the image has no sections, e.g. a raw HEX input)
// and the offset of its first byte from the start of the file.
enum location_kind : int32_t { LOCATION_NONE = 0, LOCATION_SYMBOL = 1, LOCATION_CONTENT = 2 };
struct evidence_location {
    location_kind kind = LOCATION_NONE;
    // LOCATION_SYMBOL: the symbol's name. Empty for a rule's signature: the
    // symbols it stands for are those its pattern (the item's text) names.
    std::string symbol;
    std::string section;  // LOCATION_CONTENT
    uint64_t offset = 0;  // LOCATION_CONTENT: file offset
};

struct evidence_item {
    evidence_method method = EVIDENCE_SYMBOL_EXACT;
    evidence_location where;
    std::string text;        // the pattern, string or path that was found
    int32_t weight = 0;      // what it adds to the component's score
    int32_t min_count = 0;   // EVIDENCE_SYMBOL_PREFIX: the names it needed
    // For symbol evidence from a rule: the signature it stands for (the
    // specified record keeps these pointers). Null for other kinds.
    const fingerprint_sig *sig = nullptr;
    // How far this piece alone speaks for the component (0 to 1); 0 means
    // the component's own confidence stands for it (symbol evidence).
    double confidence = 0;
};

// One version the scan saw for a component, and where it came from. A
// component may have several (a path and a banner that disagree); the
// first is the one the specified outputs report.
struct version_candidate {
    std::string version;
    evidence_method source = EVIDENCE_SOURCE_PATH;
    std::string source_text;  // EVIDENCE_SOURCE_PATH: the path text as the image holds it
    evidence_location where;
    double confidence = 0.60;
};

struct component {
    // The rule that found it (its text lives as long as the rule set), or
    // null for a component found by evidence of another kind only.
    const fingerprint_rule *rule = nullptr;
    int32_t rule_index = -1;  // position in the rule set, -1 without a rule
    std::string name, supplier, purl, cpe;
    int32_t score = 0, total = 0, threshold = 0;
    double confidence = 0;    // fingerprint_confidence
    int32_t band = 0;         // confidence_band
    // Every signature that hit, in rule order (the specified record keeps
    // only the first 8).
    std::vector<evidence_item> evidence;
    std::vector<version_candidate> versions;
    // --extended: why a component the symbol names alone do not show is
    // reported (empty when they do), and what kept a version from being
    // reported (two different ones stated).
    std::string found_by;
    std::string version_note;
    uint64_t attributed_locals = 0;  // local symbols of its compilation units
    // The version the outputs report: versions[0].version, or empty.
    const std::string &version() const;
};

struct file_hash {
    std::string algorithm;  // "SHA-256", "SHA-512", ...
    std::string hex;        // lower-case hexadecimal
};

// What kind of image was read. The kinds after INPUT_ELF are read with
// --extended only; their image has no symbol names.
enum input_kind : int32_t {
    INPUT_ELF = 0,
    INPUT_STRIPPED_ELF = 1,  // the loadable sections of an ELF file without symbols
    INPUT_RAW = 2,           // a flat binary
    INPUT_IHEX = 3,
    INPUT_SREC = 4,
    INPUT_UF2 = 5,
    INPUT_ESP = 6,           // ESP-IDF application image
};

struct subject_facts {
    std::string path;  // as given (cut to 1023 bytes, like scan_result::path)
    std::string name;  // base name
    uint64_t file_size = 0;
    input_kind kind = INPUT_ELF;
    int32_t elf_class = 32;     // 32 or 64
    int32_t big_endian = 0;
    uint16_t machine = 0;       // e_machine
    std::string architecture;   // elf_machine_name(machine)
    std::vector<file_hash> hashes;  // SHA-256 first, always present after a scan
    uint64_t symbols_scanned = 0;
    uint64_t symbols_unattributed = 0;
    int32_t has_symbol_table = 0;  // the list may be absent (stripped or non-ELF inputs)
    int32_t rules_used = 0;        // number of rules matched against
    // The first builtin_rules of them are the built-in database's, in its
    // order: a component's rule_index below it is its position there.
    int32_t builtin_rules = 0;
    int32_t extended_analysis = 0; // the --extended evidence is in these findings
    // --extended: what was read ("Intel HEX, 3 segments, 412,112 bytes of
    // image") and, for a container, the digests of the image inside it
    // (hashes above are always of the file as given).
    std::string read_as;
    std::vector<file_hash> image_hashes;
};

struct unattributed_group {
    std::string key;  // up to 24 characters
    int32_t count = 0;
};

struct scan_findings {
    subject_facts subject;
    std::vector<component> components;  // in rule-set order
    int32_t versioned = 0;              // components with a version
    // The largest groups of two or more unattributed names, at most 12, in
    // the order the reports list them; group_total counts every group,
    // single names included (the text report says "in N groups").
    std::vector<unattributed_group> groups;
    int32_t group_total = 0;
};

// How the documents name a kind of evidence: "symbol", "source path",
// "version string", ...
const char *findings_method_name(evidence_method m);

// The SHA-256 text of the subject, or "" before a scan.
const char *findings_sha256(const scan_findings &f);

// The specified documents (the text, HTML and CycloneDX outputs without
// --extended, and the SPDX ones) list at most this many of a component's
// symbol evidence items, the first in rule order: the number the specified
// match record keeps. The findings keep them all.
enum : int32_t { FINDINGS_LISTED_EVIDENCE = 8 };

// A component as its symbol match shows it: the rule's identity, score,
// confidence and one evidence item per matched signature. hits, when given,
// says for each signature of m.rule (n_sigs entries) whether it hit, and
// every one that did becomes an item; without it the match's own first 8
// do. Versions and any further evidence are the caller's.
component findings_component_of(const component_match &m, int32_t rule_index, const uint8_t *hits = nullptr);
// The same into *c, a component just made (as in a list of components,
// where it is made in place rather than moved there).
void findings_fill_component(component *c, const component_match &m, int32_t rule_index,
                             const uint8_t *hits = nullptr);

// The version a match carries (from a source path), as the first candidate
// of c; nothing when the match has none.
void findings_add_match_version(component *c, const component_match &m);
