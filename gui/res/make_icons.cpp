// Draws the program icon: the header's mark (the ring with its two cut
// right-hand corners, the dot and the handle) with the ring in the header's
// ink colour and dot and handle in the accent, on a transparent background.
// Writes icon-N.png for the seven sizes and kestrum.ico holding all of them
// as PNG entries. Needs nothing but the standard library: the PNGs use
// stored (uncompressed) deflate blocks.
//
//   g++ -O2 -o make_icons gui/res/make_icons.cpp && ./make_icons gui/res
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct pt {
    double x, y;
};

// The mark in header coordinates (pixels of the 78-pixel header band).
const pt OUTER[6] = {{30, 22}, {52, 22}, {60, 31}, {60, 48}, {52, 56}, {30, 56}};
const pt INNER[6] = {{36, 28}, {36, 51}, {49, 51}, {55, 46}, {55, 33}, {49, 28}};
const pt HANDLE_A = {45, 39}, HANDLE_B = {64, 58};
const pt DOT = {45, 39};
const double DOT_R = 5.0, CUT_R = 3.5, HANDLE_R = 2.0;
// Square that holds the mark with the round ends of the handle.
const double BOX_X = 28.25, BOX_Y = 21.25, BOX_SIDE = 41.0;

const uint8_t INK[3] = {0x02, 0x0C, 0x40};
const uint8_t ACCENT[3] = {0x2C, 0x2B, 0xEB};

bool inside(const pt *poly, int n, pt p) {
    bool in = false;
    for (int i = 0, j = n - 1; i < n; j = i++) {
        if ((poly[i].y > p.y) != (poly[j].y > p.y) &&
            p.x < (poly[j].x - poly[i].x) * (p.y - poly[i].y) / (poly[j].y - poly[i].y) + poly[i].x)
            in = !in;
    }
    return in;
}

double seg_dist(pt p, pt a, pt b) {
    double dx = b.x - a.x, dy = b.y - a.y;
    double t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy);
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    double ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
    return std::sqrt(ex * ex + ey * ey);
}

// 0 transparent, 1 ink, 2 accent.
int sample(pt p) {
    if (std::hypot(p.x - DOT.x, p.y - DOT.y) <= DOT_R) return 2;
    double d = seg_dist(p, HANDLE_A, HANDLE_B);
    if (d <= HANDLE_R) return 2;
    if (d <= CUT_R) return 0;  // the gap that sets the handle off the ring
    if (inside(OUTER, 6, p) != inside(INNER, 6, p)) return 1;
    return 0;
}

std::vector<uint8_t> render(int size) {
    const int ss = 8;  // samples per pixel side
    std::vector<uint8_t> rgba((size_t)size * size * 4);
    double unit = BOX_SIDE / size;
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            int counts[3] = {0, 0, 0};
            for (int sy = 0; sy < ss; sy++)
                for (int sx = 0; sx < ss; sx++) {
                    pt p = {BOX_X + (x + (sx + 0.5) / ss) * unit, BOX_Y + (y + (sy + 0.5) / ss) * unit};
                    counts[sample(p)]++;
                }
            uint8_t *px = &rgba[((size_t)y * size + x) * 4];
            int covered = counts[1] + counts[2];
            if (covered == 0) continue;  // fully transparent stays 0,0,0,0
            for (int c = 0; c < 3; c++)
                px[c] = (uint8_t)((counts[1] * INK[c] + counts[2] * ACCENT[c] + covered / 2) / covered);
            px[3] = (uint8_t)((covered * 255 + ss * ss / 2) / (ss * ss));
        }
    return rgba;
}

uint32_t crc32(const uint8_t *p, size_t n, uint32_t crc = 0) {
    crc = ~crc;
    for (size_t i = 0; i < n; i++) {
        crc ^= p[i];
        for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

void put32be(std::vector<uint8_t> &v, uint32_t x) {
    v.push_back(x >> 24);
    v.push_back(x >> 16);
    v.push_back(x >> 8);
    v.push_back(x);
}

void chunk(std::vector<uint8_t> &png, const char *type, const std::vector<uint8_t> &data) {
    put32be(png, (uint32_t)data.size());
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    put32be(png, crc32(body.data(), body.size()));
}

std::vector<uint8_t> encode_png(int size, const std::vector<uint8_t> &rgba) {
    std::vector<uint8_t> raw;  // each row: filter type 0, then the pixels
    for (int y = 0; y < size; y++) {
        raw.push_back(0);
        raw.insert(raw.end(), rgba.begin() + (size_t)y * size * 4, rgba.begin() + (size_t)(y + 1) * size * 4);
    }
    std::vector<uint8_t> z = {0x78, 0x01};
    size_t pos = 0;
    do {
        size_t n = raw.size() - pos < 65535 ? raw.size() - pos : 65535;
        z.push_back(pos + n == raw.size() ? 1 : 0);  // BFINAL, BTYPE 00 (stored)
        z.push_back(n & 0xFF);
        z.push_back(n >> 8);
        z.push_back(~n & 0xFF);
        z.push_back((~n >> 8) & 0xFF);
        z.insert(z.end(), raw.begin() + pos, raw.begin() + pos + n);
        pos += n;
    } while (pos < raw.size());
    uint32_t a = 1, b = 0;
    for (uint8_t c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    put32be(z, (b << 16) | a);

    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    put32be(ihdr, size);
    put32be(ihdr, size);
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, no interlace
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", {});
    return png;
}

bool write_file(const std::string &path, const std::vector<uint8_t> &bytes) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

void put16le(std::vector<uint8_t> &v, uint32_t x) {
    v.push_back(x & 0xFF);
    v.push_back((x >> 8) & 0xFF);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: make_icons OUTPUT_DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    const int sizes[7] = {16, 24, 32, 48, 64, 128, 256};
    std::vector<std::vector<uint8_t>> pngs;
    for (int s : sizes) {
        pngs.push_back(encode_png(s, render(s)));
        if (!write_file(dir + "/icon-" + std::to_string(s) + ".png", pngs.back())) {
            fprintf(stderr, "make_icons: cannot write icon-%d.png\n", s);
            return 1;
        }
    }
    std::vector<uint8_t> ico;
    put16le(ico, 0);
    put16le(ico, 1);  // icon
    put16le(ico, 7);
    uint32_t offset = 6 + 16 * 7;
    for (int i = 0; i < 7; i++) {
        ico.push_back(sizes[i] == 256 ? 0 : sizes[i]);
        ico.push_back(sizes[i] == 256 ? 0 : sizes[i]);
        ico.push_back(0);  // no palette
        ico.push_back(0);
        put16le(ico, 1);   // planes
        put16le(ico, 32);  // bits per pixel
        put16le(ico, pngs[i].size() & 0xFFFF);
        put16le(ico, pngs[i].size() >> 16);
        put16le(ico, offset & 0xFFFF);
        put16le(ico, offset >> 16);
        offset += (uint32_t)pngs[i].size();
    }
    for (const auto &p : pngs) ico.insert(ico.end(), p.begin(), p.end());
    if (!write_file(dir + "/kestrum.ico", ico)) {
        fprintf(stderr, "make_icons: cannot write kestrum.ico\n");
        return 1;
    }
    return 0;
}
