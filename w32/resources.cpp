// Cursors and icons. The standard cursors map to the cursor theme's names;
// icon groups are PNG images handed over by the program at start-up, since
// an ELF executable carries no resources.
#include <cstring>
#include <string>
#include <vector>

#include "w32_internal.h"
#include "w32gtk.h"

void set_cursor_everywhere(GdkCursor *c);

enum { RES_CURSOR = 1, RES_ICON };

// One record serves as both a cursor and an icon handle: kind decides which fields count,
// cursor_name, fallback and cursor for RES_CURSOR, pixbufs for RES_ICON.
struct w32_res {
    int kind;
    const char *cursor_name;
    GdkCursorType fallback;
    GdkCursor *cursor;  // made on first use, once there is a display
    GList *pixbufs;
};

static w32_res *res_of(HICON h) {
    return (w32_res *)h;
}

HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name) {
    (void)instance;
    // Entries line up index by index with ids below; the handles given out are these static
    // entries, shared by every call.
    static w32_res cursors[] = {
        {RES_CURSOR, "default", GDK_LEFT_PTR, NULL, NULL},  {RES_CURSOR, "text", GDK_XTERM, NULL, NULL},
        {RES_CURSOR, "wait", GDK_WATCH, NULL, NULL},        {RES_CURSOR, "crosshair", GDK_CROSSHAIR, NULL, NULL},
        {RES_CURSOR, "move", GDK_FLEUR, NULL, NULL},        {RES_CURSOR, "not-allowed", GDK_X_CURSOR, NULL, NULL},
        {RES_CURSOR, "pointer", GDK_HAND2, NULL, NULL},     {RES_CURSOR, "progress", GDK_WATCH, NULL, NULL},
    };
    // Example: id 32513 sits at index 1, so it yields the "text" cursor with GDK_XTERM as
    // fallback.
    static const WORD ids[] = {32512, 32513, 32514, 32515, 32646, 32648, 32649, 32650};
    // Only numeric ids are looked up; named cursors and unknown ids return null.
    if (!IS_INTRESOURCE(name)) return NULL;
    for (size_t i = 0; i < sizeof ids / sizeof ids[0]; i++)
        if (ids[i] == (WORD)(ULONG_PTR)name) return (HCURSOR)&cursors[i];
    return NULL;
}

static HCURSOR g_cursor;

HCURSOR WINAPI SetCursor(HCURSOR cursor) {
    HCURSOR old = g_cursor;
    w32_res *r = res_of(cursor);
    // The handle is recorded even with no display yet, so GetCursor and the returned old value
    // stay right.
    g_cursor = cursor;
    GdkDisplay *dpy = gdk_display_get_default();
    if (!dpy) return old;
    GdkCursor *c = NULL;
    // Null hides the pointer with the theme's "none" cursor; an icon handle passes a null cursor
    // on.
    if (!r) {
        c = gdk_cursor_new_from_name(dpy, "none");
    } else if (r->kind == RES_CURSOR) {
        if (!r->cursor) r->cursor = gdk_cursor_new_from_name(dpy, r->cursor_name);
        if (!r->cursor) r->cursor = gdk_cursor_new_for_display(dpy, r->fallback);
        // The theme name is tried first, then the built-in shape, and the result is cached in the
        // entry. This extra reference is dropped after set_cursor_everywhere, leaving the cache
        // its own.
        c = (GdkCursor *)g_object_ref(r->cursor);
    }
    set_cursor_everywhere(c);
    if (c) g_object_unref(c);
    return old;
}

HCURSOR WINAPI GetCursor(void) {
    return g_cursor;
}

// Icon groups by resource name.
struct icon_group {
    std::string name;
    w32_res res;
};
static std::vector<icon_group *> g_icons;

// Exact, case-sensitive linear search. With create, a missing name gets a group that is never
// freed, held by pointer so the address of its res, handed out as an HICON, stays fixed when the
// vector grows.
static icon_group *icon_named(const char *name, int create) {
    for (icon_group *g : g_icons)
        if (g->name == name) return g;
    if (!create) return NULL;
    icon_group *g = new icon_group;
    g->name = name;
    g->res = {RES_ICON, NULL, GDK_LEFT_PTR, NULL, NULL};
    g_icons.push_back(g);
    return g;
}

// Takes over pb's reference; a null image from a failed load returns FALSE and makes no group.
// Adding to an existing name appends another image.
static BOOL add_icon(LPCSTR resource, GdkPixbuf *pb) {
    if (!pb) return FALSE;
    icon_group *g = icon_named(resource, 1);
    g->res.pixbufs = g_list_append(g->res.pixbufs, pb);
    return TRUE;
}

BOOL w32gtk_add_icon_file(LPCSTR resource, LPCSTR png_path) {
    if (!resource || !png_path) return FALSE;
    return add_icon(resource, gdk_pixbuf_new_from_file(png_path, NULL));
}

BOOL w32gtk_add_icon_data(LPCSTR resource, const void *png, size_t size) {
    if (!resource || !png) return FALSE;
    GdkPixbufLoader *l = gdk_pixbuf_loader_new();
    GdkPixbuf *pb = NULL;
    if (gdk_pixbuf_loader_write(l, (const guchar *)png, size, NULL) && gdk_pixbuf_loader_close(l, NULL)) {
        pb = gdk_pixbuf_loader_get_pixbuf(l);
        // The loader owns its pixbuf, so a reference is taken before the loader is released.
        if (pb) g_object_ref(pb);
    } else {
        gdk_pixbuf_loader_close(l, NULL);
    }
    g_object_unref(l);
    return add_icon(resource, pb);
}

HICON WINAPI LoadIconA(HINSTANCE instance, LPCSTR name) {
    (void)instance;
    static w32_res standard = {RES_ICON, NULL, GDK_LEFT_PTR, NULL, NULL};
    if (!name) return NULL;
    // Every numeric id gets one shared standard icon that holds no images; a name must have been
    // added first, else null.
    if (IS_INTRESOURCE(name)) return (HICON)&standard;
    icon_group *g = icon_named(name, 0);
    return g ? (HICON)&g->res : NULL;
}

BOOL WINAPI DestroyIcon(HICON icon) {
    // Icons from LoadIconA are shared and live as long as the program.
    return icon != NULL;
}

GList *icon_pixbufs(HICON icon) {
    w32_res *r = res_of(icon);
    // The list stays owned by the group, in the order images were added; cursors and null handles
    // give null.
    return r && r->kind == RES_ICON ? r->pixbufs : NULL;
}
