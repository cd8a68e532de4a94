/*
 * Reads Motorola S-records line by line. Each trimmed line is decoded after its type digit, and
 * its byte count and ones'-complement checksum are checked. Its address is read at the width its
 * type sets, then the record is acted on by type. Data records go to pieces_add, count records are
 * checked against the data records seen so far, and start records set the entry. There is no end
 * record, so every line is read before pieces_to_image joins the pieces.
 */
#include "input/srec.h"

#include "core/work_meter.h"
#include "input/hex_text.h"
#include "input/pieces.h"

namespace {

// 'S', type, then at most 255 bytes (count included) as digit pairs.
const uint64_t MAX_RECORD_CHARS = 2 + 2 * 256;

}  // namespace

status srec_read(const uint8_t *data, uint64_t size, uint64_t max_image, loaded_image *out) {
    out->kind = CONTAINER_SREC;
    piece_list pieces;
    uint64_t line = 0, i = 0, data_records = 0;
    uint8_t rec[256];
    while (i < size) {
        line++;
        uint64_t start = i;
        while (i < size && data[i] != '\n') {
            // Scanning stops once a line is longer than any record plus a CR.
            if (i - start > MAX_RECORD_CHARS + 1) return at_line(line, "longer than any record can be");
            i++;
        }
        uint64_t end = i;
        KESTRUM_WORK(end - start + 1);
        if (i < size) i++;
        if (end > start && data[end - 1] == '\r') end--;
        while (end > start && (data[end - 1] == ' ' || data[end - 1] == '\t')) end--;
        if (end == start) continue;
        if (data[start] != 'S' || end - start < 2) return at_line(line, "a record must start with 'S' and its type");
        int type = data[start + 1] - '0';
        if (type < 0 || type > 9 || type == 4) return at_line(line, "unknown record type");
        // chars excludes the 'S' and the type digit; at least the count must be there.
        uint64_t chars = end - start - 2;
        if (chars % 2 != 0 || chars < 2) return at_line(line, "not a whole record");
        // Checked before decoding: rec[] holds the longest record and no more.
        if (chars > MAX_RECORD_CHARS - 2) return at_line(line, "longer than any record can be");
        uint64_t n = chars / 2;
        if (!hex_pairs(data + start + 2, n, rec)) return at_line(line, "a character that is not a hexadecimal digit");
        // The byte count covers the address, data and checksum: every decoded byte except the
        // count itself.
        if (rec[0] != n - 1) return at_line(line, "the byte count does not match the record's length");
        uint8_t sum = 0;
        for (uint64_t k = 0; k + 1 < n; k++) sum = (uint8_t)(sum + rec[k]);
        // The checksum is the ones' complement of the low byte of the sum of the count, address
        // and data.
        if ((uint8_t)~sum != rec[n - 1]) return at_line(line, "checksum mismatch");
        // Address widths indexed by type digit. Type 4 was refused above, so its 0 is never used.
        static const int ADDRESS_BYTES[10] = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};
        uint64_t alen = (uint64_t)ADDRESS_BYTES[type];
        // n must hold the count, the address and the checksum; the data may be empty.
        if (n < 1 + alen + 1) return at_line(line, "too short for its address");
        uint64_t address = 0;
        for (uint64_t k = 0; k < alen; k++) address = address << 8 | rec[1 + k];
        const uint8_t *payload = rec + 1 + alen;
        uint64_t count = n - 2 - alen;
        switch (type) {
        case 0:
            // The header keeps at most 64 printable characters and drops every other byte.
            for (uint64_t k = 0; k < count && out->header.size() < 64; k++)
                if (payload[k] >= 0x20 && payload[k] < 0x7F) out->header.push_back((char)payload[k]);
            break;
        case 1:
        case 2:
        case 3:
            if (pieces_added added = pieces_add(pieces, address, payload, count, line, max_image))
                return pieces_refusal(added, "line", line);
            data_records++;
            break;
        case 5:
        case 6:
            // S5 holds the number of S1-S3 records before it modulo 65536, and S6 holds it modulo
            // 16777216.
            if (address != (data_records & (type == 5 ? 0xFFFF : 0xFFFFFF)))
                return at_line(line, "the record count does not match the data records before it");
            break;
        default:  // 7, 8, 9
            // A later start record replaces an earlier one.
            out->has_entry = 1;
            out->entry = address;
            break;
        }
    }
    if (pieces.pieces.empty()) return status_fail(STATUS_BAD_INPUT, "the file holds no data records");
    return pieces_to_image(pieces, "line", out);
}
