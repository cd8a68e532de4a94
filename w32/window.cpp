// Windows, messages and input on GTK 3. A top-level window is a GtkWindow
// holding a GtkLayout (the client area) and, with WS_VSCROLL, a GtkScrollbar;
// a child window is a GtkDrawingArea placed on its parent's layout. GDK's
// pointer events become posted messages that GetMessageA returns; painting,
// sizing and cursor requests are sent to the window procedure at once, as
// the platform sends them.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include <commctrl.h>
#include <shellapi.h>

#include "w32_internal.h"
#include "w32gtk.h"

static std::vector<w32_window *> g_windows;
static std::deque<MSG> g_queue;
static int g_quit_posted, g_quit_code;
static w32_class g_classes[32];
static int g_class_count;

w32_window *win_of(HWND h) {
    w32_window *w = (w32_window *)h;
    if (!w) return NULL;
    for (w32_window *x : g_windows)
        if (x == w) return w;
    return NULL;
}

static HWND hwnd_of(w32_window *w) {
    return (HWND)w;
}

static LRESULT send(w32_window *w, UINT msg, WPARAM wp, LPARAM lp) {
    if (!w || !w->alive || !w->proc) return 0;
    return w->proc(hwnd_of(w), msg, wp, lp);
}

GtkWindow *toplevel_of(HWND h) {
    w32_window *w = win_of(h);
    while (w && w->parent) w = win_of(w->parent);
    return w && w->toplevel ? GTK_WINDOW(w->toplevel) : NULL;
}

// ---------------------------------------------------------------------------
// Start

static LRESULT CALLBACK button_class_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp);

static int g_no_display_status = 1;

void w32gtk_set_no_display_status(int status) {
    g_no_display_status = status;
}

void w32_init(void) {
    static int done;
    if (done) return;
    done = 1;
    // The program formats numbers for files; the C locale stays in force.
    gtk_disable_setlocale();
    if (!gtk_init_check(NULL, NULL)) {
        fputs("Error: cannot open a window: no display (is DISPLAY set?)\n", stderr);
        exit(g_no_display_status);
    }
    // Nothing about the files the user picks is kept in a recent-files list.
    g_object_set(gtk_settings_get_default(), "gtk-recent-files-enabled", FALSE, NULL);
    WNDCLASSA wc;
    memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = button_class_proc;
    wc.hCursor = LoadCursorA(NULL, IDC_ARROW);
    wc.lpszClassName = "BUTTON";
    RegisterClassA(&wc);
    g_classes[g_class_count - 1].builtin_button = 1;
}

static w32_class *find_class(const char *name) {
    if (!name) return NULL;
    for (int i = 0; i < g_class_count; i++)
        if (g_ascii_strcasecmp(g_classes[i].name, name) == 0) return &g_classes[i];
    return NULL;
}

ATOM WINAPI RegisterClassExA(const WNDCLASSEXA *wc) {
    w32_init();
    if (!wc || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName) || find_class(wc->lpszClassName) ||
        g_class_count == (int)(sizeof g_classes / sizeof g_classes[0]))
        return 0;
    w32_class *c = &g_classes[g_class_count++];
    memset(c, 0, sizeof *c);
    g_strlcpy(c->name, wc->lpszClassName, sizeof c->name);
    c->style = wc->style;
    c->proc = wc->lpfnWndProc;
    c->icon = wc->hIcon;
    c->icon_small = wc->hIconSm;
    c->cursor = wc->hCursor;
    c->background = wc->hbrBackground;
    return (ATOM)(0xC000 + g_class_count);
}

ATOM WINAPI RegisterClassA(const WNDCLASSA *wc) {
    if (!wc) return 0;
    WNDCLASSEXA ex;
    memset(&ex, 0, sizeof ex);
    ex.cbSize = sizeof ex;
    ex.style = wc->style;
    ex.lpfnWndProc = wc->lpfnWndProc;
    ex.hInstance = wc->hInstance;
    ex.hIcon = wc->hIcon;
    ex.hCursor = wc->hCursor;
    ex.hbrBackground = wc->hbrBackground;
    ex.lpszClassName = wc->lpszClassName;
    return RegisterClassExA(&ex);
}

// ---------------------------------------------------------------------------
// Message loop

BOOL WINAPI PostMessageA(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (h && !win_of(h)) return FALSE;
    MSG m;
    memset(&m, 0, sizeof m);
    m.hwnd = h;
    m.message = msg;
    m.wParam = wp;
    m.lParam = lp;
    m.time = GetTickCount();
    g_queue.push_back(m);
    g_main_context_wakeup(NULL);
    return TRUE;
}

LRESULT WINAPI SendMessageA(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    return send(win_of(h), msg, wp, lp);
}

void WINAPI PostQuitMessage(int exit_code) {
    g_quit_posted = 1;
    g_quit_code = exit_code;
    g_main_context_wakeup(NULL);
}

static int take_message(LPMSG msg, int remove) {
    if (!g_queue.empty()) {
        *msg = g_queue.front();
        if (remove) g_queue.pop_front();
        return 1;
    }
    // WM_QUIT comes once the queue is empty.
    if (g_quit_posted) {
        memset(msg, 0, sizeof *msg);
        msg->message = WM_QUIT;
        msg->wParam = (WPARAM)g_quit_code;
        if (remove) g_quit_posted = 0;
        return 1;
    }
    return 0;
}

BOOL WINAPI GetMessageA(LPMSG msg, HWND w, UINT filter_min, UINT filter_max) {
    (void)w;
    (void)filter_min;
    (void)filter_max;
    if (!msg) return -1;
    w32_init();
    // Sent messages (paint, size, cursor) are handled inside the iteration.
    while (!take_message(msg, 1)) g_main_context_iteration(NULL, TRUE);
    return msg->message != WM_QUIT;
}

BOOL WINAPI PeekMessageA(LPMSG msg, HWND w, UINT filter_min, UINT filter_max, UINT remove) {
    (void)w;
    (void)filter_min;
    (void)filter_max;
    if (!msg) return FALSE;
    w32_init();
    while (g_main_context_iteration(NULL, FALSE)) {
    }
    return take_message(msg, remove & PM_REMOVE);
}

BOOL WINAPI TranslateMessage(const MSG *msg) {
    (void)msg;
    return FALSE;  // no keyboard messages are produced
}

LRESULT WINAPI DispatchMessageA(const MSG *msg) {
    if (!msg) return 0;
    return send(win_of(msg->hwnd), msg->message, msg->wParam, msg->lParam);
}

LRESULT WINAPI CallWindowProcA(WNDPROC proc, HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    return proc ? proc(h, msg, wp, lp) : 0;
}

// ---------------------------------------------------------------------------
// Pointer events

static WPARAM key_state(guint state) {
    WPARAM k = 0;
    if (state & GDK_BUTTON1_MASK) k |= MK_LBUTTON;
    if (state & GDK_BUTTON2_MASK) k |= MK_MBUTTON;
    if (state & GDK_BUTTON3_MASK) k |= MK_RBUTTON;
    if (state & GDK_SHIFT_MASK) k |= MK_SHIFT;
    if (state & GDK_CONTROL_MASK) k |= MK_CONTROL;
    return k;
}

static LPARAM point_param(double x, double y) {
    return MAKELPARAM((short)(int)floor(x), (short)(int)floor(y));
}

int w32_translate_event(const GdkEvent *ev, int dx, int dy, w32_input *in, MSG *msg) {
    memset(msg, 0, sizeof *msg);
    switch (ev->type) {
    case GDK_MOTION_NOTIFY: {
        const GdkEventMotion *e = &ev->motion;
        msg->message = WM_MOUSEMOVE;
        msg->wParam = key_state(e->state);
        msg->lParam = point_param(e->x + dx, e->y + dy);
        msg->pt = {(LONG)floor(e->x_root), (LONG)floor(e->y_root)};
        msg->time = e->time;
        return 1;
    }
    case GDK_BUTTON_PRESS:
    case GDK_BUTTON_RELEASE: {
        const GdkEventButton *e = &ev->button;
        static const UINT down[3] = {WM_LBUTTONDOWN, WM_MBUTTONDOWN, WM_RBUTTONDOWN};
        static const UINT up[3] = {WM_LBUTTONUP, WM_MBUTTONUP, WM_RBUTTONUP};
        static const WPARAM own[3] = {MK_LBUTTON, MK_MBUTTON, MK_RBUTTON};
        if (e->button < 1 || e->button > 3) return 0;
        int b = (int)e->button - 1;
        int press = ev->type == GDK_BUTTON_PRESS;
        // GDK reports the buttons held before the event; the message tells
        // them after it.
        WPARAM keys = key_state(e->state);
        keys = press ? keys | own[b] : keys & ~own[b];
        msg->message = press ? down[b] : up[b];
        msg->wParam = keys;
        msg->lParam = point_param(e->x + dx, e->y + dy);
        msg->pt = {(LONG)floor(e->x_root), (LONG)floor(e->y_root)};
        msg->time = e->time;
        return 1;
    }
    case GDK_SCROLL: {
        const GdkEventScroll *e = &ev->scroll;
        int notches = 0;
        if (e->direction == GDK_SCROLL_UP) {
            notches = 1;
        } else if (e->direction == GDK_SCROLL_DOWN) {
            notches = -1;
        } else if (e->direction == GDK_SCROLL_SMOOTH) {
            // Fine-grained devices report fractions of a notch; they are
            // added up and passed on in whole notches of 120.
            in->wheel_acc -= e->delta_y;
            double whole = trunc(in->wheel_acc + (in->wheel_acc > 0 ? 1e-9 : -1e-9));
            notches = (int)whole;
            in->wheel_acc -= whole;
        }
        if (notches == 0) return 0;
        int delta = notches * WHEEL_DELTA;
        if (delta > 32767) delta = 32760;
        if (delta < -32768) delta = -32760;
        msg->message = WM_MOUSEWHEEL;
        msg->wParam = MAKEWPARAM(key_state(e->state), (WORD)(short)delta);
        // The wheel message carries screen coordinates.
        msg->lParam = point_param(e->x_root, e->y_root);
        msg->pt = {(LONG)floor(e->x_root), (LONG)floor(e->y_root)};
        msg->time = e->time;
        return 1;
    }
    default: return 0;
    }
}

// Input over a disabled child goes to the nearest enabled ancestor, with
// the position moved into its client area.
static w32_window *input_target(w32_window *w, int *dx, int *dy) {
    *dx = *dy = 0;
    while (w && (w->style & WS_DISABLED) && w->parent) {
        *dx += w->x;
        *dy += w->y;
        w = win_of(w->parent);
    }
    return w;
}

static void set_cursor_for(w32_window *t, UINT mouse_msg) {
    LPARAM lp = MAKELPARAM((t->style & WS_DISABLED) ? (WORD)HTERROR : HTCLIENT, mouse_msg);
    send(t, WM_SETCURSOR, (WPARAM)hwnd_of(t), lp);
}

static gboolean on_pointer(GtkWidget *widget, GdkEvent *ev, gpointer data) {
    (void)widget;
    w32_window *w = (w32_window *)data;
    if (!w->alive) return FALSE;
    int dx, dy;
    w32_window *t = input_target(w, &dx, &dy);
    if (!t || !t->alive) return TRUE;
    if (ev->type == GDK_MOTION_NOTIFY) {
        t->mouse_inside = 1;
        t->arrival_posted = 0;
        set_cursor_for(t, WM_MOUSEMOVE);
    }
    MSG m;
    if (w32_translate_event(ev, dx, dy, &t->input, &m)) PostMessageA(hwnd_of(t), m.message, m.wParam, m.lParam);
    return TRUE;
}

// A pointer that moved into a client area at (x, y) gets its WM_MOUSEMOVE
// there and then, as on the platform. GDK cannot be waited for: it holds
// back a motion that follows crossing events until the next input arrives,
// and once it has reported a parent entered on the way to a child, it
// reports no entry into the parent when the pointer moves on from the child.
static void pointer_arrived(w32_window *w, double x, double y, guint state, int moved) {
    int dx, dy;
    w32_window *t = input_target(w, &dx, &dy);
    if (!t || !t->alive) return;
    t->mouse_inside = 1;
    set_cursor_for(t, WM_MOUSEMOVE);
    if (!moved) return;
    LPARAM lp = point_param(x + dx, y + dy);
    // Leaving a child and entering its parent may both report one arrival.
    if (t->arrival_posted && t->arrival_at == lp) return;
    t->arrival_posted = 1;
    t->arrival_at = lp;
    PostMessageA(hwnd_of(t), WM_MOUSEMOVE, key_state(state), lp);
}

static int buttons_held(guint state) {
    return (state & (GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK)) != 0;
}

static gboolean on_crossing(GtkWidget *widget, GdkEventCrossing *ev, gpointer data) {
    w32_window *w = (w32_window *)data;
    if (!w->alive) return FALSE;
    // A layout's outer window hears only GTK's own crossings for grabs; the
    // window the children sit in is the client area.
    if (GTK_IS_LAYOUT(widget) && ev->window != gtk_layout_get_bin_window(GTK_LAYOUT(widget))) return FALSE;
    // A virtual crossing passes this window on the way to or from a child:
    // the pointer is over the child, outside this client area.
    int via = ev->detail == GDK_NOTIFY_VIRTUAL || ev->detail == GDK_NOTIFY_NONLINEAR_VIRTUAL;
    // Crossings of a grab starting (a modal dialog) are no pointer movement.
    int moved = ev->mode == GDK_CROSSING_NORMAL || ev->mode == GDK_CROSSING_UNGRAB ||
                ev->mode == GDK_CROSSING_GTK_UNGRAB;
    if (ev->type == GDK_ENTER_NOTIFY) {
        if (!via) pointer_arrived(w, ev->x, ev->y, ev->state, moved);
        return FALSE;
    }
    // Moving onto a child window also leaves the client area.
    w->mouse_inside = 0;
    w->arrival_posted = 0;
    if (w->track_leave) {
        w->track_leave = 0;
        PostMessageA(hwnd_of(w), WM_MOUSELEAVE, 0, 0);
    }
    // From a child into its parent; while a button is held the child keeps
    // the pointer.
    w32_window *p = win_of(w->parent);
    int held = ev->mode == GDK_CROSSING_NORMAL && buttons_held(ev->state);
    if (p && ev->detail == GDK_NOTIFY_ANCESTOR && moved && !held) {
        double x = ev->x + w->x, y = ev->y + w->y;
        if (x >= 0 && y >= 0 && x < p->client_w && y < p->client_h) pointer_arrived(p, x, y, ev->state, 1);
    }
    return FALSE;
}

BOOL WINAPI TrackMouseEvent(LPTRACKMOUSEEVENT tme) {
    if (!tme) return FALSE;
    w32_window *w = win_of(tme->hwndTrack);
    if (!w) return FALSE;
    if (tme->dwFlags & TME_QUERY) {
        tme->dwFlags = w->track_leave ? TME_LEAVE : 0;
        return TRUE;
    }
    if (!(tme->dwFlags & TME_LEAVE)) return TRUE;
    if (tme->dwFlags & TME_CANCEL) {
        w->track_leave = 0;
        return TRUE;
    }
    // A pointer already outside gets its notification at once.
    if (!w->mouse_inside) {
        w->track_leave = 0;
        PostMessageA(hwnd_of(w), WM_MOUSELEAVE, 0, 0);
    } else {
        w->track_leave = 1;
    }
    return TRUE;
}

static HWND g_capture;

HWND WINAPI SetCapture(HWND h) {
    // GDK holds the pointer for the window a button was pressed in until it
    // is released; the record only answers GetCapture.
    HWND old = g_capture;
    g_capture = h;
    return old;
}

BOOL WINAPI ReleaseCapture(void) {
    g_capture = NULL;
    return TRUE;
}

HWND WINAPI GetCapture(void) {
    return g_capture;
}

// ---------------------------------------------------------------------------
// Painting and sizing

static gboolean on_draw(GtkWidget *widget, cairo_t *cr, gpointer data) {
    w32_window *w = (w32_window *)data;
    if (!w->alive || w->in_paint) return FALSE;
    // A layout draws its own window and the window its children sit in;
    // the client area is the latter.
    if (GTK_IS_LAYOUT(widget) && !gtk_cairo_should_draw_window(cr, gtk_layout_get_bin_window(GTK_LAYOUT(widget))))
        return FALSE;
    w->in_paint = 1;
    w->paint_cr = cr;
    send(w, WM_PAINT, 0, 0);
    w->paint_cr = NULL;
    w->in_paint = 0;
    w->invalidated = 0;
    w->erase = 0;
    w->painted = 1;
    return FALSE;
}

HDC WINAPI BeginPaint(HWND h, LPPAINTSTRUCT ps) {
    w32_window *w = win_of(h);
    if (!w || !ps) return NULL;
    memset(ps, 0, sizeof *ps);
    HDC dc = dc_new_for_cairo(DC_PAINT, w->paint_cr, h);
    ps->hdc = dc;
    ps->rcPaint = {0, 0, w->client_w, w->client_h};
    if (w->paint_cr) {
        double x1, y1, x2, y2;
        cairo_clip_extents(w->paint_cr, &x1, &y1, &x2, &y2);
        ps->rcPaint = {(LONG)floor(x1), (LONG)floor(y1), (LONG)ceil(x2), (LONG)ceil(y2)};
    }
    // Exposures the program did not ask for are erased first, as are
    // invalidations that asked for it.
    if (w->erase || !w->invalidated) ps->fErase = send(w, WM_ERASEBKGND, (WPARAM)dc, 0) == 0;
    w->erase = 0;
    return dc;
}

BOOL WINAPI EndPaint(HWND h, const PAINTSTRUCT *ps) {
    (void)h;
    if (!ps) return FALSE;
    dc_free(ps->hdc);
    return TRUE;
}

HDC WINAPI GetDC(HWND h) {
    // Drawing happens only in WM_PAINT; outside it a context serves to
    // measure text.
    return dc_new_for_cairo(DC_SCREEN, NULL, h);
}

int WINAPI ReleaseDC(HWND h, HDC dc) {
    (void)h;
    dc_free(dc);
    return 1;
}

BOOL WINAPI InvalidateRect(HWND h, const RECT *rect, BOOL erase) {
    if (!h) {
        for (w32_window *w : g_windows)
            if (!w->parent) InvalidateRect(hwnd_of(w), NULL, erase);
        return TRUE;
    }
    w32_window *w = win_of(h);
    if (!w) return FALSE;
    w->invalidated = 1;
    if (erase) w->erase = 1;
    if (rect)
        gtk_widget_queue_draw_area(w->client, rect->left, rect->top, rect->right - rect->left,
                                   rect->bottom - rect->top);
    else
        gtk_widget_queue_draw(w->client);
    return TRUE;
}

BOOL WINAPI ValidateRect(HWND h, const RECT *rect) {
    (void)rect;
    w32_window *w = win_of(h);
    if (!w) return FALSE;
    w->invalidated = 0;
    return TRUE;
}

BOOL WINAPI UpdateWindow(HWND h) {
    w32_window *w = win_of(h);
    if (!w) return FALSE;
    if (!(w->style & WS_VISIBLE)) return TRUE;
    // The window is drawn once it is mapped; wait for that paint, and for
    // any pending one, a second at most.
    gint64 deadline = g_get_monotonic_time() + G_USEC_PER_SEC;
    while (w->alive && g_get_monotonic_time() < deadline) {
        if (gtk_widget_get_mapped(w->client) && w->painted && !w->invalidated) break;
        if (!g_main_context_iteration(NULL, FALSE)) g_usleep(1000);
    }
    return TRUE;
}

static void send_size(w32_window *w) {
    w->size_sent = 1;
    send(w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(w->client_w, w->client_h));
}

// Set while GTK hands out sizes: what the program changes in reply to
// WM_SIZE must not reshape the widgets being laid out.
static int g_allocating;

static void on_size_allocate(GtkWidget *widget, GdkRectangle *a, gpointer data) {
    (void)widget;
    w32_window *w = (w32_window *)data;
    if (!w->alive || !w->toplevel) return;
    gtk_window_get_size(GTK_WINDOW(w->toplevel), &w->w, &w->h);
    if (a->width == w->client_w && a->height == w->client_h) return;
    w->client_w = a->width;
    w->client_h = a->height;
    g_allocating++;
    if (w->size_sent) send_size(w);
    g_allocating--;
}

// Measured once while the bar is shown: a hidden widget asks for no space.
static int scrollbar_width(w32_window *w) {
    if (w->vbar && !w->vbar_w) {
        int min = 0, nat = 0;
        gtk_widget_get_preferred_width(w->vbar, &min, &nat);
        w->vbar_w = nat;
    }
    return w->vbar_w;
}

// Asks the program for its size limits, keeps the window's minimum to them
// and returns the limits.
static MINMAXINFO min_max_info(w32_window *w) {
    MINMAXINFO mm;
    memset(&mm, 0, sizeof mm);
    GdkRectangle area = {0, 0, 1920, 1080};
    GdkDisplay *dpy = gdk_display_get_default();
    GdkMonitor *mon = dpy ? gdk_display_get_primary_monitor(dpy) : NULL;
    if (!mon && dpy) mon = gdk_display_get_monitor(dpy, 0);
    if (mon) gdk_monitor_get_workarea(mon, &area);
    mm.ptMaxSize = {area.width, area.height};
    mm.ptMinTrackSize = {136, 39};
    mm.ptMaxTrackSize = {area.width + 12, area.height + 12};
    send(w, WM_GETMINMAXINFO, 0, (LPARAM)&mm);
    GdkGeometry g;
    memset(&g, 0, sizeof g);
    g.min_width = mm.ptMinTrackSize.x;
    g.min_height = mm.ptMinTrackSize.y;
    gtk_window_set_geometry_hints(GTK_WINDOW(w->toplevel), NULL, &g, GDK_HINT_MIN_SIZE);
    return mm;
}

// ---------------------------------------------------------------------------
// Scroll bars

static void scroll_send(w32_window *w, int code, int pos) {
    send(w, WM_VSCROLL, MAKEWPARAM(code, (WORD)pos), 0);
}

static gboolean on_change_value(GtkRange *range, GtkScrollType scroll, gdouble value, gpointer data) {
    (void)range;
    w32_window *w = (w32_window *)data;
    if (!w->alive) return TRUE;
    w32_scroll *s = &w->vscroll;
    switch (scroll) {
    case GTK_SCROLL_STEP_BACKWARD:
    case GTK_SCROLL_STEP_UP:
    case GTK_SCROLL_STEP_LEFT: scroll_send(w, SB_LINEUP, 0); break;
    case GTK_SCROLL_STEP_FORWARD:
    case GTK_SCROLL_STEP_DOWN:
    case GTK_SCROLL_STEP_RIGHT: scroll_send(w, SB_LINEDOWN, 0); break;
    case GTK_SCROLL_PAGE_BACKWARD:
    case GTK_SCROLL_PAGE_UP:
    case GTK_SCROLL_PAGE_LEFT: scroll_send(w, SB_PAGEUP, 0); break;
    case GTK_SCROLL_PAGE_FORWARD:
    case GTK_SCROLL_PAGE_DOWN:
    case GTK_SCROLL_PAGE_RIGHT: scroll_send(w, SB_PAGEDOWN, 0); break;
    case GTK_SCROLL_START: scroll_send(w, SB_TOP, 0); break;
    case GTK_SCROLL_END: scroll_send(w, SB_BOTTOM, 0); break;
    case GTK_SCROLL_JUMP: {
        int top = s->max - (s->page > 0 ? s->page - 1 : 0);
        long v = lround(value);
        s->track = (int)(v < s->min ? s->min : v > top ? top : v);
        s->tracking = 1;
        scroll_send(w, SB_THUMBTRACK, s->track);
        break;
    }
    default: break;
    }
    // The bar moves when the program sets the new position, as on the
    // platform.
    return TRUE;
}

static gboolean on_bar_release(GtkWidget *widget, GdkEventButton *ev, gpointer data) {
    (void)widget;
    (void)ev;
    w32_window *w = (w32_window *)data;
    if (!w->alive) return FALSE;
    if (w->vscroll.tracking) {
        scroll_send(w, SB_THUMBPOSITION, w->vscroll.track);
        w->vscroll.tracking = 0;
    }
    scroll_send(w, SB_ENDSCROLL, 0);
    return FALSE;
}

static gboolean on_bar_scroll(GtkWidget *widget, GdkEvent *ev, gpointer data) {
    (void)widget;
    w32_window *w = (w32_window *)data;
    if (!w->alive) return TRUE;
    MSG m;
    if (w32_translate_event(ev, 0, 0, &w->input, &m)) PostMessageA(hwnd_of(w), m.message, m.wParam, m.lParam);
    return TRUE;
}

static gboolean show_bar_later(gpointer data) {
    w32_window *w = (w32_window *)data;
    if (w->alive) gtk_widget_set_visible(w->vbar, w->vscroll.shown);
    return G_SOURCE_REMOVE;
}

static void apply_scroll(w32_window *w, DWORD mask) {
    w32_scroll *s = &w->vscroll;
    GtkAdjustment *adj = gtk_range_get_adjustment(GTK_RANGE(w->vbar));
    gtk_adjustment_configure(adj, s->pos, s->min, s->max + 1.0, 1, s->page > 0 ? s->page : 1, s->page);
    // The bar is hidden while the page covers the whole range, and the
    // client area widens by its width.
    int shown = s->page <= s->max - s->min || (mask & SIF_DISABLENOSCROLL);
    gtk_widget_set_sensitive(w->vbar, s->page <= s->max - s->min);
    if (shown == s->shown) return;
    int bw = scrollbar_width(w);
    s->shown = shown;
    if (g_allocating)
        g_idle_add_full(G_PRIORITY_HIGH_IDLE, show_bar_later, w, NULL);
    else
        gtk_widget_set_visible(w->vbar, shown);
    w->client_w += shown ? -bw : bw;
    if (w->size_sent) send_size(w);
}

int WINAPI SetScrollInfo(HWND h, int bar, LPCSCROLLINFO si, BOOL redraw) {
    (void)redraw;
    w32_window *w = win_of(h);
    if (!w || !si || bar != SB_VERT || !w->vbar) return 0;
    w32_scroll *s = &w->vscroll;
    if (si->fMask & SIF_RANGE) {
        s->min = si->nMin;
        s->max = si->nMax < si->nMin ? si->nMin : si->nMax;
    }
    if (si->fMask & SIF_PAGE) s->page = (int)(si->nPage > 0x7FFFFFFF ? 0x7FFFFFFF : si->nPage);
    if (si->fMask & SIF_POS) s->pos = si->nPos;
    int range = s->max - s->min + 1;
    if (s->page > range) s->page = range;
    if (s->page < 0) s->page = 0;
    int top = s->max - (s->page > 0 ? s->page - 1 : 0);
    if (s->pos > top) s->pos = top;
    if (s->pos < s->min) s->pos = s->min;
    apply_scroll(w, si->fMask);
    return s->pos;
}

BOOL WINAPI GetScrollInfo(HWND h, int bar, LPSCROLLINFO si) {
    w32_window *w = win_of(h);
    if (!w || !si || bar != SB_VERT || !w->vbar) return FALSE;
    const w32_scroll *s = &w->vscroll;
    if (si->fMask & SIF_RANGE) {
        si->nMin = s->min;
        si->nMax = s->max;
    }
    if (si->fMask & SIF_PAGE) si->nPage = (UINT)s->page;
    if (si->fMask & SIF_POS) si->nPos = s->pos;
    if (si->fMask & SIF_TRACKPOS) si->nTrackPos = s->tracking ? s->track : s->pos;
    return TRUE;
}

int WINAPI SetScrollPos(HWND h, int bar, int pos, BOOL redraw) {
    w32_window *w = win_of(h);
    if (!w || bar != SB_VERT || !w->vbar) return 0;
    int old = w->vscroll.pos;
    SCROLLINFO si;
    memset(&si, 0, sizeof si);
    si.cbSize = sizeof si;
    si.fMask = SIF_POS;
    si.nPos = pos;
    SetScrollInfo(h, bar, &si, redraw);
    return old;
}

int WINAPI GetScrollPos(HWND h, int bar) {
    w32_window *w = win_of(h);
    return w && bar == SB_VERT && w->vbar ? w->vscroll.pos : 0;
}

// ---------------------------------------------------------------------------
// Dropped files

struct w32_drop {
    int count;
    char **paths;
    POINT pt;
};

HDROP w32_drop_from_uris(const char *const *uris, POINT pt) {
    int n = 0;
    while (uris && uris[n]) n++;
    w32_drop *d = (w32_drop *)calloc(1, sizeof(w32_drop));
    if (!d) return NULL;
    d->paths = (char **)calloc((size_t)n + 1, sizeof(char *));
    for (int i = 0; i < n && d->paths; i++) {
        // Only local files are dropped files.
        char *path = g_filename_from_uri(uris[i], NULL, NULL);
        if (path) d->paths[d->count++] = path;
    }
    d->pt = pt;
    if (d->count == 0) {
        DragFinish((HDROP)d);
        return NULL;
    }
    return (HDROP)d;
}

static void on_drag_data(GtkWidget *widget, GdkDragContext *ctx, gint x, gint y, GtkSelectionData *data, guint info,
                         guint time, gpointer user) {
    (void)widget;
    (void)ctx;
    (void)info;
    (void)time;
    w32_window *w = (w32_window *)user;
    if (!w->alive || !w->accept_files) return;
    gchar **uris = gtk_selection_data_get_uris(data);
    HDROP drop = w32_drop_from_uris(uris, {x, y});
    g_strfreev(uris);
    if (drop) PostMessageA(hwnd_of(w), WM_DROPFILES, (WPARAM)drop, 0);
}

void WINAPI DragAcceptFiles(HWND h, BOOL accept) {
    w32_window *w = win_of(h);
    if (!w || !accept == !w->accept_files) return;
    w->accept_files = accept ? 1 : 0;
    if (accept) {
        static GtkTargetEntry uri_list = {(gchar *)"text/uri-list", 0, 0};
        gtk_drag_dest_set(w->client, GTK_DEST_DEFAULT_ALL, &uri_list, 1, GDK_ACTION_COPY);
        g_signal_connect(w->client, "drag-data-received", G_CALLBACK(on_drag_data), w);
    } else {
        gtk_drag_dest_unset(w->client);
        g_signal_handlers_disconnect_by_func(w->client, (gpointer)on_drag_data, w);
    }
}

UINT WINAPI DragQueryFileA(HDROP drop, UINT index, LPSTR file, UINT size) {
    w32_drop *d = (w32_drop *)drop;
    if (!d) return 0;
    if (index == 0xFFFFFFFF) return (UINT)d->count;
    if (index >= (UINT)d->count) return 0;
    size_t len = strlen(d->paths[index]);
    if (!file) return (UINT)len;
    if (size == 0) return 0;
    size_t n = len < size - 1 ? len : size - 1;
    memcpy(file, d->paths[index], n);
    file[n] = 0;
    return (UINT)n;
}

BOOL WINAPI DragQueryPoint(HDROP drop, LPPOINT point) {
    w32_drop *d = (w32_drop *)drop;
    if (!d || !point) return FALSE;
    *point = d->pt;
    return TRUE;
}

void WINAPI DragFinish(HDROP drop) {
    w32_drop *d = (w32_drop *)drop;
    if (!d) return;
    for (int i = 0; i < d->count; i++) g_free(d->paths[i]);
    free(d->paths);
    free(d);
}

// ---------------------------------------------------------------------------
// Creation and destruction

static gboolean on_delete(GtkWidget *widget, GdkEvent *ev, gpointer data) {
    (void)widget;
    (void)ev;
    w32_window *w = (w32_window *)data;
    // Closing asks the program, whose default answer destroys the window.
    if (w->alive) send(w, WM_CLOSE, 0, 0);
    return TRUE;
}

static void connect_client(w32_window *w) {
    GtkWidget *c = w->client;
    gtk_widget_add_events(c, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                 GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK | GDK_ENTER_NOTIFY_MASK |
                                 GDK_LEAVE_NOTIFY_MASK);
    g_signal_connect(c, "draw", G_CALLBACK(on_draw), w);
    g_signal_connect(c, "motion-notify-event", G_CALLBACK(on_pointer), w);
    g_signal_connect(c, "button-press-event", G_CALLBACK(on_pointer), w);
    g_signal_connect(c, "button-release-event", G_CALLBACK(on_pointer), w);
    g_signal_connect(c, "scroll-event", G_CALLBACK(on_pointer), w);
    g_signal_connect(c, "enter-notify-event", G_CALLBACK(on_crossing), w);
    g_signal_connect(c, "leave-notify-event", G_CALLBACK(on_crossing), w);
}

static void make_toplevel(w32_window *w, const char *title, int x, int y, int width, int height) {
    w->toplevel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow *top = GTK_WINDOW(w->toplevel);
    gtk_window_set_title(top, text_to_utf8(title, strlen(title)).c_str());
    gtk_window_set_resizable(top, (w->style & WS_THICKFRAME) != 0);
    // The given size is the whole window, a window manager's frame aside,
    // kept within the limits the program asks for.
    w->w = width == CW_USEDEFAULT || width <= 0 ? 800 : width;
    w->h = height == CW_USEDEFAULT || height <= 0 ? 600 : height;
    MINMAXINFO mm = min_max_info(w);
    if (w->w < mm.ptMinTrackSize.x) w->w = mm.ptMinTrackSize.x;
    if (w->h < mm.ptMinTrackSize.y) w->h = mm.ptMinTrackSize.y;
    if (w->w > mm.ptMaxTrackSize.x) w->w = mm.ptMaxTrackSize.x;
    if (w->h > mm.ptMaxTrackSize.y) w->h = mm.ptMaxTrackSize.y;
    gtk_window_set_default_size(top, w->w, w->h);
    if (x != CW_USEDEFAULT) gtk_window_move(top, x, y);
    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    w->client = gtk_layout_new(NULL, NULL);
    gtk_widget_set_app_paintable(w->client, TRUE);
    gtk_widget_set_hexpand(w->client, TRUE);
    gtk_widget_set_vexpand(w->client, TRUE);
    gtk_box_pack_start(GTK_BOX(box), w->client, TRUE, TRUE, 0);
    w->client_w = w->w;
    w->client_h = w->h;
    if (w->style & WS_VSCROLL) {
        w->vbar = gtk_scrollbar_new(GTK_ORIENTATION_VERTICAL, gtk_adjustment_new(0, 0, 101, 1, 1, 0));
        gtk_box_pack_start(GTK_BOX(box), w->vbar, FALSE, FALSE, 0);
        gtk_widget_show(w->vbar);
        // The platform's default range, 0 to 100 with no page, shows the bar.
        w->vscroll = {0, 100, 0, 0, 0, 0, 1};
        w->client_w -= scrollbar_width(w);
        g_signal_connect(w->vbar, "change-value", G_CALLBACK(on_change_value), w);
        g_signal_connect(w->vbar, "button-release-event", G_CALLBACK(on_bar_release), w);
        g_signal_connect(w->vbar, "scroll-event", G_CALLBACK(on_bar_scroll), w);
    }
    gtk_container_add(GTK_CONTAINER(w->toplevel), box);
    gtk_widget_show(box);
    gtk_widget_show(w->client);
    g_signal_connect(w->toplevel, "delete-event", G_CALLBACK(on_delete), w);
    g_signal_connect(w->client, "size-allocate", G_CALLBACK(on_size_allocate), w);
    GList *icons = w->cls->icon ? icon_pixbufs(w->cls->icon) : NULL;
    if (icons) gtk_window_set_icon_list(top, icons);
}

HWND WINAPI CreateWindowExA(DWORD ex_style, LPCSTR class_name, LPCSTR window_name, DWORD style, int x, int y,
                            int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    w32_init();
    w32_class *cls = find_class(class_name);
    w32_window *p = win_of(parent);
    if (!cls || ((style & WS_CHILD) && !p)) return NULL;
    w32_window *w = (w32_window *)calloc(1, sizeof(w32_window));
    if (!w) return NULL;
    w->alive = 1;
    w->cls = cls;
    w->proc = cls->proc;
    w->style = style;
    w->ex_style = ex_style;
    w->text = g_strdup(window_name ? window_name : "");
    g_windows.push_back(w);
    HWND h = hwnd_of(w);
    if (style & WS_CHILD) {
        w->parent = parent;
        w->id = (INT_PTR)menu;
        w->x = x == CW_USEDEFAULT ? 0 : x;
        w->y = y == CW_USEDEFAULT ? 0 : y;
        w->client_w = w->w = width == CW_USEDEFAULT || width < 0 ? 0 : width;
        w->client_h = w->h = height == CW_USEDEFAULT || height < 0 ? 0 : height;
        w->client = gtk_drawing_area_new();
        gtk_widget_set_size_request(w->client, w->w, w->h);
        gtk_layout_put(GTK_LAYOUT(p->client), w->client, w->x, w->y);
        if (style & WS_VISIBLE) gtk_widget_show(w->client);
    } else {
        make_toplevel(w, window_name ? window_name : "", x, y, width, height);
    }
    connect_client(w);
    if (ex_style & WS_EX_ACCEPTFILES) DragAcceptFiles(h, TRUE);

    CREATESTRUCTA cs;
    memset(&cs, 0, sizeof cs);
    cs.lpCreateParams = param;
    cs.hInstance = instance;
    cs.hMenu = menu;
    cs.hwndParent = parent;
    cs.cx = w->w;
    cs.cy = w->h;
    cs.x = x;
    cs.y = y;
    cs.style = (LONG)style;
    cs.lpszName = window_name;
    cs.lpszClass = class_name;
    cs.dwExStyle = ex_style;
    if (!send(w, WM_NCCREATE, 0, (LPARAM)&cs) || send(w, WM_CREATE, 0, (LPARAM)&cs) == -1) {
        DestroyWindow(h);
        return NULL;
    }
    // A child learns its size now; a top-level window when first shown.
    if (style & WS_CHILD) send_size(w);
    if (!(style & WS_CHILD) && (style & WS_VISIBLE)) ShowWindow(h, SW_SHOW);
    return h;
}

static void destroy_tree(w32_window *w) {
    send(w, WM_DESTROY, 0, 0);
    for (size_t i = 0; i < g_windows.size(); i++)
        if (g_windows[i]->parent == hwnd_of(w) && g_windows[i]->alive) destroy_tree(g_windows[i]);
    send(w, WM_NCDESTROY, 0, 0);
    w->alive = 0;
}

BOOL WINAPI DestroyWindow(HWND h) {
    w32_window *w = win_of(h);
    if (!w || !w->alive) return FALSE;
    destroy_tree(w);
    // Drop the records of the whole tree and what was posted to it. The
    // records themselves stay allocated: a handle may still be passed in
    // by mistake, and win_of then refuses it.
    for (size_t i = 0; i < g_windows.size();) {
        if (!g_windows[i]->alive) {
            HWND gone = hwnd_of(g_windows[i]);
            for (auto it = g_queue.begin(); it != g_queue.end();) {
                if (it->hwnd == gone) {
                    if (it->message == WM_DROPFILES) DragFinish((HDROP)it->wParam);
                    it = g_queue.erase(it);
                } else {
                    ++it;
                }
            }
            g_windows.erase(g_windows.begin() + (long)i);
        } else {
            i++;
        }
    }
    if (w->toplevel)
        gtk_widget_destroy(w->toplevel);
    else
        gtk_widget_destroy(w->client);
    return TRUE;
}

BOOL WINAPI IsWindow(HWND h) {
    return win_of(h) != NULL;
}

// ---------------------------------------------------------------------------
// State, position and size

BOOL WINAPI ShowWindow(HWND h, int cmd) {
    w32_window *w = win_of(h);
    if (!w) return FALSE;
    BOOL was = (w->style & WS_VISIBLE) != 0;
    GtkWidget *widget = w->toplevel ? w->toplevel : w->client;
    if (cmd == SW_HIDE) {
        w->style &= ~(DWORD)WS_VISIBLE;
        gtk_widget_hide(widget);
        return was;
    }
    w->style |= WS_VISIBLE;
    if (w->toplevel && !w->size_sent) send_size(w);
    gtk_widget_show(widget);
    if (w->toplevel) {
        if (cmd == SW_MAXIMIZE) gtk_window_maximize(GTK_WINDOW(w->toplevel));
        if (cmd == SW_MINIMIZE || cmd == SW_SHOWMINIMIZED) gtk_window_iconify(GTK_WINDOW(w->toplevel));
    }
    return was;
}

BOOL WINAPI IsWindowVisible(HWND h) {
    w32_window *w = win_of(h);
    while (w) {
        if (!(w->style & WS_VISIBLE)) return FALSE;
        w = win_of(w->parent);
    }
    return win_of(h) != NULL;
}

BOOL WINAPI EnableWindow(HWND h, BOOL enable) {
    w32_window *w = win_of(h);
    if (!w) return FALSE;
    BOOL was_disabled = (w->style & WS_DISABLED) != 0;
    if ((enable == 0) == (was_disabled != 0)) return was_disabled;
    if (enable)
        w->style &= ~(DWORD)WS_DISABLED;
    else
        w->style |= WS_DISABLED;
    if (w->toplevel) gtk_widget_set_sensitive(w->toplevel, enable);
    send(w, WM_ENABLE, (WPARAM)(enable != 0), 0);
    return was_disabled;
}

BOOL WINAPI IsWindowEnabled(HWND h) {
    w32_window *w = win_of(h);
    return w && !(w->style & WS_DISABLED);
}

BOOL WINAPI SetWindowPos(HWND h, HWND insert_after, int x, int y, int cx, int cy, UINT flags) {
    (void)insert_after;  // children never overlap here; the stacking order is left alone
    w32_window *w = win_of(h);
    if (!w) return FALSE;
    if (w->toplevel) {
        if (!(flags & SWP_NOMOVE)) gtk_window_move(GTK_WINDOW(w->toplevel), x, y);
        if (!(flags & SWP_NOSIZE) && cx > 0 && cy > 0) gtk_window_resize(GTK_WINDOW(w->toplevel), cx, cy);
    } else {
        w32_window *p = win_of(w->parent);
        if (!(flags & SWP_NOMOVE) && (x != w->x || y != w->y)) {
            w->x = x;
            w->y = y;
            if (p) gtk_layout_move(GTK_LAYOUT(p->client), w->client, x, y);
        }
        if (!(flags & SWP_NOSIZE)) {
            if (cx < 0) cx = 0;
            if (cy < 0) cy = 0;
            if (cx != w->w || cy != w->h) {
                w->client_w = w->w = cx;
                w->client_h = w->h = cy;
                gtk_widget_set_size_request(w->client, cx, cy);
                send_size(w);
            }
        }
    }
    if (flags & SWP_SHOWWINDOW) ShowWindow(h, SW_SHOWNA);
    if (flags & SWP_HIDEWINDOW) ShowWindow(h, SW_HIDE);
    return TRUE;
}

BOOL WINAPI MoveWindow(HWND h, int x, int y, int width, int height, BOOL repaint) {
    (void)repaint;
    return SetWindowPos(h, NULL, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

struct w32_defer {
    std::vector<WINDOWPOS> moves;
};

HDWP WINAPI BeginDeferWindowPos(int count) {
    if (count < 0) return NULL;
    w32_defer *d = new w32_defer;
    d->moves.reserve((size_t)count);
    return (HDWP)d;
}

HDWP WINAPI DeferWindowPos(HDWP batch, HWND h, HWND insert_after, int x, int y, int cx, int cy, UINT flags) {
    w32_defer *d = (w32_defer *)batch;
    if (!d) return NULL;
    if (!win_of(h)) {
        delete d;
        return NULL;
    }
    d->moves.push_back({h, insert_after, x, y, cx, cy, flags});
    return batch;
}

BOOL WINAPI EndDeferWindowPos(HDWP batch) {
    w32_defer *d = (w32_defer *)batch;
    if (!d) return FALSE;
    for (const WINDOWPOS &m : d->moves) SetWindowPos(m.hwnd, m.hwndInsertAfter, m.x, m.y, m.cx, m.cy, m.flags);
    delete d;
    return TRUE;
}

BOOL WINAPI GetClientRect(HWND h, LPRECT rect) {
    w32_window *w = win_of(h);
    if (!w || !rect) return FALSE;
    *rect = {0, 0, w->client_w, w->client_h};
    return TRUE;
}

static void client_origin(w32_window *w, int *x, int *y) {
    *x = *y = 0;
    GdkWindow *g = w->client ? gtk_widget_get_window(w->client) : NULL;
    if (g && gtk_widget_get_realized(w->client)) gdk_window_get_origin(g, x, y);
}

BOOL WINAPI GetWindowRect(HWND h, LPRECT rect) {
    w32_window *w = win_of(h);
    if (!w || !rect) return FALSE;
    int x = 0, y = 0;
    if (w->toplevel)
        gtk_window_get_position(GTK_WINDOW(w->toplevel), &x, &y);
    else
        client_origin(w, &x, &y);
    *rect = {x, y, x + w->w, y + w->h};
    return TRUE;
}

BOOL WINAPI ScreenToClient(HWND h, LPPOINT p) {
    w32_window *w = win_of(h);
    if (!w || !p) return FALSE;
    int x, y;
    client_origin(w, &x, &y);
    p->x -= x;
    p->y -= y;
    return TRUE;
}

BOOL WINAPI ClientToScreen(HWND h, LPPOINT p) {
    w32_window *w = win_of(h);
    if (!w || !p) return FALSE;
    int x, y;
    client_origin(w, &x, &y);
    p->x += x;
    p->y += y;
    return TRUE;
}

BOOL WINAPI GetCursorPos(LPPOINT p) {
    if (!p) return FALSE;
    p->x = p->y = 0;
    GdkDisplay *dpy = gdk_display_get_default();
    if (!dpy) return FALSE;
    int x = 0, y = 0;
    gdk_device_get_position(gdk_seat_get_pointer(gdk_display_get_default_seat(dpy)), NULL, &x, &y);
    *p = {x, y};
    return TRUE;
}

HWND WINAPI GetParent(HWND h) {
    w32_window *w = win_of(h);
    return w ? w->parent : NULL;
}

int WINAPI GetDlgCtrlID(HWND h) {
    w32_window *w = win_of(h);
    return w ? (int)w->id : 0;
}

HWND WINAPI GetDlgItem(HWND parent, int id) {
    for (w32_window *w : g_windows)
        if (w->parent == parent && w->id == id) return hwnd_of(w);
    return NULL;
}

BOOL WINAPI SetWindowTextA(HWND h, LPCSTR text) {
    w32_window *w = win_of(h);
    if (!w) return FALSE;
    g_free(w->text);
    w->text = g_strdup(text ? text : "");
    if (w->toplevel)
        gtk_window_set_title(GTK_WINDOW(w->toplevel), text_to_utf8(w->text, strlen(w->text)).c_str());
    else
        InvalidateRect(h, NULL, TRUE);
    return TRUE;
}

int WINAPI GetWindowTextA(HWND h, LPSTR text, int max_count) {
    w32_window *w = win_of(h);
    if (!text || max_count <= 0) return 0;
    text[0] = 0;
    if (!w) return 0;
    size_t n = strlen(w->text);
    if (n > (size_t)max_count - 1) n = (size_t)max_count - 1;
    memcpy(text, w->text, n);
    text[n] = 0;
    return (int)n;
}

int WINAPI GetWindowTextLengthA(HWND h) {
    w32_window *w = win_of(h);
    return w ? (int)strlen(w->text) : 0;
}

LONG_PTR WINAPI GetWindowLongPtrA(HWND h, int index) {
    w32_window *w = win_of(h);
    if (!w) return 0;
    switch (index) {
    case GWLP_WNDPROC: return (LONG_PTR)w->proc;
    case GWLP_USERDATA: return w->user_data;
    case GWL_STYLE: return (LONG_PTR)w->style;
    case GWL_EXSTYLE: return (LONG_PTR)w->ex_style;
    case GWLP_ID: return w->id;
    case GWLP_HINSTANCE: return (LONG_PTR)GetModuleHandleA(NULL);
    case GWLP_HWNDPARENT: return (LONG_PTR)w->parent;
    default: SetLastError(ERROR_INVALID_PARAMETER); return 0;
    }
}

LONG_PTR WINAPI SetWindowLongPtrA(HWND h, int index, LONG_PTR value) {
    w32_window *w = win_of(h);
    if (!w) return 0;
    LONG_PTR old = GetWindowLongPtrA(h, index);
    switch (index) {
    case GWLP_WNDPROC: w->proc = (WNDPROC)value; break;
    case GWLP_USERDATA: w->user_data = value; break;
    case GWL_STYLE: w->style = (DWORD)value; break;
    case GWL_EXSTYLE: w->ex_style = (DWORD)value; break;
    case GWLP_ID: w->id = value; break;
    default: return 0;
    }
    return old;
}

LONG WINAPI GetWindowLongA(HWND h, int index) {
    return (LONG)GetWindowLongPtrA(h, index);
}

LONG WINAPI SetWindowLongA(HWND h, int index, LONG value) {
    return (LONG)SetWindowLongPtrA(h, index, value);
}

// ---------------------------------------------------------------------------
// Default processing

LRESULT WINAPI DefWindowProcA(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    w32_window *w = win_of(h);
    if (!w) return 0;
    switch (msg) {
    case WM_NCCREATE: return TRUE;
    case WM_CLOSE: DestroyWindow(h); return 0;
    case WM_SETCURSOR: {
        // A child asks its parent first; then the class cursor serves the
        // client area and the arrow everything else.
        if (w->parent && SendMessageA(w->parent, WM_SETCURSOR, wp, lp)) return TRUE;
        if ((short)LOWORD(lp) == HTCLIENT) {
            if (!w->cls->cursor) return FALSE;
            SetCursor(w->cls->cursor);
            return TRUE;
        }
        SetCursor(LoadCursorA(NULL, IDC_ARROW));
        return FALSE;
    }
    case WM_MOUSEWHEEL: return w->parent ? SendMessageA(w->parent, msg, wp, lp) : 0;
    case WM_ERASEBKGND: {
        if (!w->cls->background) return 0;
        RECT rc;
        GetClientRect(h, &rc);
        FillRect((HDC)wp, &rc, w->cls->background);
        return 1;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(h, &ps);
        EndPaint(h, &ps);
        return 0;
    }
    case WM_GETTEXT: return GetWindowTextA(h, (LPSTR)lp, (int)wp);
    case WM_GETTEXTLENGTH: return GetWindowTextLengthA(h);
    case WM_SETTEXT: return SetWindowTextA(h, (LPCSTR)lp);
    default: return 0;
    }
}

// The standard push button: pressed while the left button is held over it,
// a click on release over it, painted by its owner for BS_OWNERDRAW.
static int inside_client(const w32_window *w, LPARAM lp) {
    int x = (short)LOWORD(lp), y = (short)HIWORD(lp);
    return x >= 0 && y >= 0 && x < w->client_w && y < w->client_h;
}

static void paint_plain_button(HDC dc, const w32_window *w, int pressed) {
    RECT rc = {0, 0, w->client_w, w->client_h};
    HBRUSH face = CreateSolidBrush(pressed ? 0xD8D8D8 : 0xE1E1E1);
    FillRect(dc, &rc, face);
    DeleteObject(face);
    HGDIOBJ old_pen = SelectObject(dc, GetStockObject(BLACK_PEN));
    HGDIOBJ old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, 0, 0, w->client_w, w->client_h);
    SelectObject(dc, old_brush);
    SelectObject(dc, old_pen);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, (w->style & WS_DISABLED) ? 0x808080 : 0);
    HGDIOBJ old_font = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    DrawTextA(dc, w->text, -1, &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    SelectObject(dc, old_font);
}

static LRESULT CALLBACK button_class_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    w32_window *w = win_of(h);
    if (!w) return 0;
    switch (msg) {
    case WM_LBUTTONDOWN:
        w->btn_down = 1;
        w->btn_inside = 1;
        InvalidateRect(h, NULL, FALSE);
        return 0;
    case WM_MOUSEMOVE:
        if (w->btn_down && inside_client(w, lp) != w->btn_inside) {
            w->btn_inside = !w->btn_inside;
            InvalidateRect(h, NULL, FALSE);
        }
        return 0;
    case WM_LBUTTONUP: {
        if (!w->btn_down) return 0;
        int click = inside_client(w, lp);
        w->btn_down = w->btn_inside = 0;
        InvalidateRect(h, NULL, FALSE);
        if (click && w->parent) SendMessageA(w->parent, WM_COMMAND, MAKEWPARAM(w->id, BN_CLICKED), (LPARAM)h);
        return 0;
    }
    case WM_ENABLE:
        if (!wp) w->btn_down = w->btn_inside = 0;
        InvalidateRect(h, NULL, FALSE);
        return 0;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        int pressed = w->btn_down && w->btn_inside;
        if ((w->style & BS_TYPEMASK) == BS_OWNERDRAW && w->parent) {
            DRAWITEMSTRUCT di;
            memset(&di, 0, sizeof di);
            di.CtlType = ODT_BUTTON;
            di.CtlID = (UINT)w->id;
            di.itemAction = ODA_DRAWENTIRE;
            di.itemState = (pressed ? ODS_SELECTED : 0) | ((w->style & WS_DISABLED) ? ODS_DISABLED : 0);
            di.hwndItem = h;
            di.hDC = dc;
            di.rcItem = {0, 0, w->client_w, w->client_h};
            SendMessageA(w->parent, WM_DRAWITEM, (WPARAM)w->id, (LPARAM)&di);
        } else {
            paint_plain_button(dc, w, pressed);
        }
        EndPaint(h, &ps);
        return 0;
    }
    default: return DefWindowProcA(h, msg, wp, lp);
    }
}

// ---------------------------------------------------------------------------
// Odds and ends

int WINAPI GetSystemMetrics(int index) {
    GdkRectangle area = {0, 0, 1920, 1080};
    GdkDisplay *dpy = gdk_display_get_default();
    GdkMonitor *mon = dpy ? gdk_display_get_primary_monitor(dpy) : NULL;
    if (!mon && dpy) mon = gdk_display_get_monitor(dpy, 0);
    if (mon) gdk_monitor_get_geometry(mon, &area);
    switch (index) {
    case SM_CXSCREEN: return area.width;
    case SM_CYSCREEN: return area.height;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL: {
        for (w32_window *w : g_windows)
            if (w->vbar) return scrollbar_width(w);
        return 14;
    }
    default: return 0;
    }
}

BOOL WINAPI MessageBeep(UINT type) {
    (void)type;
    GdkDisplay *dpy = gdk_display_get_default();
    if (dpy) gdk_display_beep(dpy);
    return TRUE;
}

// Every top-level window shows the one cursor; children and the parts of a
// window with no cursor of their own take their parent's.
void set_cursor_everywhere(GdkCursor *c) {
    for (w32_window *w : g_windows)
        if (w->toplevel && gtk_widget_get_realized(w->toplevel))
            gdk_window_set_cursor(gtk_widget_get_window(w->toplevel), c);
    GdkDisplay *dpy = gdk_display_get_default();
    // A scan that follows blocks the loop: the change must reach the
    // display now.
    if (dpy) gdk_display_flush(dpy);
}
