/*
 * Gathers address-tagged data into a piece_list and turns it into a loaded_image. pieces_add masks
 * each address into the 32-bit space and splits data that runs past its top. It appends the bytes
 * to one shared buffer, lengthening the last piece when a record follows on from it, and checks
 * the size and fragmentation bounds after each add. pieces_to_image reuses the buffer as it stands
 * when the pieces already rise with gaps between them. Otherwise it sorts the pieces and copies
 * them into segments, merging touching ones and comparing overlaps byte for byte.
 */
#include "input/pieces.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "core/work_meter.h"

namespace {

// Appends size bytes to the shared buffer. It either lengthens the last piece or opens a new piece
// whose offset is the buffer's old end; where_end records the last record joined.
void add_one(piece_list &p, uint64_t address, const uint8_t *data, uint64_t size, uint64_t where) {
    if (!p.pieces.empty()) {
        piece_list::piece &last = p.pieces.back();
        // Its bytes are the last ones in bytes, so a record that follows on
        // from it only lengthens it.
        if (last.address + last.size == address && last.offset + last.size == p.bytes.size()) {
            last.size += size;
            last.where_end = where;
            p.bytes.insert(p.bytes.end(), data, data + size);
            return;
        }
    }
    p.pieces.push_back(piece_list::piece{address, (uint64_t)p.bytes.size(), size, where, where});
    p.bytes.insert(p.bytes.end(), data, data + size);
}

}  // namespace

pieces_added pieces_add(piece_list &p, uint64_t address, const uint8_t *data, uint64_t size, uint64_t where,
                        uint64_t max_image) {
    // Charges size + 1, so even an empty record costs work.
    KESTRUM_WORK(size + 1);
    if (size == 0) return PIECES_ADDED;
    // Tests size first so that max_image - size cannot wrap; together the two tests keep the
    // buffer at most max_image bytes.
    if (size > max_image || p.bytes.size() > max_image - size) return PIECES_TOO_LARGE;
    address &= CONTAINER_ADDRESS_SPACE - 1;
    const uint64_t room = CONTAINER_ADDRESS_SPACE - address;
    // For 0x20 bytes at 0xFFFFFFF0, room is 0x10: 0x10 bytes stay at 0xFFFFFFF0 and the other 0x10
    // go on at 0.
    if (size > room) {
        add_one(p, address, data, room, where);
        add_one(p, 0, data + room, size - room, where);
    } else {
        add_one(p, address, data, size, where);
    }
    // The test runs after adding, so the count includes this piece. 70,000 pieces holding
    // 7,000,000 bytes average 100 bytes each and are refused. At 65,536 pieces or fewer,
    // fragmentation is never refused.
    if (p.pieces.size() > CONTAINER_FREE_PIECES && p.bytes.size() / p.pieces.size() < CONTAINER_MIN_PIECE_AVERAGE)
        return PIECES_TOO_FRAGMENTED;
    return PIECES_ADDED;
}

status pieces_refusal(pieces_added why, const char *unit, uint64_t where) {
    char msg[320];
    if (why == PIECES_TOO_FRAGMENTED)
        snprintf(msg, sizeof msg,
                 "%s %" PRIu64 ": the data lie in more than %llu separate pieces of fewer than %llu bytes each on "
                 "average; too fragmented to be a firmware image",
                 unit, where, (unsigned long long)CONTAINER_FREE_PIECES, (unsigned long long)CONTAINER_MIN_PIECE_AVERAGE);
    else
        snprintf(msg, sizeof msg, "%s %" PRIu64 ": the data exceeds the largest image read (256 MiB); the image is bounded",
                 unit, where);
    return status_fail(STATUS_BAD_INPUT, msg);
}

status pieces_to_image(piece_list &p, const char *unit, loaded_image *out) {
    const auto by_address = [](const piece_list::piece &a, const piece_list::piece &b) { return a.address < b.address; };
    // Sorting costs about log2(n) steps a piece.
    uint64_t depth = 1;
    // depth is floor(log2 n) + 1, so 1000 pieces give 10.
    for (uint64_t n = p.pieces.size(); n > 1; n >>= 1) depth++;
    KESTRUM_WORK(p.pieces.size() * depth);
    out->content.clear();
    out->segments.clear();
    bool apart = true;  // in address order, none touching or overlapping the one before
    // Strictly greater keeps touching pieces out of this path. Only pieces that rise, and neither
    // touch nor overlap, are used as they stand.
    for (size_t k = 1; k < p.pieces.size() && apart; k++)
        apart = p.pieces[k].address > p.pieces[k - 1].address + p.pieces[k - 1].size;
    if (apart) {
        // The file's own order: the bytes already are the image.
        out->segments.reserve(p.pieces.size());
        for (const auto &pc : p.pieces) {
            image_segment s;
            s.address = pc.address;
            s.offset = pc.offset;
            s.size = pc.size;
            out->segments.push_back(std::move(s));
        }
        // Each piece's offset already indexes the buffer, so the buffer becomes the content
        // without a copy, and p is left empty.
        out->content.swap(p.bytes);
        p.pieces.clear();
        p.pieces.shrink_to_fit();
        return status_ok();
    }
    // stable_sort keeps pieces at the same address in file order. The earlier one writes its bytes
    // first, and the later one is compared against them.
    std::stable_sort(p.pieces.begin(), p.pieces.end(), by_address);
    out->content.reserve(p.bytes.size());
    uint64_t end = 0;  // one past the last address written
    const piece_list::piece *end_by = nullptr;  // the piece that wrote up to end
    bool any = false;
    for (const auto &pc : p.pieces) {
        const uint8_t *src = p.bytes.data() + pc.offset;
        uint64_t size = pc.size;
        uint64_t address = pc.address;
        // The last end - address bytes of content are the image bytes from address to end.
        // Example: a piece of 0x20 bytes at 0x100, then one of 0x20 bytes at 0x110. common is
        // 0x10; those bytes are compared, and the remaining 0x10 continue the same segment from
        // 0x120.
        if (any && address < end) {
            // Overlap: the repeated bytes must be the ones already read.
            uint64_t common = std::min(end - address, size);
            const uint8_t *have = out->content.data() + out->content.size() - (end - address);
            KESTRUM_WORK(common);
            if (memcmp(have, src, (size_t)common) != 0) {
                uint64_t at = 0;
                while (have[at] == src[at]) at++;
                // Named by the one of the two read later.
                const piece_list::piece &later = end_by && end_by->where > pc.where ? *end_by : pc;
                char where[64];
                if (later.where_end != later.where)
                    snprintf(where, sizeof where, "%ss %" PRIu64 "-%" PRIu64, unit, later.where, later.where_end);
                else
                    snprintf(where, sizeof where, "%s %" PRIu64, unit, later.where);
                char msg[200];
                snprintf(msg, sizeof msg, "%s: overlaps data read before at address 0x%" PRIX64 " with other bytes",
                         where, address + at);
                return status_fail(STATUS_BAD_INPUT, msg);
            }
            src += common;
            size -= common;
            address += common;
            // A piece lying wholly inside data already written adds nothing, and end and end_by
            // stay as they were.
            if (size == 0) continue;
        }
        // A new segment opens only at a gap; a piece starting exactly at end keeps growing the
        // current segment.
        if (!any || address != end) {
            image_segment s;
            s.address = address;
            s.offset = out->content.size();
            out->segments.push_back(s);
        }
        out->content.insert(out->content.end(), src, src + size);
        out->segments.back().size += size;
        end = address + size;
        end_by = &pc;
        any = true;
    }
    p.bytes.clear();
    p.bytes.shrink_to_fit();
    return status_ok();
}
