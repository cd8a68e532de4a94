/*
 * Reads a file that carries no symbol names as a loaded image and reports on it. scan_input_read
 * takes the bytes already held in r->elf and picks a container kind: ELF when the caller says so,
 * the kind forced by opts.input_format, or the detected one. It decodes that container into a new
 * scan_input owned by r->input and fills the findings subject with hashes, machine and a one-line
 * description. scan_input_description builds that description from r->input and r->machine, so
 * both must be set before it runs. scan_input_place maps an offset in the decoded image back to a
 * segment name or a load address.
 */
#include "core/scan_input.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/scan.h"
#include "elf/elf_reader.h"
#include "identify/rule_set.h"
#include "input/uf2.h"
#include "base/sha256.h"

// The note the writers can show beside a report built from image bytes alone; its wording stays in
// step with how the extended analysis searches.
const char SCAN_INPUT_ABSENCE[] =
    "This image carries no symbol names, so components were looked for only by what their code leaves in "
    "the image's bytes: version strings, records, source paths and a few strings each of some libraries is "
    "known to hold. A component that is not listed may still be linked: its absence here is no evidence "
    "that the image does not contain it. Scan the unstripped ELF file of the same build for a complete list.";

namespace {

// Unlike scan.cpp's fail, this one also releases the input, findings, symbols and image, so a
// failed read leaves the record owning nothing but its path, name and error.
void fail(scan_result *r, status_code code, const char *msg) {
    delete r->input;
    r->input = nullptr;
    delete r->found;
    r->found = nullptr;
    symtab_free(&r->syms);
    elf_free(&r->elf);
    r->ok = 0;
    r->code = code;
    copy_text(r->error, sizeof r->error, msg);
}

// Inserts a comma before each digit whose distance from the end is a multiple of three. For
// example, 1234567 gives "1,234,567": commas go before index 1 (6 digits left) and index 4 (3
// digits left).
std::string with_commas(uint64_t n) {
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); i++) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

// Only n == 1 takes the singular, so zero reads as "0 bytes".
std::string plural(uint64_t n, const char *one, const char *many) {
    return with_commas(n) + " " + (n == 1 ? one : many);
}

// The container kinds with no case of their own read as INPUT_RAW.
input_kind kind_of(container_kind k) {
    switch (k) {
    case CONTAINER_ELF: return INPUT_STRIPPED_ELF;
    case CONTAINER_IHEX: return INPUT_IHEX;
    case CONTAINER_SREC: return INPUT_SREC;
    case CONTAINER_UF2: return INPUT_UF2;
    case CONTAINER_ESP: return INPUT_ESP;
    case CONTAINER_RAW: break;
    }
    return INPUT_RAW;
}

// ESP-IDF's chip ids (esp_chip_id_t) and their processors.
const char *esp_chip_name(uint16_t id) {
    switch (id) {
    case 0x0000: return "ESP32";
    case 0x0002: return "ESP32-S2";
    case 0x0005: return "ESP32-C3";
    case 0x0009: return "ESP32-S3";
    case 0x000C: return "ESP32-C2";
    case 0x000D: return "ESP32-C6";
    case 0x0010: return "ESP32-H2";
    case 0x0012: return "ESP32-P4";
    case 0x0014: return "ESP32-C61";
    case 0x0017: return "ESP32-C5";
    }
    return nullptr;
}
// Ids 0x0000, 0x0002 and 0x0009 give machine 94, as its comment says. Every other id, including an
// unknown one, gives 243.
uint16_t esp_chip_machine(uint16_t id) {
    return id == 0x0000 || id == 0x0002 || id == 0x0009 ? 94 /* Xtensa */ : 243 /* RISC-V */;
}

// Builds the class, byte order and machine part of an ELF description, such as "32-bit
// little-endian, " followed by the machine name.
std::string elf_kind_text(const elf_reader &e, uint16_t machine) {
    std::string s = e.is64 ? "64-bit " : "32-bit ";
    s += e.big_endian ? "big-endian, " : "little-endian, ";
    return s + elf_machine_name(machine);
}

}  // namespace

// Expects r->elf to hold the whole file. Success sets ok and clears error; every failure goes
// through fail, which releases the image.
void scan_input_read(scan_result *r, const scan_options &opts, bool is_elf) {
    const uint8_t *data = r->elf.data;
    const uint64_t size = r->elf.size;
    const bool forced = !is_elf && opts.input_format > 0;
    // input_format is one more than a container_kind, so 0 means detect. The format is ignored
    // when is_elf is set.
    container_kind ck = is_elf ? CONTAINER_ELF : forced ? (container_kind)(opts.input_format - 1) : container_detect(data, size);
    delete r->found;
    r->found = nullptr;
    scan_input *in = new (std::nothrow) scan_input;
    if (!in) return fail(r, STATUS_OUT_OF_MEMORY, "Not enough memory to read that file.");
    r->input = in;
    in->kind = kind_of(ck);
    status st = container_read(ck, data, size, CONTAINER_MAX_IMAGE, &in->image);
    // The fallback applies only to a detected ESP image. When the ESP format was forced, a bad
    // image is reported as malformed instead.
    if (st.code == STATUS_BAD_INPUT && !forced && ck == CONTAINER_ESP) {
        // A byte and a few small fields are all that made it look like one:
        // a raw binary may start with them too. (UF2 blocks carry two 32-bit
        // magic numbers each, text records a line of hexadecimal digits:
        // those are refused as malformed.)
        try {
            in->not_read_as = std::string(container_kind_name(ck)) + " (" + st.message + ")";
        } catch (const std::bad_alloc &) {
            return fail(r, STATUS_OUT_OF_MEMORY, "Not enough memory to read that file.");
        }
        ck = CONTAINER_RAW;
        in->kind = INPUT_RAW;
        st = container_read(ck, data, size, CONTAINER_MAX_IMAGE, &in->image);
    }
    // Out-of-memory and size-limit failures get fixed texts; any other failure names the container
    // and carries the reader's own reason.
    if (!st.ok()) {
        char msg[320];
        if (st.code == STATUS_OUT_OF_MEMORY)
            snprintf(msg, sizeof msg, "%s", "Not enough memory to read that file.");
        else if (st.code == STATUS_TOO_LARGE)
            snprintf(msg, sizeof msg, "That %s holds more than the 256 MiB of image the extended analysis reads.",
                     container_kind_name(ck));
        else
            snprintf(msg, sizeof msg, "That %s file is malformed - %s.", container_kind_name(ck), st.message.c_str());
        return fail(r, st.code, msg);
    }
    if (in->image.content.empty()) {
        // An ELF file with neither symbols nor loadable bytes: refused as a
        // stripped file always was.
        return fail(r, STATUS_STRIPPED,
                    "That firmware has been stripped - it carries no symbol table, so there is nothing to identify "
                    "components by.\n\nUse the unstripped .elf from your build directory. That is the file your "
                    "linker produces, before objcopy or strip.");
    }
    // All the allocations below sit inside one try, so running out of memory at any step fails the
    // scan rather than leaving a subject half filled.
    try {
        // The zero is appended before data() is taken, because push_back may reallocate.
        // bytes.size leaves the zero out, so bytes covers only the decoded image.
        in->image.content.push_back(0);
        in->bytes.data = in->image.content.data();
        in->bytes.size = in->image.content.size() - 1;

        // This SHA-256 is of the file as read. The decoded image gets its own hash below, but only
        // when the kind is not raw.
        sha256_hex(data, size, r->sha256);
        r->file_size = size;
        if (is_elf) {
            // For other containers the machine keeps whatever value the record already held.
            r->machine = elf_header(elf_reader_over(data, size)).machine;
        } else if (ck == CONTAINER_ESP) {
            r->machine = esp_chip_machine(in->image.esp_chip_id);
        }
        scan_findings *f = new scan_findings;
        r->found = f;
        subject_facts &s = f->subject;
        s.path = r->path;
        s.name = r->name;
        s.file_size = size;
        s.kind = in->kind;
        if (is_elf) {
            const elf_reader e = elf_reader_over(data, size);
            s.elf_class = e.is64 ? 64 : 32;
            s.big_endian = e.big_endian;
        }
        s.machine = r->machine;
        s.architecture = elf_machine_name(r->machine);
        s.hashes.push_back(file_hash{"SHA-256", r->sha256});
        s.has_symbol_table = 0;
        const rule_set &rules = opts.rules ? *opts.rules : rule_set_builtin();
        s.rules_used = rules.count;
        s.builtin_rules = rules.builtin_rules;
        if (ck != CONTAINER_RAW) {
            char image_sha[65];
            sha256_hex(in->bytes.data, in->bytes.size, image_sha);
            s.image_hashes.push_back(file_hash{"SHA-256", image_sha});
        }
        // Runs last, because it reads r->input, r->machine and the segments set above.
        s.read_as = scan_input_description(*r);
    } catch (const std::bad_alloc &) {
        return fail(r, STATUS_OUT_OF_MEMORY, "Not enough memory to read that file.");
    }
    r->ok = 1;
    r->code = STATUS_OK;
    r->error[0] = '\0';
}

std::string scan_input_description(const scan_result &r) {
    const scan_input *in = r.input;
    // With no input, the record is a symbol-bearing ELF, and the description counts its symbols.
    if (!in) {
        const elf_reader e = elf_reader_over(r.elf.data, r.elf.size);
        return "ELF, " + elf_kind_text(e, r.machine) + ", " + plural(r.syms.count, "symbol", "symbols");
    }
    const loaded_image &im = in->image;
    const uint64_t bytes = in->bytes.size;
    const std::string image = plural(bytes, "byte", "bytes") + " of image";
    const std::string segments = plural(im.segments.size(), "segment", "segments");
    char hex[64];
    switch (in->kind) {
    case INPUT_STRIPPED_ELF: {
        const elf_reader e = elf_reader_over(r.elf.data, r.elf.size);
        // A nonzero elf_sections means the segments came from sections, so the wording follows
        // that.
        const bool sections = im.elf_sections != 0;
        return "stripped ELF (no symbol table), " + elf_kind_text(e, r.machine) + ", " +
               plural(im.segments.size(), sections ? "loadable section" : "loadable segment",
                      sections ? "loadable sections" : "loadable segments") +
               ", " + image;
    }
    case INPUT_IHEX: return "Intel HEX, " + segments + ", " + image;
    case INPUT_SREC: return "Motorola S-records, " + segments + ", " + image;
    case INPUT_UF2: {
        std::string family = "no family id";
        if (im.has_family) {
            snprintf(hex, sizeof hex, "0x%08" PRIx32, im.family);
            const char *name = uf2_family_name(im.family);
            family = std::string("family ") + hex + (name ? std::string(" (") + name + ")" : "");
        }
        std::string s = "UF2, " + family + ", " + segments + ", " + image;
        if (im.other_families) {
            const auto named = [&hex](uint32_t id) {
                snprintf(hex, sizeof hex, "0x%08" PRIx32, id);
                const char *name = uf2_family_name(id);
                return std::string(hex) + (name ? std::string(" (") + name + ")" : "");
            };
            // When exactly one other family was dropped, that family is named. Otherwise each
            // listed family gets its block count, and any blocks not covered by the list are
            // summed as "others". For example, 10 dropped blocks with a list of 4 and 3 gives ",
            // others 3".
            if (im.left_out.size() == 1) {
                s += " (" + plural(im.other_families, "block", "blocks") + " of family " + named(im.left_out[0].family) +
                     " left out)";
            } else {
                s += " (" + plural(im.other_families, "block", "blocks") + " of other families left out:";
                uint64_t listed = 0;
                for (size_t k = 0; k < im.left_out.size(); k++) {
                    s += (k ? ", " : " ") + named(im.left_out[k].family) + " " + with_commas(im.left_out[k].blocks);
                    listed += im.left_out[k].blocks;
                }
                if (listed < im.other_families) s += ", others " + with_commas(im.other_families - listed);
                s += ")";
            }
        }
        return s;
    }
    case INPUT_ESP: {
        const char *chip = esp_chip_name(im.esp_chip_id);
        // The chip id text is only the fallback, used when esp_chip_name knows no name for the id.
        snprintf(hex, sizeof hex, "chip id %u", (unsigned)im.esp_chip_id);
        return std::string("ESP-IDF application image for the ") + (chip ? chip : hex) + ", " + segments + ", " +
               image;
    }
    case INPUT_RAW:
    case INPUT_ELF: break;
    }
    // INPUT_RAW and INPUT_ELF both end here. The reason the ESP reading was refused is appended
    // when that fallback happened.
    std::string raw = "raw binary, " + image + " (load address unknown)";
    if (!in->not_read_as.empty()) raw += "; not a valid " + in->not_read_as;
    return raw;
}

// Returns at once when cap is 0, so out is never written.
void scan_input_place(const scan_input *in, uint64_t offset, char *out, size_t cap) {
    if (cap == 0) return;
    const std::vector<image_segment> &segs = in->image.segments;
    // The segments lie in the image in offset order: the last one that
    // starts at or before offset holds it.
    size_t lo = 0, hi = segs.size();
    // A binary search that keeps segs[lo].offset <= offset whenever any segment starts at or
    // before it. For example, with segments at 0, 0x100 and 0x400, offset 0x180 ends with lo = 1.
    while (hi - lo > 1) {
        size_t mid = lo + (hi - lo) / 2;
        if (segs[mid].offset <= offset) lo = mid; else hi = mid;
    }
    // Falls back to a plain file offset for a raw image, an empty list, an offset before the first
    // segment, or one in a gap past the end of its segment.
    if (in->kind == INPUT_RAW || segs.empty() || offset < segs[lo].offset || offset - segs[lo].offset >= segs[lo].size) {
        snprintf(out, cap, "offset 0x%" PRIx64, offset);
        return;
    }
    const image_segment &s = segs[lo];
    if (!s.name.empty())
        snprintf(out, cap, "%s+0x%" PRIx64, s.name.c_str(), offset - s.offset);
    else
        snprintf(out, cap, "address 0x%08" PRIx64, s.address + (offset - s.offset));
}
