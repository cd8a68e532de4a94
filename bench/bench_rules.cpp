// Rule files at scale: a rule file of 1,000 components of 10 signatures
// each, generated from the image's own symbol names so that the index is
// walked as deep as real names go, scanned beside the built-in database
// alone. Both scans run alternately in one process; the medians are
// printed side by side with their ratio, and the time to read the file.
//
//   kestrum_bench_rules IMAGE [--runs N] [--components N] [--deep] [--write FILE]
//
// With --shared DIR it writes instead, for bench/crafted.sh, an image of N
// names (default 200,000) 'a' x 256 and a tail of letters (prefixed.elf),
// and three rule files of which that image is the worst case or none:
// 4,073 components all on the prefix "a" (rules-shared.json), 256 on the
// nested prefixes a, aa, ... up to 256 bytes (rules-nested.json), and 4,073
// on distinct prefixes no name begins with (rules-distinct.json).
//
//   kestrum_bench_rules --shared DIR [--names N]
#include <algorithm>
#include <chrono>
#include <ctime>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/scan.h"
#include "identify/rules_json.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// CPU time of the process: on a machine shared with other work the wall
// clock says more about the neighbours than about the scan.
double cpu_now() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

uint64_t g_state = 0x9E3779B97F4A7C15ull;
bool g_deep = false;  // --deep: the patterns are the image's own names with a tail
uint64_t next_random() {
    g_state ^= g_state << 13;
    g_state ^= g_state >> 7;
    g_state ^= g_state << 17;
    return g_state;
}

bool plain_name(const char *s) {
    size_t n = strlen(s);
    if (n < 4 || n > 200) return false;
    for (size_t i = 0; i < n; i++)
        if ((unsigned char)s[i] < 0x21 || s[i] == '"' || s[i] == '\\' || (unsigned char)s[i] > 0x7E) return false;
    return true;
}

// Components 0..9 are made of names the image holds, so they are found.
// The others are vendor libraries with a prefix of their own that the
// image does not hold (vnd17_ and names under it); with --deep, the worst
// case for the index instead: image names with a tail no name has (exact)
// or a cut name with a tail (prefix), which the walk follows to the last
// byte before it fails.
std::string make_rules(const std::vector<std::string> &names, int n_components) {
    std::string t = "{\n  \"kestrum_rules\": 1,\n  \"components\": [\n";
    for (int c = 0; c < n_components; c++) {
        bool real = c < 10;
        std::string tag = "~" + std::to_string(c);
        t += std::string(c ? ",\n" : "") + "    {\"name\": \"Vendor component " + std::to_string(c) +
             "\", \"supplier\": \"Vendor\", \"purl\": \"pkg:generic/vendor-" + std::to_string(c) +
             "\", \"threshold\": " + (real ? "6" : "30") + ",\n     \"signatures\": [";
        std::vector<std::string> used;
        for (int i = 0; i < 10; i++) {
            std::string sig;
            do {
                const std::string &s = names[next_random() % names.size()];
                if (!real && !g_deep) {
                    // A vendor library of its own: a prefix of its own and
                    // function names under it.
                    std::string base = "vnd" + std::to_string(c) + "_";
                    sig = i == 9 ? "{\"prefix\": \"" + base + "\", \"weight\": 3, \"min_count\": 4}"
                                 : "{\"exact\": \"" + base + s + "\", \"weight\": 3}";
                } else if (real)
                    sig = "{\"exact\": \"" + s + "\", \"weight\": 3}";
                else if (i % 3 == 2)
                    sig = "{\"prefix\": \"" + s.substr(0, 3 + next_random() % (s.size() - 3)) + tag +
                          "\", \"weight\": 3, \"min_count\": 2}";
                else
                    sig = "{\"exact\": \"" + s + tag + "\", \"weight\": 3}";
            } while (std::find(used.begin(), used.end(), sig) != used.end());
            used.push_back(sig);
            t += std::string(i ? ", " : "") + sig;
        }
        t += "],\n     \"version_hints\": [\"vendor" + std::to_string(c) + "-\"], \"namespaces\": [\"vnd" +
             std::to_string(c) + "_\"]}";
    }
    return t + "\n  ]\n}\n";
}

void put_le(std::vector<uint8_t> &v, size_t at, uint32_t x, int bytes) {
    for (int i = 0; i < bytes; i++) v[at + (size_t)i] = (uint8_t)(x >> (8 * i));
}

// An ELF32 little-endian ARM image with one function symbol per name:
// header, .symtab, .strtab, .shstrtab and the section table.
std::vector<uint8_t> names_elf(const std::vector<std::string> &names) {
    static const char shstr[] = "\0.text\0.symtab\0.strtab\0.shstrtab";
    std::vector<uint8_t> strtab(1, 0);
    std::vector<uint32_t> at;
    for (const std::string &n : names) {
        at.push_back((uint32_t)strtab.size());
        strtab.insert(strtab.end(), n.begin(), n.end());
        strtab.push_back(0);
    }
    const uint64_t sym_off = 64, nsyms = names.size() + 1;
    const uint64_t str_off = sym_off + nsyms * 16;
    const uint64_t shstr_off = (str_off + strtab.size() + 3) & ~3ull;
    const uint64_t sh_off = (shstr_off + sizeof shstr + 3) & ~3ull;
    std::vector<uint8_t> v((size_t)(sh_off + 5 * 40), 0);
    const uint8_t ident[7] = {0x7F, 'E', 'L', 'F', 1, 1, 1};
    memcpy(v.data(), ident, sizeof ident);
    put_le(v, 16, 2, 2);
    put_le(v, 18, 0x28, 2);
    put_le(v, 20, 1, 4);
    put_le(v, 32, (uint32_t)sh_off, 4);
    put_le(v, 40, 52, 2);
    put_le(v, 46, 40, 2);
    put_le(v, 48, 5, 2);
    put_le(v, 50, 4, 2);
    for (size_t i = 0; i < names.size(); i++) {
        const size_t e = (size_t)(sym_off + 16 * (i + 1));
        put_le(v, e, at[i], 4);
        put_le(v, e + 4, 0x08000001u + 4 * (uint32_t)i, 4);
        put_le(v, e + 8, 4, 4);
        v[e + 12] = 0x12;  // global function
        put_le(v, e + 14, 1, 2);
    }
    memcpy(v.data() + str_off, strtab.data(), strtab.size());
    memcpy(v.data() + shstr_off, shstr, sizeof shstr);
    const uint32_t sections[5][10] = {
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {1, 1, 6, 0x08000000, 64, 0, 0, 0, 4, 0},
        {7, 2, 0, 0, (uint32_t)sym_off, (uint32_t)(nsyms * 16), 3, 1, 4, 16},
        {15, 3, 0, 0, (uint32_t)str_off, (uint32_t)strtab.size(), 0, 0, 1, 0},
        {23, 3, 0, 0, (uint32_t)shstr_off, (uint32_t)sizeof shstr, 0, 0, 1, 0},
    };
    for (int sct = 0; sct < 5; sct++)
        for (int f = 0; f < 10; f++) put_le(v, (size_t)(sh_off + 40 * sct + 4 * f), sections[sct][f], 4);
    return v;
}

// One component per entry of prefixes: the prefix as an exact name, as a
// prefix signature that needs more names than any image holds, and as its
// namespace; a threshold only the prefix signature with a million names reaches, so every one is weighed for
// every name and is a near miss with --extended.
std::string shared_rules(const std::vector<std::string> &prefixes) {
    std::string t = "{\"kestrum_rules\": 1, \"components\": [\n";
    for (size_t c = 0; c < prefixes.size(); c++) {
        const std::string &p = prefixes[c];
        t += std::string(c ? ",\n" : "") + "{\"name\": \"Shared " + std::to_string(c) +
             "\", \"threshold\": 5, \"signatures\": [{\"exact\": \"" + p + "\", \"weight\": 2}, {\"prefix\": \"" + p +
             "\", \"weight\": 3, \"min_count\": 1000000}], \"namespaces\": [\"" + p + "\"]}";
    }
    return t + "\n]}\n";
}

bool write_file(const std::string &path, const void *data, size_t n) {
    FILE *f = fopen(path.c_str(), "wb");
    bool ok = f && fwrite(data, 1, n, f) == n;
    if (f && fclose(f) != 0) ok = false;
    if (!ok) fprintf(stderr, "%s: could not be written\n", path.c_str());
    return ok;
}

int write_shared(const std::string &dir, uint64_t n_names) {
    std::vector<std::string> names;
    names.reserve((size_t)n_names);
    for (uint64_t i = 0; i < n_names; i++) {
        std::string n(256, 'a');
        for (uint64_t x = i; n.size() < 256 + 5; x /= 26) n += (char)('b' + x % 25);
        names.push_back(n);
    }
    const std::vector<uint8_t> image = names_elf(names);
    std::vector<std::string> shared(4073, "a"), nested, distinct;
    for (size_t d = 1; d <= 256; d++) nested.push_back(std::string(d, 'a'));
    for (int c = 0; c < 4073; c++) distinct.push_back("q" + std::to_string(c) + "_");
    const std::string files[3][2] = {{"rules-shared.json", shared_rules(shared)},
                                     {"rules-nested.json", shared_rules(nested)},
                                     {"rules-distinct.json", shared_rules(distinct)}};
    if (!write_file(dir + "/prefixed.elf", image.data(), image.size())) return 1;
    for (const auto &f : files)
        if (!write_file(dir + "/" + f[0], f[1].data(), f[1].size())) return 1;
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    const char *image = nullptr, *write_to = nullptr, *shared_dir = nullptr;
    int runs = 7, n_components = 1000;
    uint64_t n_names = 200000;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--shared") && i + 1 < argc) shared_dir = argv[++i];
        else if (!strcmp(argv[i], "--names") && i + 1 < argc) n_names = strtoull(argv[++i], nullptr, 10);
        else if (!strcmp(argv[i], "--runs") && i + 1 < argc) runs = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--components") && i + 1 < argc) n_components = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--write") && i + 1 < argc) write_to = argv[++i];
        else if (!strcmp(argv[i], "--deep")) g_deep = true;
        else image = argv[i];
    }
    if (shared_dir) return write_shared(shared_dir, n_names);
    if (!image || runs < 1 || n_components < 10) {
        fprintf(stderr, "usage: kestrum_bench_rules IMAGE [--runs N] [--components N] [--deep] [--write FILE]\n");
        return 2;
    }

    scan_result *r = static_cast<scan_result *>(calloc(1, sizeof(scan_result)));
    scan_file(image, r);
    if (!r->ok) {
        fprintf(stderr, "%s: %s\n", image, r->error);
        return 1;
    }
    std::vector<std::string> names;
    for (uint64_t i = 0; i < r->syms.count; i++)
        if (plain_name(r->syms.names[i])) names.push_back(r->syms.names[i]);
    uint64_t n_syms = r->syms.count;
    scan_free(r);
    std::string text = make_rules(names, n_components);
    if (write_to) {
        FILE *f = fopen(write_to, "wb");
        if (!f || fwrite(text.data(), 1, text.size(), f) != text.size() || fclose(f) != 0) return 1;
    }

    std::vector<double> read_times;
    loaded_rules set;
    for (int i = 0; i < runs; i++) {
        auto t0 = std::chrono::steady_clock::now();
        rules_init(&set, true);
        std::vector<std::string> msgs;
        if (rules_add_json(&set, "generated.json", text.data(), text.size(), &msgs) != 0) {
            fprintf(stderr, "%s\n", msgs.empty() ? "rule file refused" : msgs[0].c_str());
            return 1;
        }
        read_times.push_back(seconds_since(t0));
    }

    scan_options with = scan_options_default();
    with.rules = &set.set;
    std::vector<double> plain, rules, plain_cpu, rules_cpu;
    int32_t found_plain = 0, found_rules = 0;
    for (int i = 0; i < runs; i++) {
        auto t0 = std::chrono::steady_clock::now();
        double c0 = cpu_now();
        scan_file(image, r);
        plain_cpu.push_back(cpu_now() - c0);
        plain.push_back(seconds_since(t0));
        found_plain = r->match_count;
        scan_free(r);
        t0 = std::chrono::steady_clock::now();
        c0 = cpu_now();
        scan_file_with(image, with, r);
        rules_cpu.push_back(cpu_now() - c0);
        rules.push_back(seconds_since(t0));
        found_rules = r->match_count;
        scan_free(r);
    }
    free(r);
    double mp = median(plain), mr = median(rules), mread = median(read_times);
    double cp = median(plain_cpu), cr = median(rules_cpu);
    printf("image %s: %" PRIu64 " symbols; rule file %zu bytes, %d components x 10 signatures (%s)\n", image,
           n_syms, text.size(), n_components, g_deep ? "--deep" : "vendor prefixes");
    printf("%-34s %10s %10s %8s\n", "medians", "wall s", "CPU s", "found");
    printf("%-34s %10.3f %10.3f %8d\n", "built-in database (23 rules)", mp, cp, found_plain);
    printf("%-34s %10.3f %10.3f %8d\n", "with the rule file", mr, cr, found_rules);
    printf("%-34s %10.3f\n", "reading the rule file", mread);
    printf("ratio wall %.3f, CPU %.3f; with the reading, wall %.3f (%d runs each, alternating)\n", mr / mp, cr / cp,
           (mr + mread) / mp, runs);
    return 0;
}
