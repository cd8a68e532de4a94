// Windows, the message loop, scroll bars and the standard button. These need
// a display and skip without one; run them under xvfb-run.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <vector>

#include "w32_internal.h"

namespace {

struct Seen {
    HWND w;
    UINT msg;
    WPARAM wp;
    LPARAM lp;
};
std::vector<Seen> g_seen;
UINT g_draw_state;
UINT g_draw_id;
int g_min_w = 720, g_min_h = 420;

LRESULT CALLBACK record_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_CREATE:
    case WM_SIZE:
    case WM_COMMAND:
    case WM_DESTROY:
    case WM_MOUSELEAVE:
    case WM_VSCROLL:
    case WM_MOUSEMOVE:
    case WM_SETCURSOR:
    case WM_USER: g_seen.push_back({w, msg, wp, lp}); break;
    case WM_GETMINMAXINFO: {
        MINMAXINFO *mm = (MINMAXINFO *)lp;
        mm->ptMinTrackSize.x = g_min_w;
        mm->ptMinTrackSize.y = g_min_h;
        return 0;
    }
    case WM_DRAWITEM: {
        const DRAWITEMSTRUCT *di = (const DRAWITEMSTRUCT *)lp;
        g_draw_state = di->itemState;
        g_draw_id = di->CtlID;
        return 1;
    }
    default: break;
    }
    if (msg == WM_DESTROY) PostQuitMessage(7);
    return DefWindowProcA(w, msg, wp, lp);
}

int count(UINT msg) {
    int n = 0;
    for (const Seen &s : g_seen) n += s.msg == msg;
    return n;
}

class W32Window : public ::testing::Test {
  protected:
    HWND main_ = NULL;

    void SetUp() override {
        const char *d = getenv("DISPLAY");
        if (!d || !d[0]) GTEST_SKIP() << "no display; run under xvfb-run";
        static bool registered;
        if (!registered) {
            WNDCLASSA wc = {};
            wc.style = CS_HREDRAW | CS_VREDRAW;
            wc.lpfnWndProc = record_proc;
            wc.hCursor = LoadCursorA(NULL, IDC_ARROW);
            wc.lpszClassName = "W32Test";
            ASSERT_NE(RegisterClassA(&wc), 0);
            registered = true;
        }
        g_seen.clear();
        main_ = CreateWindowExA(0, "W32Test", "test", WS_OVERLAPPEDWINDOW | WS_VSCROLL, CW_USEDEFAULT, CW_USEDEFAULT,
                                500, 400, NULL, NULL, GetModuleHandleA(NULL), NULL);
        ASSERT_NE(main_, (HWND)NULL);
    }
    void TearDown() override {
        if (IsSkipped()) return;
        if (main_ && IsWindow(main_)) DestroyWindow(main_);
        MSG m;
        while (PeekMessageA(&m, NULL, 0, 0, PM_REMOVE) && m.message != WM_QUIT) {
        }
    }
    // Dispatches what is queued now.
    void pump() {
        MSG m;
        while (PeekMessageA(&m, NULL, 0, 0, PM_REMOVE)) {
            if (m.message == WM_QUIT) break;
            DispatchMessageA(&m);
        }
    }
};

TEST_F(W32Window, CreationSendsCreateAndTheFirstShowTheSize) {
    EXPECT_EQ(count(WM_CREATE), 1);
    EXPECT_EQ(count(WM_SIZE), 0);  // a top-level window learns its size when shown
    RECT rc;
    ASSERT_TRUE(GetClientRect(main_, &rc));
    // Created at 500 x 400, the window keeps to the minimum it asks for.
    EXPECT_EQ(rc.bottom, 420);
    EXPECT_LT(rc.right, 720);  // the scroll bar takes its width off the client area
    EXPECT_GT(rc.right, 700);
    ShowWindow(main_, SW_SHOW);
    ASSERT_EQ(count(WM_SIZE), 1);
    EXPECT_EQ(g_seen.back().lp, MAKELPARAM(rc.right, rc.bottom));
}

TEST_F(W32Window, ScrollInfoIsClampedAndHidingTheBarWidensTheClient) {
    ShowWindow(main_, SW_SHOW);
    RECT before;
    GetClientRect(main_, &before);
    SCROLLINFO si = {};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = 0;
    si.nMax = 1000;
    si.nPage = 300;
    si.nPos = 900;
    // The highest position shows the last page: max - page + 1.
    EXPECT_EQ(SetScrollInfo(main_, SB_VERT, &si, TRUE), 701);
    SCROLLINFO got = {};
    got.cbSize = sizeof got;
    got.fMask = SIF_ALL;
    ASSERT_TRUE(GetScrollInfo(main_, SB_VERT, &got));
    EXPECT_EQ(got.nMax, 1000);
    EXPECT_EQ(got.nPage, 300u);
    EXPECT_EQ(got.nPos, 701);
    EXPECT_EQ(got.nTrackPos, 701);

    int sizes = count(WM_SIZE);
    si.nPage = 1001;  // the page covers the range: the bar goes
    si.nPos = 0;
    SetScrollInfo(main_, SB_VERT, &si, TRUE);
    RECT after;
    GetClientRect(main_, &after);
    EXPECT_GT(after.right, before.right);
    ASSERT_EQ(count(WM_SIZE), sizes + 1);
    EXPECT_EQ(g_seen.back().lp, MAKELPARAM(after.right, after.bottom));
    si.nPage = 100;  // and comes back
    SetScrollInfo(main_, SB_VERT, &si, TRUE);
    GetClientRect(main_, &after);
    EXPECT_EQ(after.right, before.right);
}

TEST_F(W32Window, PostedMessagesArriveInOrderThenQuit) {
    PostMessageA(main_, WM_USER, 1, 0);
    PostMessageA(main_, WM_USER, 2, 0);
    PostQuitMessage(3);
    MSG m;
    ASSERT_GT(GetMessageA(&m, NULL, 0, 0), 0);
    EXPECT_EQ(m.wParam, 1u);
    DispatchMessageA(&m);
    ASSERT_GT(GetMessageA(&m, NULL, 0, 0), 0);
    EXPECT_EQ(m.wParam, 2u);
    EXPECT_EQ(GetMessageA(&m, NULL, 0, 0), 0);
    EXPECT_EQ(m.message, (UINT)WM_QUIT);
    EXPECT_EQ(m.wParam, 3u);
    EXPECT_EQ(count(WM_USER), 1);
}

TEST_F(W32Window, CloseDestroysAndQuits) {
    SendMessageA(main_, WM_CLOSE, 0, 0);
    EXPECT_EQ(count(WM_DESTROY), 1);
    EXPECT_FALSE(IsWindow(main_));
    MSG m;
    EXPECT_EQ(GetMessageA(&m, NULL, 0, 0), 0);
    EXPECT_EQ(m.wParam, 7u);
    main_ = NULL;
}

TEST_F(W32Window, LeaveTrackingOutsideTheWindowReportsAtOnce) {
    TRACKMOUSEEVENT tme = {};
    tme.cbSize = sizeof tme;
    tme.dwFlags = TME_LEAVE;
    tme.hwndTrack = main_;
    ASSERT_TRUE(TrackMouseEvent(&tme));
    pump();
    EXPECT_EQ(count(WM_MOUSELEAVE), 1);
}

TEST_F(W32Window, OwnerDrawnButtonClicksOnlyWhenReleasedOverIt) {
    HWND b = CreateWindowExA(0, "BUTTON", "Go", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, 10, 20, 100, 30, main_,
                             (HMENU)(INT_PTR)1002, GetModuleHandleA(NULL), NULL);
    ASSERT_NE(b, (HWND)NULL);
    char caption[8];
    EXPECT_EQ(GetWindowTextA(b, caption, sizeof caption), 2);
    EXPECT_STREQ(caption, "Go");

    PostMessageA(b, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    pump();
    SendMessageA(b, WM_PAINT, 0, 0);
    EXPECT_EQ(g_draw_id, 1002u);
    EXPECT_EQ(g_draw_state, (UINT)ODS_SELECTED);
    // Dragged off the button it no longer looks pressed; released there it
    // does not click.
    PostMessageA(b, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(150, 5));
    pump();
    SendMessageA(b, WM_PAINT, 0, 0);
    EXPECT_EQ(g_draw_state, 0u);
    PostMessageA(b, WM_LBUTTONUP, 0, MAKELPARAM(150, 5));
    pump();
    EXPECT_EQ(count(WM_COMMAND), 0);

    PostMessageA(b, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    PostMessageA(b, WM_LBUTTONUP, 0, MAKELPARAM(99, 29));
    pump();
    ASSERT_EQ(count(WM_COMMAND), 1);
    EXPECT_EQ(LOWORD(g_seen.back().wp), 1002);
    EXPECT_EQ(HIWORD(g_seen.back().wp), BN_CLICKED);
    EXPECT_EQ(g_seen.back().lp, (LPARAM)b);

    EXPECT_FALSE(EnableWindow(b, FALSE));
    EXPECT_FALSE(IsWindowEnabled(b));
    SendMessageA(b, WM_PAINT, 0, 0);
    EXPECT_EQ(g_draw_state, (UINT)ODS_DISABLED);
    EXPECT_TRUE(EnableWindow(b, TRUE));  // it was disabled
}

// A subclassed button forwards to the standard procedure it replaced.
WNDPROC g_standard;
int g_cursor_asks;
LRESULT CALLBACK subclass_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_SETCURSOR) g_cursor_asks++;
    return CallWindowProcA(g_standard, w, msg, wp, lp);
}

TEST_F(W32Window, SubclassingReturnsTheStandardProcedure) {
    HWND b = CreateWindowExA(0, "BUTTON", "Go", WS_CHILD | BS_OWNERDRAW, 0, 0, 0, 0, main_, (HMENU)(INT_PTR)7,
                             GetModuleHandleA(NULL), NULL);
    g_standard = (WNDPROC)SetWindowLongPtrA(b, GWLP_WNDPROC, (LONG_PTR)subclass_proc);
    ASSERT_NE(g_standard, (WNDPROC)NULL);
    EXPECT_EQ(GetWindowLongPtrA(b, GWLP_WNDPROC), (LONG_PTR)subclass_proc);
    EXPECT_EQ(GetDlgCtrlID(b), 7);
    SendMessageA(b, WM_SETCURSOR, (WPARAM)b, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_EQ(g_cursor_asks, 1);
    // The standard button asks its parent, then shows its class cursor.
    EXPECT_EQ(GetCursor(), LoadCursorA(NULL, IDC_ARROW));
}

TEST_F(W32Window, DeferredMovesPlaceAndHideChildren) {
    HWND a = CreateWindowExA(0, "BUTTON", "a", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, main_, (HMENU)(INT_PTR)1, NULL, NULL);
    HWND b = CreateWindowExA(0, "BUTTON", "b", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, main_, (HMENU)(INT_PTR)2, NULL, NULL);
    HDWP batch = BeginDeferWindowPos(2);
    batch = DeferWindowPos(batch, a, NULL, 26, 190, 158, 34, SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    batch = DeferWindowPos(batch, b, NULL, 0, 0, 0, 0,
                           SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_HIDEWINDOW);
    ASSERT_TRUE(EndDeferWindowPos(batch));
    RECT rc;
    GetClientRect(a, &rc);
    EXPECT_EQ(rc.right, 158);
    EXPECT_EQ(rc.bottom, 34);
    EXPECT_TRUE(GetWindowLongPtrA(a, GWL_STYLE) & WS_VISIBLE);
    EXPECT_FALSE(GetWindowLongPtrA(b, GWL_STYLE) & WS_VISIBLE);
    // A batch naming a window that is gone fails as a whole.
    HDWP bad = BeginDeferWindowPos(1);
    EXPECT_EQ(DeferWindowPos(bad, (HWND)&bad, NULL, 0, 0, 1, 1, SWP_NOZORDER), (HDWP)NULL);
}

// Delivers a pointer motion at (x, y) of a window's client area as GDK would.
void move_over(HWND h, double x, double y) {
    GtkWidget *widget = win_of(h)->client;
    GdkEvent *ev = gdk_event_new(GDK_MOTION_NOTIFY);
    ev->motion.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
    ev->motion.x = x;
    ev->motion.y = y;
    ev->motion.x_root = x;
    ev->motion.y_root = y;
    gdk_event_set_device(ev, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_widget_event(widget, ev);
    gdk_event_free(ev);
}

TEST_F(W32Window, PointerOverADisabledChildBelongsToItsParent) {
    HWND b = CreateWindowExA(0, "BUTTON", "off", WS_CHILD | WS_VISIBLE | WS_DISABLED | BS_OWNERDRAW, 40, 100, 80,
                             30, main_, (HMENU)(INT_PTR)5, NULL, NULL);
    ShowWindow(main_, SW_SHOW);
    UpdateWindow(main_);
    pump();
    ASSERT_TRUE(gtk_widget_get_realized(win_of(b)->client));
    g_seen.clear();
    move_over(b, 5, 6);
    pump();
    ASSERT_EQ(count(WM_SETCURSOR), 1);
    EXPECT_EQ(g_seen[0].w, main_);
    EXPECT_EQ(LOWORD(g_seen[0].lp), HTCLIENT);
    ASSERT_EQ(count(WM_MOUSEMOVE), 1);
    EXPECT_EQ(g_seen[1].w, main_);
    EXPECT_EQ(g_seen[1].lp, MAKELPARAM(45, 106));
    // Enabled, the button has its pointer input to itself.
    EnableWindow(b, TRUE);
    g_seen.clear();
    move_over(b, 5, 6);
    pump();
    EXPECT_EQ(count(WM_MOUSEMOVE), 0);
    EXPECT_EQ(count(WM_SETCURSOR), 1);  // the standard button asks its parent first
}

// Real pointer moves: the pointer is warped on the display, so the server and
// GDK produce the crossing and motion events that a hand on the mouse does.
void warp_to(HWND h, int x, int y) {
    POINT p = {x, y};
    ClientToScreen(h, &p);
    GdkDisplay *dpy = gdk_display_get_default();
    gdk_device_warp(gdk_seat_get_pointer(gdk_display_get_default_seat(dpy)), gdk_display_get_default_screen(dpy), p.x,
                    p.y);
    gdk_display_sync(dpy);
}

bool moved_to(HWND h, int x, int y) {
    for (const Seen &s : g_seen)
        if (s.w == h && s.msg == WM_MOUSEMOVE && s.lp == MAKELPARAM(x, y)) return true;
    return false;
}

bool cursor_asked_by(HWND child) {
    for (const Seen &s : g_seen)
        if (s.msg == WM_SETCURSOR && s.wp == (WPARAM)child) return true;
    return false;
}

// Dispatches until done() holds, a second at most; the events of a warp come
// back through the server.
template <class F> bool pump_until(F done, int ms = 1000) {
    gint64 deadline = g_get_monotonic_time() + ms * (gint64)1000;
    MSG m;
    while (!done()) {
        if (g_get_monotonic_time() > deadline) return false;
        if (PeekMessageA(&m, NULL, 0, 0, PM_REMOVE)) {
            if (m.message != WM_QUIT) DispatchMessageA(&m);
        } else {
            g_usleep(2000);
        }
    }
    return true;
}

void track_leave(HWND h) {
    TRACKMOUSEEVENT tme = {};
    tme.cbSize = sizeof tme;
    tme.dwFlags = TME_LEAVE;
    tme.hwndTrack = h;
    TrackMouseEvent(&tme);
}

class W32Pointer : public W32Window {
  protected:
    HWND button_ = NULL;
    void SetUp() override {
        W32Window::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // In the middle of the client area, where a message box covers it.
        button_ = CreateWindowExA(0, "BUTTON", "b", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, 300, 190, 120, 40, main_,
                                  (HMENU)(INT_PTR)9, NULL, NULL);
        ShowWindow(main_, SW_SHOW);
        UpdateWindow(main_);
        pump();
        ASSERT_TRUE(gtk_widget_get_realized(win_of(button_)->client));
        // The pointer starts in the parent's client area; a second step
        // lets GDK hand over the motion of the first.
        warp_to(main_, 10, 10);
        pump_until([] { return false; }, 100);
        warp_to(main_, 11, 10);
        ASSERT_TRUE(pump_until([this] { return moved_to(main_, 11, 10); }));
    }
    void TearDown() override {
        // Off the windows, so that the next window does not open under it.
        if (!IsSkipped()) warp_to(NULL, GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 1);
        W32Window::TearDown();
    }
};

TEST_F(W32Pointer, OneJumpFromAChildOntoTheParentMovesThere) {
    warp_to(main_, 360, 210);
    ASSERT_TRUE(pump_until([this] { return cursor_asked_by(button_); }));
    g_seen.clear();
    warp_to(main_, 200, 50);
    EXPECT_TRUE(pump_until([this] { return moved_to(main_, 200, 50); }));
    // The pointer is in the client area: tracking waits for it to leave.
    track_leave(main_);
    pump();
    EXPECT_EQ(count(WM_MOUSELEAVE), 0);
    warp_to(main_, 360, 210);
    EXPECT_TRUE(pump_until([] { return count(WM_MOUSELEAVE) == 1; }));
}

gboolean answer_box(gpointer data) {
    (void)data;
    GList *all = gtk_window_list_toplevels();
    for (GList *l = all; l; l = l->next)
        if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data)))
            gtk_dialog_response(GTK_DIALOG(l->data), IDOK);
    g_list_free(all);
    return G_SOURCE_CONTINUE;
}

TEST_F(W32Pointer, AfterAModalBoxClosesOverAChildThePointerStillReachesTheParent) {
    warp_to(main_, 360, 210);
    ASSERT_TRUE(pump_until([this] { return cursor_asked_by(button_); }));
    guint answer = g_timeout_add(300, answer_box, NULL);
    EXPECT_EQ(MessageBoxA(main_, "box", "box", MB_OK), IDOK);
    g_source_remove(answer);
    // The box went from under the pointer: it is over the child again.
    g_seen.clear();
    ASSERT_TRUE(pump_until([this] { return cursor_asked_by(button_); }));
    track_leave(main_);
    pump();
    EXPECT_EQ(count(WM_MOUSELEAVE), 1);
    warp_to(main_, 200, 50);
    EXPECT_TRUE(pump_until([this] { return moved_to(main_, 200, 50); }));
}

}  // namespace
