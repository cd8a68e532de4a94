// Rule files at scale: a rule file of 1,000 components of 10 signatures
// each, generated from the image's own symbol names so that the index is
// walked as deep as real names go, scanned beside the built-in database
// alone. Both scans run alternately in one process; the medians are
// printed side by side with their ratio, and the time to read the file.
//
//   kestrum_bench_rules IMAGE [--runs N] [--components N] [--deep] [--write FILE]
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

}  // namespace

int main(int argc, char **argv) {
    const char *image = nullptr, *write_to = nullptr;
    int runs = 7, n_components = 1000;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--runs") && i + 1 < argc) runs = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--components") && i + 1 < argc) n_components = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--write") && i + 1 < argc) write_to = argv[++i];
        else if (!strcmp(argv[i], "--deep")) g_deep = true;
        else image = argv[i];
    }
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
