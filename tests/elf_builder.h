// A small ELF32 little-endian image builder for tests: header fields,
// sections of any type/link/entry size/offset/size, symbol names, and extra
// bytes (source-path strings and the like). Each edge case is a few calls.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct TestSection {
    uint32_t name = 0, type = 0, flags = 0, addr = 0;
    uint32_t offset = 0, size = 0, link = 0, info = 0, align = 1, entsize = 0;
    std::vector<uint8_t> bytes;  // placed in the file unless raw_placement
    bool raw_placement = false;  // keep offset/size exactly as given
};

class ElfBuilder {
public:
    uint8_t cls = 1, data = 1;
    uint16_t type = 2, machine = 0x28, phnum = 0, shstrndx = 0;
    uint32_t entry = 0x08000101;
    // Overrides: when set, written instead of the computed values.
    bool override_shoff = false, override_shnum = false;
    uint32_t shoff = 0;
    uint16_t shnum = 0;
    std::vector<uint8_t> extra;        // bytes right after the header
    std::vector<uint8_t> tail;         // bytes after the section table
    std::vector<TestSection> sections; // index 0 is the null section

    ElfBuilder() { sections.push_back(TestSection{}); }

    // Adds bytes (e.g. a NUL-terminated source path) to the image.
    void add_string(const std::string &s) {
        extra.insert(extra.end(), s.begin(), s.end());
        extra.push_back(0);
    }

    // Adds a string table holding the names and a symbol table of `type`
    // (2 SYMTAB, 11 DYNSYM) linked to it. Returns the symbol table's index.
    int add_symbols(const std::vector<std::string> &names, uint32_t symtype = 2,
                    uint32_t entsize = 16) {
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
        sym.entsize = entsize;
        sym.bytes.assign(16, 0);  // null entry
        for (uint32_t o : offs) {
            uint8_t e[16] = {0};
            put32(e, o);
            sym.bytes.insert(sym.bytes.end(), e, e + 16);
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
        std::vector<uint8_t> out(52 + extra.size(), 0);
        std::copy(extra.begin(), extra.end(), out.begin() + 52);
        std::vector<TestSection> secs = sections;
        for (auto &s : secs) {
            if (s.raw_placement) continue;
            if (s.bytes.empty() && s.type == 0) continue;
            while (out.size() % 4) out.push_back(0);
            s.offset = (uint32_t)out.size();
            s.size = (uint32_t)s.bytes.size();
            out.insert(out.end(), s.bytes.begin(), s.bytes.end());
        }
        while (out.size() % 4) out.push_back(0);
        uint32_t table = (uint32_t)out.size();
        for (const auto &s : secs) {
            uint8_t h[40] = {0};
            put32(h + 0, s.name);
            put32(h + 4, s.type);
            put32(h + 8, s.flags);
            put32(h + 12, s.addr);
            put32(h + 16, s.offset);
            put32(h + 20, s.size);
            put32(h + 24, s.link);
            put32(h + 28, s.info);
            put32(h + 32, s.align);
            put32(h + 36, s.entsize);
            out.insert(out.end(), h, h + 40);
        }
        out.insert(out.end(), tail.begin(), tail.end());
        uint8_t *hd = out.data();
        hd[0] = 0x7f; hd[1] = 'E'; hd[2] = 'L'; hd[3] = 'F';
        hd[4] = cls; hd[5] = data; hd[6] = 1;
        put16(hd + 16, type);
        put16(hd + 18, machine);
        put32(hd + 20, 1);
        put32(hd + 24, entry);
        put32(hd + 32, override_shoff ? shoff : table);
        put16(hd + 40, 52);
        put16(hd + 42, 32);
        put16(hd + 44, phnum);
        put16(hd + 46, 40);
        put16(hd + 48, override_shnum ? shnum : (uint16_t)secs.size());
        put16(hd + 50, shstrndx);
        return out;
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
