// SHA-256: the FIPS 180-4 examples, the padding boundaries and split
// updates, run once with the portable block function and once with the x86
// SHA extensions (skipped where the CPU lacks them).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/sha256.h"

namespace {

// Hashes the string in one call. The buffer holds 64 hex digits and the terminator that sha256_hex
// writes, and the std::string is built up to that zero.
std::string hex_of(const std::string &s) {
    char out[65];
    sha256_hex(reinterpret_cast<const uint8_t *>(s.data()), s.size(), out);
    return out;
}

// Turns a 32-byte digest into 64 lowercase hex characters, high nibble first, so byte 0xba becomes
// "ba". The result matches what sha256_hex writes, which lets split feeds be compared with
// one-shot digests.
std::string hex_digest(const uint8_t d[32]) {
    static const char H[] = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 32; i++) {
        s += H[d[i] >> 4];
        s += H[d[i] & 15];
    }
    return s;
}

// Feeds the message in pieces of the given sizes, cycling through them.
std::string hex_split(const std::vector<uint8_t> &msg, const std::vector<size_t> &pieces) {
    sha256_ctx c;
    sha256_init(&c);
    size_t at = 0, i = 0;
    // The last piece is clipped to what remains: 1000 bytes in pieces {999, 1} take exactly two
    // updates, and {63} takes fifteen of 63 and a final one of 55. Zero-sized pieces pass an
    // update of length 0, which must leave the state unchanged. An empty message skips the loop,
    // so final runs on the initial state.
    while (at < msg.size()) {
        size_t n = std::min(pieces[i++ % pieces.size()], msg.size() - at);
        sha256_update(&c, msg.data() + at, n);
        at += n;
    }
    uint8_t d[32];
    sha256_final(&c, d);
    return hex_digest(d);
}

// The parameter asks for the accelerated block function when true. sha256_allow_accel returns the
// setting actually in effect, so asking for true and getting false means the CPU lacks the
// extensions, and the test is skipped. TearDown allows acceleration again so later tests do not
// inherit the portable setting.
class Sha256 : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        const bool accel = GetParam();
        if (sha256_allow_accel(accel) != accel) GTEST_SKIP() << "this CPU has no SHA extensions";
    }
    void TearDown() override { sha256_allow_accel(1); }
};

TEST_P(Sha256, StandardExamples) {
    EXPECT_EQ(hex_of(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hex_of("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hex_of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(hex_of("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu"),
              "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1");
    EXPECT_EQ(hex_of(std::string(1000000, 'a')),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST_P(Sha256, PaddingBoundaries) {
    // 55 bytes leave room for the length; 56 and 63 need a block of padding
    // of their own; 64 is one full block plus one block of padding.
    const struct { size_t n; const char *hex; } rows[] = {
        {55, "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {56, "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {63, "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {64, "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {65, "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
        {119, "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
        {120, "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
        {128, "6836cf13bac400e9105071cd6af47084dfacad4e5e302c94bfed24e013afb73e"},
    };
    // Each row hashes n copies of 'a'.
    for (const auto &r : rows) EXPECT_EQ(hex_of(std::string(r.n, 'a')), r.hex) << r.n << " bytes";
}

TEST_P(Sha256, SplitUpdatesGiveTheSameDigest) {
    std::vector<uint8_t> msg(1000);
    // Byte i is (i * 31 + 7) truncated to 8 bits: i = 9 gives 286, stored as 30. Every split below
    // must reproduce the same digest, `whole`.
    for (size_t i = 0; i < msg.size(); i++) msg[i] = (uint8_t)(i * 31 + 7);
    const std::string whole = "5097e7d587352f5097062ae679f37bda5802d9f875aba14c8cb4d1a188ada179";
    const std::vector<std::vector<size_t>> splits = {
        {1}, {63}, {64}, {65}, {1, 63, 64, 65}, {0, 3, 0, 200}, {999, 1}, {1000},
    };
    for (const auto &s : splits) {
        std::string label;
        for (size_t n : s) label += std::to_string(n) + " ";
        EXPECT_EQ(hex_split(msg, s), whole) << "pieces " << label;
    }
}

TEST_P(Sha256, TextIsSixtyFourLowerHexDigits) {
    char out[65];
    // Filling with 'X' first makes a missing terminator or an unwritten digit visible.
    memset(out, 'X', sizeof out);
    const uint8_t b = 0xff;
    sha256_hex(&b, 1, out);
    EXPECT_EQ(out[64], '\0');
    // The out[i] test is needed because strchr also finds the string's own terminating zero.
    for (int i = 0; i < 64; i++) EXPECT_TRUE(strchr("0123456789abcdef", out[i]) && out[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(BlockFunction, Sha256, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) {
                             // Names the two instantiations Portable and ShaExtensions.
                             return std::string(i.param ? "ShaExtensions" : "Portable");
                         });

// The two block functions agree on random messages of every length around
// several block boundaries, fed whole and in random pieces.
TEST(Sha256Paths, AcceleratedMatchesPortable) {
    if (!sha256_allow_accel(1)) GTEST_SKIP() << "this CPU has no SHA extensions";
    std::mt19937 rng(12345);
    std::vector<uint8_t> msg(700);
    for (auto &b : msg) b = (uint8_t)rng();
    // Lengths run through every value from 0 to 199, then in steps of 37: 200, 237, up to 681.
    for (size_t n = 0; n <= msg.size(); n += (n < 200 ? 1 : 37)) {
        std::vector<uint8_t> m(msg.begin(), msg.begin() + n);
        // Piece sizes fall between 1 and 70 and between 1 and 130. They are never zero, so
        // hex_split always moves forward.
        std::vector<size_t> pieces = {1 + rng() % 70, 1 + rng() % 130};
        sha256_allow_accel(1);
        char fast[65];
        sha256_hex(m.data(), m.size(), fast);
        std::string fast_split = hex_split(m, pieces);
        sha256_allow_accel(0);
        char slow[65];
        sha256_hex(m.data(), m.size(), slow);
        EXPECT_STREQ(fast, slow) << n << " bytes";
        EXPECT_EQ(fast_split, slow) << n << " bytes, split";
    }
    // Leaves acceleration allowed for the tests that follow.
    sha256_allow_accel(1);
}

}  // namespace
