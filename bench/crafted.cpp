#include "bench/crafted.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "identify/fingerprint.h"

const char *const CRAFTED_NAMES[CRAFTED_COUNT] = {"collide", "twice", "digits", "tail",  "symtabs", "folder",
                                                  "source",  "dots",  "nines",  "unders", "dotc",    "symheaders", "anchors"};

namespace {

void put16(std::vector<uint8_t> &v, size_t at, uint32_t x) {
    v[at] = (uint8_t)x;
    v[at + 1] = (uint8_t)(x >> 8);
}
void put32(std::vector<uint8_t> &v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; i++) v[at + (size_t)i] = (uint8_t)(x >> (8 * i));
}

// A section header's ten fields.
typedef std::array<uint32_t, 10> section_fields;

// The ELF32 little-endian ARM executable's header, its section table of
// `shnum` entries at `sh_off`.
void put_header(std::vector<uint8_t> &v, uint64_t sh_off, uint64_t shnum, uint32_t shstrndx) {
    const uint8_t ident[7] = {0x7F, 'E', 'L', 'F', 1, 1, 1};
    memcpy(v.data(), ident, sizeof ident);
    put16(v, 16, 2);
    put16(v, 18, 0x28);
    put32(v, 20, 1);
    put32(v, 32, (uint32_t)sh_off);
    put16(v, 40, 52);
    put16(v, 46, 40);
    put16(v, 48, (uint32_t)shnum);
    put16(v, 50, shstrndx);
}

// Section header `index` of the table at `sh_off`.
void put_section(std::vector<uint8_t> &v, uint64_t sh_off, uint64_t index, const section_fields &h) {
    for (size_t f = 0; f < h.size(); f++) put32(v, (size_t)(sh_off + 40 * index + 4 * f), h[f]);
}

// An ELF32 little-endian ARM image: header, .text at 0x08000000 holding
// `text`, .symtab with one global function symbol per entry of `names`
// (offsets into strtab; at values[i], or 4 bytes apart from 0x08000001),
// .strtab and .shstrtab, then the section table at the end: those five and
// then `more` (a section's offset of ~0u: that of .symtab; 0u - 1 - k: k
// bytes into .text).
std::vector<uint8_t> build_elf(const std::vector<uint8_t> &text, const std::vector<uint32_t> &names,
                               const std::vector<uint8_t> &strtab, const std::vector<uint32_t> &values = {},
                               const std::vector<section_fields> &more = {}) {
    static const char shstr[] = "\0.text\0.symtab\0.strtab\0.shstrtab";
    auto align4 = [](uint64_t v) { return (v + 3) & ~3ULL; };
    const uint64_t text_off = 64;
    const uint64_t sym_off = align4(text_off + text.size());
    const uint64_t nsyms = names.size() + 1;
    const uint64_t str_off = sym_off + nsyms * 16;
    const uint64_t shstr_off = align4(str_off + strtab.size());
    const uint64_t sh_off = align4(shstr_off + sizeof shstr);
    const uint64_t shnum = 5 + more.size();
    const uint64_t total = sh_off + shnum * 40;
    if (total > 0xFFFFFFFFULL || shnum >= 0xFF00) return {};
    std::vector<uint8_t> v((size_t)total, 0);
    put_header(v, sh_off, shnum, 4);
    if (!text.empty()) memcpy(v.data() + text_off, text.data(), text.size());
    for (size_t i = 0; i < names.size(); i++) {
        const size_t e = (size_t)(sym_off + 16 * (i + 1));
        put32(v, e, names[i]);
        put32(v, e + 4, i < values.size() ? values[i] : 0x08000001u + 4 * (uint32_t)i);
        put32(v, e + 8, 4);
        v[e + 12] = 0x12;  // global function
        put16(v, e + 14, 1);
    }
    memcpy(v.data() + str_off, strtab.data(), strtab.size());
    memcpy(v.data() + shstr_off, shstr, sizeof shstr);
    const section_fields sections[5] = {
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {1, 1, 6, 0x08000000, (uint32_t)text_off, (uint32_t)text.size(), 0, 0, 4, 0},
        {7, 2, 0, 0, (uint32_t)sym_off, (uint32_t)(nsyms * 16), 3, 1, 4, 16},
        {15, 3, 0, 0, (uint32_t)str_off, (uint32_t)strtab.size(), 0, 0, 1, 0},
        {23, 3, 0, 0, (uint32_t)shstr_off, (uint32_t)sizeof shstr, 0, 0, 1, 0},
    };
    for (uint64_t s = 0; s < 5; s++) put_section(v, sh_off, s, sections[s]);
    for (size_t s = 0; s < more.size(); s++) {
        section_fields h = more[s];
        if (h[4] == ~0u) h[4] = (uint32_t)sym_off;
        else if (h[4] >= 0xFFFF0000u) h[4] = (uint32_t)text_off + (~0u - 1 - h[4]);
        put_section(v, sh_off, 5 + s, h);
    }
    return v;
}

uint32_t add_name(std::vector<uint8_t> &strtab, const std::string &name) {
    uint32_t at = (uint32_t)strtab.size();
    strtab.insert(strtab.end(), name.begin(), name.end());
    strtab.push_back(0);
    return at;
}

std::vector<uint8_t> collide(uint64_t size) {
    const uint32_t P = 16777619u, M = (1u << 22) - 1;
    uint32_t inv = P;  // Newton's iteration for the inverse modulo 2^32
    for (int i = 0; i < 5; i++) inv *= 2 - P * inv;
    const uint32_t target = 0x2A5A5A & M;
    // Backwards from the target: for each pair of last bytes (b2, b3), the
    // hash after the first free byte that reaches it.
    std::vector<int32_t> pair_of(M + 1, -1);
    const uint32_t h3 = ((target * inv) ^ '_') & M;
    for (uint32_t b2 = 1; b2 < 256; b2++)
        for (uint32_t b3 = 1; b3 < 256; b3++) {
            if (b2 == '_' || b3 == '_') continue;
            const uint32_t h2 = ((h3 * inv) ^ b3) & M;
            const uint32_t h1 = ((h2 * inv) ^ b2) & M;
            pair_of[h1] = (int32_t)(b2 << 8 | b3);
        }
    std::vector<uint8_t> strtab(1, 0);
    std::vector<uint32_t> names;
    const uint64_t each = 12 + 16;
    const uint64_t want = size > 4096 ? (size - 4096) / each : 1;
    for (uint32_t prefix = 0; prefix < 1000000 && names.size() < want; prefix++) {
        char head[8];
        snprintf(head, sizeof head, "Q%06u", prefix);
        uint32_t h0 = 2166136261u;
        for (int i = 0; i < 7; i++) h0 = (h0 ^ (uint8_t)head[i]) * P;
        for (uint32_t b1 = 1; b1 < 256 && names.size() < want; b1++) {
            if (b1 == '_') continue;
            const int32_t pair = pair_of[((h0 ^ b1) * P) & M];
            if (pair < 0) continue;
            std::string name = std::string(head) + (char)b1 + (char)(pair >> 8) + (char)(pair & 0xFF) + "_";
            names.push_back(add_name(strtab, name));
        }
    }
    return build_elf({}, names, strtab);
}

std::vector<uint8_t> twice(uint64_t size) {
    std::vector<uint8_t> strtab(1, 0);
    std::vector<uint32_t> names;
    const uint64_t want = size > 4096 ? (size - 4096) / (32 + 11) : 1;
    for (uint64_t i = 0; i < want; i++) {
        char name[24];
        snprintf(name, sizeof name, "t%08llx_", (unsigned long long)i);
        const uint32_t at = add_name(strtab, name);
        names.push_back(at);
        names.push_back(at);
    }
    return build_elf({}, names, strtab);
}

// Every exact signature of the database once (so that every rule with
// exact names is matched and its version hints are looked for).
std::vector<std::string> exact_names() {
    std::vector<std::string> out;
    for (int32_t r = 0; r < FINGERPRINT_DB_COUNT; r++)
        for (int32_t i = 0; i < FINGERPRINT_DB[r].n_sigs; i++) {
            const fingerprint_sig &s = FINGERPRINT_DB[r].sigs[i];
            if (s.kind == SIG_EXACT) out.push_back(s.pattern);
        }
    return out;
}

std::vector<uint8_t> digits(uint64_t size) {
    std::vector<uint8_t> strtab(1, 0);
    std::vector<uint32_t> names;
    for (const std::string &n : exact_names()) names.push_back(add_name(strtab, n));
    static const char unit[] = "-1-1-1-1-1-1-1-1-1-1-1-1-1.1";
    const uint64_t used = 64 + names.size() * 16 + strtab.size() + 512;
    const uint64_t len = size > used ? size - used : 0;
    std::vector<uint8_t> text((size_t)len);
    for (size_t i = 0; i < text.size(); i++) text[i] = (uint8_t)unit[i % (sizeof unit - 1)];
    return build_elf(text, names, strtab);
}

std::vector<uint8_t> tail(uint64_t size) {
    std::vector<uint8_t> strtab(1, 0);
    std::vector<uint32_t> names;
    for (const std::string &n : exact_names()) {
        names.push_back((uint32_t)strtab.size());
        const std::string s = n + ".isra.";
        strtab.insert(strtab.end(), s.begin(), s.end());
    }
    const uint64_t used = 64 + names.size() * 16 + strtab.size() + 512;
    if (size > used) strtab.insert(strtab.end(), (size_t)(size - used), 'x');
    strtab.push_back(0);
    return build_elf({}, names, strtab);
}

// The text section filled with `unit` to about `size` bytes, beside every
// exact name of the database (so that the version walk has every hint).
std::vector<uint8_t> filled(uint64_t size, const std::string &unit) {
    std::vector<uint8_t> strtab(1, 0);
    std::vector<uint32_t> names;
    for (const std::string &n : exact_names()) names.push_back(add_name(strtab, n));
    const uint64_t used = 64 + names.size() * 16 + strtab.size() + 512;
    const uint64_t len = size > used ? size - used : 0;
    std::vector<uint8_t> text((size_t)len);
    for (size_t i = 0; i < text.size(); i++) text[i] = (uint8_t)unit[i % unit.size()];
    return build_elf(text, names, strtab);
}

// Header, the one string table ("\0main\0"), the one-entry symbol tables,
// "ab.c\0" to the end, the section table (null, string table, the tables).
std::vector<uint8_t> symtabs(uint64_t size) {
    const uint64_t tables = std::min<uint64_t>(65533, size > 4096 ? (size - 4096) / 64 : 1);
    const uint64_t str_off = 64, sym_off = 72;
    const uint64_t fill_off = sym_off + 16 * tables;
    const uint64_t sh_count = tables + 2;
    const uint64_t fill_len = size > fill_off + 40 * sh_count ? size - fill_off - 40 * sh_count : 64;
    const uint64_t sh_off = (fill_off + fill_len + 3) & ~3ULL;
    std::vector<uint8_t> v((size_t)(sh_off + 40 * sh_count), 0);
    put_header(v, sh_off, sh_count, 0);
    memcpy(v.data() + str_off, "\0main\0", 6);
    static const char unit[] = "ab.c";  // with its zero byte
    for (uint64_t i = 0; i < fill_len; i++) v[(size_t)(fill_off + i)] = (uint8_t)unit[i % sizeof unit];
    put_section(v, sh_off, 1, section_fields{0, 3, 0, 0, (uint32_t)str_off, 6, 0, 0, 0, 0});
    for (uint64_t t = 0; t < tables; t++) {
        const size_t e = (size_t)(sym_off + 16 * t);
        put32(v, e, t == 0 ? 1 : 0);  // the first names "main"
        put_section(v, sh_off, t + 2, section_fields{0, 2, 0, 0, (uint32_t)e, 16, 1, 0, 0, 16});
    }
    return v;
}

// The exact names of every other rule, and a dozen names under each
// namespace of the others (near misses for the review to place in address
// order), the symbol table's header then repeated until the image is
// `size` bytes or 65,000 headers, and .text filling the rest.
std::vector<uint8_t> symheaders(uint64_t size) {
    std::vector<uint8_t> strtab(1, 0);
    std::vector<uint32_t> names;
    for (int32_t r = 0; r < FINGERPRINT_DB_COUNT; r++) {
        const fingerprint_rule &rule = FINGERPRINT_DB[r];
        if (r % 2 == 0) {
            for (int32_t i = 0; i < rule.n_sigs; i++)
                if (rule.sigs[i].kind == SIG_EXACT) names.push_back(add_name(strtab, rule.sigs[i].pattern));
            continue;
        }
        for (int32_t k = 0; k < rule.n_namespaces; k++)
            for (int i = 0; i < 12; i++)
                names.push_back(add_name(strtab, std::string(rule.namespaces[k]) + "zq" + std::to_string(i)));
    }
    const uint64_t used = 64 + (names.size() + 1) * 16 + strtab.size() + 512;
    const uint64_t room = size > used ? (size - used) / 40 : 0;
    const uint32_t symtab_size = (uint32_t)((names.size() + 1) * 16);
    std::vector<section_fields> more((size_t)std::min<uint64_t>(room, 65000),
                                     section_fields{0, 2, 0, 0, ~0u, symtab_size, 3, 1, 4, 16});
    const uint64_t rest = used + 40 * more.size();
    std::vector<uint8_t> text((size_t)(size > rest ? size - rest : 0), 0);
    return build_elf(text, names, strtab, {}, more);
}

// The binary-info anchors of the Pico SDK over a table of 1024 entries in
// .text, each the address of a record (and its SDK version text) that only
// the last of up to 65,000 small allocated sections holds; .text fills the
// rest of `size`.
std::vector<uint8_t> anchors(uint64_t size) {
    std::vector<uint8_t> strtab(1, 0);
    std::vector<uint32_t> names = {add_name(strtab, "__binary_info_start"), add_name(strtab, "__binary_info_end")};
    const uint64_t used = 64 + 3 * 16 + strtab.size() + 512 + 4096 + 64;
    const uint64_t room = size > used ? (size - used) / 40 : 1;
    const uint32_t n = (uint32_t)std::max<uint64_t>(1, std::min<uint64_t>(room, 65000));
    const uint32_t last = 0x20000000u + 32 * (n - 1);
    std::vector<section_fields> more;
    for (uint32_t i = 0; i < n; i++) more.push_back(section_fields{0, 1, 2, 0x20000000u + 32 * i, ~0u - 1, 32, 0, 0, 4, 0});
    const uint64_t rest = used + 40 * (uint64_t)n;
    std::vector<uint8_t> text((size_t)std::max<uint64_t>(64 + 4096, size > rest ? size - rest : 0), 0);
    // The record at .text's start: binary_info_id_and_string_t, type 6,
    // tag 'R','P', the SDK version's id, the address of its text.
    put16(text, 0, 6);
    put16(text, 2, 0x5052);
    put32(text, 4, 0x5360b3abu);
    put32(text, 8, last + 12);
    memcpy(text.data() + 12, "1.5.1", 6);
    for (uint32_t i = 0; i < 1024; i++) put32(text, 64 + 4 * (size_t)i, last);
    return build_elf(text, names, strtab, {0x08000040u, 0x08000040u + 4096}, more);
}

}  // namespace

std::vector<uint8_t> crafted_image(crafted_kind kind, uint64_t size) {
    if (size > 0xFFFFFFFFULL) return {};
    switch (kind) {
    case CRAFTED_COLLIDE: return collide(size);
    case CRAFTED_TWICE: return twice(size);
    case CRAFTED_DIGITS: return digits(size);
    case CRAFTED_TAIL: return tail(size);
    case CRAFTED_SYMTABS: return symtabs(size);
    case CRAFTED_FOLDER: return filled(size, "zlib-1.2.13/");
    case CRAFTED_SOURCE: return filled(size, std::string("ab.c", 5));
    case CRAFTED_DOTS: return filled(size, "1.1.");
    case CRAFTED_NINES: return filled(size, "9.");
    case CRAFTED_UNDERS: return filled(size, "1_");
    case CRAFTED_SYMHEADERS: return symheaders(size);
    case CRAFTED_ANCHORS: return anchors(size);
    default: return filled(size, "/lwip/src/core/a" + std::string(".c") + std::string(".c"));
    }
}
