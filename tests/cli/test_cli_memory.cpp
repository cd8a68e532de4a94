// Memory running out part-way: every allocation near the end of a run is
// made to fail in turn (alloc_fault), and the run must fail with a clear
// message and change nothing, or succeed with the whole document; never
// leave a short one in place or end the process.
#include <gtest/gtest.h>

#include <cstdlib>

#include "alloc_fault.h"
#include "cli_test_support.h"
#include "elf_builder.h"
#include "identify/rules_json.h"

using namespace cli_test;

namespace {

const std::string &fixture() {
    static const std::string path = [] {
        ElfBuilder b;
        b.add_string("/src/zlib-1.2.13/deflate.c");
        b.add_symbols({"zlibVersion", "inflateInit_", "deflateInit_", "adler32", "inflateEnd", "app_main", "app_tick"});
        return write_temp_file("memory-fixture.elf", b.build());
    }();
    return path;
}

// cli_run with the k-th allocation of this thread failing (0: none).
Result run_failing(std::vector<std::string> args, uint64_t k, uint64_t *count, bool *fired) {
    args.insert(args.begin(), "kestrum-cli");
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    FILE *out = tmpfile(), *err = tmpfile();
    Result r;
    if (!out || !err) return r;
    alloc_fault::arm(k);
    r.status = cli_run((int)args.size(), argv.data(), out, err);
    *count = alloc_fault::disarm();
    *fired = alloc_fault::fired();
    r.out = read_stream(out);
    r.err = read_stream(err);
    fclose(out);
    fclose(err);
    return r;
}

struct epoch_fixed {
    epoch_fixed() { setenv("SOURCE_DATE_EPOCH", "1738311300", 1); }
    ~epoch_fixed() { unsetenv("SOURCE_DATE_EPOCH"); }
};

}  // namespace

// A writer that runs out of memory leaves the old report as it was (or
// standard output empty), makes no temporary file, and the run ends with
// status 3 and the writer's message.
TEST(CliMemory, AWriterThatRunsOutOfMemoryWritesNothing) {
    struct row {
        std::vector<std::string> options;
        bool to_stdout;
    };
    const row rows[] = {
        {{"-f", "text", "-v", "-s"}, false},
        {{"-f", "html"}, false},
        {{"-f", "cyclonedx"}, false},
        {{"-f", "spdx"}, false},
        {{"-f", "spdx-2.3"}, false},
        {{"-f", "cyclonedx", "--extended"}, false},
        {{"-f", "text", "--extended"}, true},
        {{"-f", "spdx", "--extended"}, true},
    };
    const epoch_fixed epoch;
    const std::string old = "the report of an earlier run\n";
    for (const row &w : rows) {
        TempDir dir;
        const std::string target = dir / "report";
        std::vector<std::string> args = w.options;
        if (!w.to_stdout) args.insert(args.end(), {"-o", target});
        args.push_back(fixture());
        const std::string label = ::testing::PrintToString(args);
        spit(target, old);

        // Once to build what is built on first use, once to count.
        uint64_t total = 0;
        bool fired = false;
        Result whole = run_failing(args, 0, &total, &fired);
        ASSERT_EQ(whole.status, 0) << label << whole.err;
        const std::string document = w.to_stdout ? whole.out : slurp(target);
        ASSERT_GT(document.size(), 100u) << label;
        spit(target, old);
        run_failing(args, 0, &total, &fired);
        spit(target, old);

        const std::string writer_failed = "error: cannot write '" + (w.to_stdout ? "standard output" : target) +
                                          "': Not enough memory to build the report\n";
        bool writer_seen = false;
        // From the last allocation back: those after the writer (the save),
        // then the writer's own.
        for (uint64_t k = total; k > 0 && k + 400 > total && !writer_seen; k--) {
            uint64_t made = 0;
            Result r = run_failing(args, k, &made, &fired);
            if (!fired) continue;
            const std::string at = label + " allocation " + std::to_string(k);
            std::vector<std::string> names = dir.names();
            if (r.status == 0) {
                // An allocation the run could do without.
                EXPECT_EQ(w.to_stdout ? r.out : slurp(target), document) << at;
            } else {
                // Failed before the report was written, or after it was
                // written whole (the gates, the messages): never between.
                EXPECT_TRUE(r.status == 2 || r.status == 3) << at << r.err;
                EXPECT_NE(r.err, "") << at;
                const std::string now = w.to_stdout ? r.out : slurp(target);
                EXPECT_TRUE(now == (w.to_stdout ? "" : old) || now == document) << at << now;
                if (w.to_stdout) {
                    EXPECT_EQ(slurp(target), old) << at;
                }
                EXPECT_EQ(names, std::vector<std::string>{"report"}) << at;
            }
            writer_seen = r.err == writer_failed;
            spit(target, old);
        }
        EXPECT_TRUE(writer_seen) << label << ": no allocation of the writer was made to fail";
    }
}

// A rule file that memory runs out for is one error with its message, and
// the table is the one before it, ready to scan with.
TEST(CliMemory, ARuleFileThatRunsOutOfMemoryLeavesTheTableAsItWas) {
    const std::string text = slurp(std::string(KESTRUM_SOURCE_DIR) + "/samples/rules/libyaml.json");
    ASSERT_NE(text, "<missing>");
    loaded_rules table;
    rules_init(&table, true);
    const int32_t builtin = table.set.count;
    bool done = false;
    for (uint64_t k = 1; k < 100000 && !done; k++) {
        std::vector<std::string> messages;
        alloc_fault::arm(k);
        const int32_t errors = rules_add_json(&table, "mine.json", text.data(), text.size(), &messages);
        alloc_fault::disarm();
        const std::string at = "allocation " + std::to_string(k);
        if (errors == 0) {
            // Every allocation made, or one the reader could do without
            // (a sort's scratch buffer).
            ASSERT_EQ(table.set.count, builtin + 1) << at;
            ASSERT_NE(table.set.index, nullptr) << at;
            ASSERT_EQ(table.set.origin, "built-in, mine.json") << at;
            done = !alloc_fault::fired();
            rules_init(&table, true);
            continue;
        }
        ASSERT_EQ(errors, 1) << at;
        ASSERT_EQ(messages, std::vector<std::string>{"mine.json: not enough memory to read the rule file"}) << at;
        ASSERT_EQ(table.set.count, builtin) << at;
        ASSERT_EQ(table.set.table, table.set.owned.data()) << at;
        ASSERT_NE(table.set.index, nullptr) << at;
        ASSERT_EQ(table.set.origin, "built-in") << at;
        ASSERT_TRUE(table.files.empty()) << at;
        ASSERT_EQ(table.file_of.size(), (size_t)builtin) << at;
    }
    EXPECT_TRUE(done);
}
