// The output formats and their writers. Each writer turns the findings of
// a finished scan into one document; the rows say where the format shows.
#include "report/formats.h"

#include <cstring>
#include <memory>
#include <new>

#include "core/memory_stream.h"
#include "core/scan.h"
#include "elf/elf_parser.h"
#include "elf/elf_reader.h"
#include "identify/rules_json.h"
#include "report/cyclonedx_ext.h"
#include "report/report.h"
#include "report/review_report.h"
#include "report/sbom.h"
#include "report/spdx2.h"
#include "report/spdx3.h"
#include "report/text_report.h"
#include "core/scan_input.h"
#include "evidence/extended_report.h"
#include "kestrum_version.h"

namespace {

// Groups listed by the text report, the same number the scan keeps.
const int32_t TEXT_GROUPS = 12;

// --extended: the text report and the page with what the image states
// beyond its symbol names (evidence/), computed from the finished scan.
// The SBOM formats take the same findings through sbom_write_scan.
void write_extended(FILE *f, const scan_result &r, const write_request &req, int32_t which) {
    ext_result own{};
    // Released however the writer ends (memory may run out part-way).
    struct releaser {
        ext_result *x;
        ~releaser() {
            if (x) extended_free(x);
        }
    } release{req.ext ? nullptr : &own};
    if (!req.ext) extended_analyse(&r, &own, req.paths);
    const ext_result &x = req.ext ? *req.ext : own;
    report_subject s = extended_subject(&r, &x);
    s.rules = req.rules;
    // What was read, and for a file without symbol names what is not known.
    const std::string read_as = scan_input_description(r);
    s.read_as = read_as.c_str();
    if (r.found && !r.found->subject.image_hashes.empty()) s.image_sha256 = r.found->subject.image_hashes[0].hex.c_str();
    if (r.input) s.absence = SCAN_INPUT_ABSENCE;
    // The review asks about what the analysis left open (req.review only
    // says that one is wanted); without the memory for it the page and the
    // report show none rather than an empty one.
    std::unique_ptr<review_findings> review(req.review && !req.ext ? new (std::nothrow) review_findings : nullptr);
    if (review && extended_review(&r, &x, review.get(), req.rules ? req.rules->set.table : nullptr,
                                  req.rules ? req.rules->set.count : 0) != 0)
        review.reset();
    s.review = req.ext ? req.review : review.get();
    if (which == 1) {
        extended_write_html(f, &s, &r, &x);
    } else {
        // A file that is not ELF has no header or tables to list: -v lists
        // its segments instead, -s nothing.
        const bool elf = !r.input || r.input->kind == INPUT_STRIPPED_ELF;
        const elf_reader image = elf_reader_over(r.elf.data, r.elf.size);
        extended_write_subject(f, &s, &r, req.verbose);
        if (req.verbose && elf) {
            elf_list_header(f, image);
            elf_list_sections(f, image);
        }
        extended_write_text(f, &r, &x, !req.no_unknown);
        if (s.review != nullptr) review_report_text(f, s.review);
        if (req.symbols && elf) elf_list_symbols(f, image);
    }
}

void text_document(FILE *f, const scan_result &r, const write_request &req) {
    if (req.extended) return write_extended(f, r, req, 0);
    if (!r.found) return;
    const scan_findings &found = *r.found;
    // The listings read the image in its own class and byte order: the
    // scan accepted nothing else than 32-bit little-endian without --extended.
    const elf_reader image = elf_reader_over(r.elf.data, r.elf.size);
    if (req.verbose) {
        elf_list_header(f, image);
        elf_list_sections(f, image);
    }
    text_report_components(f, found);
    // The components section ends without a blank line; one sets the
    // next heading apart. The section itself is empty without groups.
    if (!req.no_unknown && !found.groups.empty()) {
        fputc('\n', f);
        text_report_groups(f, found, TEXT_GROUPS);
    }
    if (req.review != nullptr) review_report_text(f, req.review);
    // The scan's own list: the names elf_symbols gives for this image (a
    // scan that read the file in pieces holds no symbol table to list again).
    if (req.symbols) elf_list_symbol_names(f, &r.syms);
}

// What the documents add to the findings, from the front end's request.
report_additions additions_of(const write_request &req) {
    report_additions a;
    a.rules = req.rules;
    a.product = req.product;
    a.review = req.review;
    return a;
}

void html_document(FILE *f, const scan_result &r, const write_request &req) {
    if (req.extended) return write_extended(f, r, req, 1);
    if (!r.found) return;
    report_html_page(f, *r.found, additions_of(req));
}

status write_text(FILE *f, const scan_result &r, const write_request &req) {
    return status_guard(OUTPUT_NO_MEMORY, [&] { text_document(f, r, req); });
}

status write_html(FILE *f, const scan_result &r, const write_request &req) {
    return status_guard(OUTPUT_NO_MEMORY, [&] { html_document(f, r, req); });
}

status write_cyclonedx(FILE *f, const scan_result &r, const write_request &req) {
    // --extended adds CPE, licences, SHA-512 and the BSI fields; without it
    // the specified document is written byte for byte.
    if (req.extended) return sbom_write_cyclonedx_ext_scan(f, r, req);
    return status_guard(OUTPUT_NO_MEMORY, [&] {
        if (r.found) sbom_write_cyclonedx_findings(f, *r.found, additions_of(req));
    });
}

}  // namespace

const char OUTPUT_NO_MEMORY[] = "Not enough memory to build the report";

status output_build(memory_stream *doc, const output_format &f, const scan_result &scan, const write_request &req) {
    status st = f.write(doc->f, scan, req);
    // The stream's own buffer is the other thing that can run out.
    if (!memory_stream_close(doc) && st.ok()) st = status_out_of_memory(OUTPUT_NO_MEMORY);
    if (!st.ok()) memory_stream_free(doc);
    return st;
}

const output_format OUTPUT_FORMATS[] = {
    {"text", "txt", "-report.txt", "Text report (*.txt)\0*.txt\0", WINDOW_NONE, 0, write_text, 0, 0, 0},
    {"html", "html", "-sbom.html", "Report (*.html)\0*.html\0", WINDOW_REPORT, 0, write_html, 0, 0, 0},
    // With --extended the document states the SHA-512, hashed as the file is read.
    {"cyclonedx", "json", "-sbom.json", "CycloneDX (*.json)\0*.json\0", WINDOW_SBOM, 0, write_cyclonedx, 0, 0, 1},
    {"spdx", "json", "-spdx.json", "SPDX 3.0.1 (*.json)\0*.json\0", WINDOW_NONE, 0, sbom_write_spdx3_scan, 1, 1, 1},
    {"spdx-2.3", "json", "-spdx-2.3.json", "SPDX 2.3 (*.json)\0*.json\0", WINDOW_NONE, 0, sbom_write_spdx23_scan,
     1, 1, 1},
};
const int32_t OUTPUT_FORMAT_COUNT = (int32_t)(sizeof OUTPUT_FORMATS / sizeof OUTPUT_FORMATS[0]);

static bool shown(const output_format &f, int32_t extended) { return extended || !f.extended_only; }
static bool listed(const output_format &f, int32_t extended) { return extended || (!f.extended_only && !f.unlisted); }

const output_format *output_format_find(const char *name, int32_t extended) {
    if (name == nullptr) return &OUTPUT_FORMATS[0];
    for (int32_t i = 0; i < OUTPUT_FORMAT_COUNT; i++)
        if (shown(OUTPUT_FORMATS[i], extended) && strcmp(OUTPUT_FORMATS[i].name, name) == 0)
            return &OUTPUT_FORMATS[i];
    return nullptr;
}

const output_format *output_format_for_window(int32_t window_kind) {
    for (int32_t i = 0; i < OUTPUT_FORMAT_COUNT; i++)
        if (OUTPUT_FORMATS[i].window_kind == window_kind && window_kind != WINDOW_NONE) return &OUTPUT_FORMATS[i];
    return nullptr;
}

// "a, b, or c" (serial comma) or "a, b or c".
static std::string name_list(int32_t extended, bool help) {
    std::string out;
    int32_t n = 0, total = 0;
    for (int32_t i = 0; i < OUTPUT_FORMAT_COUNT; i++)
        if (listed(OUTPUT_FORMATS[i], extended)) total++;
    for (int32_t i = 0; i < OUTPUT_FORMAT_COUNT; i++) {
        if (!listed(OUTPUT_FORMATS[i], extended)) continue;
        if (n > 0) out += n + 1 == total ? (help ? ", or " : " or ") : ", ";
        out += OUTPUT_FORMATS[i].name;
        if (help && n == 0) out += " (default)";
        n++;
    }
    return out;
}

std::string output_format_help_list(int32_t extended) { return name_list(extended, true); }
std::string output_format_error_list(int32_t extended) { return name_list(extended, false); }

std::string output_help_text(const char *program, int32_t extended) {
    std::string t;
    t += "kestrum " KESTRUM_VERSION " - firmware component scanner by Halvorne\n"
         "\n"
         "Reads a firmware ELF, identifies the third-party libraries linked\n"
         "into it, and emits a CycloneDX software bill of materials.\n"
         "\n"
         "Usage: ";
    t += program;
    t += " [options] <firmware.elf>\n"
         "\n"
         "Options:\n"
         "  -f, --format <fmt>   ";
    t += output_format_help_list(extended);
    t += "\n"
         "  -o, --output <file>  write to file instead of stdout\n"
         "  -v                   also list ELF sections\n"
         "      --no-unknown     hide the unidentified-symbols section\n"
         "  -s                   dump every symbol found\n"
         "  -h, --help           this message\n"
         "\n"
         "      --gui            open the desktop application\n"
         "\n"
         "Give it the unstripped .elf from your build directory. A stripped\n"
         "image carries no symbol table and cannot be analysed this way.\n";
    return t;
}
