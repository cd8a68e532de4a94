// Fonts and text on pango: CreateFontA, TextOutA, GetTextExtentPoint32A,
// GetTextMetricsA and DrawTextA with its word wrap, ellipsis and alignment.
// A line of text is as high as the font's ascent plus descent, as on the
// platform, and the top of that line is where the caller asks for text.
#include <pango/pangocairo.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "w32_internal.h"

// Faces of the platform that Linux does not have, and the free fonts that
// stand in for them. The platform name stays first, so an installed
// original wins.
static const struct {
    const char *face;
    const char *families;
} FACE_SUBSTITUTES[] = {
    {"Segoe UI", "Segoe UI,Open Sans,DejaVu Sans"},
    {"Consolas", "Consolas,DejaVu Sans Mono"},
    {"MS Shell Dlg", "Open Sans,DejaVu Sans"},
    {"MS Shell Dlg 2", "Open Sans,DejaVu Sans"},
    {"Tahoma", "Tahoma,DejaVu Sans"},
    {"Courier New", "Courier New,Liberation Mono,DejaVu Sans Mono"},
};

PangoContext *text_context(void) {
    static PangoContext *ctx;
    if (ctx) return ctx;
    ctx = pango_font_map_create_context(pango_cairo_font_map_get_default());
    cairo_font_options_t *fo = cairo_font_options_create();
    cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_SLIGHT);
    // Whole-pixel advances, as the platform's text functions report them.
    cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_ON);
    pango_cairo_context_set_font_options(ctx, fo);
    cairo_font_options_destroy(fo);
    pango_cairo_context_set_resolution(ctx, 96);
    pango_context_set_round_glyph_positions(ctx, TRUE);
    return ctx;
}

static int px(int pango_units) {
    return (pango_units + PANGO_SCALE / 2) / PANGO_SCALE;
}

static void font_metrics(gdi_obj *f) {
    PangoFontMetrics *m = pango_context_get_metrics(text_context(), f->desc, NULL);
    f->ascent = px(pango_font_metrics_get_ascent(m));
    f->descent = px(pango_font_metrics_get_descent(m));
    f->ave_width = px(pango_font_metrics_get_approximate_char_width(m));
    f->max_width = px(pango_font_metrics_get_approximate_digit_width(m)) * 2;
    pango_font_metrics_unref(m);
}

HFONT WINAPI CreateFontIndirectA(const LOGFONTA *lf) {
    if (!lf) return NULL;
    gdi_obj *f = (gdi_obj *)calloc(1, sizeof(gdi_obj));
    if (!f) return NULL;
    f->kind = K_FONT;
    f->lf = *lf;
    f->lf.lfFaceName[LF_FACESIZE - 1] = 0;
    const char *families = f->lf.lfFaceName[0] ? f->lf.lfFaceName : "Segoe UI";
    for (const auto &s : FACE_SUBSTITUTES)
        if (g_ascii_strcasecmp(s.face, families) == 0) {
            families = s.families;
            break;
        }
    f->desc = pango_font_description_new();
    pango_font_description_set_family(f->desc, families);
    int weight = lf->lfWeight <= 0 ? 400 : lf->lfWeight > 1000 ? 1000 : lf->lfWeight;
    pango_font_description_set_weight(f->desc, (PangoWeight)weight);
    pango_font_description_set_style(f->desc, lf->lfItalic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    // A negative height is the em height; a positive one the cell height,
    // ascent plus descent, which the em height is scaled to.
    int h = lf->lfHeight;
    double em = h < 0 ? -h : h == 0 ? 16 : h;
    pango_font_description_set_absolute_size(f->desc, em * PANGO_SCALE);
    font_metrics(f);
    if (h > 0 && f->ascent + f->descent > 0) {
        em = em * h / (f->ascent + f->descent);
        pango_font_description_set_absolute_size(f->desc, em * PANGO_SCALE);
        font_metrics(f);
    }
    return (HFONT)f;
}

HFONT WINAPI CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                         DWORD underline, DWORD strike_out, DWORD charset, DWORD out_precision,
                         DWORD clip_precision, DWORD quality, DWORD pitch_and_family, LPCSTR face) {
    LOGFONTA lf;
    memset(&lf, 0, sizeof lf);
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    lf.lfItalic = (BYTE)italic;
    lf.lfUnderline = (BYTE)underline;
    lf.lfStrikeOut = (BYTE)strike_out;
    lf.lfCharSet = (BYTE)charset;
    lf.lfOutPrecision = (BYTE)out_precision;
    lf.lfClipPrecision = (BYTE)clip_precision;
    lf.lfQuality = (BYTE)quality;
    lf.lfPitchAndFamily = (BYTE)pitch_and_family;
    if (face) g_strlcpy(lf.lfFaceName, face, sizeof lf.lfFaceName);
    return CreateFontIndirectA(&lf);
}

gdi_obj *default_font(void) {
    static gdi_obj *f;
    if (!f) f = (gdi_obj *)CreateFontA(16, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Segoe UI");
    return f;
}

static gdi_obj *font_of(w32_dc *d) {
    return d->st.font ? d->st.font : default_font();
}

// Text arrives as bytes in the system code page. UTF-8 passes through;
// a byte that is not part of valid UTF-8 is taken as Latin-1.
std::string text_to_utf8(const char *s, size_t n) {
    std::string out;
    const char *p = s, *e = s + n;
    while (p < e) {
        const char *bad = NULL;
        if (g_utf8_validate(p, e - p, &bad)) {
            out.append(p, e - p);
            break;
        }
        out.append(p, bad - p);
        if (*bad == 0) {
            out.push_back(' ');
        } else {
            char buf[8];
            int len = g_unichar_to_utf8((unsigned char)*bad, buf);
            out.append(buf, len);
        }
        p = bad + 1;
    }
    return out;
}

static PangoLayout *make_layout(gdi_obj *font, const char *s, size_t n) {
    PangoLayout *l = pango_layout_new(text_context());
    pango_layout_set_font_description(l, font->desc);
    // One line whatever the text holds; line breaks are the caller's.
    pango_layout_set_single_paragraph_mode(l, TRUE);
    pango_layout_set_text(l, s, (int)n);
    if (font->lf.lfUnderline || font->lf.lfStrikeOut) {
        PangoAttrList *a = pango_attr_list_new();
        if (font->lf.lfUnderline) pango_attr_list_insert(a, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        if (font->lf.lfStrikeOut) pango_attr_list_insert(a, pango_attr_strikethrough_new(TRUE));
        pango_layout_set_attributes(l, a);
        pango_attr_list_unref(a);
    }
    return l;
}

// Laying out a line (shaping it) is what drawing and measuring text costs,
// and a window lays out the same few hundred lines on every paint, with many
// more prefixes of them measured for word wrap and ellipsis. Lines are kept,
// laid out, by font and text. A kept line is used only while its font
// describes the same face, so a font freed and another made at the same
// address never inherits the first one's lines; the whole cache is emptied
// when it grows past its bound.
struct kept_line {
    PangoLayout *layout;
    PangoFontDescription *desc;  // copy of the font's description when laid out
    BYTE underline, strike_out;
    int width;                   // logical width, pango units
};

static std::unordered_map<std::string, kept_line> &kept_lines(void) {
    static std::unordered_map<std::string, kept_line> lines;
    return lines;
}

static void drop_line(kept_line *k) {
    g_object_unref(k->layout);
    pango_font_description_free(k->desc);
}

static const kept_line &line_for(gdi_obj *font, const char *s, size_t n) {
    std::unordered_map<std::string, kept_line> &lines = kept_lines();
    std::string key((const char *)&font, sizeof font);
    key.append(s, n);
    auto it = lines.find(key);
    if (it != lines.end()) {
        kept_line &k = it->second;
        if (k.underline == font->lf.lfUnderline && k.strike_out == font->lf.lfStrikeOut &&
            pango_font_description_equal(k.desc, font->desc))
            return k;
        drop_line(&k);
        lines.erase(it);
    }
    if (lines.size() >= 4096) {
        for (auto &e : lines) drop_line(&e.second);
        lines.clear();
    }
    kept_line k;
    k.layout = make_layout(font, s, n);
    k.desc = pango_font_description_copy(font->desc);
    k.underline = font->lf.lfUnderline;
    k.strike_out = font->lf.lfStrikeOut;
    PangoRectangle logical;
    pango_layout_get_extents(k.layout, NULL, &logical);
    k.width = logical.width;
    return lines.emplace(std::move(key), k).first->second;
}

static int text_width(gdi_obj *font, const char *s, size_t n) {
    if (n == 0) return 0;
    return px(line_for(font, s, n).width);
}

static int line_height(gdi_obj *font) {
    return font->ascent + font->descent;
}

// Draws one line with its cell's top-left corner at (x, y), within the
// context's clip and, when given, the rectangle clip.
static void draw_line(w32_dc *d, int x, int y, const char *s, size_t n, const RECT *clip) {
    gdi_obj *font = font_of(d);
    dc_begin(d, 1);
    if (clip) {
        cairo_rectangle(d->cr, clip->left, clip->top, clip->right - clip->left, clip->bottom - clip->top);
        cairo_clip(d->cr);
    }
    const kept_line &k = line_for(font, s, n);
    if (d->st.bk_mode == OPAQUE) {
        COLORREF c = d->st.bk_colour;
        cairo_set_antialias(d->cr, CAIRO_ANTIALIAS_NONE);
        cairo_rectangle(d->cr, x, y, px(k.width), line_height(font));
        cairo_set_source_rgb(d->cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
        cairo_fill(d->cr);
        cairo_set_antialias(d->cr, CAIRO_ANTIALIAS_DEFAULT);
    }
    COLORREF c = d->st.text_colour;
    cairo_set_source_rgb(d->cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
    cairo_move_to(d->cr, x, y + font->ascent);
    pango_cairo_show_layout_line(d->cr, pango_layout_get_line_readonly(k.layout, 0));
    dc_end(d);
}

BOOL WINAPI TextOutA(HDC dc, int x, int y, LPCSTR text, int count) {
    w32_dc *d = dc_of(dc);
    if (!d || !text || count < 0) return FALSE;
    std::string s = text_to_utf8(text, (size_t)count);
    gdi_obj *font = font_of(d);
    UINT a = d->st.align;
    if (a & TA_UPDATECP) {
        x = d->st.pos.x;
        y = d->st.pos.y;
    }
    int w = text_width(font, s.data(), s.size());
    if ((a & TA_CENTER) == TA_CENTER)
        x -= w / 2;
    else if (a & TA_RIGHT)
        x -= w;
    if ((a & TA_BASELINE) == TA_BASELINE)
        y -= font->ascent;
    else if (a & TA_BOTTOM)
        y -= line_height(font);
    draw_line(d, x, y, s.data(), s.size(), NULL);
    if (a & TA_UPDATECP) d->st.pos.x += w;
    return TRUE;
}

BOOL WINAPI GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, LPSIZE size) {
    w32_dc *d = dc_of(dc);
    if (!d || !text || !size || count < 0) return FALSE;
    std::string s = text_to_utf8(text, (size_t)count);
    gdi_obj *font = font_of(d);
    size->cx = text_width(font, s.data(), s.size());
    size->cy = line_height(font);
    return TRUE;
}

BOOL WINAPI GetTextMetricsA(HDC dc, LPTEXTMETRICA tm) {
    w32_dc *d = dc_of(dc);
    if (!d || !tm) return FALSE;
    gdi_obj *f = font_of(d);
    memset(tm, 0, sizeof *tm);
    tm->tmHeight = line_height(f);
    tm->tmAscent = f->ascent;
    tm->tmDescent = f->descent;
    int em = (int)lround(pango_font_description_get_size(f->desc) / (double)PANGO_SCALE);
    tm->tmInternalLeading = tm->tmHeight > em ? tm->tmHeight - em : 0;
    tm->tmAveCharWidth = f->ave_width;
    tm->tmMaxCharWidth = f->max_width;
    tm->tmWeight = f->lf.lfWeight ? f->lf.lfWeight : FW_NORMAL;
    tm->tmDigitizedAspectX = tm->tmDigitizedAspectY = 96;
    tm->tmFirstChar = 0x20;
    tm->tmLastChar = 0xFF;
    tm->tmDefaultChar = '?';
    tm->tmBreakChar = ' ';
    tm->tmItalic = f->lf.lfItalic;
    tm->tmUnderlined = f->lf.lfUnderline;
    tm->tmStruckOut = f->lf.lfStrikeOut;
    tm->tmPitchAndFamily = f->lf.lfPitchAndFamily;
    tm->tmCharSet = f->lf.lfCharSet;
    return TRUE;
}

// ---------------------------------------------------------------------------
// DrawTextA

struct text_span {
    size_t start, len;
};

static int is_blank(char c) {
    return c == ' ' || c == '\t';
}

// Greedy word wrap of one paragraph: each line takes as many whole words as
// fit in width; a word wider than width stands alone on its line and is not
// broken. The blanks at a break belong to neither line.
static void wrap_paragraph(gdi_obj *font, const std::string &s, size_t from, size_t to, int width,
                           std::vector<text_span> *lines) {
    size_t pos = from;
    if (pos == to) {
        lines->push_back({pos, 0});
        return;
    }
    while (pos < to) {
        size_t fit = 0, i = pos;
        for (;;) {
            size_t j = i;
            while (j < to && is_blank(s[j])) j++;
            if (j == to) break;
            size_t k = j;
            while (k < to && !is_blank(s[k])) k++;
            if (fit != 0 && text_width(font, s.data() + pos, k - pos) > width) break;
            fit = k;
            i = k;
        }
        if (fit == 0) fit = to;  // only blanks are left
        lines->push_back({pos, fit - pos});
        pos = fit;
        while (pos < to && is_blank(s[pos])) pos++;
    }
}

// Removes the '&' that marks a mnemonic; "&&" stands for one '&'.
static std::string strip_prefix(const std::string &s) {
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '&') {
            i++;
            if (i >= s.size()) break;
        }
        out.push_back(s[i]);
    }
    return out;
}

static size_t prev_char(const std::string &s, size_t at) {
    while (at > 0) {
        at--;
        if (((unsigned char)s[at] & 0xC0) != 0x80) break;
    }
    return at;
}

// The longest start of s[span] that fits with "..." after it in width.
static std::string ellipsize(gdi_obj *font, const std::string &s, text_span span, int width) {
    std::string line = s.substr(span.start, span.len);
    if (text_width(font, line.data(), line.size()) <= width) return line;
    size_t cut = line.size();
    while (cut > 0) {
        cut = prev_char(line, cut);
        std::string t = line.substr(0, cut) + "...";
        if (text_width(font, t.data(), t.size()) <= width) return t;
    }
    return "...";
}

int WINAPI DrawTextA(HDC dc, LPCSTR text, int count, LPRECT rect, UINT format) {
    w32_dc *d = dc_of(dc);
    if (!d || !text || !rect) return 0;
    size_t n = count < 0 ? strlen(text) : (size_t)count;
    std::string s = text_to_utf8(text, n);
    if (!(format & DT_NOPREFIX)) s = strip_prefix(s);
    gdi_obj *font = font_of(d);
    int lh = line_height(font);
    int width = rect->right - rect->left;

    std::vector<text_span> spans;
    if (format & DT_SINGLELINE) {
        spans.push_back({0, s.size()});
    } else {
        size_t start = 0;
        for (size_t i = 0; i <= s.size(); i++) {
            if (i < s.size() && s[i] != '\n' && s[i] != '\r') continue;
            if (format & DT_WORDBREAK)
                wrap_paragraph(font, s, start, i, width, &spans);
            else
                spans.push_back({start, i - start});
            if (i + 1 < s.size() && s[i] == '\r' && s[i + 1] == '\n') i++;
            start = i + 1;
        }
        // A final line break opens no further line.
        if (!s.empty() && (s.back() == '\n' || s.back() == '\r') && spans.size() > 1) spans.pop_back();
    }
    if (s.empty() && !(format & DT_SINGLELINE)) spans.clear();

    int ellipsis = (format & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS | DT_PATH_ELLIPSIS)) != 0;
    std::vector<std::string> lines;
    int widest = 0;
    for (const text_span &sp : spans) {
        std::string line = ellipsis ? ellipsize(font, s, sp, width) : s.substr(sp.start, sp.len);
        int w = text_width(font, line.data(), line.size());
        if (w > widest) widest = w;
        lines.push_back(line);
    }
    int total = lh * (int)lines.size();

    if (ellipsis && (format & DT_MODIFYSTRING) && !lines.empty() && count != 0 && g_utf8_validate(text, n, NULL)) {
        // The caller's buffer has room for the text and four more bytes.
        size_t len = lines[0].size() < n + 3 ? lines[0].size() : n + 3;
        memcpy((char *)text, lines[0].data(), len);
        ((char *)text)[len] = 0;
    }

    if (format & DT_CALCRECT) {
        rect->right = rect->left + widest;
        rect->bottom = rect->top + total;
        return total;
    }

    int y = rect->top;
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            y = rect->top + (rect->bottom - rect->top - lh) / 2;
        else if (format & DT_BOTTOM)
            y = rect->bottom - lh;
    }
    const RECT *clip = (format & DT_NOCLIP) ? NULL : rect;
    for (size_t i = 0; i < lines.size(); i++) {
        const std::string &line = lines[i];
        int w = text_width(font, line.data(), line.size());
        int x = rect->left;
        if (format & DT_CENTER)
            x = rect->left + (width - w) / 2;
        else if (format & DT_RIGHT)
            x = rect->right - w;
        draw_line(d, x, y + lh * (int)i, line.data(), line.size(), clip);
    }
    if ((format & DT_SINGLELINE) && (format & (DT_VCENTER | DT_BOTTOM))) return y - rect->top + total;
    return total;
}
