// Pixel rules of the GDI shapes, read back from an off-screen bitmap.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

// picture() shows INK as '#', WHITE as '.' and every other colour, BK included, as 'o', so these
// three must stay distinct from one another.
const COLORREF WHITE = RGB(255, 255, 255);
const COLORREF INK = RGB(2, 12, 64);
const COLORREF BK = RGB(200, 100, 50);

// A white W x H bitmap in a memory context.
struct Canvas {
    HDC dc;
    HBITMAP bmp;
    // The bitmap the fresh memory context held before bmp; the destructor puts it back so that bmp
    // is no longer selected when it is deleted.
    HGDIOBJ old_bmp;
    int w, h;

    // The whole bitmap is filled white first, so inked() and count() see only what a test draws.
    Canvas(int width, int height) : w(width), h(height) {
        dc = CreateCompatibleDC(NULL);
        bmp = CreateCompatibleBitmap(dc, w, h);
        old_bmp = SelectObject(dc, bmp);
        RECT all = {0, 0, w, h};
        HBRUSH white = CreateSolidBrush(WHITE);
        FillRect(dc, &all, white);
        DeleteObject(white);
    }
    // Deselect before deleting, in this order, so the bitmap is never deleted while a context
    // still holds it.
    ~Canvas() {
        SelectObject(dc, old_bmp);
        DeleteObject(bmp);
        DeleteDC(dc);
    }
    // Any colour but white counts as drawn, BK as well as INK.
    bool inked(int x, int y) const { return GetPixel(dc, x, y) != WHITE; }
    // One text row per bitmap row: '#' ink, 'o' any other colour, '.' white.
    std::string picture() const {
        std::string s;
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                COLORREF c = GetPixel(dc, x, y);
                s += c == INK ? '#' : c == WHITE ? '.' : 'o';
            }
            s += '\n';
        }
        return s;
    }
    int count() const {
        int n = 0;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) n += inked(x, y);
        return n;
    }
};

// Selects a new pen for its lifetime and restores the previous one on destruction; the tests'
// inner blocks end that lifetime before the canvas is read.
struct Pen {
    HDC dc;
    HPEN pen;
    HGDIOBJ old;
    Pen(HDC d, int style, int width, COLORREF c) : dc(d), pen(CreatePen(style, width, c)) { old = SelectObject(dc, pen); }
    ~Pen() {
        SelectObject(dc, old);
        DeleteObject(pen);
    }
};

// The brush counterpart of Pen: the previous brush comes back when it is destroyed.
struct Brush {
    HDC dc;
    HBRUSH brush;
    HGDIOBJ old;
    Brush(HDC d, COLORREF c) : dc(d), brush(CreateSolidBrush(c)) { old = SelectObject(dc, brush); }
    ~Brush() {
        SelectObject(dc, old);
        DeleteObject(brush);
    }
};

// Paints with a temporary brush of its own, so it ignores whatever pen and brush the context
// holds.
void fill(HDC dc, int l, int t, int r, int b, COLORREF c) {
    RECT rc = {l, t, r, b};
    HBRUSH br = CreateSolidBrush(c);
    FillRect(dc, &rc, br);
    DeleteObject(br);
}

// The rectangle (2,1)-(5,4) inks columns 2 to 4 and rows 1 to 3: a 3 by 3 block, the left and top
// edges included.
TEST(W32Gdi, FillRectLeavesOutRightAndBottomEdges) {
    Canvas c(8, 6);
    fill(c.dc, 2, 1, 5, 4, INK);
    EXPECT_EQ(c.picture(),
              "........\n"
              "..###...\n"
              "..###...\n"
              "..###...\n"
              "........\n"
              "........\n");
    EXPECT_EQ(GetPixel(c.dc, 2, 1), INK);
    // An empty or inverted rectangle draws nothing.
    Canvas e(4, 4);
    // Left equals right here, a zero-width rectangle; the next call has its corners swapped.
    fill(e.dc, 3, 3, 3, 4, INK);
    fill(e.dc, 3, 3, 1, 1, INK);
    EXPECT_EQ(e.count(), 0);
}

TEST(W32Gdi, OnePixelLinesCoverOneRowAndLeaveOutTheEndPoint) {
    struct Case {
        int x0, y0, x1, y1;
        const char *picture;
    } cases[] = {
        {1, 2, 6, 2, "........\n........\n.#####..\n........\n"},  // horizontal: one row, x 1..5
        {6, 1, 1, 1, "........\n..#####.\n........\n........\n"},  // right to left: x 6..2
        {3, 0, 3, 3, "...#....\n...#....\n...#....\n........\n"},  // vertical
        {0, 0, 3, 3, "#.......\n.#......\n..#.....\n........\n"},  // 45 degrees: one pixel a row
    };
    // Each case gets a fresh canvas, so one line never shows up in another case's picture.
    for (const Case &k : cases) {
        Canvas c(8, 4);
        {
            Pen p(c.dc, PS_SOLID, 1, INK);
            MoveToEx(c.dc, k.x0, k.y0, NULL);
            LineTo(c.dc, k.x1, k.y1);
        }
        EXPECT_EQ(c.picture(), k.picture) << k.x0 << "," << k.y0 << " -> " << k.x1 << "," << k.y1;
    }
}

// With a one-pixel dotted pen, x % 6 < 3 marks the drawn pixels: 0 to 2 on, 3 to 5 off. In
// transparent mode the gaps stay white; in opaque mode they take the background colour BK.
TEST(W32Gdi, DottedPenRunsThreeOnThreeOffAndFillsGapsOnlyWhenOpaque) {
    Canvas c(16, 2);
    {
        Pen p(c.dc, PS_DOT, 1, INK);
        SetBkMode(c.dc, TRANSPARENT);
        MoveToEx(c.dc, 0, 0, NULL);
        LineTo(c.dc, 16, 0);
        SetBkMode(c.dc, OPAQUE);
        SetBkColor(c.dc, BK);
        MoveToEx(c.dc, 0, 1, NULL);
        LineTo(c.dc, 16, 1);
    }
    for (int x = 0; x < 16; x++) {
        bool on = x % 6 < 3;
        EXPECT_EQ(GetPixel(c.dc, x, 0), on ? INK : WHITE) << x;
        EXPECT_EQ(GetPixel(c.dc, x, 1), on ? INK : BK) << x;
    }
}

// A width of 7 centred on row 10 covers rows 10 - 3 to 10 + 3, that is 7 to 13, checked at column
// 20 in the middle of the line.
TEST(W32Gdi, WidePenIsCentredOnThePixelRow) {
    Canvas c(40, 21);
    Pen p(c.dc, PS_SOLID, 7, INK);
    MoveToEx(c.dc, 10, 10, NULL);
    LineTo(c.dc, 30, 10);
    for (int y = 0; y < 21; y++) EXPECT_EQ(c.inked(20, y), y >= 7 && y <= 13) << y;
}

// The panel shape of the window: a rectangle with its right-hand corners cut.
void chamfer(HDC dc, int x, int y, int w, int h) {
    // With x 1, y 1, w 7 and h 6, the vertices are (1,1), (5,1), (8,4), (8,4), (5,7) and (1,7);
    // the two middle points coincide, giving the pointed right side seen in the test.
    POINT p[6] = {{x, y}, {x + w - 3, y}, {x + w, y + 3}, {x + w, y + h - 3}, {x + w - 3, y + h}, {x, y + h}};
    Polygon(dc, p, 6);
}

// The pen inks the right and bottom edges as well (column 8, row 7), while the BK fill stays
// strictly inside the outline.
TEST(W32Gdi, PolygonOutlineIncludesEveryVertexAndFillStaysInside) {
    Canvas c(10, 9);
    {
        Brush b(c.dc, BK);
        Pen p(c.dc, PS_SOLID, 1, INK);
        chamfer(c.dc, 1, 1, 7, 6);
    }
    EXPECT_EQ(c.picture(),
              "..........\n"
              ".#####....\n"
              ".#oooo#...\n"
              ".#ooooo#..\n"
              ".#oooooo#.\n"
              ".#ooooo#..\n"
              ".#oooo#...\n"
              ".#####....\n"
              "..........\n");
}

// Without a pen, the square (1,1)-(5,4) fills columns 1 to 4 and rows 1 to 3; its right and bottom
// edges are left out.
TEST(W32Gdi, PolygonWithoutPenFillsUpToButNotIncludingRightAndBottom) {
    Canvas c(6, 6);
    Brush b(c.dc, INK);
    HGDIOBJ old = SelectObject(c.dc, GetStockObject(NULL_PEN));
    POINT sq[4] = {{1, 1}, {5, 1}, {5, 4}, {1, 4}};
    Polygon(c.dc, sq, 4);
    SelectObject(c.dc, old);
    EXPECT_EQ(c.picture(),
              "......\n"
              ".####.\n"
              ".####.\n"
              ".####.\n"
              "......\n"
              "......\n");
}

TEST(W32Gdi, PolyPolygonFillModeDecidesTheHole) {
    // Two squares, one inside the other, both drawn in the same direction:
    // the even-odd rule leaves the inner one empty, the winding rule fills it.
    const POINT pts[8] = {{0, 0}, {9, 0}, {9, 9}, {0, 9}, {3, 3}, {6, 3}, {6, 6}, {3, 6}};
    // Splits the eight points into two closed polygons of four points each.
    const INT counts[2] = {4, 4};
    for (int mode : {ALTERNATE, WINDING}) {
        Canvas c(10, 10);
        Brush b(c.dc, INK);
        HGDIOBJ old = SelectObject(c.dc, GetStockObject(NULL_PEN));
        // Each canvas is a new context, so the mode it replaces is the default ALTERNATE in both
        // passes.
        EXPECT_EQ(SetPolyFillMode(c.dc, mode), ALTERNATE);
        PolyPolygon(c.dc, pts, counts, 2);
        SelectObject(c.dc, old);
        // (1,1) and (8,4) lie between the two squares, (4,4) inside the inner one, and (9,9) is
        // the outer square's bottom-right corner, which is never filled.
        EXPECT_TRUE(c.inked(1, 1));
        EXPECT_TRUE(c.inked(8, 4));
        EXPECT_EQ(c.inked(4, 4), mode == WINDING) << mode;
        EXPECT_FALSE(c.inked(9, 9));
    }
}

TEST(W32Gdi, EllipseWithoutPenIsOnePixelSmallerThanItsBox) {
    Canvas c(10, 10);
    Brush b(c.dc, INK);
    HGDIOBJ old = SelectObject(c.dc, GetStockObject(NULL_PEN));
    Ellipse(c.dc, 1, 1, 9, 9);
    SelectObject(c.dc, old);
    // A box of 1 to 9 fills 1 to 7 along each axis: the left and top ends are inked, x 8 and y 8
    // are not.
    EXPECT_TRUE(c.inked(4, 4));
    EXPECT_TRUE(c.inked(1, 4));
    EXPECT_TRUE(c.inked(4, 1));
    EXPECT_FALSE(c.inked(8, 4));
    EXPECT_FALSE(c.inked(4, 8));
    EXPECT_FALSE(c.inked(1, 1));  // the box's corner lies outside the circle
    EXPECT_FALSE(c.inked(0, 4));
}

TEST(W32Gdi, ClipRegionLimitsDrawingUntilRemoved) {
    Canvas c(6, 4);
    HRGN clip = CreateRectRgn(0, 2, 6, 4);
    // A single rectangle gives SIMPLEREGION; drawing is limited to rows 2 and 3.
    EXPECT_EQ(SelectClipRgn(c.dc, clip), SIMPLEREGION);
    DeleteObject(clip);  // the context keeps its own copy
    fill(c.dc, 0, 0, 6, 4, INK);
    EXPECT_EQ(c.picture(), "......\n......\n######\n######\n");
    // Intersecting rows 2 to 3 with the rectangle (0,0)-(3,3) leaves columns 0 to 2 of row 2 only,
    // so (3,2) and (2,3) keep their INK.
    EXPECT_EQ(IntersectClipRect(c.dc, 0, 0, 3, 3), SIMPLEREGION);
    fill(c.dc, 0, 0, 6, 4, BK);
    EXPECT_EQ(GetPixel(c.dc, 2, 2), BK);
    EXPECT_EQ(GetPixel(c.dc, 3, 2), INK);
    EXPECT_EQ(GetPixel(c.dc, 2, 3), INK);
    // With NULL the clip is removed, so row 0 can be drawn on again.
    SelectClipRgn(c.dc, NULL);
    fill(c.dc, 0, 0, 6, 1, INK);
    EXPECT_EQ(GetPixel(c.dc, 5, 0), INK);
}

TEST(W32Gdi, RestoreDCBringsBackObjectsAndClip) {
    Canvas c(4, 4);
    // SaveDC returns the level of the saved state, which is positive on success.
    int saved = SaveDC(c.dc);
    ASSERT_GT(saved, 0);
    IntersectClipRect(c.dc, 0, 0, 1, 1);
    HPEN pen = CreatePen(PS_SOLID, 1, INK);
    SelectObject(c.dc, pen);
    // -1 restores the most recent save, which removes the clip and brings back the pen that was
    // selected before; after it no saved state is left, so the last call fails.
    ASSERT_TRUE(RestoreDC(c.dc, -1));
    DeleteObject(pen);  // no longer selected anywhere
    fill(c.dc, 0, 0, 4, 4, BK);
    EXPECT_EQ(GetPixel(c.dc, 3, 3), BK);
    MoveToEx(c.dc, 0, 3, NULL);
    LineTo(c.dc, 4, 3);  // the stock black pen is back
    EXPECT_EQ(GetPixel(c.dc, 2, 3), RGB(0, 0, 0));
    EXPECT_FALSE(RestoreDC(c.dc, -1));
}

TEST(W32Gdi, ObjectDeletedWhileSelectedStaysUsableUntilDeselected) {
    Canvas c(3, 3);
    HBRUSH br = CreateSolidBrush(INK);
    HGDIOBJ old = SelectObject(c.dc, br);
    // The call succeeds even though the brush is selected, yet Rectangle still paints with it, and
    // deselecting returns the same handle.
    EXPECT_TRUE(DeleteObject(br));
    HGDIOBJ old_pen = SelectObject(c.dc, GetStockObject(NULL_PEN));
    Rectangle(c.dc, 0, 0, 3, 3);
    EXPECT_EQ(GetPixel(c.dc, 1, 1), INK);
    SelectObject(c.dc, old_pen);
    EXPECT_EQ(SelectObject(c.dc, old), (HGDIOBJ)br);
    EXPECT_FALSE(DeleteObject(GetStockObject(NULL_PEN)));
}

TEST(W32Gdi, BitBltCopiesTheSourceRectangleToItsDestination) {
    Canvas src(4, 4), dst(6, 6);
    SetPixel(src.dc, 1, 2, INK);
    SetPixel(src.dc, 3, 3, BK);
    // The 3 by 3 source block at (1,1) lands at (2,2): source (1,2) goes to (2,3) and (3,3) to
    // (4,4); the remaining copied pixels are white, so count() finds just these two, and (6,0)
    // lies outside the 6-wide bitmap.
    BitBlt(dst.dc, 2, 2, 3, 3, src.dc, 1, 1, SRCCOPY);
    EXPECT_EQ(GetPixel(dst.dc, 2, 3), INK);
    EXPECT_EQ(GetPixel(dst.dc, 4, 4), BK);
    EXPECT_EQ(dst.count(), 2);
    EXPECT_EQ(GetPixel(dst.dc, 6, 0), CLR_INVALID);
}

}  // namespace
