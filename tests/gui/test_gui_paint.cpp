// The window's paint, drawn off-screen exactly as WM_PAINT draws it, and
// read back pixel by pixel: the states and extremes that the Xvfb run does
// not reach (a hot drop zone at any offset, content scrolled under the
// header band, twelve groups down to the 2-pixel bar, a failed scan).
#include <gtest/gtest.h>

#include <cstring>

#include "gui/gui_win32.h"

namespace {

const int32_t W = 984, H = 1000;

class WindowPaint : public testing::Test {
protected:
    static void SetUpTestSuite() {
        static bool fonts;
        if (!fonts) gui_create_fonts();
        fonts = true;
    }
    void SetUp() override {
        memset(&g_scan, 0, sizeof g_scan);
        g_have = 0;
        g_status[0] = 0;
        g_scroll = 0;
        g_drop_hot = 0;
        dc = CreateCompatibleDC(NULL);
        bmp = CreateCompatibleBitmap(dc, W, H);
        old = SelectObject(dc, bmp);
    }
    void TearDown() override {
        SelectObject(dc, old);
        DeleteObject(bmp);
        DeleteDC(dc);
        memset(&g_scan, 0, sizeof g_scan);
        g_have = 0;
    }
    void paint() {
        layout_for_scan(&g_L, &g_content_h, &g_scan, g_have, 120);
        gui_paint_client(dc, W, H);
    }
    uint32_t at(int x, int y) {
        COLORREF c = GetPixel(dc, x, y);
        return (uint32_t)GetRValue(c) << 16 | (uint32_t)GetGValue(c) << 8 | GetBValue(c);
    }
    int count_in_column(int x, int y0, int y1, uint32_t colour) {
        int n = 0;
        for (int y = y0; y < y1; y++) n += at(x, y) == colour;
        return n;
    }
    // A successful scan with n components (cycling through the database)
    // and the given group counts.
    void load(int32_t n, const int32_t *counts, int32_t g) {
        g_scan.ok = 1;
        g_have = 1;
        strcpy(g_scan.name, "fw.elf");
        for (int32_t i = 0; i < n; i++) {
            g_scan.matches[i].rule = &FINGERPRINT_DB[i % FINGERPRINT_DB_COUNT];
            g_scan.matches[i].score = g_scan.matches[i].rule->threshold * 2;  // three dots
        }
        g_scan.match_count = n;
        for (int32_t j = 0; j < g; j++) {
            snprintf(g_scan.groups[j].name, sizeof g_scan.groups[j].name, "grp%d_", j);
            g_scan.groups[j].count = counts[j];
        }
        g_scan.group_count = g;
        g_scan.syms.count = 5000;
        g_scan.unattributed = 3000;
    }

    HDC dc = nullptr;
    HBITMAP bmp = nullptr;
    HGDIOBJ old = nullptr;
};

TEST_F(WindowPaint, EmptyWindow) {
    paint();
    EXPECT_EQ(at(500, 10), 0x020C40u);
    EXPECT_EQ(at(500, 75), 0x020C40u);
    EXPECT_EQ(at(500, 76), 0x2C2BEBu);
    EXPECT_EQ(at(500, 77), 0x2C2BEBu);
    EXPECT_EQ(at(500, 78), 0xFAFAFCu);
    EXPECT_EQ(at(10, 400), 0xFAFAFCu);
    EXPECT_EQ(at(33, 40), 0xFFFFFFu);  // logo ring
    EXPECT_EQ(at(45, 39), 0x2C2BEBu);  // logo dot
    // Drop zone 26..W-26 x 98..176: dotted grey outline, white inside.
    int dots = count_in_column(26, 102, 172, 0xCDD3DD);
    EXPECT_GT(dots, 15);
    EXPECT_LT(dots, 70);
    EXPECT_EQ(at(40, 110), 0xFFFFFFu);
    EXPECT_EQ(at(25, 110), 0xFAFAFCu);
    // Components panel border and heading separator.
    EXPECT_EQ(at(300, 298), 0xE4E7EEu);
    EXPECT_EQ(at(300, 329), 0xE4E7EEu);
    EXPECT_EQ(at(W - 40, 345), 0xFFFFFFu);  // no rows, no dots
}

TEST_F(WindowPaint, HotDropZone) {
    g_drop_hot = 1;
    paint();
    EXPECT_EQ(at(40, 110), 0xF4F6FEu);
    int dots = count_in_column(26, 102, 172, 0x2C2BEB);
    EXPECT_GT(dots, 15);
    EXPECT_LT(dots, 70);
    EXPECT_EQ(count_in_column(26, 102, 172, 0xCDD3DD), 0);
}

TEST_F(WindowPaint, RowsDotsAndGroupBars) {
    const int32_t counts[12] = {1000, 900, 500, 300, 200, 100, 50, 20, 10, 5, 3, 2};
    load(5, counts, 12);
    paint();
    // Rows at 343 + 30 i; the second and fourth carry the band.
    EXPECT_EQ(at(W - 40, 345), 0xFFFFFFu);
    EXPECT_EQ(at(W - 40, 365), 0xFBFCFEu);
    EXPECT_EQ(at(W - 40, 405), 0xFFFFFFu);
    EXPECT_EQ(at(W - 40, 425), 0xFBFCFEu);
    for (int k = 0; k < 3; k++) EXPECT_EQ(at(W - 100 + 12 * k, 347), 0x2C2BEBu) << k;
    // Not-attributed panel at 78 + 220 + 192 + 44 = 534: lines at 570 + 22 j.
    const int U = 534;
    for (int j = 0; j < 12; j++) {
        int y = U + 36 + 22 * j + 8;
        int32_t len = group_bar_len(W, counts[j], counts[0]);
        uint32_t colour = j == 0 ? 0x8E8EF5 : 0xE7EAF2;
        if (y >= H) break;
        EXPECT_EQ(at(318, y), colour) << j;
        EXPECT_EQ(at(318 + len - 1, y), colour) << j;
        EXPECT_EQ(at(318 + len, y), 0xFFFFFFu) << j;
    }
    EXPECT_EQ(group_bar_len(W, counts[0], counts[0]), W - 352);
    EXPECT_EQ(group_bar_len(W, counts[11], counts[0]), 2);
}

TEST_F(WindowPaint, ContentNeverCoversTheHeader) {
    const int32_t counts[1] = {10};
    load(64, counts, 1);
    paint();
    uint32_t header[78];
    for (int y = 0; y < 78; y++) header[y] = at(700, y);
    for (int32_t scroll : {1, 40, 97, 150, 1000}) {
        g_scroll = scroll;
        g_drop_hot = 1;
        gui_paint_client(dc, W, H);
        for (int y = 0; y < 78; y++) ASSERT_EQ(at(700, y), header[y]) << "scroll " << scroll << " row " << y;
    }
    // Scrolled by 30, the hot drop zone's top edge (content 20) sits at
    // client row 68, under the band: row 78 shows the zone's inside.
    g_scroll = 30;
    gui_paint_client(dc, W, H);
    EXPECT_EQ(at(500, 77), 0x2C2BEBu);
    EXPECT_EQ(at(500, 78), 0xF4F6FEu);
}

TEST_F(WindowPaint, FailedScanShowsNoRowsOrGroups) {
    const int32_t counts[3] = {9, 5, 2};
    load(3, counts, 3);
    g_scan.ok = 0;  // counts of a failed scan are not shown
    strcpy(g_status, "fw.elf could not be analysed");
    paint();
    EXPECT_EQ(at(W - 100, 347), 0xFFFFFFu);
    EXPECT_EQ(at(W - 40, 365), 0xFFFFFFu);
    EXPECT_EQ(at(330, 78 + 352 + 44), 0xFFFFFFu);  // no bar in the empty panel
}

}  // namespace
