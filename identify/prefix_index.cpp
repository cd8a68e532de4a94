#include "identify/prefix_index.h"

#include <algorithm>
#include <cstring>
#include <utility>

void prefix_build(prefix_index *ix, const char *const *texts, const int32_t *ids, size_t n) {
    ix->nodes.assign(1, prefix_node{-1, -1, 0, 0, -1, 0});
    ix->ids.clear();
    ix->tables.clear();
    for (int32_t &r : ix->root) r = -1;
    std::vector<std::pair<int32_t, int32_t>> ends;  // (node, id) in insertion order
    ends.reserve(n);
    size_t bytes = 1;
    for (size_t i = 0; i < n; i++) bytes += strlen(texts[i]);
    ix->nodes.reserve(bytes);
    for (size_t i = 0; i < n; i++) {
        int32_t node = 0;
        for (const uint8_t *p = (const uint8_t *)texts[i]; *p; p++) {
            int32_t next = prefix_step(ix, node, *p);
            if (next < 0) {
                next = (int32_t)ix->nodes.size();
                // Filled field by field: a node made whole on the stack and
                // copied in was stored in pieces and read back at once, and
                // that stall was a third of the build.
                ix->nodes.emplace_back();
                prefix_node &nd = ix->nodes.back();
                nd.child = -1;
                nd.sibling = ix->nodes[(size_t)node].child;
                nd.first = 0;
                nd.count = 0;
                nd.table = -1;
                nd.byte = *p;
                ix->nodes[(size_t)node].child = next;
                if (node == 0) ix->root[*p] = next;
            }
            node = next;
        }
        ends.emplace_back(node, ids[i]);
    }
    std::stable_sort(ends.begin(), ends.end(),
                     [](const std::pair<int32_t, int32_t> &a, const std::pair<int32_t, int32_t> &b) {
                         return a.first < b.first;
                     });
    for (const auto &e : ends) {
        prefix_node &nd = ix->nodes[(size_t)e.first];
        if (nd.count == 0) nd.first = (int32_t)ix->ids.size();
        nd.count++;
        ix->ids.push_back(e.second);
    }
    // Nodes with many children (a common first letter) answer by table
    // rather than by walking a long sibling list.
    for (size_t i = 1; i < ix->nodes.size(); i++) {
        int32_t children = 0;
        for (int32_t c = ix->nodes[i].child; c >= 0; c = ix->nodes[(size_t)c].sibling) children++;
        if (children < 4) continue;
        ix->nodes[i].table = (int32_t)ix->tables.size();
        ix->tables.resize(ix->tables.size() + 256, -1);
        for (int32_t c = ix->nodes[i].child; c >= 0; c = ix->nodes[(size_t)c].sibling)
            ix->tables[(size_t)ix->nodes[i].table + ix->nodes[(size_t)c].byte] = c;
    }
}
