/*
 * Reads Intel HEX text line by line: each line is trimmed, decoded into rec, checked for length
 * and checksum, then acted on by its record type. Data records go to pieces_add at base plus their
 * 16-bit offset. Base, and whether offsets wrap, come from the latest type 02 or 04 record, so
 * those must come before the data they apply to. Reading stops at the end-of-file record, and
 * pieces_to_image joins what was gathered.
 */
#include "input/ihex.h"

#include "core/work_meter.h"
#include "input/hex_text.h"
#include "input/pieces.h"

namespace {

// The longest record: ':', count, address, type, 255 data bytes, checksum.
const uint64_t MAX_RECORD_CHARS = 1 + 2 * (1 + 2 + 1 + 255 + 1);

}  // namespace

status ihex_read(const uint8_t *data, uint64_t size, uint64_t max_image, loaded_image *out) {
    out->kind = CONTAINER_IHEX;
    piece_list pieces;
    uint64_t base = 0;  // from type 02 (segment << 4) or 04 (upper << 16)
    bool segmented = false;  // base came from type 02: offsets wrap inside their 64 KiB
    bool ended = false;
    uint64_t line = 0;
    uint64_t i = 0;
    // Room for the count, two address bytes, the type, 255 data bytes and the checksum.
    uint8_t rec[1 + 2 + 1 + 255 + 1];
    while (i < size && !ended) {
        line++;
        uint64_t start = i;
        while (i < size && data[i] != '\n') {
            // Scanning stops as soon as a line is longer than any record plus a CR, so a file
            // without newlines is refused early instead of read to its end.
            if (i - start > MAX_RECORD_CHARS + 1) return at_line(line, "longer than any record can be");
            i++;
        }
        uint64_t end = i;
        KESTRUM_WORK(end - start + 1);
        if (i < size) i++;  // the '\n'
        // Drops the CR of a CRLF ending, then any trailing blanks.
        if (end > start && data[end - 1] == '\r') end--;
        while (end > start && (data[end - 1] == ' ' || data[end - 1] == '\t')) end--;
        if (end == start) continue;  // a blank line
        if (data[start] != ':') return at_line(line, "a record must start with ':'");
        uint64_t chars = end - start - 1;
        // chars excludes the ':'. The shortest record is five bytes, which is ten digits.
        if (chars % 2 != 0 || chars < 10) return at_line(line, "not a whole record");
        // Checked before decoding: rec[] holds the longest record and no more.
        if (chars > MAX_RECORD_CHARS - 1) return at_line(line, "longer than any record can be");
        uint64_t n = chars / 2;
        if (!hex_pairs(data + start + 1, n, rec)) return at_line(line, "a character that is not a hexadecimal digit");
        uint64_t count = rec[0];
        // The byte count covers only the data, so a record with 16 data bytes has 21 bytes in all.
        if (n != count + 5) return at_line(line, "the byte count does not match the record's length");
        uint8_t sum = 0;
        // In a valid record, the count, address, type, data and checksum add up to zero modulo
        // 256.
        for (uint64_t k = 0; k < n; k++) sum = (uint8_t)(sum + rec[k]);
        if (sum != 0) return at_line(line, "checksum mismatch");
        uint64_t offset = (uint64_t)rec[1] << 8 | rec[2];
        const uint8_t *payload = rec + 4;
        switch (rec[3]) {
        case 0x00: {
            // A segment's offsets wrap at 64 KiB, linear addresses at 4 GiB
            // (pieces_add).
            const uint64_t first = segmented && offset + count > 0x10000 ? 0x10000 - offset : count;
            pieces_added added = pieces_add(pieces, base + offset, payload, first, line, max_image);
            // The wrapped part is added only when the first part went in. Either refusal is
            // reported at this line.
            if (added == PIECES_ADDED && first < count)
                added = pieces_add(pieces, base, payload + first, count - first, line, max_image);
            if (added != PIECES_ADDED) return pieces_refusal(added, "line", line);
            break;
        }
        case 0x01:
            if (count != 0) return at_line(line, "an end-of-file record carries no data");
            ended = true;
            break;
        case 0x02:
            if (count != 2) return at_line(line, "an extended segment address record holds 2 bytes");
            base = ((uint64_t)payload[0] << 8 | payload[1]) << 4;
            segmented = true;
            break;
        case 0x03:
            if (count != 4) return at_line(line, "a start segment address record holds 4 bytes");
            out->has_entry = 1;
            // The entry is the segment times 16 plus the offset: CS 0x1000 and IP 0x0234 give
            // 0x10234.
            out->entry = (((uint64_t)payload[0] << 8 | payload[1]) << 4) + ((uint64_t)payload[2] << 8 | payload[3]);
            break;
        case 0x04:
            if (count != 2) return at_line(line, "an extended linear address record holds 2 bytes");
            base = ((uint64_t)payload[0] << 8 | payload[1]) << 16;
            segmented = false;
            break;
        case 0x05:
            if (count != 4) return at_line(line, "a start linear address record holds 4 bytes");
            out->has_entry = 1;
            out->entry = (uint64_t)payload[0] << 24 | (uint64_t)payload[1] << 16 | (uint64_t)payload[2] << 8 | payload[3];
            break;
        default:
            return at_line(line, "unknown record type");
        }
    }
    // Lines after the end-of-file record are never read. A file without one is refused even when
    // all its data records were valid.
    if (!ended) return at_line(line, "the file ends without an end-of-file record (cut short?)");
    if (pieces.pieces.empty()) return status_fail(STATUS_BAD_INPUT, "the file holds no data records");
    return pieces_to_image(pieces, "line", out);
}
