/* sodium-seal: a Linux service that seals a device secret before it goes
 * to disk. It initialises libsodium, draws a key, seals with XSalsa20-
 * Poly1305 (crypto_secretbox) and keeps the key in locked memory. It uses
 * none of the calls the libsodium rule looks for besides sodium_init. */
#include <stdio.h>
#include <string.h>

#include <sodium.h>

int main(int argc, char **argv) {
    if (sodium_init() < 0) return 1;
    const char *secret = argc > 1 ? argv[1] : "wifi-psk=correct horse battery staple";
    size_t len = strlen(secret);

    unsigned char key[crypto_secretbox_KEYBYTES], nonce[crypto_secretbox_NONCEBYTES];
    sodium_mlock(key, sizeof key);
    randombytes_buf(key, sizeof key);
    randombytes_buf(nonce, sizeof nonce);

    unsigned char sealed[crypto_secretbox_MACBYTES + 256];
    if (len > 256) return 2;
    crypto_secretbox_easy(sealed, (const unsigned char *)secret, len, nonce, key);
    sodium_munlock(key, sizeof key);

    fwrite(nonce, 1, sizeof nonce, stdout);
    fwrite(sealed, 1, crypto_secretbox_MACBYTES + len, stdout);
    return 0;
}
