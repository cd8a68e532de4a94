// What the readers of records at addresses share: pieces of data gathered
// in any order, then sorted and joined into the segments of one image.
#pragma once
#include <cstdint>
#include <vector>

#include "core/status.h"
#include "input/loaded_image.h"

// Pieces of data at addresses, in the order read.
struct piece_list {
    struct piece {
        uint64_t address;
        uint64_t offset;  // in bytes
        uint64_t size;
        uint64_t where;      // line or block number, for messages
        uint64_t where_end;  // the last one joined into it
    };
    std::vector<piece> pieces;
    std::vector<uint8_t> bytes;
};

enum pieces_added { PIECES_ADDED = 0, PIECES_TOO_LARGE, PIECES_TOO_FRAGMENTED };

// Appends one piece of a 32-bit address space (a piece that runs past
// 0xFFFFFFFF goes on at 0), joined to the last one when it follows on from
// it. Fails when the image would exceed max_image, or when the pieces
// pass the fragmentation bound.
pieces_added pieces_add(piece_list &p, uint64_t address, const uint8_t *data, uint64_t size, uint64_t where,
                        uint64_t max_image);
// The refusal of a failed pieces_add, said at "<unit> N".
status pieces_refusal(pieces_added why, const char *unit, uint64_t where);
// Sorts the pieces by address and joins touching ones into segments.
// Overlapping pieces with different bytes are an error ("<unit> N: ...");
// identical repeats are kept once.
status pieces_to_image(piece_list &p, const char *unit, loaded_image *out);
