// What the extended analysis reads of an ELF file while the scan reads it:
// the symbol walk and the few bytes at the addresses its symbols name
// before the scan reads the file in pieces, then the walk of the bytes and
// the versions the review asks for beside the scan's own version walk,
// piece by piece. So --extended keeps the tables only, as the default scan
// does, and reads the file once; extended_analyse and the review take what
// was kept here (scan_result::ext).
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/image_file.h"
#include "elf/elf_parser.h"
#include "evidence/readers.h"
#include "identify/fingerprint.h"
#include "identify/review.h"
#include "identify/version.h"

struct rule_set;

// The versions one rule's hints find in the image, for the review: the
// first distinct ones of each hint with the text around them, and how
// many distinct versions all hints find together.
struct ext_hinted {
    const fingerprint_rule *rule;
    std::vector<std::vector<review_candidate>> by_hint;  // at most 8 per hint, in the order met
    std::vector<uint64_t> seen;                          // hashes of every distinct version (sorted on finish)
    size_t sorted = 0;                                   // seen[0, sorted) is sorted and distinct
};

// The groups the scan's tally keeps for the review under --extended: the
// twelve a report lists and room for as many more as the file and linker
// names the review leaves out may push down.
enum { EXT_TALLY_GROUPS = 12 + 256 };

struct ext_scan {
    // The file's section table and symbol tables, read once when the scan
    // has read the section table.
    elf_image elf;
    // What the symbol walk and the anchored readers observed; after the
    // pass (ext_scan_finish), what the walk of the bytes observed too.
    ev_sink sink;
    // The walk of the bytes observes into a sink of its own, on the pass's
    // thread, while the symbol walk fills sink on the scan's.
    ev_sink byte_sink;
    std::vector<uint64_t> str_lo, str_hi;
    ev_byte_pass *bytes = nullptr;
    version_stream *versions = nullptr;  // the scan's, borrowed during the pass
    std::vector<ext_hinted> hinted;      // one per entry of the version walk (a rule of the set)
    // Every rule's score from the scan's matching walk (for the review's
    // near misses), over syms with the set's table.
    std::vector<component_match> scored;
    const fingerprint_rule *scored_rules = nullptr;
    int32_t scored_n_rules = 0;
    // The scan's tally over syms with its matches, wider than the report's
    // twelve groups: the review's tally is worked out from it.
    std::vector<symbol_group> tally;
    bool tally_complete = false;
    uint64_t tally_unattributed = 0;
    // What the extended analysis worked out from the names while the pass
    // still ran (evidence/extended.h), owned; null when it did not.
    struct ext_prepared *prepared = nullptr;
    ~ext_scan();
};
void ext_prepared_free(struct ext_prepared *p);  // evidence/extended.cpp

// The readers of an ELF file the scan keeps only the tables of (img holds
// its header and section table; other bytes read as 0): the walk of the
// bytes is made ready to ride on the scan's pass, which may start at once.
// Throws std::bad_alloc when memory runs out.
ext_scan *ext_scan_create(const elf_file *img);
// The symbol walk over the tables the scan kept and the anchored readers,
// which read the bytes they follow from f into img. syms: the scan's name
// list. Runs while the pass runs; throws std::bad_alloc when memory runs
// out.
void ext_scan_symbols(ext_scan *ex, elf_file *img, const symtab *syms, FILE *f);

// Watches the scan's version walk, begun over `every` (one entry per rule
// of the set scanned with), for the versions the review lists, and returns
// the pass that feeds both walks; gate as the scan's pass has it.
image_pass ext_scan_pass(ext_scan *ex, version_stream *vs, const component_match *every, int32_t n,
                         void *gate_ctx, bool (*gate)(void *gate_ctx, bool last));
// Every rule's score, as the set with every threshold lowered to 1 would
// match, from which signatures of the set hit (fingerprint_scan_set's
// hits; left empty when they do not fit the set).
void ext_scan_scores(ext_scan *ex, const rule_set &rules, const std::vector<uint8_t> &hits);
// After the pass: the walk of the bytes is complete, and what it observed
// is added to sink after what the symbol walk observed.
void ext_scan_finish(ext_scan *ex);

// The review's candidates of rule (as collected over the whole image, one
// hint after the other), for review_source.
void ext_scan_candidates(const void *ex, const fingerprint_rule *rule, review_conflict *out);
