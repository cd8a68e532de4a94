// A small ELF image builder for tests: 32- or 64-bit, little- or
// big-endian (ElfBuilder(64, true)); header fields, sections of any
// type/link/entry size/offset/size, symbol names, and extra bytes
// (source-path strings and the like). Each edge case is a few calls. The
// static put16/put32 write little-endian, for patching ELF32 LE images.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct TestSection {
    uint32_t name = 0, type = 0;
    uint64_t flags = 0, addr = 0;
    uint64_t offset = 0, size = 0;
    uint32_t link = 0, info = 0;
    uint64_t align = 1, entsize = 0;
    std::vector<uint8_t> bytes;  // placed in the file unless raw_placement
    bool raw_placement = false;  // keep offset/size exactly as given
};

class ElfBuilder {
public:
    // The layout: 64-bit records and big-endian fields. cls and data are
    // the bytes written at offsets 4 and 5; they follow the layout unless
    // a test sets them to something else.
    bool wide = false, big = false;
    uint8_t cls = 1, data = 1;
    uint16_t type = 2, machine = 0x28, phnum = 0, shstrndx = 0;
    uint64_t entry = 0x08000101;
    // Overrides: when set, written instead of the computed values.
    bool override_shoff = false, override_shnum = false;
    uint64_t shoff = 0;
    uint16_t shnum = 0;
    std::vector<uint8_t> extra;        // bytes right after the header
    std::vector<uint8_t> tail;         // bytes after the section table
    std::vector<TestSection> sections; // index 0 is the null section

    explicit ElfBuilder(int bits = 32, bool big_endian = false)
        : wide(bits == 64), big(big_endian), cls(bits == 64 ? 2 : 1), data(big_endian ? 2 : 1) {
        sections.push_back(TestSection{});
    }

    size_t header_size() const { return wide ? 64 : 52; }
    size_t section_header_size() const { return wide ? 64 : 40; }
    size_t symbol_size() const { return wide ? 24 : 16; }

    // Adds bytes (e.g. a NUL-terminated source path) to the image.
    void add_string(const std::string &s) {
        extra.insert(extra.end(), s.begin(), s.end());
        extra.push_back(0);
    }

    // Adds a string table holding the names and a symbol table of `type`
    // (2 SYMTAB, 11 DYNSYM) linked to it. Returns the symbol table's index.
    // By default entsize is that of the class (16 or 24).
    static const uint64_t CLASS_ENTSIZE = ~0ULL;
    int add_symbols(const std::vector<std::string> &names, uint32_t symtype = 2,
                    uint64_t entsize = CLASS_ENTSIZE) {
        const size_t es = symbol_size();
        TestSection str;
        str.type = 3;
        str.bytes.push_back(0);
        std::vector<uint32_t> offs;
        for (const auto &n : names) {
            offs.push_back((uint32_t)str.bytes.size());
            str.bytes.insert(str.bytes.end(), n.begin(), n.end());
            str.bytes.push_back(0);
        }
        sections.push_back(str);
        int str_index = (int)sections.size() - 1;
        TestSection sym;
        sym.type = symtype;
        sym.link = (uint32_t)str_index;
        sym.entsize = entsize == CLASS_ENTSIZE ? es : entsize;
        sym.bytes.assign(es, 0);  // null entry
        for (uint32_t o : offs) {
            uint8_t e[24] = {0};
            w32(e, o);  // st_name opens the entry in both classes
            sym.bytes.insert(sym.bytes.end(), e, e + es);
        }
        sections.push_back(sym);
        return (int)sections.size() - 1;
    }

    // Adds a section named in a section-name table (creates it on first use).
    int add_section(TestSection s) {
        sections.push_back(std::move(s));
        return (int)sections.size() - 1;
    }

    std::vector<uint8_t> build() const {
        // Sized at once: GCC 12 at -O3 misreads an insert after the header as
        // writing past it.
        const size_t hsize = header_size();
        std::vector<uint8_t> out(hsize + extra.size(), 0);
        std::copy(extra.begin(), extra.end(), out.begin() + (long)hsize);
        std::vector<TestSection> secs = sections;
        for (auto &s : secs) {
            if (s.raw_placement) continue;
            if (s.bytes.empty() && s.type == 0) continue;
            while (out.size() % 4) out.push_back(0);
            s.offset = out.size();
            s.size = s.bytes.size();
            out.insert(out.end(), s.bytes.begin(), s.bytes.end());
        }
        while (out.size() % (wide ? 8 : 4)) out.push_back(0);
        uint64_t table = out.size();
        for (const auto &s : secs) {
            uint8_t h[64] = {0};
            w32(h + 0, s.name);
            w32(h + 4, s.type);
            if (wide) {
                w64(h + 8, s.flags);
                w64(h + 16, s.addr);
                w64(h + 24, s.offset);
                w64(h + 32, s.size);
                w32(h + 40, s.link);
                w32(h + 44, s.info);
                w64(h + 48, s.align);
                w64(h + 56, s.entsize);
            } else {
                w32(h + 8, (uint32_t)s.flags);
                w32(h + 12, (uint32_t)s.addr);
                w32(h + 16, (uint32_t)s.offset);
                w32(h + 20, (uint32_t)s.size);
                w32(h + 24, s.link);
                w32(h + 28, s.info);
                w32(h + 32, (uint32_t)s.align);
                w32(h + 36, (uint32_t)s.entsize);
            }
            out.insert(out.end(), h, h + section_header_size());
        }
        out.insert(out.end(), tail.begin(), tail.end());
        uint8_t *hd = out.data();
        hd[0] = 0x7f; hd[1] = 'E'; hd[2] = 'L'; hd[3] = 'F';
        hd[4] = cls; hd[5] = data; hd[6] = 1;
        w16(hd + 16, type);
        w16(hd + 18, machine);
        w32(hd + 20, 1);
        const uint64_t sh = override_shoff ? shoff : table;
        const uint16_t n = override_shnum ? shnum : (uint16_t)secs.size();
        if (wide) {
            w64(hd + 24, entry);
            w64(hd + 40, sh);
            w16(hd + 52, 64);
            w16(hd + 54, 56);
            w16(hd + 56, phnum);
            w16(hd + 58, 64);
            w16(hd + 60, n);
            w16(hd + 62, shstrndx);
        } else {
            w32(hd + 24, (uint32_t)entry);
            w32(hd + 32, (uint32_t)sh);
            w16(hd + 40, 52);
            w16(hd + 42, 32);
            w16(hd + 44, phnum);
            w16(hd + 46, 40);
            w16(hd + 48, n);
            w16(hd + 50, shstrndx);
        }
        return out;
    }

    // Fields in the builder's byte order.
    void w16(uint8_t *p, uint16_t v) const {
        if (big) { p[0] = (uint8_t)(v >> 8); p[1] = (uint8_t)v; } else put16(p, v);
    }
    void w32(uint8_t *p, uint32_t v) const {
        if (big) { p[0] = (uint8_t)(v >> 24); p[1] = (uint8_t)(v >> 16); p[2] = (uint8_t)(v >> 8); p[3] = (uint8_t)v; }
        else put32(p, v);
    }
    void w64(uint8_t *p, uint64_t v) const {
        w32(p + (big ? 0 : 4), (uint32_t)(v >> 32));
        w32(p + (big ? 4 : 0), (uint32_t)v);
    }

    // A bare 52-byte header with no section table (e_shoff 0).
    static std::vector<uint8_t> bare_header(uint16_t machine = 0x28) {
        ElfBuilder b;
        b.machine = machine;
        b.sections.clear();
        b.override_shoff = true;
        b.shoff = 0;
        b.override_shnum = true;
        b.shnum = 0;
        return b.build();
    }

    static void put16(uint8_t *p, uint16_t v) { p[0] = (uint8_t)v; p[1] = (uint8_t)(v >> 8); }
    static void put32(uint8_t *p, uint32_t v) {
        p[0] = (uint8_t)v; p[1] = (uint8_t)(v >> 8); p[2] = (uint8_t)(v >> 16); p[3] = (uint8_t)(v >> 24);
    }
};

// Writes bytes to a fresh file under the test temp folder; returns its path.
std::string write_temp_file(const std::string &name, const std::vector<uint8_t> &bytes);
