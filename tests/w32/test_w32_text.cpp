// Text measurement and DrawTextA: wrapping heights, ellipsis, alignment and
// clipping. Expectations are built from the layer's own measurements, so the
// tests hold for whichever fonts the machine has.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>

namespace {

// Holds a screen device context with a font selected into it; the constructor saves the object the
// font replaced so that the destructor can put it back before the font is deleted.
struct TextDC {
    HDC dc;
    HFONT font;
    HGDIOBJ old;
    // A negative height asks for that em height in pixels and a positive one for the whole
    // character cell, as FontHeightsFollowThePlatformSigns checks.
    TextDC(int height = -13, const char *face = "Segoe UI") {
        dc = GetDC(NULL);
        font = CreateFontA(height, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS,
                           CLEARTYPE_QUALITY, DEFAULT_PITCH, face);
        old = SelectObject(dc, font);
    }
    ~TextDC() {
        // The font is deselected first, because a font still selected into a context should not be
        // deleted.
        SelectObject(dc, old);
        DeleteObject(font);
        ReleaseDC(NULL, dc);
    }
    int width(const char *s) const {
        SIZE sz = {0, 0};
        GetTextExtentPoint32A(dc, s, (int)strlen(s), &sz);
        return sz.cx;
    }
    // The cell height from the text metrics, ascent plus descent, is the unit in which the
    // wrapping tests count lines.
    int line() const {
        TEXTMETRICA tm;
        GetTextMetricsA(dc, &tm);
        return tm.tmHeight;
    }
    // Height DrawTextA reports for s wrapped at width, and the rectangle.
    int wrapped(const char *s, int w, RECT *out = NULL, UINT extra = 0) const {
        // The rectangle is 4000 pixels tall so that no wrapped text is cut off by the bottom edge;
        // DT_CALCRECT then shrinks or widens it to what the text needs.
        RECT r = {0, 0, w, 4000};
        int h = DrawTextA(dc, s, -1, &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | extra);
        // With DT_CALCRECT the return value must equal the height of the rectangle written back,
        // and this holds on every call.
        EXPECT_EQ(h, r.bottom - r.top);
        if (out) *out = r;
        return h;
    }
};

TEST(W32Text, FontHeightsFollowThePlatformSigns) {
    TextDC em(-13);
    TEXTMETRICA tm;
    ASSERT_TRUE(GetTextMetricsA(em.dc, &tm));
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    EXPECT_GE(tm.tmHeight, 13);  // the em height plus the font's leading
    EXPECT_LE(tm.tmHeight, 20);
    TextDC cell(20);
    EXPECT_NEAR(cell.line(), 20, 1);  // a positive height is the whole cell
    EXPECT_LT(TextDC(-11).width("EVIDENCE"), TextDC(-21).width("EVIDENCE"));
}

TEST(W32Text, ExtentIsZeroForNothingAndGrowsWithText) {
    TextDC t;
    SIZE sz = {5, 5};
    // A count of zero measures nothing even though the string has characters: the width is 0 but
    // the height is still one line.
    ASSERT_TRUE(GetTextExtentPoint32A(t.dc, "abc", 0, &sz));
    EXPECT_EQ(sz.cx, 0);
    EXPECT_EQ(sz.cy, t.line());
    EXPECT_GT(t.width("abc"), t.width("ab"));
    // A byte that is not UTF-8 is still a character of its own.
    EXPECT_GT(t.width("caf\xe9"), t.width("caf"));
}

TEST(W32Text, WordWrapHeightsCountTheLines) {
    TextDC t;
    const char *text = "word word word word";
    int lh = t.line();
    // At exactly the width of "word word" two words share a line, giving 2 lines; one pixel
    // narrower only one word fits on each line, giving 4.
    int two = t.width("word word");
    struct Case {
        int width, lines;
    } cases[] = {
        {t.width(text), 1},
        {t.width(text) - 1, 2},  // the last word moves down: "word word word" + "word"
        {two, 2},
        {two - 1, 4},
        {1, 4},  // a word wider than the rectangle stands alone, unbroken
    };
    for (const Case &k : cases) EXPECT_EQ(t.wrapped(text, k.width), k.lines * lh) << "width " << k.width;
}

TEST(W32Text, CalcRectWidensForALongWordAndNarrowsToTheWidestLine) {
    TextDC t;
    RECT r;
    // At 10 pixels no word fits, so each of the three words takes a line and the rectangle widens
    // to the longest word.
    t.wrapped("a extraordinarily b", 10, &r);
    EXPECT_EQ(r.right - r.left, t.width("extraordinarily"));
    EXPECT_EQ(r.bottom - r.top, 3 * t.line());
    t.wrapped("short", 500, &r);
    EXPECT_EQ(r.right - r.left, t.width("short"));
}

TEST(W32Text, LineBreaksInTheTextStartNewLines) {
    TextDC t;
    int lh = t.line();
    EXPECT_EQ(t.wrapped("one\ntwo", 500), 2 * lh);
    // A line break at the very end starts no further line, so this is still 2 lines.
    EXPECT_EQ(t.wrapped("one\r\ntwo\r\n", 500), 2 * lh);
    EXPECT_EQ(t.wrapped("one\n\nthree", 500), 3 * lh);
    EXPECT_EQ(t.wrapped("", 500), 0);
    RECT r = {0, 0, 500, 100};
    // DT_SINGLELINE does not break at the newline, so the height is one line.
    EXPECT_EQ(DrawTextA(t.dc, "one\ntwo", -1, &r, DT_CALCRECT | DT_SINGLELINE), lh);
}

TEST(W32Text, BlanksAtABreakBelongToNeitherLine) {
    TextDC t;
    int w = t.width("word");
    // Two words fit only if the blanks between them were counted against
    // no line.
    EXPECT_EQ(t.wrapped("word      word", w), 2 * t.line());
    RECT r;
    t.wrapped("word      word", w, &r);
    // The width is that of one word, so the blanks added nothing to either line.
    EXPECT_EQ(r.right - r.left, w);
}

TEST(W32Text, PrefixCharactersAreHiddenUnlessNoPrefix) {
    TextDC t;
    RECT r = {0, 0, 500, 100};
    // A single & is hidden and underlines the next character, and && shows as one &, so the
    // measured text is "Save & go".
    DrawTextA(t.dc, "&Save && go", -1, &r, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_EQ(r.right, t.width("Save & go"));
    r = {0, 0, 500, 100};
    DrawTextA(t.dc, "a & b", -1, &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    EXPECT_EQ(r.right, t.width("a & b"));
}

TEST(W32Text, EndEllipsisKeepsTheLongestStartThatFits) {
    TextDC t;
    struct Case {
        const char *text;
        int width;
        const char *shown;
    } cases[] = {
        {"abcdefghijklmnop", t.width("abcdef..."), "abcdef..."},
        {"abcdefghijklmnop", t.width("abcdefghijklmnop"), "abcdefghijklmnop"},  // fits: unchanged
        {"abcdefghijklmnop", t.width("...") - 1, "..."},                        // not even the dots fit
        {"caf\xc3\xa9 au lait", t.width("caf\xc3\xa9..."), "caf\xc3\xa9..."},   // cut between characters
    };
    for (const Case &k : cases) {
        char buf[64];
        // DT_MODIFYSTRING writes the shortened text back into the string, so each case gets a
        // writable copy of the text, with room for the three dots.
        snprintf(buf, sizeof buf, "%s", k.text);
        RECT r = {0, 0, k.width, 30};
        // Example: at the width of "abcdef..." the longest start that fits with the dots is
        // "abcdef", and r.right is set to the width of that result.
        DrawTextA(t.dc, buf, -1, &r, DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS | DT_MODIFYSTRING | DT_CALCRECT);
        EXPECT_STREQ(buf, k.shown) << "width " << k.width;
        EXPECT_EQ(r.right, t.width(k.shown));
    }
}

// A white canvas with a memory context, for drawn text.
struct Canvas {
    // A memory context drawn on in white with black text and a transparent background, so that
    // every pixel that is not white is ink.
    HDC dc;
    HBITMAP bmp;
    HGDIOBJ old_bmp, old_font;
    HFONT font;
    int w, h;
    Canvas(int width, int height) : w(width), h(height) {
        dc = CreateCompatibleDC(NULL);
        bmp = CreateCompatibleBitmap(dc, w, h);
        old_bmp = SelectObject(dc, bmp);
        RECT all = {0, 0, w, h};
        HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
        FillRect(dc, &all, white);
        DeleteObject(white);
        font = CreateFontA(-15, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Segoe UI");
        old_font = SelectObject(dc, font);
        SetTextColor(dc, RGB(0, 0, 0));
        SetBkMode(dc, TRANSPARENT);
    }
    ~Canvas() {
        SelectObject(dc, old_font);
        DeleteObject(font);
        // The bitmap is deselected before it is deleted, and the context is deleted last.
        SelectObject(dc, old_bmp);
        DeleteObject(bmp);
        DeleteDC(dc);
    }
    // Bounding box of the pixels that are not white; false when none are.
    bool ink(RECT *box) const {
        *box = {w, h, -1, -1};
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                if (GetPixel(dc, x, y) != RGB(255, 255, 255)) {
                    if (x < box->left) box->left = x;
                    if (y < box->top) box->top = y;
                    if (x > box->right) box->right = x;
                    if (y > box->bottom) box->bottom = y;
                }
        return box->right >= 0;
    }
};

TEST(W32Text, DrawnTextStaysInsideItsRectangle) {
    Canvas c(200, 60);
    // The rectangle is only 40 by 20 and DT_NOCLIP is not given, so the overflowing text must be
    // clipped to it.
    RECT r = {20, 10, 60, 30};
    DrawTextA(c.dc, "A line far too long for its box", -1, &r, DT_SINGLELINE | DT_NOPREFIX);
    RECT ink;
    ASSERT_TRUE(c.ink(&ink));
    EXPECT_GE(ink.left, 20);
    EXPECT_LT(ink.right, 60);
    EXPECT_GE(ink.top, 10);
    EXPECT_LT(ink.bottom, 30);
}

TEST(W32Text, CentredTextSitsInTheMiddleOfItsRectangle) {
    Canvas c(200, 60);
    RECT r = {0, 0, 200, 60};
    DrawTextA(c.dc, "HHHH", -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    RECT ink;
    ASSERT_TRUE(c.ink(&ink));
    // ink.right is an inclusive column, so the right margin is 200 - 1 - ink.right; the tolerances
    // allow for glyph side bearings and uneven ascent and descent.
    EXPECT_NEAR(ink.left, 200 - 1 - ink.right, 3);
    EXPECT_NEAR(ink.top, 60 - 1 - ink.bottom, 4);
    // Right alignment ends the text at the rectangle's right edge.
    Canvas d(200, 30);
    RECT rr = {0, 0, 150, 30};
    DrawTextA(d.dc, "HHHH", -1, &rr, DT_RIGHT | DT_SINGLELINE | DT_NOPREFIX);
    ASSERT_TRUE(d.ink(&ink));
    // The last column inside a rectangle with right edge 150 is 149; up to 3 pixels of side
    // bearing may stay blank.
    EXPECT_LE(ink.right, 149);
    EXPECT_GE(ink.right, 146);
}

TEST(W32Text, OpaqueTextFillsItsCellWithTheBackgroundColour) {
    Canvas c(100, 40);
    SIZE sz;
    // The extent is measured first: in opaque mode TextOutA fills exactly sz.cx by sz.cy from (5,
    // 5), so the next column and row stay white.
    GetTextExtentPoint32A(c.dc, "ii", 2, &sz);
    SetBkMode(c.dc, OPAQUE);
    SetBkColor(c.dc, RGB(10, 200, 30));
    TextOutA(c.dc, 5, 5, "ii", 2);
    EXPECT_EQ(GetPixel(c.dc, 5, 5), RGB(10, 200, 30));
    EXPECT_EQ(GetPixel(c.dc, 5 + sz.cx - 1, 5 + sz.cy - 1), RGB(10, 200, 30));
    EXPECT_EQ(GetPixel(c.dc, 5 + sz.cx, 5), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(c.dc, 5, 5 + sz.cy), RGB(255, 255, 255));
}

}  // namespace
