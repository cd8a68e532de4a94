#include "identify/match_index.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "identify/toolchain.h"

namespace {

// The ENDS_ bits of the signature ids (those below n_sigs) ending at node.
uint8_t ends_at(const prefix_index &ix, size_t node, const match_index &mi, int32_t n_sigs,
                std::vector<int32_t> *at) {
    const prefix_node &pn = ix.nodes[node];
    uint8_t ends = 0;
    for (int32_t j = 0; j < pn.count; j++) {
        const int32_t id = ix.ids[(size_t)(pn.first + j)];
        if (id >= n_sigs) continue;
        (*at)[(size_t)id] = (int32_t)node;
        ends |= mi.sigs[(size_t)id]->kind == SIG_EXACT ? ENDS_EXACT : ENDS_PREFIX;
    }
    return ends;
}

}  // namespace

std::shared_ptr<const match_index> fingerprint_index(const fingerprint_rule *rules, int32_t n_rules) {
    std::shared_ptr<match_index> mi = std::make_shared<match_index>();
    std::vector<const char *> patterns;
    std::vector<int32_t> ids, owner;  // owner: per id, the rule, or -1 for the toolchain
    for (int32_t r = 0; r < n_rules; r++)
        for (int32_t i = 0; i < rules[r].n_sigs; i++) {
            const fingerprint_sig *sig = &rules[r].sigs[i];
            ids.push_back((int32_t)mi->sigs.size());
            mi->sigs.push_back(sig);
            mi->need.push_back(sig->kind != SIG_EXACT && sig->min_count > 1 ? sig->min_count : 1);
            patterns.push_back(sig->pattern);
            owner.push_back(r);
        }
    const int32_t n_sigs = (int32_t)mi->sigs.size();
    prefix_build(&mi->sig_ix, patterns.data(), ids.data(), patterns.size());
    for (int32_t r = 0; r < n_rules; r++)
        for (int32_t i = 0; i < rules[r].n_namespaces; i++) {
            ids.push_back((int32_t)owner.size());
            patterns.push_back(rules[r].namespaces[i]);
            owner.push_back(r);
        }
    for (const char *t : TOOLCHAIN) {
        ids.push_back((int32_t)owner.size());
        patterns.push_back(t);
        owner.push_back(-1);
    }
    ids.push_back((int32_t)owner.size());
    patterns.push_back("__");
    owner.push_back(-1);
    prefix_build(&mi->ix, patterns.data(), ids.data(), patterns.size());

    const prefix_index &ix = mi->ix;
    const size_t n_nodes = ix.nodes.size();
    mi->at_ix.assign((size_t)n_sigs, 0);
    mi->at_sig.assign((size_t)n_sigs, 0);
    mi->sig_ends.assign(mi->sig_ix.nodes.size(), 0);
    for (size_t nd = 0; nd < mi->sig_ix.nodes.size(); nd++) mi->sig_ends[nd] = ends_at(mi->sig_ix, nd, *mi, n_sigs, &mi->at_sig);
    mi->notes.assign(n_nodes, node_note{CLASS_NONE, 0});
    for (size_t nd = 0; nd < n_nodes; nd++) mi->notes[nd].ends = ends_at(ix, nd, *mi, n_sigs, &mi->at_ix);

    // Classes, depth first: on_path counts per rule the prefixes on the way
    // down from the root that name it, so a node adds only the rules above
    // it lacks, and each id is looked at once on the way down.
    mi->class_first = {0, 0, 0};  // the empty set and the toolchain hold no rules
    mi->class_base = {-1, -1};
    std::map<std::pair<int32_t, std::vector<int32_t>>, int32_t> class_of;
    std::vector<int32_t> on_path((size_t)(n_rules > 0 ? n_rules : 0), 0);
    std::vector<int32_t> added;       // the rules added on the path, in order
    std::vector<size_t> added_from(n_nodes, 0);  // per node: added's length before it
    std::vector<int32_t> todo = {0};  // nodes to enter; ~node to leave
    std::vector<int32_t> fresh;
    while (!todo.empty()) {
        const int32_t at = todo.back();
        todo.pop_back();
        if (at < 0) {
            for (size_t k = added_from[(size_t)~at]; k < added.size(); k++) on_path[(size_t)added[k]]--;
            added.resize(added_from[(size_t)~at]);
            continue;
        }
        const size_t nd = (size_t)at;
        const prefix_node &pn = ix.nodes[nd];
        added_from[nd] = added.size();
        todo.push_back(~at);
        for (int32_t c = pn.child; c >= 0; c = ix.nodes[(size_t)c].sibling) todo.push_back(c);
        node_note &note = mi->notes[nd];  // its class is its parent's until its own prefixes are added
        bool toolchain = note.cls == CLASS_TOOLCHAIN;
        fresh.clear();
        for (int32_t j = 0; j < pn.count && !toolchain; j++) {
            const int32_t r = owner[(size_t)ix.ids[(size_t)(pn.first + j)]];
            if (r < 0)
                toolchain = true;
            else if (on_path[(size_t)r]++ == 0) {
                fresh.push_back(r);
                added.push_back(r);
            } else {
                on_path[(size_t)r]--;
            }
        }
        if (toolchain) {
            note.cls = CLASS_TOOLCHAIN;
        } else if (!fresh.empty()) {
            std::sort(fresh.begin(), fresh.end());
            auto key = std::make_pair(note.cls, fresh);
            auto found = class_of.find(key);
            if (found != class_of.end()) {
                note.cls = found->second;
            } else {
                const int32_t cls = (int32_t)mi->class_first.size() - 1;
                mi->class_rules.insert(mi->class_rules.end(), fresh.begin(), fresh.end());
                mi->class_first.push_back((int32_t)mi->class_rules.size());
                mi->class_base.push_back(note.cls);
                class_of.emplace(std::move(key), cls);
                note.cls = cls;
            }
        }
        // Children start from this node's class; the loop above pushed them.
        for (int32_t c = pn.child; c >= 0; c = ix.nodes[(size_t)c].sibling) mi->notes[(size_t)c].cls = note.cls;
    }
    if (n_rules <= 64) {
        const size_t n_classes = mi->class_first.size() - 1;
        mi->class_bits.assign(n_classes, 0);
        for (size_t c = 2; c < n_classes; c++) {
            mi->class_bits[c] = mi->class_bits[(size_t)mi->class_base[c]];
            for (int32_t k = mi->class_first[c]; k < mi->class_first[c + 1]; k++)
                mi->class_bits[c] |= 1ull << mi->class_rules[(size_t)k];
        }
    }
    return mi;
}

match_index_size fingerprint_index_size(const match_index &mi) {
    return match_index_size{mi.ix.nodes.size(), mi.class_rules.size()};
}

// What the walks have seen, per node of each trie: how many names reached
// it, and whether one hit an exact signature ending there.
