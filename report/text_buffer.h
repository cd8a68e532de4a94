// A document part made whole in memory before it is written: a page or a
// component is some hundreds of small pieces, and one write of them costs
// less than hundreds.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct text_buffer {
    std::string s;
    void add(const char *t) { s += t; }
    void add(std::string_view t) { s.append(t.data(), t.size()); }
    // A text of known length (a literal): no search for its end.
    template <size_t N>
    void lit(const char (&t)[N]) { s.append(t, N - 1); }
    // As %d prints it.
    void add_int(int32_t v) {
        char digits[12];
        int n = 0;
        uint32_t u = v < 0 ? 0u - (uint32_t)v : (uint32_t)v;
        do {
            digits[n++] = (char)('0' + u % 10);
            u /= 10;
        } while (u);
        if (v < 0) s += '-';
        while (n) s += digits[--n];
    }
};
