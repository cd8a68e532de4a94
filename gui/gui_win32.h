// The main window: start-up, layout and scrolling, painting, user actions.
// The window procedures live in gui_win32.cpp; the arithmetic they rest on is
// declared here as plain functions of their inputs so that it can be checked
// without a window.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "core/scan.h"

// Runs the whole application; returns 0 once the message loop has ended.
int gui_win32_run(const char *path);

// Content positions and panel heights. A content row y is shown at client
// row y + HEADER_H - g_scroll.
struct gui_layout {
    int32_t drop_y;
    int32_t actions_y;
    int32_t status_y;
    int32_t found_label_y;
    int32_t found_y;
    int32_t unattr_label_y;
    int32_t unattr_y;
    int32_t notice_y;
    int32_t contact_y;
    int32_t footer_y;
    int32_t found_h;
    int32_t unattr_h;
    int32_t notice_h;
};

enum : int32_t {
    HEADER_H = 78,      // fixed band at the top of the client area
    DROP_H = 78,
    BUTTON_H = 34,
    MARGIN = 26,        // left and right edge of every panel
    LINE_STEP = 40,     // scroll-bar arrow step
    MIN_TRACK_W = 720,
    MIN_TRACK_H = 420,
};

enum : int { ID_BROWSE = 1002, ID_JSON = 1003, ID_HTML = 1004, ID_CONTACT = 1005 };
// The window's two save kinds; the rows of OUTPUT_FORMATS name theirs.
enum : int { SAVE_SBOM = 0, SAVE_REPORT = 1 };

// Application state, one thread only.
extern HWND g_main;
extern HWND g_browse, g_json, g_html, g_contact;
extern scan_result g_scan;
extern int32_t g_have;
extern char g_status[512];
extern gui_layout g_L;
extern int32_t g_content_h;
extern int32_t g_scroll;
extern int32_t g_drop_hot;

// 1 when a scan has run and succeeded.
int scan_loaded(const scan_result *r, int32_t have);

// The notice paragraphs as drawn in the notice panel.
extern const char NOTICE_PARA1[];
extern const char NOTICE_PARA2[];
extern const char NOTICE_PARA3[];

// --- Layout (pure) ---
// Width at which the notice paragraphs are measured and drawn.
int32_t notice_text_width(int32_t client_w);
// Fills *L and *content_h for the scan state, given the summed height of the
// three notice paragraphs at notice_text_width().
void layout_for_scan(gui_layout *L, int32_t *content_h, const scan_result *r, int32_t have,
                     int32_t notice_text_h);

int32_t viewport_height(int32_t client_h);
int32_t largest_offset(int32_t content_h, int32_t client_h);
int32_t clamp_scroll(int32_t wanted, int32_t content_h, int32_t client_h);
// Offset a scroll-bar request asks for (code is the low word of WM_VSCROLL's wParam).
int32_t vscroll_wanted(int code, int32_t scroll, int32_t page, int32_t track);
// Offset a WM_MOUSEWHEEL with this wParam asks for.
int32_t wheel_wanted(int32_t scroll, WPARAM wp);

struct button_plan {
    int32_t left, top, width;  // client coordinates
    int shown;
};
// Where the four buttons (browse, json, html, contact) go at this offset.
void plan_buttons(const gui_layout *L, int32_t scroll, int32_t client_h, button_plan out[4]);
// Drop-zone hit test for a client point.
int drop_hit(int32_t x, int32_t y, int32_t client_w, const gui_layout *L, int32_t scroll);

// --- Painting ---
// The fonts, for the life of the process.
extern HFONT g_fWord, g_fTag, g_fLead, g_fBody, g_fSmall, g_fTiny, g_fSect, g_fMono, g_fMonoB;
// Creates the fonts; gui_win32_run calls it first.
void gui_create_fonts(void);
// Paints the whole client area, W x H, from the application state (g_scan,
// g_have, g_status, g_L, g_scroll) into dc: what WM_PAINT draws into its
// off-screen bitmap before copying it to the window.
void gui_paint_client(HDC dc, int32_t W, int32_t H);

// --- Painting (pure parts) ---
struct table_columns {
    int32_t name_x, name_w;
    int32_t version_x, version_w;
    int32_t supplier_x, supplier_w;
    int32_t evidence_x;
};
void columns_for_width(int32_t client_w, table_columns *c);
// Filled confidence dots: 3 strong, 2 good, 1 adequate.
int confidence_level(double confidence);
// Length of a group's bar; first_count is the largest group's count.
int32_t group_bar_len(int32_t client_w, int32_t count, int32_t first_count);
// Colours (0xRRGGBB) of an owner-drawn button; border == fill means no outline.
void button_colors(int id, int pressed, int disabled, uint32_t *fill, uint32_t *border,
                   uint32_t *caption);

// --- Actions (pure parts) ---
// The status line for a finished scan, cut to cap - 1 characters.
void status_text(char *out, size_t cap, const scan_result *r);
// "<base name>-sbom.json" or "-sbom.html", cut to 259 characters.
void suggested_name(char out[260], const char *base_name, int kind);

enum save_outcome { SAVE_OK = 0, SAVE_OPEN_FAILED = 1, SAVE_WRITE_FAILED = 2, SAVE_NO_MEMORY = 3 };
// Writes the SBOM or the report of a finished scan to path. The document is
// built whole in memory first: one that memory ran out for is SAVE_NO_MEMORY
// and touches nothing. A regular file (or a new one) is written to a
// temporary file beside it that replaces it only once complete, so a failed
// save leaves no file behind and an existing report as it was; a device is
// written in place and never replaced.
save_outcome save_report(const char *path, int kind, const scan_result *r);

// Path of the privacy marker, or "" when there is no folder to keep it in.
void marker_path(char out[260]);
