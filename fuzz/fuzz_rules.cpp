// The rule-file reader on arbitrary bytes. Whatever it accepts must write
// back to a file that reads again to the same rules, and must match like
// any rule table: the indexed walk agrees with one walk per signature on a
// few names made from the input's own patterns. Whatever it refuses must
// leave the table as it was and say where. The walk of the names costs a few
// steps per byte of them, however many rules share a prefix.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/work_meter.h"
#include "identify/coverage.h"
#include "identify/fingerprint.h"
#include "identify/rules_json.h"
#include "base/visible_text.h"

namespace {

void check(bool cond) {
    if (!cond) abort();
}

// The text rules_write_json writes, through a stream in memory (a file on
// disk per input would cost most of the fuzzer's time).
std::string written(const fingerprint_rule *rules, int32_t n) {
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    check(f != nullptr);
    check(rules_write_json(f, rules, n) == 0);
    check(fclose(f) == 0);
    std::string s(buf, len);
    free(buf);
    return s;
}

bool same_match(const component_match &a, const component_match &b) {
    if (a.rule != b.rule || a.score != b.score || a.total != b.total || a.n_evidence != b.n_evidence) return false;
    for (int32_t i = 0; i < a.n_evidence; i++)
        if (a.evidence[i] != b.evidence[i]) return false;
    return true;
}

// The matching walk steps once per byte of a name (its terminator
// included) at a node where a signature ends, and tests a clone mark at
// most twice per byte: at most 3 per byte of the names, whatever the rules.
// A walk that weighs each rule sharing a prefix for each name (thousands
// of rules on "a", the seeds' shared-*.json) passes it at the first name.
// The tally from the claims walks the chain of a class's rules once per
// class met, which the rules, so the file, bound.
const uint64_t WALK_PER_NAME_BYTE = 3;
const uint64_t TALLY_PER_BYTE = 8;
const uint64_t WORK_FIXED = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    loaded_rules set;
    rules_init(&set, true);
    std::vector<std::string> msgs;
    int32_t errors = rules_add_json(&set, "fuzz.json", (const char *)data, size, &msgs);
    check(errors >= 0 && (size_t)errors <= msgs.size());
    check(msgs.size() <= 3 * (size_t)RULES_MAX_MESSAGES);
    // Each message names the file and quotes nothing a terminal would act on.
    for (const std::string &m : msgs) check(m.compare(0, 10, "fuzz.json:") == 0 && !needs_escape(m.c_str()));
    if (errors != 0) {
        check(set.set.count == FINGERPRINT_DB_COUNT && set.files.empty());
        return 0;
    }
    const fingerprint_rule *mine = set.set.table + FINGERPRINT_DB_COUNT;
    int32_t n_mine = set.set.count - FINGERPRINT_DB_COUNT;

    // Written and read back into a table of their own: the same rules.
    std::string text = written(mine, n_mine);
    loaded_rules again;
    rules_init(&again, false);
    std::vector<std::string> msgs2;
    check(rules_add_json(&again, "again.json", text.data(), text.size(), &msgs2) == 0);
    check(again.set.count == n_mine);
    check(written(again.set.table, again.set.count) == text);

    // Names made from the patterns: each pattern, and each with a clone mark
    // and an extension.
    std::vector<std::string> names;
    for (int32_t r = 0; r < n_mine && names.size() < 256; r++)
        for (int32_t i = 0; i < mine[r].n_sigs && names.size() < 256; i++) {
            names.push_back(mine[r].sigs[i].pattern);
            names.push_back(std::string(mine[r].sigs[i].pattern) + ".isra.0");
            names.push_back(std::string(mine[r].sigs[i].pattern) + "x");
        }
    std::vector<const char *> ptrs;
    for (const std::string &n : names) ptrs.push_back(n.c_str());
    symtab syms = {ptrs.data(), ptrs.size(), ptrs.size()};
    size_t name_bytes = 0;
    for (const std::string &n : names) name_bytes += n.size() + 1;
    std::vector<component_match> fast, plain;
    symbol_claims claims;
    g_work_units = 0;
    int32_t nf = fingerprint_scan_set(set.set, &syms, &fast, &claims);
    const uint64_t walk = g_work_units;
    g_work_units = 0;
    symbol_group groups[12];
    uint64_t unattributed = 0, all_groups = 0;
    const int32_t ng =
        coverage_families_claims(&syms, &claims, fast.data(), nf, groups, 12, &unattributed, &all_groups);
    if (getenv("KESTRUM_FUZZ_SHOW_WORK"))
        fprintf(stderr, "walk %llu for %zu name bytes, tally %llu for %zu bytes\n", (unsigned long long)walk,
                name_bytes, (unsigned long long)g_work_units, size);
    check(walk <= WALK_PER_NAME_BYTE * name_bytes);
    check(g_work_units <= TALLY_PER_BYTE * (size + name_bytes) + WORK_FIXED);
    claims_free(&claims);
    int32_t np = fingerprint_scan_reference(set.set.table, set.set.count, &syms, &plain);
    check(nf == np);
    for (int32_t i = 0; i < nf; i++) check(same_match(fast[(size_t)i], plain[(size_t)i]));
    // The tally from the claims is the plain one, where the plain one (a
    // test per name and matched pattern) is quick enough to run.
    if ((uint64_t)np * names.size() > 100000) return 0;
    symbol_group want[12];
    uint64_t want_left = 0;
    check(coverage_families_reference(&syms, plain.data(), np, want, 12, &want_left) == ng);
    check(want_left == unattributed);
    for (int32_t g = 0; g < ng; g++) check(strcmp(want[g].name, groups[g].name) == 0 && want[g].count == groups[g].count);
    return 0;
}
