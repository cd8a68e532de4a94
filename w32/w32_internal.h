// Records shared by the parts of the layer. Handles given out to callers are
// pointers to these records, cast to the platform's handle types.
#pragma once
#include <gtk/gtk.h>

#include <string>

#include <windows.h>

// ---------------------------------------------------------------------------
// GDI objects

enum gdi_kind { K_PEN = 1, K_BRUSH, K_FONT, K_BITMAP, K_REGION };

struct gdi_obj {
    int kind;
    int stock;     // stock objects are never freed
    int selected;  // how many device contexts (and saved states) hold it
    int deleted;   // DeleteObject came while selected: freed on the last release
    // pen and brush
    int style;     // PS_* for a pen; for a brush 1 when it is the null brush
    int width;
    COLORREF colour;
    // font
    LOGFONTA lf;
    PangoFontDescription *desc;
    int ascent, descent;  // pixels, from the font's metrics
    int ave_width, max_width;
    // bitmap
    cairo_surface_t *surface;
    // region
    cairo_region_t *region;
};

struct dc_state {
    gdi_obj *pen, *brush, *font;
    COLORREF text_colour, bk_colour;
    int bk_mode, fill_mode;
    UINT align;
    POINT pos;
    cairo_region_t *clip;  // device coordinates; null means no clipping
};

enum { DC_MEMORY = 1, DC_PAINT, DC_SCREEN };
enum { DC_SAVE_MAX = 16 };

struct w32_dc {
    int kind;
    cairo_t *cr;
    cairo_surface_t *own_surface;  // the 1x1 stand-in of a context with no target
    gdi_obj *bitmap;               // memory context: the selected bitmap
    dc_state st;
    dc_state saved[DC_SAVE_MAX];
    int nsaved;
    HWND hwnd;
};

w32_dc *dc_of(HDC dc);
// A context drawing into cr (borrowed, not destroyed by dc_free).
HDC dc_new_for_cairo(int kind, cairo_t *cr, HWND hwnd);
void dc_free(HDC dc);
// Clip and pixel mode around one drawing call; text passes antialias 1.
void dc_begin(w32_dc *d, int antialias);
void dc_end(w32_dc *d);

// Text measurement shared by drawing and layout: one pango context with fixed
// font options, so that measured and drawn text agree on any target.
PangoContext *text_context(void);
gdi_obj *default_font(void);
// Text in the system code page as UTF-8: valid UTF-8 passes, any other
// byte is read as Latin-1.
std::string text_to_utf8(const char *s, size_t n);

// ---------------------------------------------------------------------------
// Windows

// What a window remembers between pointer events.
struct w32_input {
    double wheel_acc;  // smooth-scroll travel short of a whole notch
};

struct w32_class {
    char name[64];
    UINT style;
    WNDPROC proc;
    HICON icon, icon_small;
    HCURSOR cursor;
    HBRUSH background;
    int builtin_button;
};

struct w32_scroll {
    int min, max, page, pos, track;
    int tracking;
    int shown;
};

struct w32_window {
    int alive;
    w32_class *cls;
    WNDPROC proc;
    DWORD style, ex_style;
    LONG_PTR user_data;
    INT_PTR id;
    HWND parent;
    char *text;
    GtkWidget *toplevel;  // GtkWindow of a top-level window
    GtkWidget *client;    // GtkLayout (top level) or GtkDrawingArea (child): the client area
    GtkWidget *vbar;      // GtkScrollbar for WS_VSCROLL
    int vbar_w;
    int x, y, w, h;       // child: position and size in the parent's client area
    int client_w, client_h;
    int size_sent;        // WM_SIZE has told the window its client size
    int shown_once;
    w32_scroll vscroll;
    int accept_files;
    int track_leave;
    int mouse_inside;
    int arrival_posted;   // a crossing posted WM_MOUSEMOVE at arrival_at, no motion since
    LPARAM arrival_at;
    w32_input input;
    int invalidated, erase;
    int painted;
    int in_paint;
    cairo_t *paint_cr;    // the draw signal's context while WM_PAINT runs
    // built-in button state
    int btn_down, btn_inside;
};

w32_window *win_of(HWND w);

// Pointer events of a client area translated into window messages. Pure:
// no display needed, so the translation can be checked on its own.
// Fills *msg (hwnd left null) from a pointer event and returns 1, or returns
// 0 when the event makes no message (a wheel turn short of a notch, a
// double-click report, a button other than the three). (dx, dy) is added to
// the event's position, for events passed on to a parent window.
int w32_translate_event(const GdkEvent *ev, int dx, int dy, w32_input *in, MSG *msg);

// The drop of a text/uri-list: its local files, in order, at a client
// point; null when it names no local file. Released by DragFinish.
HDROP w32_drop_from_uris(const char *const *uris, POINT pt);

// The images of an icon loaded by LoadIconA (owned by the icon).
GList *icon_pixbufs(HICON icon);
// The GtkWindow of a window's top-level ancestor, or null.
GtkWindow *toplevel_of(HWND w);

void w32_init(void);
