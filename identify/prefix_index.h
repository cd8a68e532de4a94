// A byte trie over a small fixed set of texts, to find in one walk which of
// them begin at a given place (a symbol name, a position in the image)
// instead of comparing every text in turn.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct prefix_node {
    int32_t child;    // first child, -1 when none
    int32_t sibling;  // next child of the same parent, -1 when none
    int32_t first;    // this node's entries in prefix_index::ids
    int32_t count;    // how many texts end exactly here
    int32_t table;    // offset of its 256-entry child table in prefix_index::tables, -1 when none
    uint8_t byte;
};

struct prefix_index {
    std::vector<prefix_node> nodes;  // nodes[0] is the root (the empty text)
    std::vector<int32_t> ids;        // the ids of the texts that end at each node, in insertion order
    std::vector<int32_t> tables;     // children by byte (-1 when none) of the nodes with many
    int32_t root[256];               // the root's children by byte, -1 when none
};

// Builds the index of texts[i] with ids[i] (n entries). Empty texts end at
// the root. Texts are compared as unsigned bytes up to their terminator.
void prefix_build(prefix_index *ix, const char *const *texts, const int32_t *ids, size_t n);

// The child of node by byte b, or -1.
inline int32_t prefix_step(const prefix_index *ix, int32_t node, uint8_t b) {
    if (node == 0) return ix->root[b];
    const prefix_node &nd = ix->nodes[(size_t)node];
    if (nd.table >= 0) return ix->tables[(size_t)nd.table + b];
    for (int32_t c = nd.child; c >= 0; c = ix->nodes[(size_t)c].sibling)
        if (ix->nodes[(size_t)c].byte == b) return c;
    return -1;
}

// A hint to start loading a symbol name a few entries ahead: the names lie
// scattered through the image, and waiting for each in turn dominates a walk
// of the list. No effect where the compiler offers no such hint.
inline void prefetch_name(const char *p) {
#if defined(__GNUC__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}
