// The one table of output formats. The console's -f values, its error for
// an unknown one, both help texts and the window's save buttons, dialog
// filters and suggested names are all read from OUTPUT_FORMATS, so a new
// format is one new row here and nothing else to keep in step.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/status.h"
#include "report/write_request.h"

struct memory_stream;

struct scan_result;

// Writes the whole document for a finished scan (ok == 1) to out. Writers
// print scan.found (the findings); only the text listings (-v, -s) read
// the image and symbol list. Neither flushes nor closes out; the caller
// checks ferror. Returns STATUS_OUT_OF_MEMORY (OUTPUT_NO_MEMORY) when
// memory ran out part-way: what reached out is then short. The front ends
// write through output_build, which keeps a short document from anywhere.
typedef status (*format_writer)(FILE *out, const scan_result &scan, const write_request &req);


// Where a format appears in the window: not at all, or as the first or
// second save button (the window's two kinds, SAVE_SBOM and SAVE_REPORT).
enum : int32_t { WINDOW_NONE = -1, WINDOW_SBOM = 0, WINDOW_REPORT = 1 };

struct output_format {
    const char *name;           // the -f value
    const char *extension;      // of a saved file, without the dot ("json")
    const char *file_suffix;    // added to the image's base name in the save dialog ("-sbom.json")
    const char *dialog_filter;  // the save dialog's filter: pairs of NUL-terminated texts, then a NUL
    int32_t window_kind;        // WINDOW_NONE, WINDOW_SBOM or WINDOW_REPORT
    int32_t extended_only;      // listed and accepted only with --extended
    format_writer write;
    // Accepted always but named in the help text and the unknown-format
    // error only with --extended, so that those stay as they were.
    int32_t unlisted;
    // The document states the image's SHA-512: the scan computes it as it
    // reads the file (scan_options::sha512).
    int32_t sha512;
    // The same with --extended only (its CycloneDX document states it).
    int32_t sha512_extended;
};

// In the order the help text lists them; the first row is the default.
extern const output_format OUTPUT_FORMATS[];
extern const int32_t OUTPUT_FORMAT_COUNT;

// The row named name (exact bytes) among those available with or without
// --extended; null (no -f) is the default row. Null when there is none.
const output_format *output_format_find(const char *name, int32_t extended);
// The row the window saves for one of its kinds.
const output_format *output_format_for_window(int32_t window_kind);

// The names for the help text, "text (default), html, or cyclonedx", and
// for the unknown-format error, "text, html or cyclonedx".
std::string output_format_help_list(int32_t extended);
std::string output_format_error_list(int32_t extended);

// The help text of a front end: program is "kestrum-cli" or "kestrum".
std::string output_help_text(const char *program, int32_t extended);

// Prints the document of format f to doc (a memory_stream the caller
// opened, and may have printed a heading to) and closes doc. OK only when
// the whole document is in doc->data, ready for one write (safe_write with
// memory_stream_put); else STATUS_OUT_OF_MEMORY and doc holds nothing.
status output_build(memory_stream *doc, const output_format &f, const scan_result &scan, const write_request &req);
