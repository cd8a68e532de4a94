// Device contexts, GDI objects and shapes on cairo. Shapes are drawn on whole
// pixels without antialiasing and keep the platform's pixel rules: a 1-pixel
// line covers one pixel per step and leaves out its end point, rectangles
// leave out their right and bottom edges, dotted pens run 3 on and 3 off.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "w32_internal.h"

static gdi_obj *obj(HGDIOBJ h) {
    return (gdi_obj *)h;
}

w32_dc *dc_of(HDC dc) {
    return (w32_dc *)dc;
}

static void set_colour(cairo_t *cr, COLORREF c) {
    cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

// ---------------------------------------------------------------------------
// Objects

static gdi_obj *new_obj(int kind) {
    gdi_obj *o = (gdi_obj *)calloc(1, sizeof(gdi_obj));
    if (o) o->kind = kind;
    return o;
}

static void obj_free(gdi_obj *o) {
    if (!o || o->stock) return;
    if (o->desc) pango_font_description_free(o->desc);
    if (o->surface) cairo_surface_destroy(o->surface);
    if (o->region) cairo_region_destroy(o->region);
    free(o);
}

static void hold(gdi_obj *o) {
    if (o) o->selected++;
}

static void release(gdi_obj *o) {
    if (!o) return;
    o->selected--;
    if (o->deleted && o->selected <= 0) obj_free(o);
}

static gdi_obj *stock_objects[DEFAULT_GUI_FONT + 1];
static gdi_obj stock_bitmap_obj;

static gdi_obj *stock(int index) {
    if (index < 0 || index > DEFAULT_GUI_FONT) return NULL;
    if (stock_objects[index]) return stock_objects[index];
    gdi_obj *o = NULL;
    static const COLORREF brush_colours[5] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000};
    if (index <= BLACK_BRUSH || index == NULL_BRUSH) {
        o = new_obj(K_BRUSH);
        o->style = index == NULL_BRUSH;
        o->colour = index == NULL_BRUSH ? 0 : brush_colours[index];
    } else if (index >= WHITE_PEN && index <= NULL_PEN) {
        o = new_obj(K_PEN);
        o->style = index == NULL_PEN ? PS_NULL : PS_SOLID;
        o->width = 1;
        o->colour = index == WHITE_PEN ? 0xFFFFFF : 0;
    } else if (index == SYSTEM_FONT || index == DEFAULT_GUI_FONT) {
        o = index == SYSTEM_FONT ? default_font()
                                 : (gdi_obj *)CreateFontA(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0,
                                                          0, 0, "Segoe UI");
    }
    if (o) o->stock = 1;
    stock_objects[index] = o;
    return o;
}

HGDIOBJ WINAPI GetStockObject(int index) {
    return stock(index);
}

static gdi_obj *stock_bitmap(void) {
    if (!stock_bitmap_obj.kind) {
        stock_bitmap_obj.kind = K_BITMAP;
        stock_bitmap_obj.stock = 1;
        stock_bitmap_obj.surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
    }
    return &stock_bitmap_obj;
}

BOOL WINAPI DeleteObject(HGDIOBJ h) {
    gdi_obj *o = obj(h);
    if (!o || o->stock) return FALSE;
    // Deleting an object that a context still holds is an error on the
    // platform; here it only postpones the release.
    if (o->selected > 0) {
        o->deleted = 1;
        return TRUE;
    }
    obj_free(o);
    return TRUE;
}

HPEN WINAPI CreatePen(int style, int width, COLORREF colour) {
    gdi_obj *o = new_obj(K_PEN);
    if (!o) return NULL;
    o->style = style & 0xF;
    o->width = width < 1 ? 1 : width;
    o->colour = colour & 0xFFFFFF;
    return (HPEN)o;
}

HBRUSH WINAPI CreateSolidBrush(COLORREF colour) {
    gdi_obj *o = new_obj(K_BRUSH);
    if (!o) return NULL;
    o->colour = colour & 0xFFFFFF;
    return (HBRUSH)o;
}

HBITMAP WINAPI CreateCompatibleBitmap(HDC dc, int width, int height) {
    (void)dc;
    gdi_obj *o = new_obj(K_BITMAP);
    if (!o) return NULL;
    o->surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width < 1 ? 1 : width, height < 1 ? 1 : height);
    if (cairo_surface_status(o->surface) != CAIRO_STATUS_SUCCESS) {
        obj_free(o);
        return NULL;
    }
    return (HBITMAP)o;
}

HRGN WINAPI CreateRectRgn(int left, int top, int right, int bottom) {
    gdi_obj *o = new_obj(K_REGION);
    if (!o) return NULL;
    cairo_rectangle_int_t r = {left < right ? left : right, top < bottom ? top : bottom, abs(right - left),
                               abs(bottom - top)};
    o->region = cairo_region_create_rectangle(&r);
    return (HRGN)o;
}

// ---------------------------------------------------------------------------
// Device contexts

static void state_init(dc_state *s) {
    memset(s, 0, sizeof *s);
    s->pen = stock(BLACK_PEN);
    s->brush = stock(WHITE_BRUSH);
    s->font = stock(SYSTEM_FONT);
    s->text_colour = 0;
    s->bk_colour = 0xFFFFFF;
    s->bk_mode = OPAQUE;
    s->fill_mode = ALTERNATE;
}

static void state_hold(dc_state *s) {
    hold(s->pen);
    hold(s->brush);
    hold(s->font);
}

static void state_drop(dc_state *s) {
    release(s->pen);
    release(s->brush);
    release(s->font);
    if (s->clip) cairo_region_destroy(s->clip);
    s->clip = NULL;
}

HDC dc_new_for_cairo(int kind, cairo_t *cr, HWND hwnd) {
    w32_dc *d = (w32_dc *)calloc(1, sizeof(w32_dc));
    if (!d) return NULL;
    d->kind = kind;
    d->hwnd = hwnd;
    if (cr) {
        d->cr = cairo_reference(cr);
    } else {
        d->own_surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
        d->cr = cairo_create(d->own_surface);
    }
    state_init(&d->st);
    state_hold(&d->st);
    return (HDC)d;
}

void dc_free(HDC dc) {
    w32_dc *d = dc_of(dc);
    if (!d) return;
    while (d->nsaved > 0) state_drop(&d->saved[--d->nsaved]);
    state_drop(&d->st);
    if (d->bitmap) release(d->bitmap);
    cairo_destroy(d->cr);
    if (d->own_surface) cairo_surface_destroy(d->own_surface);
    free(d);
}

HDC WINAPI CreateCompatibleDC(HDC dc) {
    (void)dc;
    gdi_obj *b = stock_bitmap();
    cairo_t *cr = cairo_create(b->surface);
    HDC m = dc_new_for_cairo(DC_MEMORY, cr, NULL);
    cairo_destroy(cr);
    if (m) {
        dc_of(m)->bitmap = b;
        hold(b);
    }
    return m;
}

BOOL WINAPI DeleteDC(HDC dc) {
    if (!dc) return FALSE;
    dc_free(dc);
    return TRUE;
}

static gdi_obj *swap(gdi_obj **slot, gdi_obj *o) {
    gdi_obj *old = *slot;
    hold(o);
    *slot = o;
    release(old);
    return old;
}

HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ h) {
    w32_dc *d = dc_of(dc);
    gdi_obj *o = obj(h);
    if (!d || !o || o->deleted) return NULL;
    switch (o->kind) {
    case K_PEN: return swap(&d->st.pen, o);
    case K_BRUSH: return swap(&d->st.brush, o);
    case K_FONT: return swap(&d->st.font, o);
    case K_REGION: return (HGDIOBJ)(INT_PTR)SelectClipRgn(dc, (HRGN)o);
    case K_BITMAP: {
        if (d->kind != DC_MEMORY) return NULL;
        // A bitmap is selected into one memory context at a time.
        if (o != d->bitmap && o->selected > 0 && !o->stock) return NULL;
        cairo_t *cr = cairo_create(o->surface);
        cairo_destroy(d->cr);
        d->cr = cr;
        return swap(&d->bitmap, o);
    }
    default: return NULL;
    }
}

int WINAPI SaveDC(HDC dc) {
    w32_dc *d = dc_of(dc);
    if (!d || d->nsaved >= DC_SAVE_MAX) return 0;
    dc_state *s = &d->saved[d->nsaved++];
    *s = d->st;
    state_hold(s);
    if (s->clip) s->clip = cairo_region_copy(s->clip);
    return d->nsaved;
}

BOOL WINAPI RestoreDC(HDC dc, int saved) {
    w32_dc *d = dc_of(dc);
    if (!d) return FALSE;
    if (saved < 0) saved = d->nsaved + 1 + saved;
    if (saved < 1 || saved > d->nsaved) return FALSE;
    while (d->nsaved > saved) state_drop(&d->saved[--d->nsaved]);
    state_drop(&d->st);
    d->st = d->saved[--d->nsaved];
    return TRUE;
}

// ---------------------------------------------------------------------------
// Clipping

static int region_type(const cairo_region_t *r) {
    if (!r || cairo_region_is_empty(r)) return NULLREGION;
    return cairo_region_num_rectangles(r) == 1 ? SIMPLEREGION : COMPLEXREGION;
}

int WINAPI SelectClipRgn(HDC dc, HRGN rgn) {
    w32_dc *d = dc_of(dc);
    if (!d) return ERROR;
    if (d->st.clip) cairo_region_destroy(d->st.clip);
    d->st.clip = NULL;
    gdi_obj *o = obj(rgn);
    if (!o) return SIMPLEREGION;
    if (o->kind != K_REGION) return ERROR;
    d->st.clip = cairo_region_copy(o->region);
    return region_type(d->st.clip);
}

int WINAPI IntersectClipRect(HDC dc, int left, int top, int right, int bottom) {
    w32_dc *d = dc_of(dc);
    if (!d) return ERROR;
    cairo_rectangle_int_t r = {left, top, right > left ? right - left : 0, bottom > top ? bottom - top : 0};
    if (d->st.clip)
        cairo_region_intersect_rectangle(d->st.clip, &r);
    else
        d->st.clip = cairo_region_create_rectangle(&r);
    return region_type(d->st.clip);
}

int WINAPI GetClipBox(HDC dc, LPRECT rect) {
    w32_dc *d = dc_of(dc);
    if (!d || !rect) return ERROR;
    if (d->st.clip) {
        cairo_rectangle_int_t e;
        cairo_region_get_extents(d->st.clip, &e);
        *rect = {e.x, e.y, e.x + e.width, e.y + e.height};
        return region_type(d->st.clip);
    }
    double x1, y1, x2, y2;
    cairo_clip_extents(d->cr, &x1, &y1, &x2, &y2);
    *rect = {(LONG)floor(x1), (LONG)floor(y1), (LONG)ceil(x2), (LONG)ceil(y2)};
    return SIMPLEREGION;
}

// Every primitive draws between begin and end: the context's clip applied,
// shapes on whole pixels.
static void begin(w32_dc *d, int antialias) {
    cairo_save(d->cr);
    if (d->st.clip) {
        int n = cairo_region_num_rectangles(d->st.clip);
        cairo_new_path(d->cr);
        for (int i = 0; i < n; i++) {
            cairo_rectangle_int_t r;
            cairo_region_get_rectangle(d->st.clip, i, &r);
            cairo_rectangle(d->cr, r.x, r.y, r.width, r.height);
        }
        if (n == 0) cairo_rectangle(d->cr, 0, 0, 0, 0);
        cairo_clip(d->cr);
    }
    cairo_set_antialias(d->cr, antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    cairo_new_path(d->cr);
}

static void end(w32_dc *d) {
    cairo_restore(d->cr);
}

// Exported to the text code, which draws with the same clip.
void dc_begin(w32_dc *d, int antialias) {
    begin(d, antialias);
}
void dc_end(w32_dc *d) {
    end(d);
}

// ---------------------------------------------------------------------------
// Lines

// Cosmetic pen styles in pixels, on and off in turn.
static int dash_on(int style, int i) {
    static const int dash[] = {18, 6}, dot[] = {3, 3}, dashdot[] = {9, 6, 3, 6}, dashdotdot[] = {9, 3, 3, 3, 3, 3};
    const int *p;
    int n;
    switch (style) {
    case PS_DASH: p = dash, n = 2; break;
    case PS_DOT: p = dot, n = 2; break;
    case PS_DASHDOT: p = dashdot, n = 4; break;
    case PS_DASHDOTDOT: p = dashdotdot, n = 6; break;
    default: return 1;
    }
    int period = 0;
    for (int k = 0; k < n; k++) period += p[k];
    int at = i % period;
    for (int k = 0; k < n; k++) {
        if (at < p[k]) return k % 2 == 0;
        at -= p[k];
    }
    return 1;
}

// Pixels of 1-pixel lines, gathered into horizontal runs.
struct pixel_runs {
    std::vector<cairo_rectangle_int_t> on, off;
};

static void plot(std::vector<cairo_rectangle_int_t> &v, int x, int y) {
    if (!v.empty()) {
        cairo_rectangle_int_t &last = v.back();
        if (last.y == y && last.x + last.width == x) {
            last.width++;
            return;
        }
    }
    v.push_back({x, y, 1, 1});
}

// From (x0, y0) up to but not including (x1, y1), one pixel per step along
// the longer axis; *phase carries the pen style across joined segments.
static void line_pixels(int x0, int y0, int x1, int y1, int style, int *phase, pixel_runs *r) {
    int dx = abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    int dy = -abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    int err = dx + dy, x = x0, y = y0;
    while (x != x1 || y != y1) {
        plot(dash_on(style, (*phase)++) ? r->on : r->off, x, y);
        int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

static void fill_runs(cairo_t *cr, const std::vector<cairo_rectangle_int_t> &v, COLORREF colour) {
    if (v.empty()) return;
    cairo_new_path(cr);
    for (const cairo_rectangle_int_t &r : v) cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    set_colour(cr, colour);
    cairo_fill(cr);
}

// Outlines a chain of points with the selected pen; closed joins the last
// point to the first. Called between begin and end.
static void stroke_points(w32_dc *d, const POINT *p, int n, int closed) {
    gdi_obj *pen = d->st.pen;
    if (!pen || pen->style == PS_NULL || n < 2) return;
    if (pen->width > 1) {
        // Geometric pens: round ends and joins, centred on the pixel centres.
        cairo_new_path(d->cr);
        cairo_move_to(d->cr, p[0].x + 0.5, p[0].y + 0.5);
        for (int i = 1; i < n; i++) cairo_line_to(d->cr, p[i].x + 0.5, p[i].y + 0.5);
        if (closed) cairo_close_path(d->cr);
        cairo_set_line_width(d->cr, pen->width);
        cairo_set_line_cap(d->cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(d->cr, CAIRO_LINE_JOIN_ROUND);
        set_colour(d->cr, pen->colour);
        cairo_stroke(d->cr);
        return;
    }
    pixel_runs runs;
    int phase = 0;
    for (int i = 0; i + 1 < n; i++) line_pixels(p[i].x, p[i].y, p[i + 1].x, p[i + 1].y, pen->style, &phase, &runs);
    if (closed)
        line_pixels(p[n - 1].x, p[n - 1].y, p[0].x, p[0].y, pen->style, &phase, &runs);
    else
        line_pixels(p[n - 1].x, p[n - 1].y, p[n - 1].x, p[n - 1].y, pen->style, &phase, &runs);
    fill_runs(d->cr, runs.on, pen->colour);
    // The gaps of a styled pen show the background colour unless the
    // background mode is transparent.
    if (d->st.bk_mode == OPAQUE) fill_runs(d->cr, runs.off, d->st.bk_colour);
}

BOOL WINAPI MoveToEx(HDC dc, int x, int y, LPPOINT previous) {
    w32_dc *d = dc_of(dc);
    if (!d) return FALSE;
    if (previous) *previous = d->st.pos;
    d->st.pos = {x, y};
    return TRUE;
}

BOOL WINAPI LineTo(HDC dc, int x, int y) {
    w32_dc *d = dc_of(dc);
    if (!d) return FALSE;
    POINT p[2] = {d->st.pos, {x, y}};
    begin(d, 0);
    stroke_points(d, p, 2, 0);
    end(d);
    d->st.pos = p[1];
    return TRUE;
}

BOOL WINAPI Polyline(HDC dc, const POINT *points, int count) {
    w32_dc *d = dc_of(dc);
    if (!d || !points || count < 2) return FALSE;
    begin(d, 0);
    stroke_points(d, points, count, 0);
    end(d);
    return TRUE;
}

// ---------------------------------------------------------------------------
// Filled shapes

static int brush_visible(const w32_dc *d) {
    return d->st.brush && d->st.brush->style == 0;
}

static int pen_visible(const w32_dc *d) {
    return d->st.pen && d->st.pen->style != PS_NULL;
}

static void fill_path(w32_dc *d) {
    cairo_set_fill_rule(d->cr, d->st.fill_mode == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    set_colour(d->cr, d->st.brush->colour);
    cairo_fill(d->cr);
}

// System colour indices passed as brushes, (HBRUSH)(COLOR_x + 1).
static COLORREF sys_colour_brush(UINT_PTR index) {
    switch (index) {
    case 5 + 1: return 0xFFFFFF;   // COLOR_WINDOW
    case 15 + 1: return 0xF0F0F0;  // COLOR_BTNFACE
    default: return 0xFFFFFF;
    }
}

int WINAPI FillRect(HDC dc, const RECT *rc, HBRUSH brush) {
    w32_dc *d = dc_of(dc);
    if (!d || !rc || !brush) return 0;
    COLORREF colour;
    if ((UINT_PTR)brush <= 31) {
        colour = sys_colour_brush((UINT_PTR)brush);
    } else {
        gdi_obj *b = obj(brush);
        if (b->kind != K_BRUSH) return 0;
        if (b->style) return 1;
        colour = b->colour;
    }
    if (rc->right <= rc->left || rc->bottom <= rc->top) return 1;
    begin(d, 0);
    cairo_rectangle(d->cr, rc->left, rc->top, rc->right - rc->left, rc->bottom - rc->top);
    set_colour(d->cr, colour);
    cairo_fill(d->cr);
    end(d);
    return 1;
}

BOOL WINAPI Rectangle(HDC dc, int left, int top, int right, int bottom) {
    w32_dc *d = dc_of(dc);
    if (!d) return FALSE;
    if (right < left) std::swap(left, right);
    if (bottom < top) std::swap(top, bottom);
    int pen = pen_visible(d);
    begin(d, 0);
    if (brush_visible(d)) {
        // Without a pen the shape is one pixel narrower and shorter.
        if (pen)
            cairo_rectangle(d->cr, left + 1, top + 1, right - left - 2, bottom - top - 2);
        else
            cairo_rectangle(d->cr, left, top, right - left - 1, bottom - top - 1);
        fill_path(d);
    }
    if (pen && right - left >= 1 && bottom - top >= 1) {
        POINT p[4] = {{left, top}, {right - 1, top}, {right - 1, bottom - 1}, {left, bottom - 1}};
        stroke_points(d, p, 4, 1);
    }
    end(d);
    return TRUE;
}

static void ellipse_path(cairo_t *cr, double l, double t, double r, double b) {
    cairo_new_path(cr);
    if (r <= l || b <= t) return;
    cairo_save(cr);
    cairo_translate(cr, (l + r) / 2, (t + b) / 2);
    cairo_scale(cr, (r - l) / 2, (b - t) / 2);
    cairo_arc(cr, 0, 0, 1, 0, 2 * G_PI);
    cairo_restore(cr);
}

BOOL WINAPI Ellipse(HDC dc, int left, int top, int right, int bottom) {
    w32_dc *d = dc_of(dc);
    if (!d) return FALSE;
    if (right < left) std::swap(left, right);
    if (bottom < top) std::swap(top, bottom);
    int pen = pen_visible(d);
    begin(d, 0);
    if (brush_visible(d)) {
        // As with rectangles, the shape drawn without a pen leaves out one
        // more column and row.
        if (pen)
            ellipse_path(d->cr, left, top, right, bottom);
        else
            ellipse_path(d->cr, left, top, right - 1, bottom - 1);
        fill_path(d);
    }
    if (pen) {
        ellipse_path(d->cr, left + 0.5, top + 0.5, right - 0.5, bottom - 0.5);
        cairo_set_line_width(d->cr, d->st.pen->width);
        set_colour(d->cr, d->st.pen->colour);
        cairo_stroke(d->cr);
    }
    end(d);
    return TRUE;
}

BOOL WINAPI PolyPolygon(HDC dc, const POINT *points, const INT *counts, int polygons) {
    w32_dc *d = dc_of(dc);
    if (!d || !points || !counts || polygons < 1) return FALSE;
    begin(d, 0);
    if (brush_visible(d)) {
        const POINT *p = points;
        for (int k = 0; k < polygons; k++) {
            for (int i = 0; i < counts[k]; i++) {
                if (i == 0)
                    cairo_move_to(d->cr, p[i].x, p[i].y);
                else
                    cairo_line_to(d->cr, p[i].x, p[i].y);
            }
            cairo_close_path(d->cr);
            p += counts[k];
        }
        fill_path(d);
    }
    const POINT *p = points;
    for (int k = 0; k < polygons; k++) {
        stroke_points(d, p, counts[k], 1);
        p += counts[k];
    }
    end(d);
    return TRUE;
}

BOOL WINAPI Polygon(HDC dc, const POINT *points, int count) {
    if (count < 2) return FALSE;
    INT n = count;
    return PolyPolygon(dc, points, &n, 1);
}

int WINAPI SetPolyFillMode(HDC dc, int mode) {
    w32_dc *d = dc_of(dc);
    if (!d || (mode != ALTERNATE && mode != WINDING)) return 0;
    int old = d->st.fill_mode;
    d->st.fill_mode = mode;
    return old;
}

int WINAPI GetPolyFillMode(HDC dc) {
    w32_dc *d = dc_of(dc);
    return d ? d->st.fill_mode : 0;
}

// ---------------------------------------------------------------------------
// Pixels and copies

COLORREF WINAPI SetPixel(HDC dc, int x, int y, COLORREF colour) {
    w32_dc *d = dc_of(dc);
    if (!d) return CLR_INVALID;
    begin(d, 0);
    cairo_rectangle(d->cr, x, y, 1, 1);
    set_colour(d->cr, colour);
    cairo_fill(d->cr);
    end(d);
    return colour & 0xFFFFFF;
}

COLORREF WINAPI GetPixel(HDC dc, int x, int y) {
    w32_dc *d = dc_of(dc);
    if (!d || d->kind != DC_MEMORY || !d->bitmap) return CLR_INVALID;
    cairo_surface_t *s = d->bitmap->surface;
    cairo_surface_flush(s);
    int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    if (x < 0 || y < 0 || x >= w || y >= h) return CLR_INVALID;
    const unsigned char *row = cairo_image_surface_get_data(s) + (size_t)y * cairo_image_surface_get_stride(s);
    uint32_t px;
    memcpy(&px, row + 4 * (size_t)x, 4);
    return RGB((px >> 16) & 0xFF, (px >> 8) & 0xFF, px & 0xFF);
}

BOOL WINAPI BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, DWORD rop) {
    (void)rop;  // every copy is SRCCOPY
    w32_dc *d = dc_of(dst), *s = dc_of(src);
    if (!d || !s) return FALSE;
    cairo_surface_t *from = cairo_get_target(s->cr);
    cairo_surface_flush(from);
    begin(d, 0);
    cairo_set_operator(d->cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(d->cr, from, x - sx, y - sy);
    cairo_pattern_set_filter(cairo_get_source(d->cr), CAIRO_FILTER_NEAREST);
    cairo_rectangle(d->cr, x, y, width, height);
    cairo_fill(d->cr);
    end(d);
    return TRUE;
}

// ---------------------------------------------------------------------------
// Colours and modes

COLORREF WINAPI SetTextColor(HDC dc, COLORREF colour) {
    w32_dc *d = dc_of(dc);
    if (!d) return CLR_INVALID;
    COLORREF old = d->st.text_colour;
    d->st.text_colour = colour & 0xFFFFFF;
    return old;
}

COLORREF WINAPI GetTextColor(HDC dc) {
    w32_dc *d = dc_of(dc);
    return d ? d->st.text_colour : CLR_INVALID;
}

COLORREF WINAPI SetBkColor(HDC dc, COLORREF colour) {
    w32_dc *d = dc_of(dc);
    if (!d) return CLR_INVALID;
    COLORREF old = d->st.bk_colour;
    d->st.bk_colour = colour & 0xFFFFFF;
    return old;
}

COLORREF WINAPI GetBkColor(HDC dc) {
    w32_dc *d = dc_of(dc);
    return d ? d->st.bk_colour : CLR_INVALID;
}

int WINAPI SetBkMode(HDC dc, int mode) {
    w32_dc *d = dc_of(dc);
    if (!d || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
    int old = d->st.bk_mode;
    d->st.bk_mode = mode;
    return old;
}

int WINAPI GetBkMode(HDC dc) {
    w32_dc *d = dc_of(dc);
    return d ? d->st.bk_mode : 0;
}

UINT WINAPI SetTextAlign(HDC dc, UINT align) {
    w32_dc *d = dc_of(dc);
    if (!d) return 0xFFFFFFFF;
    UINT old = d->st.align;
    d->st.align = align;
    return old;
}
