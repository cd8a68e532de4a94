// The rule-file reader on arbitrary bytes. Whatever it accepts must write
// back to a file that reads again to the same rules, and must match like
// any rule table: the indexed walk agrees with one walk per signature on a
// few names made from the input's own patterns. Whatever it refuses must
// leave the table as it was and say where.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "identify/fingerprint.h"
#include "identify/rules_json.h"
#include "report/visible_text.h"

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
    std::vector<component_match> fast, plain;
    int32_t nf = fingerprint_scan_set(set.set, &syms, &fast, nullptr);
    int32_t np = fingerprint_scan_reference(set.set.table, set.set.count, &syms, &plain);
    check(nf == np);
    for (int32_t i = 0; i < nf; i++) check(same_match(fast[(size_t)i], plain[(size_t)i]));
    return 0;
}
