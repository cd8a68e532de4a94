// The bytes of the evaluation images and other committed files, for tests
// that read them without a scan.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// A file's bytes; an unreadable file gives none, which every caller's
// expectations then fail on by name.
inline std::vector<uint8_t> file_bytes(const std::string &path) {
    std::vector<uint8_t> v;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return v;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) v.insert(v.end(), buf, buf + n);
    fclose(f);
    return v;
}

// rel is under samples/eval/images/.
inline std::vector<uint8_t> eval_image_bytes(const std::string &rel) {
    return file_bytes(std::string(KESTRUM_SOURCE_DIR) + "/samples/eval/images/" + rel);
}
