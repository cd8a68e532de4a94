// The one way the library reports a failure: a code that callers branch on
// and the message shown to the user. Library code never prints; the front
// ends decide where a message goes (the ELF reader's own loader and check,
// elf_load and elf_validate, keep their lines on stderr).
#pragma once
#include <cstdint>
#include <new>
#include <string>
#include <type_traits>

enum status_code : int32_t {
    STATUS_OK = 0,
    // Reading the input.
    STATUS_OPEN_FAILED,      // the file could not be opened (or is a directory, pipe, socket)
    STATUS_EMPTY,            // zero bytes, or its length could not be found
    STATUS_TOO_LARGE,        // above scan_options::max_file_size
    STATUS_OUT_OF_MEMORY,    // an allocation failed: in the scan, a writer, reading rules (not NO_MEMORY: <winnt.h> owns that name)
    STATUS_READ_FAILED,      // fewer bytes arrived than the file holds
    STATUS_TOO_SMALL,        // an in-memory image shorter than any header
    // Classifying the input.
    STATUS_NOT_ELF,          // no ELF magic, or shorter than an ELF header
    STATUS_UNSUPPORTED_CLASS,     // not 32-bit (and --extended not given)
    STATUS_UNSUPPORTED_ENCODING,  // not little-endian (and --extended not given)
    STATUS_BAD_LAYOUT,       // the section header table lies outside the file
    STATUS_STRIPPED,         // no symbol names: nothing to identify by
    // Everything else the library refuses.
    STATUS_BAD_INPUT,        // malformed user data (a rule file, an option value)
    STATUS_UNKNOWN_FORMAT,   // an output format name the table does not hold
    STATUS_WRITE_FAILED,     // an output could not be written whole
};

struct status {
    status_code code = STATUS_OK;
    int32_t sys_error = 0;  // the errno value behind an I/O failure, else 0
    std::string message;    // for the user; empty when code is STATUS_OK

    bool ok() const { return code == STATUS_OK; }
};

inline status status_ok() { return status{}; }
inline status status_fail(status_code code, const char *message, int32_t sys_error = 0) {
    status s;
    s.code = code;
    s.sys_error = sys_error;
    s.message = message ? message : "";
    return s;
}

// STATUS_OUT_OF_MEMORY with message. Built when memory has just run out:
// a message that finds no room either is left empty (the front ends then
// say it in their own words) rather than thrown again.
inline status status_out_of_memory(const char *message) noexcept {
    status s;
    s.code = STATUS_OUT_OF_MEMORY;
    try {
        s.message = message ? message : "";
    } catch (const std::bad_alloc &) {
        s.message.clear();
    }
    return s;
}

// The entry of a module (a writer, the scan, reading rules): runs body,
// which returns a status or nothing, and answers an allocation that failed
// anywhere below it with STATUS_OUT_OF_MEMORY and out_of_memory, so that
// no bad_alloc reaches a front end. What body built is released as the
// exception passes; body's own guarantees say what it left behind.
template <class Body>
status status_guard(const char *out_of_memory, Body &&body) {
    try {
        if constexpr (std::is_void_v<decltype(body())>) {
            body();
            return status_ok();
        } else {
            return body();
        }
    } catch (const std::bad_alloc &) {
        return status_out_of_memory(out_of_memory);
    }
}
