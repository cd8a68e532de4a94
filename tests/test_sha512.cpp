// SHA-512: the FIPS 180-2 examples, every padding boundary against a split
// feed, and one million 'a'.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/sha512.h"

namespace {

// The buffer holds 128 hex digits and the terminator.
std::string hex_of(const std::string &s) {
    char out[129];
    sha512_hex(reinterpret_cast<const uint8_t *>(s.data()), s.size(), out);
    return out;
}

// Feeds one byte per update, so every block boundary and the padding are reached through the
// context's buffering. The result must equal the one-shot digest.
std::string hex_bytewise(const std::string &s) {
    sha512_ctx c;
    sha512_init(&c);
    for (char ch : s) {
        const uint8_t b = (uint8_t)ch;
        sha512_update(&c, &b, 1);
    }
    uint8_t d[64];
    sha512_final(&c, d);
    // Encodes the 64-byte digest as 128 lowercase hex digits, high nibble first.
    static const char H[] = "0123456789abcdef";
    std::string out;
    for (uint8_t x : d) {
        out += H[x >> 4];
        out += H[x & 15];
    }
    return out;
}

TEST(Sha512, StandardExamples) {
    EXPECT_EQ(hex_of(""),
              "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
              "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e");
    EXPECT_EQ(hex_of("abc"),
              "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
              "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
    EXPECT_EQ(hex_of("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopq"
                     "rsmnopqrstnopqrstu"),
              "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018"
              "501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909");
    EXPECT_EQ(hex_of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "204a8fc6dda82f0a0ced7beb8e08a41657c16ef468b228a8279be331a703c335"
              "96fd15c13b1b07f9aa1d3bea57789ca031ad85c7a71dd70354ec631238ca3445");
    EXPECT_EQ(hex_of(std::string(1000000, 'a')),
              "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973eb"
              "de0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b");
}

// Lengths around the 112-byte point where the length field no longer fits
// the last block, and around whole blocks, fed whole and byte by byte.
TEST(Sha512, PaddingBoundariesAgreeWithByteWiseFeed) {
    // A 128-byte block holds the message tail, the 0x80 byte and a 16-byte length. So 111 + 1 + 16
    // = 128 still fits one block, while 112 + 1 + 16 = 129 needs a second. Likewise 239 and 240
    // sit on either side of that boundary in the second block.
    for (size_t n : {0u, 1u, 111u, 112u, 113u, 127u, 128u, 129u, 239u, 240u, 255u, 256u, 257u}) {
        std::string s;
        // The letters cycle a to z so that neighbouring bytes differ, and i = 27 gives 'b'.
        for (size_t i = 0; i < n; i++) s += (char)('a' + i % 26);
        EXPECT_EQ(hex_of(s), hex_bytewise(s)) << n;
    }
}

}  // namespace
