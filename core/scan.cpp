#include "core/scan.h"
#include "core/scan_input.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <cinttypes>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <new>
#include <thread>

#include "core/image_file.h"
#include "evidence/ext_scan.h"
#include "evidence/extended.h"
#include "identify/coverage.h"
#include "identify/fingerprint.h"
#include "identify/review.h"
#include "identify/rule_set.h"
#include "identify/version.h"
#include "elf/elf_reader.h"
#include "base/sha256.h"


namespace {

struct file_closer {
    FILE *f;
    ~file_closer() {
        if (f) fclose(f);
    }
};

void fail(scan_result *r, status_code code, const char *msg) {
    r->ok = 0;
    r->code = code;
    copy_text(r->error, sizeof r->error, msg);
}

void drop_image(scan_result *r) {
    if (r->partial_image)
        image_free_partial(&r->elf);
    else
        elf_free(&r->elf);
    r->partial_image = 0;
}

void basename_of(const char *path, char out[256]) {
    const char *slash = strrchr(path, '/');
    const char *back = strrchr(path, '\\');
    const char *sep = slash > back ? slash : back;
    copy_text(out, 256, sep ? sep + 1 : path);
}

// The findings the writers print, from the finished record and hits, which
// signatures of rules hit (fingerprint_scan_set), so that each component
// lists every one, not only the 8 its match record keeps. Returns false
// when memory ran out.
bool fill_findings(scan_result *r, const rule_set &rules, const std::vector<uint8_t> &hits, const char *sha512) {
    scan_findings *f = new (std::nothrow) scan_findings;
    if (!f) return false;
    r->found = f;
    try {
        subject_facts &s = f->subject;
        s.path = r->path;
        s.name = r->name;
        s.file_size = r->file_size;
        s.kind = INPUT_ELF;
        s.elf_class = r->elf.size > 4 && r->elf.data[4] == 2 ? 64 : 32;
        s.big_endian = r->elf.size > 5 && r->elf.data[5] == 2;
        s.machine = r->machine;
        s.architecture = elf_machine_name(r->machine);
        s.hashes.push_back(file_hash{"SHA-256", r->sha256});
        if (sha512) s.hashes.push_back(file_hash{"SHA-512", sha512});
        s.symbols_scanned = r->syms.count;
        s.symbols_unattributed = r->unattributed;
        s.has_symbol_table = r->syms.count > 0;
        s.rules_used = rules.count;
        s.builtin_rules = rules.builtin_rules;
        // Where each rule's signatures start among the hits.
        std::vector<size_t> first((size_t)rules.count + 1, 0);
        for (int32_t i = 0; i < rules.count; i++) first[(size_t)i + 1] = first[(size_t)i] + (size_t)rules.table[i].n_sigs;
        const bool have_hits = hits.size() == first.back();
        f->components.reserve((size_t)r->match_count);
        for (int32_t i = 0; i < r->match_count; i++) {
            const component_match &m = r->matches[i];
            const int32_t index =
                m.rule_index >= 0 && m.rule_index < rules.count && &rules.table[m.rule_index] == m.rule
                    ? m.rule_index
                    : -1;
            component c = findings_component_of(m, index, have_hits && index >= 0 ? &hits[first[(size_t)index]] : nullptr);
            findings_add_match_version(&c, m);
            f->components.push_back(std::move(c));
        }
        f->versioned = r->versioned_count;
        for (int32_t g = 0; g < r->group_count; g++)
            f->groups.push_back(unattributed_group{r->groups[g].name, r->groups[g].count});
        f->group_total = r->all_groups > INT32_MAX ? INT32_MAX : (int32_t)r->all_groups;
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

// The matches of the rule set, all found, the first 64 in table order
// kept (only a set larger than the built-in one can find more).
int32_t match_set(scan_result *r, const rule_set &rules, symbol_claims *claims, std::vector<uint8_t> *hits,
                  ext_scan *ext) {
    std::vector<component_match> all;
    int32_t n = fingerprint_scan_set(rules, &r->syms, &all, claims, hits);
    // --extended: the review's near misses take every rule's score from
    // the same walk.
    if (ext && hits) ext_scan_scores(ext, rules, *hits);
    const int32_t cap = (int32_t)(sizeof r->matches / sizeof r->matches[0]);
    int32_t kept = n < cap ? n : cap;
    if (kept > 0) memcpy(r->matches, all.data(), (size_t)kept * sizeof all[0]);
    r->matches_dropped = n - kept;
    return kept;
}

// The version walk as the pieces of the file pass by.
uint64_t walk_keep_from(void *ctx) { return version_stream_keep_from((const version_stream *)ctx); }
void walk_piece(void *ctx, const uint8_t *bytes, uint64_t at, uint64_t len) {
    version_stream_feed((version_stream *)ctx, bytes, at, len);
}

// The second reading of the file, which hashes it and walks it for
// versions. It needs nothing the matching computes: the walk looks for the
// hints of every rule of the set (what it finds for one rule does not depend
// on the others), and the matches take their rule's findings afterwards. So
// it runs on a thread of its own from the start, while this one reads the
// tables and matches and tallies the names: hashing alone costs about what
// all of that costs together. Its last read waits until the tables have been
// read, so a file cut short at any moment fails that read; the record is
// touched only after the thread has ended.
struct file_pass {
    FILE *f = nullptr;
    uint64_t size = 0;
    std::vector<component_match> every;  // one per rule of the set, in its order
    version_stream *vs = nullptr;
    bool want_sha512 = false;
    char sha256[65] = "";
    char sha512[129] = "";
    status result;
    std::thread worker;
    bool deferred = false;  // no thread could be had: the pass runs in wait()
    // --extended: the pass waits to start until the section table is read,
    // which locates what the evidence readers' walk of the bytes passes
    // over (evidence/ext_scan.h), then feeds that walk too. The readers are
    // the pass's until it has ended; the record takes them then.
    bool held = false;
    std::unique_ptr<ext_scan> ext;
    image_pass both{};
    bool names_lost = false;  // the symbol list lost names to a failed allocation

    std::mutex lock;
    std::condition_variable changed;
    bool reads_done = false;  // the tables have been read, or will not be
    std::atomic<bool> cancelled{false};

    static bool gate(void *ctx, bool last) {
        file_pass *p = (file_pass *)ctx;
        if (last) {
            std::unique_lock<std::mutex> hold(p->lock);
            p->changed.wait(hold, [p] { return p->reads_done; });
        }
        return !p->cancelled.load(std::memory_order_relaxed);
    }

    void run() {
        const image_pass pass = ext ? both : image_pass{vs, walk_keep_from, walk_piece, this, gate};
        try {
            result = image_read_pieces(f, size, pass, sha256, want_sha512 ? sha512 : nullptr);
        } catch (const std::bad_alloc &) {  // the walk's tables, built on first use
            result = status_fail(STATUS_OUT_OF_MEMORY, "Not enough memory to read that file.");
        }
    }
    // The other reads of the file are over; cancel when the scan has failed
    // and the pass is of no more use.
    void tables_read(bool cancel) {
        {
            std::lock_guard<std::mutex> hold(lock);
            reads_done = true;
            if (cancel) cancelled = true;
        }
        changed.notify_all();
    }
    void wait() {
        if (worker.joinable()) worker.join();
        if (deferred) {
            deferred = false;
            run();
        }
    }
    ~file_pass() {
        if (worker.joinable()) {
            tables_read(true);
            worker.join();
        }
        version_stream_free(vs);
    }
};

// Starts the thread of the pass (or leaves the pass to wait()).
void pass_launch(file_pass *p) {
    p->held = false;
    try {
        p->worker = std::thread([p] { p->run(); });
    } catch (const std::exception &) {
        p->deferred = true;
    }
}

// --extended on an ELF file read in part: the evidence readers' walk of
// the bytes rides on the pass, which starts now. img holds the section
// table. When memory runs out the pass stays held and never starts.
void pass_extend(void *ctx, const elf_file *img) {
    file_pass *p = static_cast<file_pass *>(ctx);
    try {
        p->ext.reset(ext_scan_create(img));
        p->both = ext_scan_pass(p->ext.get(), p->vs, p->every.data(), (int32_t)p->every.size(), p, file_pass::gate);
    } catch (const std::bad_alloc &) {
        p->ext.reset();
        return;
    }
    pass_launch(p);
}

// Starts the pass over the file, or with hold only prepares it
// (pass_launch starts it). Fails only when memory runs out.
bool pass_start(file_pass *p, FILE *f, uint64_t size, const rule_set &rules, bool want_sha512, bool hold) {
    p->f = f;
    p->size = size;
    p->want_sha512 = want_sha512;
    try {
        p->every.assign((size_t)rules.count, component_match{});
        for (int32_t i = 0; i < rules.count; i++) {
            p->every[(size_t)i].rule = &rules.table[i];
            p->every[(size_t)i].rule_index = i;
        }
        p->vs = version_stream_begin(p->every.data(), rules.count, size);
    } catch (const std::bad_alloc &) {
        return false;
    }
    // The block functions are chosen on first use; choose them here, before
    // another thread hashes.
    (void)sha256_accelerated();
    if (hold)
        p->held = true;
    else
        pass_launch(p);
    return true;
}

// Waits for the pass and gives each match what the walk found for its rule,
// as the walk over the matches alone would have.
status pass_finish(file_pass *p, scan_result *r) {
    p->tables_read(false);
    p->wait();
    if (!p->result.ok()) return p->result;
    if (p->ext) {
        ext_scan_finish(p->ext.get());
        r->ext = p->ext.release();
    }
    version_stream_end(p->vs, p->every.data(), (int32_t)p->every.size());
    p->vs = nullptr;
    memcpy(r->sha256, p->sha256, sizeof r->sha256);
    for (int32_t i = 0; i < r->match_count; i++) {
        component_match &m = r->matches[i];
        if (!m.rule || !m.rule->version_hints || m.rule->n_version_hints == 0) continue;
        const component_match *found = nullptr;
        if (m.rule_index >= 0 && (size_t)m.rule_index < p->every.size() && p->every[(size_t)m.rule_index].rule == m.rule)
            found = &p->every[(size_t)m.rule_index];
        for (size_t j = 0; !found && j < p->every.size(); j++)
            if (p->every[j].rule == m.rule) found = &p->every[j];
        if (!found) continue;  // cannot happen: every match is of the set's rules
        memcpy(m.version, found->version, sizeof m.version);
        memcpy(m.source_path, found->source_path, sizeof m.source_path);
    }
    return status_ok();
}

// The analysis of the record's image. With a pass, the record holds only
// the tables, and the pass hashes the file and finds versions. On failure
// (memory ran out, the file could not be read again) the record holds no
// result.
status analyse(scan_result *r, const scan_options &opts, file_pass *pass) {
    const status no_memory = status_fail(STATUS_OUT_OF_MEMORY, "Not enough memory to read that file.");
    const rule_set &rules = opts.rules ? *opts.rules : rule_set_builtin();
    const elf_reader reader = elf_reader_over(r->elf.data, r->elf.size);
    // A list that lost names to a failed allocation would report a short
    // bill of materials as a complete one: the scan fails instead. A scan
    // in pieces listed the names as it read the tables.
    if (pass ? pass->names_lost : elf_symbols(reader, &r->syms) != 0) return no_memory;
    ext_scan *ext = pass ? pass->ext.get() : nullptr;
    // The matching walk notes which prefixes each name begins with, so the
    // tally below reads those notes instead of walking every name again.
    symbol_claims claims;
    std::vector<uint8_t> hits;
    try {
        r->match_count = match_set(r, rules, &claims, &hits, ext);
    } catch (const std::bad_alloc &) {
        return no_memory;
    }
    if (ext) {
        // The review's tally, of the same names less a few, is worked out
        // from more groups than the twelve the report keeps.
        try {
            ext->tally.resize(EXT_TALLY_GROUPS);
        } catch (const std::bad_alloc &) {
            return no_memory;
        }
        const int32_t n = coverage_families_claims(&r->syms, &claims, r->matches, r->match_count, ext->tally.data(),
                                                   EXT_TALLY_GROUPS, &r->unattributed, &r->all_groups);
        ext->tally.resize((size_t)n);
        ext->tally_complete = n < EXT_TALLY_GROUPS;
        ext->tally_unattributed = r->unattributed;
        r->group_count = std::min(n, (int32_t)12);
        std::copy(ext->tally.begin(), ext->tally.begin() + r->group_count, r->groups);
    } else {
        r->group_count = coverage_families_claims(&r->syms, &claims, r->matches, r->match_count, r->groups, 12,
                                                  &r->unattributed, &r->all_groups);
    }
    claims_free(&claims);
    // --extended: what its analysis and review take from the names alone is
    // worked out while the pass still reads the file.
    if (ext) extended_prepare(r, ext, rules);
    if (pass) {
        const status st = pass_finish(pass, r);
        if (!st.ok()) return st;
    } else if (opts.review_versions && !opts.extended && r->match_count > 0) {
        // The walk of fingerprint_resolve_versions, watched for the review.
        version_stream *vs = nullptr;
        try {
            vs = version_stream_begin(r->matches, r->match_count, r->elf.size);
            r->versions = review_versions_watch(vs, r->matches, r->match_count);
            version_stream_feed(vs, r->elf.data, 0, r->elf.size);
        } catch (const std::bad_alloc &) {
            version_stream_free(vs);
            return no_memory;
        }
        version_stream_end(vs, r->matches, r->match_count);
        sha256_hex(r->elf.data, r->elf.size, r->sha256);
    } else {
        fingerprint_resolve_versions(&r->elf, r->matches, r->match_count);
        sha256_hex(r->elf.data, r->elf.size, r->sha256);
    }
    r->versioned_count = 0;
    for (int32_t i = 0; i < r->match_count; i++)
        if (r->matches[i].version[0] != '\0') r->versioned_count++;
    r->file_size = r->elf.size;
    r->machine = elf_header(reader).machine;
    // A scan that reads the file in pieces hashes with SHA-512 as it reads,
    // when asked; the writers hash a whole image themselves.
    if (!fill_findings(r, rules, hits, pass && pass->want_sha512 ? pass->sha512 : nullptr)) return no_memory;
    r->ok = 1;
    r->code = STATUS_OK;
    return status_ok();
}

// Releases everything a failed analysis left, keeping path and name.
void drop_analysis(scan_result *r) {
    delete r->ext;
    r->ext = nullptr;
    review_versions_free(r->versions);
    r->versions = nullptr;
    delete r->found;
    r->found = nullptr;
    symtab_free(&r->syms);
    drop_image(r);
}

// --extended reads what the specified scan refuses for want of symbols: a
// file that is not ELF at all, and an ELF file whose symbol list is empty
// (core/scan_input). False when the scan refuses it as before.
bool read_as_input(scan_result *r, const scan_options &opts, bool is_elf) {
    if (!opts.extended) return false;
    if (!is_elf && opts.input_format == CONTAINER_ELF + 1) return false;
    if (!is_elf && r->elf.size >= 4 && memcmp(r->elf.data, "\x7f" "ELF", 4) == 0) return false;
    scan_input_read(r, opts, is_elf);
    return true;
}

// --extended --input-format names a container: the file is read as that
// whatever its content, an ELF file too.
bool forced_container(const scan_options &opts) {
    return opts.extended && opts.input_format > 0 && opts.input_format != CONTAINER_ELF + 1;
}

// The size-limit message: the product's text for the default 512 MiB.
void too_large(scan_result *r, uint64_t limit) {
    char msg[320];
    if (limit % (1024 * 1024) == 0)
        snprintf(msg, sizeof msg, "That file is larger than %" PRIu64 " MB.", limit / (1024 * 1024));
    else
        snprintf(msg, sizeof msg, "That file is larger than %" PRIu64 " bytes.", limit);
    size_t n = strlen(msg);
    snprintf(msg + n, sizeof msg - n, "%s",
             " Firmware images are not normally anywhere near this size - check you picked the right file.");
    fail(r, STATUS_TOO_LARGE, msg);
}

}  // namespace

void copy_text(char *dst, size_t cap, const char *src) {
    if (cap == 0) return;
    size_t n = 0;
    if (src)
        while (n + 1 < cap && src[n] != '\0') n++;
    memcpy(dst, src ? src : "", n);
    dst[n] = '\0';
}

namespace {

// A scan that memory ran out for where no step of it caught that: the
// record is emptied of all it held but its path and name, and fails with
// the entry's own out-of-memory message (in st), never with a short list.
void fail_guarded(scan_result *r, const status &st) {
    if (st.ok()) return;
    char path[sizeof r->path], name[sizeof r->name];
    memcpy(path, r->path, sizeof path);
    memcpy(name, r->name, sizeof name);
    scan_free(r);
    memset(r, 0, sizeof *r);
    memcpy(r->path, path, sizeof path);
    memcpy(r->name, name, sizeof name);
    fail(r, st.code, st.message.empty() ? "Not enough memory." : st.message.c_str());
}

void scan_file_body(const char *path, const scan_options &opts, scan_result *r) {
    copy_text(r->path, sizeof r->path, path);
    basename_of(path, r->name);

    file_closer fc{image_open(path)};
    if (!fc.f) {
        fail(r, STATUS_OPEN_FAILED, "That file could not be opened. Check the path and that you have permission to read it.");
        return;
    }
    int64_t len = image_length(fc.f);
    if (len <= 0) {
        fail(r, STATUS_EMPTY, "That file is empty.");
        return;
    }
    if ((uint64_t)len > opts.max_file_size) {
        too_large(r, opts.max_file_size);
        return;
    }
    if (forced_container(opts)) {
        status st = image_read_whole(fc.f, (uint64_t)len, &r->elf);
        if (!st.ok()) return fail(r, st.code, st.message.c_str());
        return scan_input_read(r, opts, false);
    }
    // The default scan keeps only the tables it analyses and reads the
    // whole file once more in pieces to hash it and find versions, so its
    // memory follows the symbol tables, not the image; --extended reads
    // what it needs beside it. Callers that read the image afterwards get
    // it whole.
    const bool whole = opts.keep_image != 0;
    file_pass pass;
    const bool pass_ready = !whole && pass_start(&pass, fc.f, (uint64_t)len, opts.rules ? *opts.rules : rule_set_builtin(),
                                                 opts.sha512 != 0, opts.extended != 0);
    // --extended: the pass starts as soon as the section table is read.
    status st = whole ? image_read_whole(fc.f, (uint64_t)len, &r->elf)
                : pass_ready && pass.held ? image_read_partial(fc.f, (uint64_t)len, opts, &r->elf, pass_extend, &pass)
                                          : image_read_partial(fc.f, (uint64_t)len, opts, &r->elf);
    // Set at once, so that memory running out anywhere below releases the
    // image as it was made (fail_guarded).
    r->partial_image = st.ok() && !whole;
    if (st.ok() && pass_ready && pass.held) {
        // The pass never started: memory ran out. tables_read below
        // cancels it.
        image_free_partial(&r->elf);
        st = status_fail(STATUS_OUT_OF_MEMORY, "Not enough memory to read that file.");
    }
    if (st.ok() && !whole) {
        // The names, before the pass's last read; the symbol tables'
        // entries are read a second time rather than kept when the caller
        // never lists them from the image.
        const bool names_only = opts.symbol_names_only && !opts.extended;
        const int got = names_only ? image_symbol_names(fc.f, &r->elf, &r->syms)
                                   : elf_symbols(elf_reader_over(r->elf.data, r->elf.size), &r->syms);
        pass.names_lost = got == -1;
        if (got == -2) {
            image_free_partial(&r->elf);
            st = status_fail(STATUS_READ_FAILED, "That file could not be read to the end.");
        }
    }
    if (st.ok() && pass.ext && r->syms.count > 0 && !pass.names_lost) {
        // Before the pass's last read, as the tables are: a file cut short
        // after the readers followed a symbol into it fails that read.
        try {
            ext_scan_symbols(pass.ext.get(), &r->elf, &r->syms, fc.f);
        } catch (const std::bad_alloc &) {
            pass.names_lost = true;
        }
    }
    if (!whole) pass.tables_read(!st.ok() || !pass_ready);
    if (st.ok() && !whole && !pass_ready) {
        symtab_free(&r->syms);
        image_free_partial(&r->elf);
        st = status_fail(STATUS_OUT_OF_MEMORY, "Not enough memory to read that file.");
    }
    r->partial_image = st.ok() && !whole;
    if (!whole && st.code == STATUS_NOT_ELF && opts.extended) {
        // --extended reads a file that is not ELF whole, as the input it is.
        const status refused = st;
        st = image_read_whole(fc.f, (uint64_t)len, &r->elf);
        if (st.ok()) {
            if (read_as_input(r, opts, false)) return;
            drop_image(r);
            st = refused;
        }
    }
    if (st.ok() && whole) {
        fclose(fc.f);
        fc.f = nullptr;
        elf_reader reader;
        st = elf_open(r->elf.data, r->elf.size, opts, &reader);
        if (!st.ok()) {
            if (st.code == STATUS_NOT_ELF && read_as_input(r, opts, false)) return;
            drop_image(r);
        }
    }
    if (!st.ok()) {
        fail(r, st.code, st.message.c_str());
        return;
    }
    st = analyse(r, opts, whole ? nullptr : &pass);
    if (!st.ok()) {
        drop_analysis(r);
        fail(r, st.code, st.message.c_str());
        return;
    }
    if (r->syms.count == 0) {
        // The readers rode on the pass in vain: a file without names is
        // read as its image is (read_as_input), not from its tables.
        delete r->ext;
        r->ext = nullptr;
        if (opts.extended && r->partial_image) {
            // Read as its loadable image, which takes the whole file.
            drop_image(r);
            st = image_read_whole(fc.f, (uint64_t)len, &r->elf);
            if (!st.ok()) {
                drop_analysis(r);
                fail(r, st.code, st.message.c_str());
                return;
            }
        }
        if (read_as_input(r, opts, true)) return;
        fail(r, STATUS_STRIPPED,
             "That firmware has been stripped - it carries no symbol table, so there is nothing to identify "
             "components by.\n\nUse the unstripped .elf from your build directory. That is the file your linker "
             "produces, before objcopy or strip.");
    }
}

void scan_memory_body(const uint8_t *bytes, uint64_t count, const char *name, const scan_options &opts,
                      scan_result *r) {
    copy_text(r->path, sizeof r->path, name ? name : "firmware.elf");
    basename_of(name ? name : "firmware.elf", r->name);  // the whole name, not the cut copy
    if (count < 52 || !bytes) {
        fail(r, STATUS_TOO_SMALL, "That file is too small to be firmware.");
        return;
    }
    r->elf.data = elf_alloc_image(count);
    if (!r->elf.data) {
        fail(r, STATUS_OUT_OF_MEMORY, "Not enough memory.");
        return;
    }
    r->elf.size = count;
    memcpy(r->elf.data, bytes, (size_t)count);
    if (forced_container(opts)) return scan_input_read(r, opts, false);
    elf_reader reader;
    status st = elf_open(r->elf.data, r->elf.size, opts, &reader);
    if (!st.ok()) {
        if (st.code == STATUS_NOT_ELF && read_as_input(r, opts, false)) return;
        // elf_validate says why on stderr, as the in-memory scan always has.
        if (!opts.extended) elf_validate(&r->elf);
        drop_image(r);
        // --extended reads more classes than the one the old message names.
        fail(r, STATUS_BAD_LAYOUT, opts.extended ? st.message.c_str() : "That is not a 32-bit little-endian ELF file.");
        return;
    }
    if (!analyse(r, opts, nullptr).ok()) {
        drop_analysis(r);
        fail(r, STATUS_OUT_OF_MEMORY, "Not enough memory.");
        return;
    }
    if (r->syms.count == 0) read_as_input(r, opts, true);
}

}  // namespace

void scan_file(const char *path, scan_result *r) { scan_file_with(path, scan_options_default(), r); }

void scan_file_with(const char *path, const scan_options &opts, scan_result *r) {
    memset(r, 0, sizeof *r);
    fail_guarded(r, status_guard("Not enough memory to read that file.", [&] { scan_file_body(path, opts, r); }));
}

void scan_memory(const uint8_t *bytes, uint64_t count, const char *name, scan_result *r) {
    scan_memory_with(bytes, count, name, scan_options_default(), r);
}

void scan_memory_with(const uint8_t *bytes, uint64_t count, const char *name, const scan_options &opts,
                      scan_result *r) {
    memset(r, 0, sizeof *r);
    fail_guarded(r, status_guard("Not enough memory.", [&] { scan_memory_body(bytes, count, name, opts, r); }));
}

void scan_free(scan_result *r) {
    delete r->ext;
    r->ext = nullptr;
    review_versions_free(r->versions);
    r->versions = nullptr;
    delete r->input;
    r->input = nullptr;
    delete r->found;
    r->found = nullptr;
    symtab_free(&r->syms);
    drop_image(r);
}
