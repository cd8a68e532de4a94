// What each component of the fingerprint database writes into a linked
// image by itself, as constant data beside that database: the text forms
// its version takes, the symbols and functions that hold its version, the
// folder names its release archives unpack to, its own source paths and the
// names of its compilation units. Every entry names its component by the
// database's display name; an entry is evidence for that component only.
#pragma once
#include <cstdint>

// How a piece of evidence was read. The order is the order of the outputs.
enum ev_method : int32_t {
    EVM_VERSION_STRING = 0,  // the library's own version text ("mbed TLS 2.28.3")
    EVM_DATA_SYMBOL,         // a data symbol whose bytes hold that text
    EVM_FUNCTION,            // the constant a version function returns
    EVM_RECORD,              // a record with a documented layout
    EVM_ARCHIVE_FOLDER,      // a versioned folder as a release archive names it
    EVM_SOURCE_PATH,         // the component's own source path (presence)
    EVM_COMPILATION_UNIT,    // STT_FILE names of its sources or objects
    EVM_LIBRARY_STRINGS,     // strings the library is known to hold (identify/library_strings), presence only
    EVM_COUNT
};

// A version text: `before` stands right before the version's first digit
// (a "v" or "V" between them is allowed), after a byte that is not a letter,
// digit or "_"; `after`, when not null, must follow the version at once.
// For a folder form, a path that continues to a source file inside the
// folder shows the component is linked; `file_part`, when not null, must
// stand in that file's path (the HAL and LL drivers share one folder).
struct ev_text_form {
    const char *component;
    const char *before;
    const char *after;
    int32_t method;  // EVM_VERSION_STRING or EVM_ARCHIVE_FOLDER
    const char *file_part;
};

// A data symbol whose bytes hold a version text of the form before/after.
struct ev_data_symbol {
    const char *component;
    const char *symbol;
    const char *before;
    const char *after;
};

// What a version function returns.
enum ev_function_shape : int32_t {
    FN_STRING = 0,       // a pointer to the version text alone ("1.0.18")
    FN_PACKED_BYTES = 1, // main << 24 | sub1 << 16 | sub2 << 8 | rc (the STM32 HAL's)
};
struct ev_function {
    const char *component;
    const char *symbol;
    int32_t shape;
};

// A component's own source path: a path that holds `fragment`. strong
// fragments name a folder of the component's own sources, so a path there
// is the file name of code compiled from them; the others (a bare file
// name, a header) could come from elsewhere and never make a finding alone.
struct ev_path {
    const char *component;
    const char *fragment;
    int32_t strong;
};

// Compilation-unit names. `stem` is a file name without its extension and
// without a build system's object prefix; "*" matches any run of bytes.
// Generic stems (tasks, port, main) count only beside distinctive ones.
struct ev_unit {
    const char *component;
    const char *stem;
    int32_t generic;
};

// A build system's object-name prefix ("libsodium_la-", newlib's "lib_a-"):
// each object so named belongs to the component.
struct ev_unit_prefix {
    const char *component;
    const char *prefix;
};

extern const ev_text_form EV_TEXT_FORMS[];
extern const int32_t EV_TEXT_FORM_COUNT;
extern const ev_data_symbol EV_DATA_SYMBOLS[];
extern const int32_t EV_DATA_SYMBOL_COUNT;
extern const ev_function EV_FUNCTIONS[];
extern const int32_t EV_FUNCTION_COUNT;
extern const ev_path EV_PATHS[];
extern const int32_t EV_PATH_COUNT;
extern const ev_unit EV_UNITS[];
extern const int32_t EV_UNIT_COUNT;
extern const ev_unit_prefix EV_UNIT_PREFIXES[];
extern const int32_t EV_UNIT_PREFIX_COUNT;

// The documented records the readers know (their layouts live with them).
extern const char EV_ESP_IDF[];   // "ESP-IDF": esp_app_desc_t
extern const char EV_PICO_SDK[];  // "Raspberry Pi Pico SDK": binary info

// Display text of a method ("version string", "compilation units", ...).
const char *ev_method_name(int32_t method);
