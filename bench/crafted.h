// Images built against kestrum's own data structures: the shapes that
// once cost far more than a benign image of the same size. The benchmarks
// time them against benign images (bench/crafted.sh) and the fuzz corpus
// carries small ones, so that any return of the old costs shows.
#pragma once
#include <cstdint>
#include <vector>

enum crafted_kind {
    // Distinct names Q<6 digits><3 bytes>_ that all share one FNV-1a hash
    // modulo 2^22: a table hashed with FNV-1a puts them all in one cluster.
    CRAFTED_COLLIDE = 0,
    // Distinct names, each named by two symbol entries: the grouping walks
    // one table in slot order and inserts into a second one.
    CRAFTED_TWICE = 1,
    // Every rule's exact names, and the rest of the image "-1-1-...-1.1":
    // a digit before nearly every byte, a separator every few bytes and the
    // byte most version hints end in everywhere.
    CRAFTED_DIGITS = 2,
    // Every exact name followed by ".isra." and then one string without a
    // terminator up to the end of the image, which every name runs into.
    CRAFTED_TAIL = 3,
    // For the walk of the bytes of --extended. As many one-entry symbol
    // tables as the section table holds, all naming one string table, then
    // "ab.c\0" to the end: a source name every 5 bytes, each looked up among
    // the string tables the walk passes over.
    CRAFTED_SYMTABS = 4,
    // The text section filled with one unit to the end: an archive folder
    // ("zlib-1.2.13/"), a source name ("ab.c\0"), separators between digits
    // ("1.1.", "9.", "1_"), and one printable run of ".c" after a strong
    // source folder ("/lwip/src/core/a.c.c.c...").
    CRAFTED_FOLDER = 5,
    CRAFTED_SOURCE = 6,
    CRAFTED_DOTS = 7,
    CRAFTED_NINES = 8,
    CRAFTED_UNDERS = 9,
    CRAFTED_DOTC = 10,
    // The exact names of every other rule and a dozen names under each
    // namespace of the rest, then up to 65,000 more section headers naming
    // the same symbol table again (--extended, --fail-on near-miss).
    CRAFTED_SYMHEADERS = 11,
    // A Pico binary-info table of 1024 entries, each pointing at a record
    // that only the last of 65,000 small allocated sections holds
    // (--extended looks up every address in it).
    CRAFTED_ANCHORS = 12,
    CRAFTED_COUNT = 13
};

// "collide", "twice", "digits", "tail", then "symtabs", "folder", "source",
// "dots", "nines", "unders", "dotc", "symheaders", "anchors"
extern const char *const CRAFTED_NAMES[CRAFTED_COUNT];

// The image of about `size` bytes (never less than the few kilobytes the
// names need). Returns an empty vector for a size past 4 GiB.
std::vector<uint8_t> crafted_image(crafted_kind kind, uint64_t size);
