// The main window of kestrum, on the Win32 window manager and GDI with the
// 8-bit text interfaces. All sizes are device pixels; the process is
// DPI-aware and scales nothing.
#include "gui/gui_win32.h"

#include <commctrl.h>
#include <commdlg.h>
#ifdef _WIN32
#include <cderr.h>
#endif
#include <shellapi.h>

#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gui/maker.h"
#ifndef _WIN32
#include "gui/app_icon.h"
#include "w32gtk.h"
#endif
#include "core/memory_stream.h"
#include "core/safe_write.h"
#include "base/visible_text.h"
#include "report/formats.h"

// ---------------------------------------------------------------------------
// State

HWND g_main;
// The four owner-drawn child buttons, in the order place_children positions them. The two save
// buttons start disabled, and do_scan enables them only after a scan whose result has ok == 1.
HWND g_browse, g_json, g_html, g_contact;
// The stock button procedure, taken from the first button that mkbutton subclasses. button_proc
// hands every message to it except WM_SETCURSOR on an enabled button, so all four buttons share
// this one saved procedure.
WNDPROC g_button_proc;
// gui_create_fonts creates these before the first layout pass. compute_layout measures the notice
// with g_fSmall and g_fTiny, so those two must exist before any layout is done.
HFONT g_fWord, g_fTag, g_fLead, g_fBody, g_fSmall, g_fTiny, g_fSect, g_fMono, g_fMonoB;
// The last scan result. It is valid to read only while g_have is 1, and scan_free is called only
// in that state, both in do_scan and on WM_DESTROY.
scan_result g_scan;
// Set to 1 after any scan, including one that failed. Before the first scan it is 0, and the
// components panel then shows its "nothing loaded" text.
int32_t g_have;
// The status line under the actions. While it is empty, gui_paint_client draws the fixed
// local-only sentence in its place.
char g_status[512];
// Rows of the page in content coordinates, starting from 0 at the top of the scrollable area.
// gui_paint_client and plan_buttons convert them to client rows by adding HEADER_H and subtracting
// g_scroll.
gui_layout g_L;
// Total content height. It is replaced by layout_for_scan on every layout pass, and its starting
// value only matters until the first one.
int32_t g_content_h = 900;
// Current scroll offset in content pixels. update_scrollbar and scroll_to keep it within 0 to
// largest_offset.
int32_t g_scroll;
// 1 while the pointer is over the drop zone. A change in it triggers a redraw in a different fill
// and border colour.
int32_t g_drop_hot;

static const char TITLE[] = "Kestrum";

// These three paragraphs are drawn by paint_notice at width W - 98 and measured by compute_layout
// at notice_text_width. The notice panel's height comes from that measurement, so a change of text
// or font must be made in both places alike.
const char NOTICE_PARA1[] =
    "This scan used the public fingerprint database, which covers widely used components across the "
    "common microcontroller families. Vendor SDKs, in-house libraries and third-party code copied into "
    "a source tree are indistinguishable from here, and any of them may be a component you are obliged "
    "to declare.";
const char NOTICE_PARA2[] =
    "Halvorne builds a fingerprint database for one specific product: your toolchain, your vendor SDK, "
    "your own libraries. The result recognises your firmware rather than firmware in general.";
const char NOTICE_PARA3[] =
    "EU Cyber Resilience Act - reporting duties already apply; the bill of materials is required from "
    "11 December 2027.";

// Shown once, in the start-up message box. Each CR LF pair breaks a line in that box, and the
// doubled pairs leave a blank line between paragraphs.
static const char PRIVACY_TEXT[] =
    "Your data stays on your computer."
    "\r\n\r\n"
    "This tool runs entirely on your machine. It never sends your firmware, your results, or anything "
    "else to Halvorne or to a third party."
    "\r\n\r\n"
    "The file you choose is read from disk and analysed in memory. It is never executed, never "
    "uploaded, and nothing is written anywhere except where you explicitly choose to save a report."
    "\r\n\r\n"
    "No analytics. No telemetry. No network connection required."
    "\r\n\r\n" KESTRUM_MAKER_WEB "   " KESTRUM_MAKER_EMAIL;

// Palette.
enum : uint32_t {
    // Colours are written as 0xRRGGBB and turned into COLORREF values by rgb().
    C_PAGE = 0xFAFAFC,
    C_INK = 0x020C40,
    C_ACCENT = 0x2C2BEB,
    C_WHITE = 0xFFFFFF,
    C_DROP_HOT = 0xF4F6FE,
    C_DROP_BORDER = 0xCDD3DD,
    C_PANEL_BORDER = 0xE4E7EE,
    C_BAND = 0xFBFCFE,
    C_BODY = 0x0F1422,
    C_SECONDARY = 0x6B7486,
    C_MUTED = 0x9AA1AF,
    C_DOT_EMPTY = 0xDFE3EA,
    C_BAR_FIRST = 0x8E8EF5,
    C_BAR = 0xE7EAF2,
    C_NOTICE_FILL = 0xF6F7FD,
    C_NOTICE_BORDER = 0xE1E4F5,
    C_REGULATION = 0x8A5A10,
    C_TAG = 0xA8B0D8,
    C_PRESSED = 0xF0F2F7,
    C_BUTTON_BORDER = 0xD3D8E2,
    C_BUTTON_BORDER_OFF = 0xECEFF4,
    C_CONTACT_PRESSED = 0x2221C4,
};

// RGB stores red in the low byte, so the hex value must be reordered. For example, C_ACCENT
// 0x2C2BEB becomes COLORREF 0xEB2B2C.
static COLORREF rgb(uint32_t hex) {
    return RGB((hex >> 16) & 0xFF, (hex >> 8) & 0xFF, hex & 0xFF);
}

// Both conditions are needed because a failed scan still sets g_have to 1. The panels and the save
// path test them together.
int scan_loaded(const scan_result *r, int32_t have) {
    return have == 1 && r->ok == 1;
}

// Counts as the page shows them; the record's arrays bound them.
static int32_t shown_matches(const scan_result *r) {
    // Clamps the count to the 64 match slots, and a negative count to 0. For example, a
    // match_count of 70 draws 64 rows.
    int32_t n = r->match_count;
    return n < 0 ? 0 : n > 64 ? 64 : n;
}
static int32_t shown_groups(const scan_result *r) {
    int32_t g = r->group_count;
    // Clamps the count to the 12 kept groups in the same way.
    return g < 0 ? 0 : g > 12 ? 12 : g;
}

static RECT client_rect(void) {
    // Zeroed first, so that if GetClientRect fails the rectangle is empty rather than holding
    // stale values.
    RECT rc = {0, 0, 0, 0};
    GetClientRect(g_main, &rc);
    return rc;
}

// ---------------------------------------------------------------------------
// Layout and scrolling

int32_t notice_text_width(int32_t client_w) {
    // The notice text runs from x 46 to W - 52. A client 400 pixels wide or less, including one
    // not yet sized, is measured as if it were 1000 wide, which gives the same 902.
    return client_w <= 400 ? 902 : client_w - 98;
}

// Fixed rows come first; the two panels then grow with the rows shown. For example, 3 matches give
// found_h 132, unattr_label_y 374 and unattr_y 396, and with no groups unattr_h is 100, so
// notice_y is 520.
void layout_for_scan(gui_layout *L, int32_t *content_h, const scan_result *r, int32_t have,
                     int32_t notice_text_h) {
    L->drop_y = 20;
    L->actions_y = 112;
    L->status_y = 162;
    L->found_label_y = 198;
    L->found_y = 220;
    int32_t n = 0, g = 0;
    if (scan_loaded(r, have)) {
        n = shown_matches(r);
        g = shown_groups(r);
    }
    // 30 pixels per row plus 42 for the column header, matching the row pitch that
    // paint_components uses.
    L->found_h = n > 0 ? 30 * n + 42 : 88;
    L->unattr_label_y = L->found_y + L->found_h + 22;
    L->unattr_y = L->unattr_label_y + 22;
    // 22 pixels per group plus room for the summary line and the closing paragraph, matching
    // paint_unattributed's row pitch.
    L->unattr_h = g > 0 ? 22 * g + 76 : 100;
    L->notice_y = L->unattr_y + L->unattr_h + 24;
    L->notice_h = notice_text_h + 138;
    // The contact button sits inside the notice panel, 52 pixels above its bottom edge, so it
    // moves with the notice's measured height.
    L->contact_y = L->notice_y + L->notice_h - 52;
    L->footer_y = L->notice_y + L->notice_h + 18;
    *content_h = L->footer_y + 38;
}

// DT_CALCRECT only computes: it lowers r.bottom to the wrapped height at the given width and draws
// nothing. The screen DC is used, so this works before the window has painted.
static int32_t measure_wrap(HFONT font, int32_t width, const char *text) {
    HDC dc = GetDC(NULL);
    HGDIOBJ old = SelectObject(dc, font);
    RECT r = {0, 0, width, 4000};
    DrawTextA(dc, text, -1, &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(dc, old);
    ReleaseDC(NULL, dc);
    return r.bottom - r.top;
}

static void compute_layout(void) {
    RECT rc = client_rect();
    int32_t width = notice_text_width(rc.right);
    int32_t h = measure_wrap(g_fSmall, width, NOTICE_PARA1) + measure_wrap(g_fSmall, width, NOTICE_PARA2) +
                measure_wrap(g_fTiny, width, NOTICE_PARA3);
    // The layout counts rows only when the scan is loaded, so a failed scan lays out the panels at
    // their empty heights.
    layout_for_scan(&g_L, &g_content_h, &g_scan, g_have, h);
}

int32_t viewport_height(int32_t client_h) {
    // The header band covers the top HEADER_H rows, and only the rest of the client area scrolls.
    // The result is at least 1 so the page size is never zero.
    int32_t v = client_h - HEADER_H;
    return v < 1 ? 1 : v;
}

int32_t largest_offset(int32_t content_h, int32_t client_h) {
    // For example, content of 1200 rows in a viewport of 700 can scroll by at most 500. Content
    // shorter than the viewport cannot scroll at all.
    int32_t m = content_h - viewport_height(client_h);
    return m < 0 ? 0 : m;
}

int32_t clamp_scroll(int32_t wanted, int32_t content_h, int32_t client_h) {
    int32_t m = largest_offset(content_h, client_h);
    // The upper bound is applied before the lower one, so when no scrolling is possible any
    // request yields 0.
    if (wanted > m) wanted = m;
    if (wanted < 0) wanted = 0;
    return wanted;
}

// Results are not clamped here; scroll_to does that. track comes from the 32-bit nTrackPos rather
// than wParam's 16-bit position, and codes not listed, such as SB_ENDSCROLL, keep the current
// offset.
int32_t vscroll_wanted(int code, int32_t scroll, int32_t page, int32_t track) {
    switch (code) {
    case SB_LINEUP: return scroll - LINE_STEP;
    case SB_LINEDOWN: return scroll + LINE_STEP;
    case SB_PAGEUP: return scroll - page;
    case SB_PAGEDOWN: return scroll + page;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: return track;
    default: return scroll;
    }
}

int32_t wheel_wanted(int32_t scroll, WPARAM wp) {
    int32_t delta = (int16_t)HIWORD(wp);
    // One notch of 120 moves 60 content pixels. A positive delta, with the wheel turned away from
    // the user, scrolls toward the top.
    return scroll - delta / 2;  // truncates toward zero: deltas of +-1 do not move
}

static void update_scrollbar(void) {
    RECT rc = client_rect();
    // Clamped again because a new layout can shorten the content below the current offset.
    g_scroll = clamp_scroll(g_scroll, g_content_h, rc.bottom);
    SCROLLINFO si;
    memset(&si, 0, sizeof si);
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = 0;
    // The range spans the whole content and the page is the viewport, so the thumb's size is the
    // visible share of the page.
    si.nMax = g_content_h;
    si.nPage = (UINT)viewport_height(rc.bottom);
    si.nPos = g_scroll;
    SetScrollInfo(g_main, SB_VERT, &si, TRUE);
}

void plan_buttons(const gui_layout *L, int32_t scroll, int32_t client_h, button_plan out[4]) {
    const int32_t lefts[4] = {26, 194, 392, 40};
    const int32_t widths[4] = {158, 190, 178, 312};
    const int32_t tops[4] = {L->actions_y, L->actions_y, L->actions_y, L->contact_y};
    for (int i = 0; i < 4; i++) {
        // Converts the content row to a client row. For example, actions_y 112 at scroll 0 puts
        // the top at 112 + HEADER_H.
        int32_t top = tops[i] + HEADER_H - scroll;
        out[i].left = lefts[i];
        out[i].top = top;
        out[i].width = widths[i];
        // Shown while any row of it lies below the header band and it starts
        // above the bottom edge; one reaching into the band is shown whole.
        out[i].shown = top + BUTTON_H > HEADER_H && top < client_h;
    }
}

// All four moves go in one deferred batch. If any DeferWindowPos fails it returns NULL, which ends
// the loop and skips EndDeferWindowPos, so none of the moves is applied.
static void place_children(void) {
    RECT rc = client_rect();
    button_plan plan[4];
    plan_buttons(&g_L, g_scroll, rc.bottom, plan);
    const HWND buttons[4] = {g_browse, g_json, g_html, g_contact};
    HDWP batch = BeginDeferWindowPos(4);
    if (!batch) return;
    for (int i = 0; i < 4 && batch; i++) {
        if (plan[i].shown)
            batch = DeferWindowPos(batch, buttons[i], NULL, plan[i].left, plan[i].top, plan[i].width, BUTTON_H,
                                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
        else
            batch = DeferWindowPos(batch, buttons[i], NULL, 0, 0, 0, 0,
                                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_HIDEWINDOW);
    }
    if (batch) EndDeferWindowPos(batch);
}

static void scroll_to(int32_t wanted) {
    RECT rc = client_rect();
    int32_t now = clamp_scroll(wanted, g_content_h, rc.bottom);
    // An unchanged offset, as when the wheel keeps turning at either end, causes no scrollbar
    // update, move or redraw.
    if (now == g_scroll) return;
    g_scroll = now;
    update_scrollbar();
    place_children();
    InvalidateRect(g_main, NULL, FALSE);
}

// The order matters: the layout sets g_content_h, update_scrollbar clamps g_scroll against it, and
// place_children then uses both.
static void layout_pass(void) {
    compute_layout();
    update_scrollbar();
    place_children();
    InvalidateRect(g_main, NULL, FALSE);
}

int drop_hit(int32_t x, int32_t y, int32_t client_w, const gui_layout *L, int32_t scroll) {
    int32_t top = L->drop_y + HEADER_H - scroll;
    // Both edges are inclusive. Rows at or above the header band are excluded, so a zone scrolled
    // under the header does not react there.
    return x >= MARGIN && x <= client_w - MARGIN && y >= top && y <= top + DROP_H && y >= HEADER_H + 1;
}

static int point_in_drop(int32_t x, int32_t y) {
    RECT rc = client_rect();
    return drop_hit(x, y, rc.right, &g_L, g_scroll);
}

// ---------------------------------------------------------------------------
// Drawing primitives

static void fill(HDC dc, int l, int t, int r, int b, uint32_t colour) {
    // Each call creates a brush and deletes it afterwards, so no GDI object outlives the call.
    RECT rc = {l, t, r, b};
    HBRUSH br = CreateSolidBrush(rgb(colour));
    FillRect(dc, &rc, br);
    DeleteObject(br);
}

static void text_at(HDC dc, HFONT font, uint32_t colour, int x, int y, const char *text) {
    HGDIOBJ old = SelectObject(dc, font);
    SetTextColor(dc, rgb(colour));
    SetBkMode(dc, TRANSPARENT);
    TextOutA(dc, x, y, text, (int)strlen(text));
    SelectObject(dc, old);
}

static void text_right(HDC dc, HFONT font, uint32_t colour, int x, int y, const char *text) {
    HGDIOBJ old = SelectObject(dc, font);
    SIZE sz = {0, 0};
    // The extent is measured after the font is selected. Measuring before would use the DC's
    // previous font and misplace the right edge.
    GetTextExtentPoint32A(dc, text, (int)strlen(text), &sz);
    SetTextColor(dc, rgb(colour));
    SetBkMode(dc, TRANSPARENT);
    TextOutA(dc, x - sz.cx, y, text, (int)strlen(text));
    SelectObject(dc, old);
}

static void text_box(HDC dc, HFONT font, uint32_t colour, RECT *r, const char *text, UINT format) {
    HGDIOBJ old = SelectObject(dc, font);
    SetTextColor(dc, rgb(colour));
    SetBkMode(dc, TRANSPARENT);
    DrawTextA(dc, text, -1, r, format);
    SelectObject(dc, old);
}

static void text_clip(HDC dc, HFONT font, uint32_t colour, int x, int y, int width, const char *text) {
    RECT r = {x, y, x + width, y + 26};
    text_box(dc, font, colour, &r, text, DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
}

static int text_wrap(HDC dc, HFONT font, uint32_t colour, int x, int y, int width, const char *text) {
    RECT r = {x, y, x + width, y + 4000};
    HGDIOBJ old = SelectObject(dc, font);
    SetTextColor(dc, rgb(colour));
    SetBkMode(dc, TRANSPARENT);
    // Returns the drawn height, which paint_notice adds up to stack the paragraphs one below
    // another.
    int h = DrawTextA(dc, text, -1, &r, DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(dc, old);
    return h;
}

static void chamfer_panel(HDC dc, int x, int y, int w, int h, uint32_t fill_colour, uint32_t border,
                          int dotted) {
    // Cuts the top-right and bottom-right corners 9 pixels deep. The left corners stay square.
    POINT p[6] = {{x, y},         {x + w - 9, y},     {x + w, y + 9},
                  {x + w, y + h - 9}, {x + w - 9, y + h}, {x, y + h}};
    HBRUSH br = CreateSolidBrush(rgb(fill_colour));
    HPEN pen = NULL;
    // When the fill and border colours are the same, as on the contact button, no pen is made and
    // the null pen draws no outline.
    if (fill_colour != border) pen = CreatePen(dotted ? PS_DOT : PS_SOLID, 1, rgb(border));
    HGDIOBJ old_brush = SelectObject(dc, br);
    HGDIOBJ old_pen = SelectObject(dc, pen ? (HGDIOBJ)pen : GetStockObject(NULL_PEN));
    Polygon(dc, p, 6);
    SelectObject(dc, old_pen);
    SelectObject(dc, old_brush);
    if (pen) DeleteObject(pen);
    DeleteObject(br);
}

static void section_label(HDC dc, int y, const char *text) {
    // A 3-pixel accent bar beside the label.
    fill(dc, 26, y + 4, 29, y + 16, C_ACCENT);
    HGDIOBJ old = SelectObject(dc, g_fSect);
    SetTextColor(dc, rgb(C_INK));
    SetBkMode(dc, TRANSPARENT);
    int x = 37;
    // Draws one letter at a time with one extra pixel after each, to spread out the capitals. The
    // width of the whole label is therefore not measured anywhere.
    for (const char *c = text; *c; c++) {
        SIZE sz = {0, 0};
        TextOutA(dc, x, y, c, 1);
        GetTextExtentPoint32A(dc, c, 1, &sz);
        x += sz.cx + 1;
    }
    SelectObject(dc, old);
}

static void dot(HDC dc, int l, int t, int size, uint32_t colour) {
    HBRUSH br = CreateSolidBrush(rgb(colour));
    HGDIOBJ old_brush = SelectObject(dc, br);
    HGDIOBJ old_pen = SelectObject(dc, GetStockObject(NULL_PEN));
    // The null pen leaves the circle without an outline, so its size is exactly size by size
    // pixels.
    Ellipse(dc, l, t, l + size, t + size);
    SelectObject(dc, old_pen);
    SelectObject(dc, old_brush);
    DeleteObject(br);
}

// ---------------------------------------------------------------------------
// Painting

void columns_for_width(int32_t client_w, table_columns *c) {
    // Splits the width inside the margins at 36% and 55%. For a client of 1000: wp 948, c36 341,
    // c55 521, giving names at 44 (309 wide), versions at 367 (166 wide), suppliers at 547 (335
    // wide) and evidence at 896, where the dots start.
    int32_t wp = client_w - 52;
    int32_t c36 = (int32_t)(0.36 * (double)wp);
    int32_t c55 = (int32_t)(0.55 * (double)wp);
    c->name_x = 44;
    c->name_w = c36 - 32;
    c->version_x = c36 + 26;
    c->version_w = c55 - c36 - 14;
    c->supplier_x = c55 + 26;
    c->supplier_w = (client_w - 104) - (c55 + 26) - 14;
    c->evidence_x = client_w - 104;
}

int confidence_level(double confidence) {
    switch (fingerprint_band(confidence)) {
    case BAND_STRONG: return 3;
    case BAND_GOOD: return 2;
    // Any band other than strong or good fills one dot, so every row shows at least one.
    default: return 1;
    }
}

// Bars start at x 318, so the room is client_w - 352. For example, at 1000 pixels a group of 50
// against a first group of 200 gets 162 pixels. A first count of 0 is taken as 1, and any result
// under 2, including a negative room, becomes 2.
int32_t group_bar_len(int32_t client_w, int32_t count, int32_t first_count) {
    if (first_count == 0) first_count = 1;
    // A group can hold millions of names; the product is taken in 64 bits so
    // that it cannot overflow, and equals the 32-bit result wherever that fits.
    int64_t len = (int64_t)(client_w - 352) * count / first_count;
    return len < 2 ? 2 : len > INT32_MAX ? INT32_MAX : (int32_t)len;
}

void button_colors(int id, int pressed, int disabled, uint32_t *fill_colour, uint32_t *border,
                   uint32_t *caption) {
    if (id == ID_CONTACT) {
        *fill_colour = disabled ? C_BAR_FIRST : pressed ? C_CONTACT_PRESSED : C_ACCENT;
        *border = *fill_colour;
        *caption = C_WHITE;
        return;
    }
    *fill_colour = pressed ? C_PRESSED : C_WHITE;
    *border = disabled ? C_BUTTON_BORDER_OFF : C_BUTTON_BORDER;
    *caption = disabled ? C_MUTED : C_INK;
}

static void paint_drop_zone(HDC dc, int W, int D) {
    // D is the zone's client row. The hot state changes both the fill and the dotted border.
    if (g_drop_hot)
        chamfer_panel(dc, 26, D, W - 52, DROP_H, C_DROP_HOT, C_ACCENT, 1);
    else
        chamfer_panel(dc, 26, D, W - 52, DROP_H, C_WHITE, C_DROP_BORDER, 1);
    RECT head = {26, D + 20, W - 26, D + 44};
    text_box(dc, g_fLead, C_INK, &head, "Drop a firmware .elf here", DT_CENTER | DT_SINGLELINE | DT_NOPREFIX);
    RECT sub = {26, D + 46, W - 26, D + 68};
    text_box(dc, g_fSmall, C_SECONDARY, &sub,
             "or use Choose firmware below   |   nothing leaves this computer",
             DT_CENTER | DT_SINGLELINE | DT_NOPREFIX);
}

static void paint_components(HDC dc, int W, int P) {
    chamfer_panel(dc, 26, P, W - 52, g_L.found_h, C_WHITE, C_PANEL_BORDER, 0);
    table_columns col;
    columns_for_width(W, &col);
    text_at(dc, g_fTiny, C_MUTED, col.name_x, P + 11, "COMPONENT");
    text_at(dc, g_fTiny, C_MUTED, col.version_x, P + 11, "VERSION");
    text_at(dc, g_fTiny, C_MUTED, col.supplier_x, P + 11, "SUPPLIER");
    text_at(dc, g_fTiny, C_MUTED, col.evidence_x, P + 11, "EVIDENCE");
    fill(dc, 27, P + 31, W - 27, P + 32, C_PANEL_BORDER);

    // g_have is 0 only before the first scan. A failed scan falls through to the next message
    // instead.
    if (!g_have) {
        text_at(dc, g_fSmall, C_MUTED, 44, P + 48, "No firmware loaded yet.");
        return;
    }
    int32_t n = shown_matches(&g_scan);
    if (!g_scan.ok || n == 0) {
        text_at(dc, g_fSmall, C_MUTED, 44, P + 48, "No known components identified in this image.");
        return;
    }
    for (int32_t i = 0; i < n; i++) {
        const component_match *m = &g_scan.matches[i];
        // The row pitch of 30 and offset of 45 must match found_h in layout_for_scan, or the rows
        // overrun the panel.
        int y = P + 45 + 30 * i;
        if (i % 2 == 1) fill(dc, 27, y - 11, W - 27, y + 19, C_BAND);
        text_clip(dc, g_fBody, C_BODY, col.name_x, y - 5, col.name_w, m->rule->name);
        if (m->version[0])
            text_clip(dc, g_fMonoB, C_INK, col.version_x, y - 4, col.version_w, m->version);
        else
            text_clip(dc, g_fSmall, C_MUTED, col.version_x, y - 4, col.version_w, "not determined");
        text_clip(dc, g_fSmall, C_SECONDARY, col.supplier_x, y - 4, col.supplier_w,
                  m->rule->supplier ? m->rule->supplier : "-");
        // The dots start at W - 104, the same x that columns_for_width gives the evidence column.
        int level = confidence_level(fingerprint_confidence(m));
        for (int k = 0; k < 3; k++)
            dot(dc, W - 104 + 12 * k, y, 8, k < level ? C_ACCENT : C_DOT_EMPTY);
    }
}

static void paint_unattributed(HDC dc, int W, int U) {
    chamfer_panel(dc, 26, U, W - 52, g_L.unattr_h, C_WHITE, C_PANEL_BORDER, 0);
    if (!scan_loaded(&g_scan, g_have)) {
        text_at(dc, g_fSmall, C_MUTED, 44, U + 16, "Nothing to show until a firmware image is loaded.");
        return;
    }
    // A loaded scan with no groups shows one summary line. It either says everything was
    // attributed or gives the unattributed count without groups.
    int32_t g = shown_groups(&g_scan);
    char line[200];
    if (g == 0) {
        if (g_scan.unattributed == 0)
            snprintf(line, sizeof line, "Every symbol examined belongs to an identified component or to the toolchain.");
        else
            snprintf(line, sizeof line,
                     "%zu of %zu symbols belong to no component this build knows about; no two of them share a "
                     "leading name part.",
                     (size_t)g_scan.unattributed, (size_t)g_scan.syms.count);
        text_at(dc, g_fSmall, C_MUTED, 44, U + 16, line);
        return;
    }
    // Every group, as the console counts them, not only the 12 kept.
    snprintf(line, sizeof line, "%zu of %zu symbols belong to no component this build knows about, in %llu groups.",
             (size_t)g_scan.unattributed, (size_t)g_scan.syms.count, (unsigned long long)g_scan.all_groups);
    text_at(dc, g_fSmall, C_SECONDARY, 44, U + 12, line);
    for (int32_t j = 0; j < g; j++) {
        const symbol_group *grp = &g_scan.groups[j];
        // The pitch of 22 from U + 36 matches unattr_h in layout_for_scan, and the closing
        // paragraph below the rows uses the same formula.
        int y = U + 36 + 22 * j;
        char count[16];
        snprintf(count, sizeof count, "%d", grp->count);
        // Group names pass through visible_text like the scanned file's name, so odd bytes in
        // symbol names cannot disturb the line.
        text_at(dc, g_fMono, C_BODY, 44, y, visible_text(grp->name).c_str());
        text_right(dc, g_fMono, C_SECONDARY, 294, y, count);
        int32_t len = group_bar_len(W, grp->count, g_scan.groups[0].count);
        fill(dc, 318, y + 6, 318 + len, y + 12, j == 0 ? C_BAR_FIRST : C_BAR);
    }
    text_wrap(dc, g_fSmall, C_MUTED, 44, U + 36 + 22 * g + 8, W - 88,
              "Most of this is the product's own code, which belongs in no bill of materials. Look for a name "
              "you do not recognise as your own.");
}

static void paint_notice(HDC dc, int W, int N) {
    chamfer_panel(dc, 26, N, W - 52, g_L.notice_h, C_NOTICE_FILL, C_NOTICE_BORDER, 0);
    fill(dc, 26, N, 29, N + g_L.notice_h - 9, C_ACCENT);
    text_at(dc, g_fLead, C_INK, 46, N + 18, "Some of this firmware may still be unaccounted for");
    int y = N + 44;
    // Each paragraph starts below the drawn height of the one before, with gaps of 12 and 16.
    // compute_layout measures the same three texts to size the panel.
    y += text_wrap(dc, g_fSmall, C_BODY, 46, y, W - 98, NOTICE_PARA1) + 12;
    y += text_wrap(dc, g_fSmall, C_BODY, 46, y, W - 98, NOTICE_PARA2) + 16;
    text_wrap(dc, g_fTiny, C_REGULATION, 46, y, W - 98, NOTICE_PARA3);
}

static void paint_header(HDC dc, int W) {
    // A band 78 pixels tall whose bottom two rows are the accent line.
    fill(dc, 0, 0, W, 78, C_INK);
    fill(dc, 0, 76, W, 78, C_ACCENT);

    // The mark: a ring of two outlines filled by the even-odd rule.
    const POINT ring[12] = {{30, 22}, {52, 22}, {60, 31}, {60, 48}, {52, 56}, {30, 56},
                            {36, 28}, {36, 51}, {49, 51}, {55, 46}, {55, 33}, {49, 28}};
    const INT counts[2] = {6, 6};
    HBRUSH white = CreateSolidBrush(rgb(C_WHITE));
    HGDIOBJ old_brush = SelectObject(dc, white);
    HGDIOBJ old_pen = SelectObject(dc, GetStockObject(NULL_PEN));
    SetPolyFillMode(dc, ALTERNATE);
    PolyPolygon(dc, ring, counts, 2);
    SelectObject(dc, old_pen);
    SelectObject(dc, old_brush);
    DeleteObject(white);

    // The handle, cut out of the ring by a wider stroke in the band's colour.
    const int widths[2] = {7, 4};
    const uint32_t colours[2] = {C_INK, C_ACCENT};
    for (int i = 0; i < 2; i++) {
        HPEN pen = CreatePen(PS_SOLID, widths[i], rgb(colours[i]));
        HGDIOBJ prev = SelectObject(dc, pen);
        MoveToEx(dc, 45, 39, NULL);
        LineTo(dc, 64, 58);
        SelectObject(dc, prev);
        DeleteObject(pen);
    }
    // The accent dot set inside the ring.
    dot(dc, 40, 34, 10, C_ACCENT);

    text_at(dc, g_fWord, C_WHITE, 82, 20, "Kestrum");
    text_at(dc, g_fTag, C_TAG, 82, 45, "Firmware SBOM Scanner  |  by Halvorne");
}

void gui_paint_client(HDC dc, int32_t W, int32_t H) {
    // Dotted outlines show what lies under their gaps.
    SetBkMode(dc, TRANSPARENT);
    // The whole client area is filled first, because WM_ERASEBKGND is suppressed and nothing else
    // clears it.
    fill(dc, 0, 0, W, H, C_PAGE);

    // Content is clipped to the rows below the header band, so scrolled content never paints into
    // it.
    HRGN clip = CreateRectRgn(0, HEADER_H, W, H);
    SelectClipRgn(dc, clip);
    int off = HEADER_H - g_scroll;  // content row -> client row
    paint_drop_zone(dc, W, g_L.drop_y + off);
    if (g_status[0])
        text_clip(dc, g_fBody, C_BODY, 26, g_L.status_y + off, W - 52, g_status);
    else
        text_clip(dc, g_fSmall, C_SECONDARY, 26, g_L.status_y + off, W - 52,
                  "Runs entirely on this computer. The file you choose is read, never executed, and never "
                  "transmitted.");
    section_label(dc, g_L.found_label_y + off, "IDENTIFIED COMPONENTS");
    paint_components(dc, W, g_L.found_y + off);
    section_label(dc, g_L.unattr_label_y + off, "NOT ATTRIBUTED");
    paint_unattributed(dc, W, g_L.unattr_y + off);
    paint_notice(dc, W, g_L.notice_y + off);
    text_at(dc, g_fTiny, C_MUTED, 26, g_L.footer_y + off,
            KESTRUM_MAKER_NAME "   " KESTRUM_MAKER_WEB "   " KESTRUM_MAKER_EMAIL);
    text_right(dc, g_fTiny, C_MUTED, W - 26, g_L.footer_y + off, "Machine-assisted analysis, not a certification.");
    SelectClipRgn(dc, NULL);
    DeleteObject(clip);

    // The header is drawn last, after the clip is removed, so nothing drawn before can cover it.
    paint_header(dc, W);
}

// 64 MiB of 32-bit pixels: more than any screen shows at once.
static const int64_t BACK_BUFFER_MAX_PIXELS = 16 * 1024 * 1024;

static void paint(HWND w) {
    PAINTSTRUCT ps;
    HDC wdc = BeginPaint(w, &ps);
    RECT rc = {0, 0, 0, 0};
    GetClientRect(w, &rc);
    int W = rc.right, H = rc.bottom;
    // The back buffer reaches only as far as the part being redrawn: a
    // window can be made 32767 pixels square, and a buffer of its whole
    // client area would take gigabytes. Drawing past the buffer's edge is
    // clipped. Where even that is too large, or the buffer cannot be made,
    // the window is drawn on directly.
    int bw = ps.rcPaint.right < W ? (int)ps.rcPaint.right : W;
    // Both sizes are capped at the client size, since the update rectangle can reach past it.
    int bh = ps.rcPaint.bottom < H ? (int)ps.rcPaint.bottom : H;
    HDC dc = NULL;
    HBITMAP bmp = NULL;
    // The product is taken in 64 bits so that it cannot overflow. For example, 4096 by 4096 is
    // exactly the cap and still gets a buffer.
    if (bw > 0 && bh > 0 && (int64_t)bw * bh <= BACK_BUFFER_MAX_PIXELS) {
        dc = CreateCompatibleDC(wdc);
        bmp = dc ? CreateCompatibleBitmap(wdc, bw, bh) : NULL;
    }
    // Without a bitmap, the window is painted directly. A DC made without a bitmap is released
    // first.
    if (!bmp) {
        if (dc) DeleteDC(dc);
        gui_paint_client(wdc, W, H);
        EndPaint(w, &ps);
        return;
    }
    HGDIOBJ old_bmp = SelectObject(dc, bmp);
    gui_paint_client(dc, W, H);
    // Only the buffer's top-left bw by bh is copied. The update rectangle ends at or inside those
    // bounds, so it is fully covered.
    BitBlt(wdc, 0, 0, bw, bh, dc, 0, 0, SRCCOPY);
    SelectObject(dc, old_bmp);
    DeleteObject(bmp);
    DeleteDC(dc);
    EndPaint(w, &ps);
}

static void draw_button(const DRAWITEMSTRUCT *di) {
    HDC dc = di->hDC;
    RECT r = di->rcItem;
    int pressed = (di->itemState & ODS_SELECTED) != 0;
    int disabled = (di->itemState & ODS_DISABLED) != 0;
    uint32_t fill_colour, border, caption;
    button_colors((int)di->CtlID, pressed, disabled, &fill_colour, &border, &caption);
    // The item is cleared to the page colour first, so the cut corners show the page rather than
    // stale pixels.
    fill(dc, r.left, r.top, r.right, r.bottom, C_PAGE);
    // One pixel is taken off each size so that the right and bottom outline rows fall inside the
    // item rectangle.
    chamfer_panel(dc, r.left, r.top, r.right - r.left - 1, r.bottom - r.top - 1, fill_colour, border, 0);
    char text[160];
    text[0] = 0;
    GetWindowTextA(di->hwndItem, text, sizeof text);
    // A pressed button's caption drops one pixel.
    if (pressed) r.top += 1;
    text_box(dc, g_fBody, caption, &r, text, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

// ---------------------------------------------------------------------------
// User actions

void status_text(char *out, size_t cap, const scan_result *r) {
    // The name as visible text: a U+202E at its start would otherwise
    // reverse the whole line and hide the counts.
    const std::string name = visible_text(r->name);
    // Shows the raw match_count, which may exceed the 64 rows the panel draws. For example:
    // "fw.elf   1 component identified   812 symbols examined".
    if (r->ok == 1)
        snprintf(out, cap, "%s   %d component%s identified   %zu symbols examined", name.c_str(), r->match_count,
                 r->match_count == 1 ? "" : "s", (size_t)r->syms.count);
    else
        snprintf(out, cap, "%s could not be analysed", name.c_str());
}

void suggested_name(char out[260], const char *base_name, int kind) {
    // A long base name leaves the suffix cut: the dialog's buffer is 260 bytes.
    copy_text(out, 260, base_name);
    size_t len = strlen(out);
    // The suffix goes into whatever space the base name left, counted from its copied length.
    copy_text(out + len, 260 - len, output_format_for_window(kind)->file_suffix);
}

// The dialogs and a drop hand over at most 259 bytes; a longer path would
// arrive cut or not at all.
static void path_too_long(void) {
    MessageBoxA(g_main,
                "That path is too long. Paths of up to 259 characters can be used: move or rename the file, "
                "then try again.",
                TITLE, MB_OK | MB_ICONWARNING);
}

// Frees the previous result only if one exists. g_have then becomes 1 whatever the outcome, so the
// panels show the failure text.
static void do_scan(const char *path) {
    if (g_have == 1) {
        scan_free(&g_scan);
        g_have = 0;
    }
    HCURSOR kept = SetCursor(LoadCursorA(NULL, IDC_WAIT));
    scan_file(path, &g_scan);
    SetCursor(kept);
    g_have = 1;
    status_text(g_status, sizeof g_status, &g_scan);
    if (g_scan.ok != 1) MessageBoxA(g_main, g_scan.error, TITLE, MB_OK | MB_ICONWARNING);
    // Saving is possible only after a successful scan, and a failed scan disables the save buttons
    // again.
    EnableWindow(g_json, g_scan.ok == 1);
    EnableWindow(g_html, g_scan.ok == 1);
    // The scroll returns to the top because the row counts change with the new result.
    g_scroll = 0;
    layout_pass();
}

static void browse(void) {
    char path[260];
    path[0] = 0;
    OPENFILENAMEA of;
    memset(&of, 0, sizeof of);
    of.lStructSize = sizeof of;
    of.hwndOwner = g_main;
    // Each filter entry is a name and pattern pair ending in NUL, and the list ends with a double
    // NUL.
    of.lpstrFilter = "Firmware images (*.elf)\0*.elf\0All files\0*.*\0";
    of.nFilterIndex = 1;
    of.lpstrFile = path;
    of.nMaxFile = sizeof path;
    of.lpstrTitle = "Choose a firmware .elf";
    of.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
    // A failed dialog is either a cancel or an error. Only a too-small buffer gets a message, and
    // a cancel does nothing.
    if (GetOpenFileNameA(&of))
        do_scan(path);
    else if (CommDlgExtendedError() == FNERR_BUFFERTOOSMALL)
        path_too_long();
}

save_outcome save_report(const char *path, int kind, const scan_result *r) {
    const write_request plain = {0, 0, 0, 0, nullptr};
    memory_stream doc;
    // The whole document is built in memory before any file is touched. A build or memory failure
    // therefore writes nothing and is reported as lack of memory.
    if (!memory_stream_open(&doc) || !output_build(&doc, *output_format_for_window(kind), *r, plain).ok()) {
        memory_stream_free(&doc);
        return SAVE_NO_MEMORY;
    }
    const int e = safe_write(path, r->path, memory_stream_put, &doc);
    memory_stream_free(&doc);
    if (e == 0) return SAVE_OK;
    // Bytes that did not reach the file, as against a file that could not
    // be opened, made or put in place.
#ifdef EDQUOT
    if (e == EDQUOT) return SAVE_WRITE_FAILED;
#endif
    // Out of space, too large or I/O errors mean data was lost in writing. Every other error
    // counts as a failure to open or create the file.
    return e == ENOSPC || e == EFBIG || e == EIO ? SAVE_WRITE_FAILED : SAVE_OPEN_FAILED;
}

static void save_as(int kind) {
    if (!scan_loaded(&g_scan, g_have)) return;
    char path[260];
    // The dialog opens with the scanned file's name and the format's suffix already filled in.
    suggested_name(path, g_scan.name, kind);
    OPENFILENAMEA of;
    memset(&of, 0, sizeof of);
    of.lStructSize = sizeof of;
    of.hwndOwner = g_main;
    const output_format *format = output_format_for_window(kind);
    of.lpstrFilter = format->dialog_filter;
    of.nFilterIndex = 1;
    of.lpstrFile = path;
    of.nMaxFile = sizeof path;
    // Adds the format's extension when the chosen name has none, and the overwrite prompt guards
    // an existing file.
    of.lpstrDefExt = format->extension;
    of.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT;
    if (!GetSaveFileNameA(&of)) {
        if (CommDlgExtendedError() == FNERR_BUFFERTOOSMALL) path_too_long();
        return;
    }
    const save_outcome saved = save_report(path, kind, &g_scan);
    if (saved == SAVE_NO_MEMORY) {
        MessageBoxA(g_main, "There was not enough memory to build the report. Nothing was saved.", TITLE,
                    MB_OK | MB_ICONWARNING);
        return;
    }
    if (saved != SAVE_OK) {
        MessageBoxA(g_main, "That file could not be written.", TITLE, MB_OK | MB_ICONWARNING);
        return;
    }
    char msg[324];
    snprintf(msg, sizeof msg, "Saved to\n\n%s", path);
    MessageBoxA(g_main, msg, TITLE, MB_OK | MB_ICONINFORMATION);
}

static void on_mouse_move(LPARAM lp) {
    // Coordinates are read as signed 16-bit values, since they can be negative while the pointer
    // is outside the client area.
    int32_t x = (int16_t)LOWORD(lp), y = (int16_t)HIWORD(lp);
    int32_t hot = point_in_drop(x, y);
    if (hot == g_drop_hot) return;
    g_drop_hot = hot;
    TRACKMOUSEEVENT tme;
    memset(&tme, 0, sizeof tme);
    tme.cbSize = sizeof tme;
    // Asks for a WM_MOUSELEAVE, so the hot state clears when the pointer leaves the window instead
    // of staying set.
    tme.dwFlags = TME_LEAVE;
    tme.hwndTrack = g_main;
    TrackMouseEvent(&tme);
    InvalidateRect(g_main, NULL, FALSE);
}

static void on_drop(HDROP drop) {
    char path[260];
    // The length query excludes the terminator, so a length of 260 or more cannot fit the buffer.
    // Only the first of several dropped files is used.
    UINT len = DragQueryFileA(drop, 0, NULL, 0);
    if (len >= sizeof path)
        path_too_long();
    else if (len > 0 && DragQueryFileA(drop, 0, path, sizeof path) > 0)
        do_scan(path);
    // The drop handle is released on every path, including too-long and failed queries.
    DragFinish(drop);
}

// ---------------------------------------------------------------------------
// Window procedures

static LRESULT CALLBACK button_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    // Only enabled buttons show the hand. Disabled ones fall through to the stock procedure's
    // cursor.
    if (msg == WM_SETCURSOR && IsWindowEnabled(w)) {
        SetCursor(LoadCursorA(NULL, IDC_HAND));
        return 1;
    }
    return CallWindowProcA(g_button_proc, w, msg, wp, lp);
}

static LRESULT CALLBACK main_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    // The scan result is freed only when one is held, matching do_scan.
    case WM_DESTROY:
        if (g_have == 1) scan_free(&g_scan);
        PostQuitMessage(0);
        return 0;
    case WM_SIZE:
        // Sizes that arrive while the window is still being created are
        // followed by the explicit layout pass of the start-up.
        if (g_main) layout_pass();
        return 0;
    case WM_PAINT:
        paint(w);
        return 0;
    case WM_ERASEBKGND:
        // Returning 1 skips the erase, because paint covers the whole area and an erase first
        // would flicker.
        return 1;
    case WM_SETCURSOR: {
        POINT p = {0, 0};
        GetCursorPos(&p);
        ScreenToClient(g_main, &p);
        // The hand cursor is shown over the drop zone, which opens the file dialog when clicked.
        if (point_in_drop(p.x, p.y)) {
            SetCursor(LoadCursorA(NULL, IDC_HAND));
            return 1;
        }
        return DefWindowProcA(w, msg, wp, lp);
    }
    case WM_GETMINMAXINFO: {
        MINMAXINFO *mm = (MINMAXINFO *)lp;
        mm->ptMinTrackSize.x = MIN_TRACK_W;
        mm->ptMinTrackSize.y = MIN_TRACK_H;
        return 0;
    }
    case WM_DRAWITEM:
        draw_button((const DRAWITEMSTRUCT *)lp);
        return 1;
    case WM_COMMAND:
        switch (LOWORD(wp)) {
        case ID_BROWSE: browse(); break;
        case ID_JSON: save_as(SAVE_SBOM); break;
        case ID_HTML: save_as(SAVE_REPORT); break;
        case ID_CONTACT: ShellExecuteA(g_main, "open", KESTRUM_MAKER_CONTACT_PAGE, NULL, NULL, SW_SHOWNORMAL); break;
        default: break;
        }
        return 0;
    case WM_VSCROLL: {
        SCROLLINFO si;
        memset(&si, 0, sizeof si);
        si.cbSize = sizeof si;
        si.fMask = SIF_ALL;
        GetScrollInfo(g_main, SB_VERT, &si);
        // The page and thumb position come from the scrollbar itself, and scroll_to clamps the
        // result.
        scroll_to(vscroll_wanted(LOWORD(wp), g_scroll, (int32_t)si.nPage, si.nTrackPos));
        return 0;
    }
    case WM_MOUSEMOVE:
        on_mouse_move(lp);
        return 0;
    case WM_LBUTTONUP:
        if (point_in_drop((int16_t)LOWORD(lp), (int16_t)HIWORD(lp))) browse();
        return 0;
    case WM_MOUSEWHEEL:
        scroll_to(wheel_wanted(g_scroll, wp));
        return 0;
    case WM_DROPFILES:
        on_drop((HDROP)wp);
        return 0;
    case WM_MOUSELEAVE:
        if (g_drop_hot) {
            g_drop_hot = 0;
            InvalidateRect(g_main, NULL, FALSE);
        }
        return 0;
    default:
        return DefWindowProcA(w, msg, wp, lp);
    }
}

// ---------------------------------------------------------------------------
// Start-up

static HFONT mkfont(const char *face, int height, int weight) {
    // A negative height asks for that character height in pixels, without internal leading.
    return CreateFontA(-height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_TT_PRECIS,
                       CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH, face);
}

void gui_create_fonts(void) {
    g_fWord = mkfont("Segoe UI", 21, 600);
    g_fTag = mkfont("Segoe UI", 14, 400);
    g_fLead = mkfont("Segoe UI", 17, 600);
    g_fBody = mkfont("Segoe UI", 15, 400);
    g_fSmall = mkfont("Segoe UI", 13, 400);
    g_fTiny = mkfont("Segoe UI", 11, 600);
    g_fSect = mkfont("Segoe UI", 11, 700);
    g_fMono = mkfont("Consolas", 13, 400);
    g_fMonoB = mkfont("Consolas", 13, 600);
}

static HWND mkbutton(HINSTANCE inst, const char *caption, int id, int disabled) {
    DWORD style = WS_CHILD | WS_VISIBLE | BS_OWNERDRAW | (disabled ? WS_DISABLED : 0);
    // Created with zero size; place_children positions and sizes each button on the first layout
    // pass.
    HWND b = CreateWindowExA(0, "BUTTON", caption, style, 0, 0, 0, 0, g_main, (HMENU)(INT_PTR)id, inst, NULL);
    WNDPROC previous = (WNDPROC)SetWindowLongPtrA(b, GWLP_WNDPROC, (LONG_PTR)button_proc);
    // Every button here is of the same class, so the first procedure replaced is kept for all of
    // them.
    if (!g_button_proc) g_button_proc = previous;
    return b;
}

void marker_path(char out[260]) {
    out[0] = 0;
    // An empty result means no marker file. The privacy notice is then shown on every start and
    // nothing is written.
    const char *appdata = getenv("APPDATA");
#ifdef _WIN32
    if (appdata) snprintf(out, 260, "%s\\KestrumAccepted.txt", appdata);
#else
    // Linux has no APPDATA of its own: the per-user configuration folder
    // stands in for it unless the variable is set.
    if (appdata && appdata[0]) {
        snprintf(out, 260, "%s/KestrumAccepted.txt", appdata);
        return;
    }
    char dir[260];
    const char *xdg = getenv("XDG_CONFIG_HOME");
    const char *home = getenv("HOME");
    if (xdg && xdg[0] == '/') {
        snprintf(dir, sizeof dir, "%s", xdg);
    } else if (home && home[0]) {
        snprintf(dir, sizeof dir, "%s/.config", home);
    } else {
        return;
    }
    // Creates the configuration folder and its subfolder if missing. A failure of either shows
    // later as a marker that cannot be opened.
    mkdir(dir, 0700);
    size_t len = strlen(dir);
    // Leaves out rather than truncates when the subfolder path would not fit. The size of the
    // literal includes its NUL.
    if (len + sizeof "/kestrum/KestrumAccepted.txt" > sizeof dir) return;
    snprintf(dir + len, sizeof dir - len, "/kestrum");
    mkdir(dir, 0700);
    // Fits by the length checked above; a path cut short would name
    // another file, so none is used rather than that one.
    if (snprintf(out, 260, "%s/KestrumAccepted.txt", dir) >= 260) out[0] = 0;
#endif
}

static void privacy_notice(void) {
    char marker[260];
    marker_path(marker);
    // The notice is skipped only when a marker path exists and names an existing file.
    if (marker[0] && GetFileAttributesA(marker) != INVALID_FILE_ATTRIBUTES) return;
    MessageBoxA(NULL, PRIVACY_TEXT, "Privacy - Kestrum", MB_OK | MB_ICONINFORMATION);
    if (!marker[0]) return;
    HANDLE h = CreateFileA(marker, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    // The content of the marker does not matter; its existence is what is checked.
    WriteFile(h, "1", 1, &written, NULL);
    CloseHandle(h);
}

int gui_win32_run(const char *path) {
#ifndef _WIN32
    // kestrum-cli --gui becomes this program; 4 is its status for a desktop
    // application that could not be started, and so kestrum's too.
    w32gtk_set_no_display_status(4);
#endif
    INITCOMMONCONTROLSEX icc;
    icc.dwSize = sizeof icc;
    icc.dwICC = ICC_STANDARD_CLASSES;
    InitCommonControlsEx(&icc);
    // Making the process DPI-aware keeps the fixed pixel layout unscaled.
    SetProcessDPIAware();
    HINSTANCE inst = GetModuleHandleA(NULL);

    gui_create_fonts();

#ifndef _WIN32
    // Windows finds the icon group among the executable's resources.
    for (const app_icon_png &png : APP_ICON_PNGS) w32gtk_add_icon_data("IDI_APPICON", png.data, png.size);
#endif
    // Loaded after the icons are registered, on builds that register them, so the class gets the
    // icon on every platform.
    HICON icon = LoadIconA(inst, "IDI_APPICON");
    WNDCLASSA wc;
    memset(&wc, 0, sizeof wc);
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = main_proc;
    wc.hInstance = inst;
    wc.hIcon = icon;
    wc.hCursor = LoadCursorA(NULL, IDC_ARROW);
    wc.lpszClassName = "KestrumMain";
    RegisterClassA(&wc);
    g_main = CreateWindowExA(WS_EX_ACCEPTFILES, "KestrumMain", "Kestrum - Firmware SBOM Scanner",
                             WS_OVERLAPPEDWINDOW | WS_VSCROLL | WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT,
                             1000, 800, NULL, NULL, inst, NULL);
    DragAcceptFiles(g_main, TRUE);

    g_browse = mkbutton(inst, "Choose firmware", ID_BROWSE, 0);
    g_json = mkbutton(inst, "Save CycloneDX SBOM", ID_JSON, 1);
    g_html = mkbutton(inst, "Save report", ID_HTML, 1);
    g_contact = mkbutton(inst, "Talk to Halvorne about full coverage", ID_CONTACT, 0);

    // The first layout pass runs here, after the buttons exist. WM_SIZE during creation skips it
    // while g_main is still null.
    layout_pass();
    // The notice appears before the main window is shown, with no owner window.
    privacy_notice();
    ShowWindow(g_main, SW_SHOW);
    UpdateWindow(g_main);
    // A path from the command line is scanned only after the window has been shown and drawn.
    if (path && path[0]) do_scan(path);

    MSG msg;
    // The loop ends on WM_QUIT, where GetMessageA returns 0, and also on an error, where it
    // returns -1.
    while (GetMessageA(&msg, NULL, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return 0;
}
