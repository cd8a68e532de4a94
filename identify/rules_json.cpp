// Rule files. The JSON is parsed by nlohmann's SAX reader into a small tree
// that remembers where each value begins, so that every fault found later
// (a weight out of range, a name already taken) can name its line and
// column; the tree is then checked against the one fixed layout.
#include "identify/rules_json.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/visible_text.h"
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// ---------------------------------------------------------------------------
// Where the reader stands. nlohmann's SAX events do not say where a value
// begins, so the input goes through an iterator that records how far the
// reader has read; at each event the token just read ends there, and its
// start is found by stepping back over it.

struct reading_iter {
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char *;
    using reference = const char &;

    // p walks the text and base is its start, so p - base is the offset. read points at the
    // tree_builder's counter, which each SAX event looks at.
    const char *p = nullptr;
    const char *base = nullptr;
    size_t *read = nullptr;  // bytes read so far

    // Dereferencing marks the byte as read. read only grows, so the copies of the iterator the
    // parser keeps cannot move it back. Reading the byte at offset 9 makes read at least 10.
    reference operator*() const {
        size_t at = (size_t)(p - base) + 1;
        if (at > *read) *read = at;
        return *p;
    }
    reading_iter &operator++() {
        ++p;
        return *this;
    }
    reading_iter operator++(int) {
        reading_iter old = *this;
        ++p;
        return old;
    }
    // Equality compares positions only: the parser stops when first reaches last, at text + len.
    bool operator==(const reading_iter &o) const { return p == o.p; }
    bool operator!=(const reading_iter &o) const { return p != o.p; }
};

// The bytes a JSON number may contain, stepped back over to find where a number began.
bool number_byte(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

enum token_kind { TOKEN_STRING, TOKEN_NUMBER, TOKEN_WORD, TOKEN_OPEN };

// The offset of the first byte of the token that ends at or just before end
// (a number is followed by the one byte the reader looked ahead).
size_t token_start(const char *text, size_t end, token_kind kind) {
    if (end == 0) return 0;
    size_t p = end;
    switch (kind) {
    // An open brace or bracket is reported as soon as it is read, so it is the byte just before
    // end.
    case TOKEN_OPEN:
        return end - 1;
    case TOKEN_STRING:
        // The closing quote is at end - 1; the opening one is the nearest
        // quote before it that is not escaped (the string was valid JSON).
        for (p = end - 1; p > 0;) {
            // A quote after an odd number of backslashes is escaped and skipped. After an even
            // number, the backslashes escape each other and the quote opens the string.
            p--;
            if (text[p] != '"') continue;
            size_t slashes = 0;
            while (slashes < p && text[p - 1 - slashes] == '\\') slashes++;
            if (slashes % 2 == 0) return p;
        }
        return 0;
    case TOKEN_NUMBER:
        // The reader looked one byte past the number to see that it had ended, so that byte is
        // dropped first unless it is a number byte. In [12,3] the event for 12 comes with end 4,
        // after the comma. p goes to 3 and then back over 2 and 1 to offset 1.
        if (!number_byte(text[p - 1])) p--;
        while (p > 0 && number_byte(text[p - 1])) p--;
        return p;
    case TOKEN_WORD:
        while (p > 0 && text[p - 1] >= 'a' && text[p - 1] <= 'z') p--;
        return p;
    }
    return 0;
}

// 1-based line and column of each offset in at (sorted), in one pass over
// the text whatever the number of faults; columns count characters, as
// editors show them.
void line_columns(const char *text, size_t len, const std::vector<size_t> &at, std::vector<int64_t> *line,
                  std::vector<int64_t> *column) {
    // l and c are the place of offset i. The offsets come sorted, so i only moves forward, and the
    // text is walked once for all of them.
    int64_t l = 1, c = 1;
    size_t i = 0;
    // A byte order mark is no character an editor shows: columns of the
    // first line count from after it.
    if (len >= 3 && memcmp(text, "\xEF\xBB\xBF", 3) == 0) i = 3;
    for (size_t k = 0; k < at.size(); k++) {
        // An offset past the text, such as a fault at the end of the input, is placed at the end.
        size_t stop = at[k] < len ? at[k] : len;
        for (; i < stop; i++) {
            unsigned char b = (unsigned char)text[i];
            if (b == '\n') {
                l++;
                c = 1;
            } else if ((b & 0xC0) != 0x80) {
                c++;
            }
        }
        line->push_back(l);
        column->push_back(c);
    }
}

// ---------------------------------------------------------------------------
// The tree.

enum value_kind : uint8_t { V_NULL, V_BOOL, V_INT, V_UINT, V_FLOAT, V_STRING, V_OBJECT, V_ARRAY };

// An object member: its key, where the key begins, and the index of its value in the builder's
// values.
struct member {
    std::string key;
    size_t key_at;
    int32_t value;
};

// One JSON value of the tree, with only the fields of its kind in use. Children are indexes into
// values, not pointers, so they stay valid as the vector grows.
struct value {
    value_kind kind = V_NULL;
    size_t at = 0;
    std::string text;  // V_STRING
    uint64_t u = 0;    // V_UINT
    int64_t i = 0;     // V_INT
    double f = 0;      // V_FLOAT
    std::vector<member> members;   // V_OBJECT
    std::vector<int32_t> items;    // V_ARRAY
};

// An error or a warning at a byte offset. Offsets become lines and columns only when messages are
// written, all in one pass.
struct fault {
    size_t at;
    std::string what;
    bool warning;
};

// Receives the parser's events in document order and appends each value to values, so the
// top-level value is values[0]. open holds the containers still being filled, and keys_seen holds
// the keys met in each of them.
struct tree_builder : nlohmann::json_sax<nlohmann::json> {
    const char *text;
    size_t len;
    size_t read = 0;
    std::vector<value> values;
    std::vector<int32_t> open;  // containers being filled
    std::vector<std::set<std::string>> keys_seen;
    // The key just read waits here until its value arrives and joins the object as a member.
    std::string pending_key;
    size_t pending_key_at = 0;
    bool have_key = false;
    std::vector<fault> *faults;
    bool failed = false;

    tree_builder(const char *t, size_t n, std::vector<fault> *f) : text(t), len(n), faults(f) {}

    // Returning false stops the SAX parser; failed tells the caller that values is incomplete.
    bool stop(size_t at, std::string what) {
        faults->push_back({at, std::move(what), false});
        failed = true;
        return false;
    }

    // Adds a value at offset at; false (and a fault) when a limit is passed.
    bool add(value v) {
        // The limit is checked before storing, so values never holds more than RULES_MAX_VALUES
        // entries.
        if (values.size() >= (size_t)RULES_MAX_VALUES)
            return stop(v.at, "the file holds more than " + std::to_string(RULES_MAX_VALUES) + " JSON values");
        // The new value's index is its position once it is pushed. An object records it under the
        // pending key, and an array just appends it.
        int32_t index = (int32_t)values.size();
        if (!open.empty()) {
            value &parent = values[(size_t)open.back()];
            if (parent.kind == V_OBJECT) {
                parent.members.push_back({std::move(pending_key), pending_key_at, index});
                pending_key.clear();
                have_key = false;
            } else {
                parent.items.push_back(index);
            }
        }
        values.push_back(std::move(v));
        return true;
    }
    bool scalar(value v, token_kind kind) {
        // When an event arrives, read is the end of the token just read, so the token's start is
        // found by stepping back from there.
        v.at = token_start(text, read, kind);
        return add(std::move(v));
    }

    bool null() override { return scalar(value{}, TOKEN_WORD); }
    bool boolean(bool) override {
        value v;
        v.kind = V_BOOL;
        return scalar(std::move(v), TOKEN_WORD);
    }
    bool number_integer(number_integer_t n) override {
        value v;
        v.kind = V_INT;
        v.i = n;
        return scalar(std::move(v), TOKEN_NUMBER);
    }
    bool number_unsigned(number_unsigned_t n) override {
        value v;
        v.kind = V_UINT;
        v.u = n;
        return scalar(std::move(v), TOKEN_NUMBER);
    }
    bool number_float(number_float_t n, const string_t &) override {
        value v;
        v.kind = V_FLOAT;
        v.f = n;
        return scalar(std::move(v), TOKEN_NUMBER);
    }
    bool string(string_t &s) override {
        value v;
        v.kind = V_STRING;
        v.text = std::move(s);
        return scalar(std::move(v), TOKEN_STRING);
    }
    // Refused with a fault, which stops the parse.
    bool binary(binary_t &) override { return stop(read, "binary values are not JSON"); }
    bool begin(value_kind kind) {
        value v;
        v.kind = kind;
        v.at = token_start(text, read, TOKEN_OPEN);
        // The depth counts the containers already open: with RULES_MAX_DEPTH open, one more is
        // refused.
        if (open.size() >= (size_t)RULES_MAX_DEPTH)
            return stop(v.at, "objects and arrays nest deeper than " + std::to_string(RULES_MAX_DEPTH) +
                                  " levels");
        if (!add(std::move(v))) return false;
        // The container just added is the last value; it receives children until its end event.
        open.push_back((int32_t)values.size() - 1);
        keys_seen.emplace_back();
        return true;
    }
    bool start_object(std::size_t) override { return begin(V_OBJECT); }
    bool start_array(std::size_t) override { return begin(V_ARRAY); }
    bool end() {
        // Closing drops the container and its key set, so the next value goes to the enclosing
        // container.
        open.pop_back();
        keys_seen.pop_back();
        return true;
    }
    bool end_object() override { return end(); }
    bool end_array() override { return end(); }
    bool key(string_t &k) override {
        size_t at = token_start(text, read, TOKEN_STRING);
        // A key repeated within one object stops the parse; keys in different objects are checked
        // apart.
        if (!keys_seen.back().insert(k).second) return stop(at, "\"" + k + "\" is given twice in this object");
        pending_key = std::move(k);
        pending_key_at = at;
        have_key = true;
        return true;
    }
    bool parse_error(std::size_t position, const std::string &, const nlohmann::detail::exception &ex) override {
        // The library's message reads "[json.exception...] parse error at
        // line L, column C: what"; the position is given our own way.
        std::string what = ex.what();
        size_t colon = what.find(": ");
        // Only the text after the first ": " of a parse-error message is kept; other messages stay
        // whole.
        if (colon != std::string::npos && what.find("parse error") != std::string::npos)
            what = what.substr(colon + 2);
        // position counts the bytes read, so the fault sits at the byte before it. A failure
        // before any byte is placed at offset 0.
        size_t at = position > 0 ? position - 1 : 0;
        return stop(at, "not valid JSON: " + what);
    }
};

// ---------------------------------------------------------------------------
// The layout.

struct parsed_sig {
    // A signature as read, with its offset kept for faults found later against the whole component
    // or the table.
    std::string pattern;
    uint32_t kind = SIG_EXACT;
    int32_t weight = 0;
    int32_t min_count = 0;
    size_t at = 0;
};

struct parsed_component {
    std::string name, supplier, purl, cpe, license;
    // A has_ flag is set only when its text was given and passed its checks; only flagged texts
    // are committed.
    bool has_supplier = false, has_purl = false, has_cpe = false, has_license = false;
    int32_t threshold = 0;
    std::vector<parsed_sig> sigs;
    std::vector<std::string> hints, namespaces;
    size_t at = 0, name_at = 0;
};

// Walks the tree against the one layout and records errors and warnings as faults. Only errors
// count towards RULES_MAX_MESSAGES, and full() reports when that cap is reached.
struct checker {
    const std::vector<value> &v;
    std::vector<fault> *faults;
    size_t errors = 0;

    void error(size_t at, std::string what) {
        faults->push_back({at, std::move(what), false});
        errors++;
    }
    void warn(size_t at, std::string what) { faults->push_back({at, std::move(what), true}); }
    bool full() const { return errors >= (size_t)RULES_MAX_MESSAGES; }

    static const char *kind_name(value_kind k) {
        switch (k) {
        case V_NULL: return "null";
        case V_BOOL: return "true or false";
        case V_INT:
        case V_UINT:
        case V_FLOAT: return "a number";
        case V_STRING: return "a string";
        case V_OBJECT: return "an object";
        case V_ARRAY: return "an array";
        }
        return "a value";
    }

    // A whole number from lo to hi, or an error that says so.
    bool whole(const value &x, const char *key, int64_t lo, int64_t hi, int32_t *out) {
        bool ok = false;
        int64_t n = 0;
        // Non-negative integers may arrive as V_UINT, so both kinds are handled. A V_UINT above hi
        // is refused before the cast, so a huge value cannot turn negative. A V_FLOAT such as 3.0
        // is never whole here.
        if (x.kind == V_UINT && x.u <= (uint64_t)hi) {
            n = (int64_t)x.u;
            ok = n >= lo;
        } else if (x.kind == V_INT) {
            n = x.i;
            ok = n >= lo && n <= hi;
        }
        if (!ok) {
            error(x.at, "\"" + std::string(key) + "\" must be a whole number from " + std::to_string(lo) + " to " +
                            std::to_string(hi));
            return false;
        }
        *out = (int32_t)n;
        return true;
    }

    // Printable text of min..max bytes without control characters.
    bool text(const value &x, const char *key, size_t min, size_t max, std::string *out) {
        // Checks run in order (kind, control characters, length), and only the first fault of a
        // value is reported. Length is in bytes: a two-byte character counts twice.
        if (x.kind != V_STRING) {
            error(x.at, "\"" + std::string(key) + "\" must be a string, not " + kind_name(x.kind));
            return false;
        }
        for (unsigned char c : x.text)
            if (c < 0x20 || c == 0x7F) {
                error(x.at, "\"" + std::string(key) + "\" must not contain control characters");
                return false;
            }
        if (x.text.size() < min || x.text.size() > max) {
            // With min 1 the message reads "1 to max bytes long"; otherwise it reads "from min to
            // max".
            error(x.at, "\"" + std::string(key) + "\" must be " +
                            (min > 1 ? "from " + std::to_string(min) + " to " + std::to_string(max) + " bytes long"
                                     : "1 to " + std::to_string(max) + " bytes long"));
            return false;
        }
        *out = x.text;
        return true;
    }

    bool text_list(const value &x, const char *key, size_t max_items, size_t min, size_t max,
                   std::vector<std::string> *out) {
        // Too many entries fails before any is read. Otherwise every entry is checked, the good
        // ones are kept even when another fails, and the result says whether all passed.
        if (x.kind != V_ARRAY) {
            error(x.at, "\"" + std::string(key) + "\" must be an array of strings, not " + kind_name(x.kind));
            return false;
        }
        if (x.items.size() > max_items) {
            error(x.at, "\"" + std::string(key) + "\" may list at most " + std::to_string(max_items) + " entries");
            return false;
        }
        bool ok = true;
        for (int32_t item : x.items) {
            std::string s;
            if (text(v[(size_t)item], key, min, max, &s))
                out->push_back(std::move(s));
            else
                ok = false;
        }
        return ok;
    }

    // One side of vendor:product must be non-empty and hold only letters, digits and _-.~!+. A
    // second colon therefore fails the product side.
    static bool cpe_part(const std::string &s) {
        if (s.empty()) return false;
        for (unsigned char c : s)
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                  c == '-' || c == '.' || c == '~' || c == '!' || c == '+'))
                return false;
        return true;
    }

    bool signature(const value &x, parsed_sig *sig) {
        sig->at = x.at;
        if (x.kind != V_OBJECT) {
            error(x.at, std::string("a signature must be an object such as {\"exact\": \"name\", \"weight\": 3}, not ") +
                            kind_name(x.kind));
            return false;
        }
        const value *pattern = nullptr, *weight = nullptr, *min_count = nullptr;
        bool ok = true;
        for (const member &m : x.members) {
            const value &y = v[(size_t)m.value];
            if (m.key == "exact" || m.key == "prefix") {
                // A second pattern key is an error at that key; the first pattern stays.
                if (pattern) {
                    error(m.key_at, "a signature has either \"exact\" or \"prefix\", not both");
                    ok = false;
                    continue;
                }
                pattern = &y;
                sig->kind = m.key == "exact" ? SIG_EXACT : SIG_PREFIX;
                if (!text(y, m.key.c_str(), 1, RULES_MAX_PATTERN, &sig->pattern)) ok = false;
            } else if (m.key == "weight") {
                weight = &y;
                if (!whole(y, "weight", 1, RULES_MAX_WEIGHT, &sig->weight)) ok = false;
            } else if (m.key == "min_count") {
                min_count = &y;
                if (!whole(y, "min_count", 1, RULES_MAX_MIN_COUNT, &sig->min_count)) ok = false;
            } else {
                error(m.key_at, "unknown key \"" + m.key + "\" in a signature (expected \"exact\" or \"prefix\", "
                                "\"weight\", \"min_count\")");
                ok = false;
            }
        }
        if (!pattern) {
            error(x.at, "a signature needs \"exact\" or \"prefix\"");
            ok = false;
        }
        if (!weight) {
            error(x.at, "a signature needs \"weight\" (a whole number from 1 to " +
                            std::to_string(RULES_MAX_WEIGHT) + ")");
            ok = false;
        }
        // min_count on an exact signature is refused only when a pattern was given, since without
        // one the kind is still its default.
        if (pattern && sig->kind == SIG_EXACT && min_count) {
            error(min_count->at, "\"min_count\" belongs to \"prefix\" signatures only");
            ok = false;
        }
        // A prefix signature without min_count gets 1.
        if (sig->kind == SIG_PREFIX && !min_count) sig->min_count = 1;
        return ok;
    }

    bool component(const value &x, parsed_component *c) {
        c->at = x.at;
        if (x.kind != V_OBJECT) {
            error(x.at, std::string("a component must be an object, not ") + kind_name(x.kind));
            return false;
        }
        // Errors are counted from errors_before, so the whole-component checks below run only when
        // every part passed.
        size_t errors_before = errors;
        const value *name = nullptr, *threshold = nullptr, *sigs = nullptr;
        for (const member &m : x.members) {
            const value &y = v[(size_t)m.value];
            const std::string &k = m.key;
            if (k == "name") {
                name = &y;
                c->name_at = y.at;
                // The result is not needed: a failed check has already added to errors.
                text(y, "name", 1, RULES_MAX_NAME, &c->name);
            } else if (k == "supplier") {
                c->has_supplier = text(y, "supplier", 1, RULES_MAX_TEXT, &c->supplier);
            } else if (k == "purl") {
                if (text(y, "purl", 1, RULES_MAX_TEXT, &c->purl)) {
                    // purl must start with "pkg:" and hold a slash: "pkg:generic/libyaml" passes,
                    // "pkg:libyaml" does not.
                    if (c->purl.compare(0, 4, "pkg:") != 0 || c->purl.find('/') == std::string::npos)
                        error(y.at, "\"purl\" must be a package URL such as \"pkg:generic/libyaml\"");
                    else
                        c->has_purl = true;
                }
            } else if (k == "cpe") {
                if (text(y, "cpe", 1, RULES_MAX_TEXT, &c->cpe)) {
                    // Split at the first colon: "pyyaml:libyaml" gives vendor "pyyaml" and product
                    // "libyaml".
                    size_t colon = c->cpe.find(':');
                    if (colon == std::string::npos || !cpe_part(c->cpe.substr(0, colon)) ||
                        !cpe_part(c->cpe.substr(colon + 1)))
                        error(y.at, "\"cpe\" must be vendor:product, such as \"pyyaml:libyaml\"");
                    else
                        c->has_cpe = true;
                }
            } else if (k == "license") {
                c->has_license = text(y, "license", 1, RULES_MAX_TEXT, &c->license);
            } else if (k == "threshold") {
                threshold = &y;
                // The highest threshold allowed is the largest total that RULES_MAX_SIGNATURES
                // signatures of the greatest weight could reach.
                whole(y, "threshold", 1, RULES_MAX_WEIGHT * RULES_MAX_SIGNATURES, &c->threshold);
            } else if (k == "signatures") {
                sigs = &y;
                if (y.kind != V_ARRAY) {
                    error(y.at, std::string("\"signatures\" must be an array of signatures, not ") + kind_name(y.kind));
                } else if (y.items.empty() || y.items.size() > (size_t)RULES_MAX_SIGNATURES) {
                    error(y.at, "\"signatures\" must list 1 to " + std::to_string(RULES_MAX_SIGNATURES) +
                                    " signatures");
                } else {
                    for (int32_t item : y.items) {
                        // Once the error cap is reached, the remaining signatures go unread.
                        if (full()) break;
                        parsed_sig s;
                        if (signature(v[(size_t)item], &s)) c->sigs.push_back(std::move(s));
                    }
                }
            } else if (k == "version_hints") {
                text_list(y, "version_hints", RULES_MAX_VERSION_HINTS, RULES_MIN_HINT, RULES_MAX_HINT, &c->hints);
            } else if (k == "namespaces") {
                text_list(y, "namespaces", RULES_MAX_NAMESPACES, 1, RULES_MAX_PATTERN, &c->namespaces);
            } else if (k == "version_strings" || k == "records") {
                error(m.key_at, "\"" + k + "\" is reserved for evidence this version of kestrum does not read yet");
            } else {
                error(m.key_at, "unknown key \"" + k + "\" in a component (expected \"name\", \"supplier\", "
                                "\"purl\", \"cpe\", \"license\", \"threshold\", \"signatures\", \"version_hints\", "
                                "\"namespaces\")");
            }
            // With the cap reached, the component is dropped and its remaining keys go unread.
            if (full()) return false;
        }
        if (!name) error(x.at, "a component needs \"name\"");
        if (!threshold) error(x.at, "a component needs \"threshold\" (a whole number, the score that finds it)");
        if (!sigs) error(x.at, "a component needs \"signatures\"");
        // A component with any error stops here, so threshold is known to be present below.
        if (errors != errors_before) return false;

        // Faults that need the whole component.
        int32_t total = 0;
        std::set<std::pair<uint32_t, std::string>> seen;
        for (const parsed_sig &s : c->sigs) {
            total += s.weight;
            // Duplicates are judged by kind and pattern: the same text as an exact and as a prefix
            // signature is two signatures.
            if (!seen.insert({s.kind, s.pattern}).second)
                error(s.at, std::string("the signature \"") + (s.kind == SIG_EXACT ? "exact" : "prefix") + "\": \"" +
                                s.pattern + "\" is listed twice in this component");
        }
        // With weights 3, 2 and 1 the total is 6, so a threshold of 7 is an error at the
        // threshold's value.
        if (c->threshold > total)
            error(threshold->at, "\"threshold\" " + std::to_string(c->threshold) +
                                     " can never be reached: the signatures' weights add up to " +
                                     std::to_string(total));
        std::set<std::string> ns;
        // A repeated namespace is only a warning; rules_write_json leaves repeats out.
        for (const std::string &n : c->namespaces)
            if (!ns.insert(n).second)
                warn(x.at, "the namespace \"" + n + "\" of \"" + c->name + "\" is listed twice");
        return errors == errors_before;
    }
};

// A message as a terminal or a window shows it: the file's name, a key or
// a name quoted from the file may hold any character a JSON string can.
std::string shown(const std::string &message) { return visible_text(message.c_str()); }

// The messages of faults in the order they were found, each with its line
// and column; warnings past RULES_MAX_MESSAGES are counted, not listed.
void messages_for(const char *label, const char *text, size_t len, const std::vector<fault> &faults,
                  std::vector<std::string> *out) {
    // Every error is listed; warnings past the first RULES_MAX_MESSAGES are only counted.
    std::vector<size_t> order;
    size_t warnings = 0;
    for (size_t i = 0; i < faults.size(); i++) {
        if (faults[i].warning && ++warnings > (size_t)RULES_MAX_MESSAGES) continue;
        order.push_back(i);
    }
    // line_columns needs offsets in order. stable_sort keeps faults at the same offset in the
    // order they were found.
    std::vector<size_t> by_place = order;
    std::stable_sort(by_place.begin(), by_place.end(),
                     [&](size_t a, size_t b) { return faults[a].at < faults[b].at; });
    std::vector<size_t> at;
    for (size_t i : by_place) at.push_back(faults[i].at);
    std::vector<int64_t> line, column;
    line_columns(text, len, at, &line, &column);
    // place maps each fault to its slot in by_place, so messages come out in the order found while
    // their lines and columns come from the sorted pass.
    std::map<size_t, size_t> place;  // fault -> its index in by_place
    for (size_t k = 0; k < by_place.size(); k++) place[by_place[k]] = k;
    for (size_t i : order) {
        size_t k = place[i];
        out->push_back(shown(std::string(label) + ":" + std::to_string(line[k]) + ":" + std::to_string(column[k]) +
                             ": " + (faults[i].warning ? "warning: " : "") + faults[i].what));
    }
    // One closing line for the warnings not shown; with 3 over the cap it ends "3 more warnings
    // not shown".
    if (warnings > (size_t)RULES_MAX_MESSAGES)
        out->push_back(shown(std::string(label)) + ": warning: " + std::to_string(warnings - RULES_MAX_MESSAGES) +
                       " more warnings not shown");
}

const char *keep(loaded_rules *set, const std::string &s) { return rule_set_keep(&set->set, s); }

// Points the set at its rules again after they grew, and indexes them.
void finish(loaded_rules *set) {
    rule_set &rs = set->set;
    // table is cleared so that rule_set_finish points it at owned again: growing owned may have
    // moved its data.
    rs.table = nullptr;
    // A set without its index would match nothing: that is no answer.
    if (rule_set_finish(&rs).code == STATUS_OUT_OF_MEMORY) throw std::bad_alloc();
    // origin lists the files in the order they were added, after "built-in".
    rs.origin = "built-in";
    for (const std::string &f : set->files) rs.origin += ", " + f;
}

// How far a table reached before a file was added to it, so that a file
// that memory ran out for is taken away again.
struct table_mark {
    size_t rules, texts, sig_lists, text_lists, files, pattern_bytes;
};

// Records the size of every store that a commit grows, plus the run's pattern byte count.
table_mark mark_of(const loaded_rules *set) {
    const rule_set &rs = set->set;
    return table_mark{rs.owned.size(), rs.texts.size(), rs.sig_lists.size(), rs.text_lists.size(), set->files.size(),
                      set->pattern_bytes};
}

// Takes the table back to mark (shrinking allocates nothing) and finishes
// it again. When even that finds no memory, the table is emptied: a
// half-built one must not be scanned with.
void roll_back(loaded_rules *set, const table_mark &m) {
    rule_set &rs = set->set;
    // pattern_bytes is updated before the commit begins, so it is restored first. The commit's
    // first change is to push the label onto files, so an unchanged file count means nothing else
    // was touched.
    set->pattern_bytes = m.pattern_bytes;
    // Failed before the commit began: the table was never touched.
    if (set->files.size() == m.files) return;
    // resize with min only shrinks: a store that never grew past the mark is left as it is.
    rs.owned.resize(std::min(rs.owned.size(), m.rules));
    set->file_of.resize(std::min(set->file_of.size(), m.rules));
    set->license.resize(std::min(set->license.size(), m.rules));
    rs.texts.resize(std::min(rs.texts.size(), m.texts));
    rs.sig_lists.resize(std::min(rs.sig_lists.size(), m.sig_lists));
    rs.text_lists.resize(std::min(rs.text_lists.size(), m.text_lists));
    set->files.resize(std::min(set->files.size(), m.files));
    try {
        finish(set);
    } catch (const std::bad_alloc &) {
        // Everything is dropped, built-in rules included, and count is 0, so a scan finds nothing.
        rs.owned.clear();
        set->file_of.clear();
        set->license.clear();
        rs.table = nullptr;
        rs.count = rs.builtin_rules = 0;
        rs.index.reset();
    }
}

// The entry of both readers: memory running out anywhere in them is one
// error, and the table is as it was before the file.
template <class Add>
int32_t add_guarded(loaded_rules *set, const char *label, std::vector<std::string> *messages, Add &&add) {
    // The mark is taken before the reader runs, so a rollback returns exactly to this point.
    const table_mark m = mark_of(set);
    int32_t errors = 0;
    const status st = status_guard("not enough memory to read the rule file", [&] { errors = add(); });
    if (st.ok()) return errors;
    // When the guarded reader did not finish, the file counts as one error and the table goes back
    // to the mark.
    errors = 1;
    roll_back(set, m);
    // Adding the message may itself run out of memory; the error count is returned either way.
    try {
        messages->push_back(shown(std::string(label) + ": " + st.message));
    } catch (const std::bad_alloc &) {
        // The count still says the file was not read.
    }
    return errors;
}

}  // namespace

// Starts the table afresh. With builtins, owned holds copies of FINGERPRINT_DB's rules, with no
// file (-1) and no license, so every position below builtin_rules is a built-in rule.
void rules_init(loaded_rules *set, bool with_builtins) {
    *set = loaded_rules();
    if (with_builtins) {
        set->set.owned.assign(FINGERPRINT_DB, FINGERPRINT_DB + FINGERPRINT_DB_COUNT);
        set->set.builtin_rules = FINGERPRINT_DB_COUNT;
        set->file_of.assign((size_t)FINGERPRINT_DB_COUNT, -1);
        set->license.assign((size_t)FINGERPRINT_DB_COUNT, nullptr);
    }
    finish(set);
}

namespace {

// Checks run in stages: limits, NUL bytes, JSON syntax, the layout, then the rest of the table. A
// stage that finds an error reports and returns before the next stage. Only a file without errors
// is committed. Returns the number of errors, 0 when its rules were added.
int32_t add_json(loaded_rules *set, const char *label, const char *text, size_t len,
                 std::vector<std::string> *messages) {
    std::vector<fault> faults;
    // report counts only errors, though the messages include the warnings as well.
    auto report = [&]() {
        int32_t errors = 0;
        for (const fault &f : faults)
            if (!f.warning) errors++;
        messages_for(label, text, len, faults, messages);
        return errors;
    };
    if (set->files.size() >= (size_t)RULES_MAX_FILES) {
        faults.push_back({0, "a run reads at most " + std::to_string(RULES_MAX_FILES) + " rule files", false});
        return report();
    }
    if (len > (size_t)RULES_MAX_FILE_BYTES) {
        faults.push_back({0, "a rule file may be at most " + std::to_string(RULES_MAX_FILE_BYTES) + " bytes", false});
        return report();
    }

    // The parser takes a NUL byte for the end of the text: what follows it
    // would go unread. No JSON text holds one outside a string, where it
    // is written \u0000.
    if (const void *nul = memchr(text, '\0', len)) {
        faults.push_back({(size_t)(static_cast<const char *>(nul) - text),
                          "a NUL byte: a rule file is JSON text, which holds none", false});
        return report();
    }

    // Parse into the tree.
    std::unique_ptr<tree_builder> tb(new tree_builder(text, len, &faults));
    {
        // Both ends share tb->read, so whichever copy the parser dereferences updates it.
        reading_iter first{text, text, &tb->read}, last{text + len, text, &tb->read};
        // strict: text after the one value is an error. Comments are not allowed.
        nlohmann::json::sax_parse(first, last, tb.get(), nlohmann::json::input_format_t::json, true, false);
    }
    if (tb->failed || tb->values.empty()) {
        // A parse that produced nothing without a fault still gets one, so the caller always sees
        // an error.
        if (faults.empty()) faults.push_back({0, "the file holds no JSON value", false});
        return report();
    }
    const std::vector<value> &v = tb->values;
    checker ck{v, &faults};

    // The top level.
    const value &top = v[0];
    std::vector<parsed_component> comps;
    if (top.kind != V_OBJECT) {
        ck.error(top.at, "a rule file is an object such as {\"kestrum_rules\": 1, \"components\": [...]}");
        return report();
    }
    const value *format = nullptr, *list = nullptr;
    for (const member &m : top.members) {
        if (m.key == "kestrum_rules") {
            format = &v[(size_t)m.value];
            int32_t n = 0;
            // Any whole number from 1 to 1000000 is accepted first, so a later format version gets
            // its own message rather than a range error.
            if (ck.whole(*format, "kestrum_rules", 1, 1000000, &n) && n != 1)
                ck.error(format->at, "\"kestrum_rules\" is " + std::to_string(n) +
                                         ", but this kestrum reads version 1 of the rule format");
        } else if (m.key == "components") {
            list = &v[(size_t)m.value];
        } else if (m.key.compare(0, 2, "x-") == 0) {
            // Room for a user's own notes: ignored.
        } else {
            ck.error(m.key_at, "unknown key \"" + m.key + "\" (expected \"kestrum_rules\" and \"components\")");
        }
    }
    if (!format) ck.error(top.at, "a rule file needs \"kestrum_rules\": 1 (the version of its format)");
    if (!list) {
        ck.error(top.at, "a rule file needs \"components\" (an array of components)");
    } else if (list->kind != V_ARRAY) {
        ck.error(list->at, std::string("\"components\" must be an array, not ") + checker::kind_name(list->kind));
    } else if (set->set.owned.size() + list->items.size() > (size_t)RULES_MAX_COMPONENTS) {
        ck.error(list->at, "a run reads at most " + std::to_string(RULES_MAX_COMPONENTS) +
                               " components (the built-in ones included)");
    } else {
        for (int32_t item : list->items) {
            if (ck.full()) break;
            parsed_component c;
            if (ck.component(v[(size_t)item], &c)) comps.push_back(std::move(c));
        }
    }

    // Against the table and each other: names, shared patterns, totals.
    if (ck.errors == 0) {
        std::map<std::string, std::string> names;  // name -> where it was defined
        for (size_t r = 0; r < set->set.owned.size(); r++) {
            int32_t f = set->file_of[r];
            // Built-in rules carry file -1; the others name the file that defined them.
            names.emplace(set->set.owned[r].name, f < 0 ? "a built-in component" : "a component of " + set->files[(size_t)f]);
        }
        std::map<std::pair<uint32_t, std::string>, std::string> patterns;  // signature -> component
        // emplace keeps the first component seen for each kind and pattern.
        for (const fingerprint_rule &rule : set->set.owned)
            for (int32_t i = 0; i < rule.n_sigs; i++)
                patterns.emplace(std::make_pair(rule.sigs[i].kind, std::string(rule.sigs[i].pattern)), rule.name);
        // bytes sums the pattern and namespace lengths of the whole run. pattern_bytes takes the
        // new total only when no error was found.
        size_t bytes = set->pattern_bytes;
        for (const parsed_component &c : comps) {
            auto taken = names.find(c.name);
            if (taken != names.end()) {
                ck.error(c.name_at, "the name \"" + c.name + "\" is already taken by " + taken->second +
                                        "; give this component another name");
            } else {
                names.emplace(c.name, "an earlier component of this file");
            }
            for (const parsed_sig &s : c.sigs) {
                bytes += s.pattern.size();
                auto other = patterns.emplace(std::make_pair(s.kind, s.pattern), c.name);
                // A pattern already held by another component is only a warning. A repeat within
                // this component was already an error.
                if (!other.second && other.first->second != c.name)
                    ck.warn(s.at, "\"" + s.pattern + "\" is also a signature of \"" + other.first->second +
                                      "\"; both components score from it");
            }
            for (const std::string &n : c.namespaces) bytes += n.size();
            if (ck.full()) break;
        }
        if (bytes > (size_t)RULES_MAX_PATTERN_TOTAL)
            ck.error(list ? list->at : 0, "the signatures and namespaces of a run may hold at most " +
                                              std::to_string(RULES_MAX_PATTERN_TOTAL) + " bytes in all");
        if (ck.errors == 0) set->pattern_bytes = bytes;
    }
    if (ck.full()) faults.push_back({top.at, "too many errors; the rest of the file was not checked", false});
    int32_t errors = report();
    if (errors != 0) return errors;

    // Commit: the texts move into the table's storage.
    int32_t file = (int32_t)set->files.size();
    set->files.push_back(label);
    for (const parsed_component &c : comps) {
        fingerprint_rule rule;
        // Zeroing leaves absent lists null with a count of 0, which rule_set_finish accepts.
        memset(&rule, 0, sizeof rule);
        rule.name = keep(set, c.name);
        rule.supplier = c.has_supplier ? keep(set, c.supplier) : nullptr;
        rule.purl = c.has_purl ? keep(set, c.purl) : nullptr;
        rule.cpe = c.has_cpe ? keep(set, c.cpe) : nullptr;
        // Each rule's signatures get their own vector in the deque, so rule.sigs stays valid as
        // later rules are added.
        set->set.sig_lists.emplace_back();
        std::vector<fingerprint_sig> &sigs = set->set.sig_lists.back();
        for (const parsed_sig &s : c.sigs)
            sigs.push_back({keep(set, s.pattern), s.kind, s.weight, s.min_count});
        // The vector is complete, so data() will not move again.
        rule.sigs = sigs.data();
        rule.n_sigs = (int32_t)sigs.size();
        rule.threshold = c.threshold;
        if (!c.hints.empty()) {
            set->set.text_lists.emplace_back();
            std::vector<const char *> &hints = set->set.text_lists.back();
            for (const std::string &h : c.hints) hints.push_back(keep(set, h));
            rule.version_hints = hints.data();
            rule.n_version_hints = (int32_t)c.hints.size();
        }
        if (!c.namespaces.empty()) {
            set->set.text_lists.emplace_back();
            std::vector<const char *> &names = set->set.text_lists.back();
            for (const std::string &n : c.namespaces) names.push_back(keep(set, n));
            rule.namespaces = names.data();
            rule.n_namespaces = (int32_t)c.namespaces.size();
        }
        set->set.owned.push_back(rule);
        set->file_of.push_back(file);
        set->license.push_back(c.has_license ? keep(set, c.license) : nullptr);
    }
    // owned may have moved as it grew, so the table is pointed at it again and re-indexed.
    finish(set);
    return 0;
}

int32_t add_file(loaded_rules *set, const char *path, std::vector<std::string> *messages) {
#ifdef _WIN32
    FILE *f = fopen(path, "rb");
    if (!f) {
        const int e = errno;
        messages->push_back(shown(path) + ": cannot open the rule file: " + strerror(e));
        return 1;
    }
    const bool pipe = false;
#else
    // Opened without waiting: a named pipe that no program writes to would
    // otherwise hold the run for ever. A pipe is then read to its end (at
    // once, when nothing writes to it); a device, whose reading could wait
    // on a person or never end, is refused.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        messages->push_back(shown(path) + ": cannot open the rule file: " + strerror(e));
        return 1;
    }
    struct stat st;
    // The first check that fails gives the refusal: stat failing, a directory, or anything other
    // than a regular file or a FIFO.
    const char *refusal = fstat(fd, &st) != 0              ? strerror(errno)
                          : S_ISDIR(st.st_mode)            ? strerror(EISDIR)
                          : S_ISREG(st.st_mode)            ? nullptr
                          : S_ISFIFO(st.st_mode)           ? nullptr
                                                           : "not a file or a pipe";
    const int flags = refusal ? 0 : fcntl(fd, F_GETFL);
    // Blocking is turned back on for the reads, so a pipe is read until its writer closes it.
    if (!refusal && (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)) refusal = strerror(errno);
    FILE *f = refusal ? nullptr : fdopen(fd, "rb");
    if (!f) {
        if (!refusal) refusal = strerror(errno);
        // fd is closed here because fdopen either failed or was never called.
        close(fd);
        messages->push_back(shown(path) + ": cannot open the rule file: " + refusal);
        return 1;
    }
    const bool pipe = S_ISFIFO(st.st_mode);
#endif
    // Read at most one byte past the limit: enough to tell a file that is
    // too large, whatever kind of file it is.
    std::string text;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        text.append(buf, n);
        // Stops once the text holds more than the limit; the check below then refuses the file.
        if (text.size() > (size_t)RULES_MAX_FILE_BYTES) break;
    }
    bool failed = ferror(f) != 0;
    fclose(f);
    if (failed) {
        messages->push_back(shown(path) + ": cannot read the rule file");
        return 1;
    }
    if (text.size() > (size_t)RULES_MAX_FILE_BYTES) {
        messages->push_back(shown(path) + ": a rule file may be at most " +
                            std::to_string(RULES_MAX_FILE_BYTES) + " bytes");
        return 1;
    }
    // An empty regular file goes on to add_json, which reports that it holds no JSON value.
    if (pipe && text.empty()) {
        messages->push_back(shown(path) +
                            ": nothing came through this pipe: no program was writing to it, or what wrote "
                            "to it wrote nothing");
        return 1;
    }
    return add_json(set, path, text.data(), text.size(), messages);
}

}  // namespace

int32_t rules_add_json(loaded_rules *set, const char *label, const char *text, size_t len,
                       std::vector<std::string> *messages) {
    return add_guarded(set, label, messages, [&] { return add_json(set, label, text, len, messages); });
}

int32_t rules_add_file(loaded_rules *set, const char *path, std::vector<std::string> *messages) {
    return add_guarded(set, path, messages, [&] { return add_file(set, path, messages); });
}

// rule_index when it names a rule of the set, else -1.
static int32_t position(const loaded_rules *set, int32_t rule_index) {
    if (!set || rule_index < 0 || rule_index >= set->set.count) return -1;
    // rule_index must be below the set's count and within file_of and license, which grow and
    // shrink with owned.
    return (size_t)rule_index < set->file_of.size() && (size_t)rule_index < set->license.size() ? rule_index : -1;
}

const char *rules_origin(const loaded_rules *set, int32_t rule_index) {
    int32_t i = position(set, rule_index);
    // Built-in rules, whose file is -1, have no origin.
    if (i < 0 || set->file_of[(size_t)i] < 0) return nullptr;
    return set->files[(size_t)set->file_of[(size_t)i]].c_str();
}

const char *rules_license(const loaded_rules *set, int32_t rule_index) {
    int32_t i = position(set, rule_index);
    return i < 0 ? nullptr : set->license[(size_t)i];
}

// ---------------------------------------------------------------------------
// Writing.

static void put_string(FILE *out, const char *s) {
    // nlohmann's dump escapes quotes, backslashes and control characters; bytes that are not valid
    // UTF-8 are replaced rather than thrown on.
    fputs(nlohmann::json(std::string(s)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str(),
          out);
}

// A list of texts, wrapped at about 100 columns, repeated entries left out
// (they change nothing: a namespace only keeps names out of the tally).
static void put_list(FILE *out, const char *key, const char *const *items, int32_t n) {
    fprintf(out, ",\n      \"%s\": [", key);
    std::set<std::string> seen;
    // column starts at 100, so the first entry always begins on a new line.
    size_t column = 100;
    bool first = true;
    for (int32_t i = 0; i < n; i++) {
        if (!seen.insert(items[i]).second) continue;
        std::string s = nlohmann::json(std::string(items[i])).dump(-1, ' ', false,
                                                                   nlohmann::json::error_handler_t::replace);
        if (!first) fputc(',', out);
        // An entry that would pass column 100 starts a new line indented by 8.
        if (column + s.size() + 1 > 100) {
            fputs("\n        ", out);
            column = 8;
        } else if (!first) {
            fputc(' ', out);
            column++;
        }
        fputs(s.c_str(), out);
        column += s.size() + 1;
        first = false;
    }
    fputs("\n      ]", out);
}

// Writes the rules in the layout add_json reads, with keys in a fixed order and optional texts
// left out when null. Returns -1 when the stream's error flag is set afterwards.
int rules_write_json(FILE *out, const fingerprint_rule *rules, int32_t n_rules) {
    fputs("{\n  \"kestrum_rules\": 1,\n  \"components\": [", out);
    for (int32_t r = 0; r < n_rules; r++) {
        const fingerprint_rule &rule = rules[r];
        fputs(r ? ",\n    {\n" : "\n    {\n", out);
        fputs("      \"name\": ", out);
        put_string(out, rule.name);
        const char *fields[3][2] = {{"supplier", rule.supplier}, {"purl", rule.purl}, {"cpe", rule.cpe}};
        for (const auto &f : fields) {
            if (!f[1]) continue;
            fprintf(out, ",\n      \"%s\": ", f[0]);
            put_string(out, f[1]);
        }
        fprintf(out, ",\n      \"threshold\": %d,\n      \"signatures\": [", rule.threshold);
        for (int32_t i = 0; i < rule.n_sigs; i++) {
            const fingerprint_sig &s = rule.sigs[i];
            fputs(i ? ",\n        { " : "\n        { ", out);
            fputs(s.kind == SIG_EXACT ? "\"exact\": " : "\"prefix\": ", out);
            put_string(out, s.pattern);
            fprintf(out, ", \"weight\": %d", s.weight);
            // min_count is written for prefix signatures only, and as at least 1, since the reader
            // refuses anything lower.
            if (s.kind != SIG_EXACT) fprintf(out, ", \"min_count\": %d", s.min_count < 1 ? 1 : s.min_count);
            fputs(" }", out);
        }
        fputs("\n      ]", out);
        if (rule.n_version_hints > 0) put_list(out, "version_hints", rule.version_hints, rule.n_version_hints);
        if (rule.n_namespaces > 0) put_list(out, "namespaces", rule.namespaces, rule.n_namespaces);
        fputs("\n    }", out);
    }
    // With no rules the components array is written as [].
    fputs(n_rules ? "\n  ]\n}\n" : "]\n}\n", out);
    return ferror(out) ? -1 : 0;
}
