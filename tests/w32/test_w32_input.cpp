// GDK pointer events translated into window messages; no display needed.
#include <gtest/gtest.h>

#include "w32_internal.h"

#include <shellapi.h>

namespace {

GdkEvent motion(double x, double y, guint state) {
    GdkEvent ev;
    memset(&ev, 0, sizeof ev);
    ev.motion.type = GDK_MOTION_NOTIFY;
    ev.motion.x = x;
    ev.motion.y = y;
    ev.motion.x_root = x + 1000;
    ev.motion.y_root = y + 500;
    ev.motion.state = state;
    return ev;
}

GdkEvent button(GdkEventType type, guint b, guint state, double x = 10, double y = 20) {
    GdkEvent ev;
    memset(&ev, 0, sizeof ev);
    ev.button.type = type;
    ev.button.button = b;
    ev.button.state = state;
    ev.button.x = x;
    ev.button.y = y;
    return ev;
}

GdkEvent scroll(GdkScrollDirection dir, double dy = 0) {
    GdkEvent ev;
    memset(&ev, 0, sizeof ev);
    ev.scroll.type = GDK_SCROLL;
    ev.scroll.direction = dir;
    ev.scroll.delta_y = dy;
    ev.scroll.x = 5;
    ev.scroll.y = 6;
    ev.scroll.x_root = 305;
    ev.scroll.y_root = 406;
    return ev;
}

int wheel_delta(const MSG &m) {
    return GET_WHEEL_DELTA_WPARAM(m.wParam);
}

TEST(W32Input, MotionCarriesSignedClientPointAndKeys) {
    w32_input in = {};
    MSG m;
    GdkEvent ev = motion(12.7, 30.2, GDK_BUTTON1_MASK | GDK_SHIFT_MASK);
    ASSERT_EQ(w32_translate_event(&ev, 0, 0, &in, &m), 1);
    EXPECT_EQ(m.message, (UINT)WM_MOUSEMOVE);
    EXPECT_EQ((short)LOWORD(m.lParam), 12);
    EXPECT_EQ((short)HIWORD(m.lParam), 30);
    EXPECT_EQ(m.wParam, (WPARAM)(MK_LBUTTON | MK_SHIFT));
    EXPECT_EQ(m.pt.x, 1012);
    // Outside the window while a button is held, and passed on to a parent
    // whose client area starts 40, 100 to the left and above.
    ev = motion(-3.5, -20, 0);
    ASSERT_EQ(w32_translate_event(&ev, 40, 100, &in, &m), 1);
    EXPECT_EQ((short)LOWORD(m.lParam), 36);
    EXPECT_EQ((short)HIWORD(m.lParam), 80);
    ev = motion(-3.5, -20, 0);
    ASSERT_EQ(w32_translate_event(&ev, 0, 0, &in, &m), 1);
    EXPECT_EQ((short)LOWORD(m.lParam), -4);
    EXPECT_EQ((short)HIWORD(m.lParam), -20);
}

TEST(W32Input, ButtonsBecomeDownAndUpMessagesWithStateAfterTheEvent) {
    struct Case {
        GdkEventType type;
        guint button, state;
        UINT message;
        WPARAM keys;
    } cases[] = {
        {GDK_BUTTON_PRESS, 1, 0, WM_LBUTTONDOWN, MK_LBUTTON},
        {GDK_BUTTON_RELEASE, 1, GDK_BUTTON1_MASK, WM_LBUTTONUP, 0},
        {GDK_BUTTON_PRESS, 3, GDK_BUTTON1_MASK, WM_RBUTTONDOWN, MK_LBUTTON | MK_RBUTTON},
        {GDK_BUTTON_RELEASE, 2, GDK_BUTTON2_MASK | GDK_CONTROL_MASK, WM_MBUTTONUP, MK_CONTROL},
    };
    for (const Case &k : cases) {
        w32_input in = {};
        MSG m;
        GdkEvent ev = button(k.type, k.button, k.state);
        ASSERT_EQ(w32_translate_event(&ev, 0, 0, &in, &m), 1);
        EXPECT_EQ(m.message, k.message);
        EXPECT_EQ(m.wParam, k.keys) << k.message;
        EXPECT_EQ(m.lParam, MAKELPARAM(10, 20));
    }
    // Double-click reports and buttons past the third make no message.
    w32_input in = {};
    MSG m;
    GdkEvent dbl = button(GDK_2BUTTON_PRESS, 1, 0);
    EXPECT_EQ(w32_translate_event(&dbl, 0, 0, &in, &m), 0);
    GdkEvent back = button(GDK_BUTTON_PRESS, 8, 0);
    EXPECT_EQ(w32_translate_event(&back, 0, 0, &in, &m), 0);
}

TEST(W32Input, WheelNotchesAre120AwayFromTheUserPositive) {
    w32_input in = {};
    MSG m;
    GdkEvent up = scroll(GDK_SCROLL_UP);
    ASSERT_EQ(w32_translate_event(&up, 0, 0, &in, &m), 1);
    EXPECT_EQ(m.message, (UINT)WM_MOUSEWHEEL);
    EXPECT_EQ(wheel_delta(m), 120);
    // The wheel message gives the pointer in screen coordinates.
    EXPECT_EQ(m.lParam, MAKELPARAM(305, 406));
    GdkEvent down = scroll(GDK_SCROLL_DOWN);
    ASSERT_EQ(w32_translate_event(&down, 0, 0, &in, &m), 1);
    EXPECT_EQ(wheel_delta(m), -120);
    GdkEvent left = scroll(GDK_SCROLL_LEFT);
    EXPECT_EQ(w32_translate_event(&left, 0, 0, &in, &m), 0);
}

TEST(W32Input, SmoothScrollingAddsUpToWholeNotches) {
    w32_input in = {};
    MSG m;
    // Four quarter steps down make one notch, on the fourth event.
    for (int i = 0; i < 3; i++) {
        GdkEvent ev = scroll(GDK_SCROLL_SMOOTH, 0.25);
        EXPECT_EQ(w32_translate_event(&ev, 0, 0, &in, &m), 0) << i;
    }
    GdkEvent ev = scroll(GDK_SCROLL_SMOOTH, 0.25);
    ASSERT_EQ(w32_translate_event(&ev, 0, 0, &in, &m), 1);
    EXPECT_EQ(wheel_delta(m), -120);
    // Tenths add up without losing the last one to rounding.
    for (int i = 0; i < 9; i++) {
        GdkEvent t = scroll(GDK_SCROLL_SMOOTH, -0.1);
        EXPECT_EQ(w32_translate_event(&t, 0, 0, &in, &m), 0) << i;
    }
    GdkEvent t = scroll(GDK_SCROLL_SMOOTH, -0.1);
    ASSERT_EQ(w32_translate_event(&t, 0, 0, &in, &m), 1);
    EXPECT_EQ(wheel_delta(m), 120);
    // A fast flick of two and a half notches gives 240 now and keeps the half.
    GdkEvent flick = scroll(GDK_SCROLL_SMOOTH, 2.5);
    ASSERT_EQ(w32_translate_event(&flick, 0, 0, &in, &m), 1);
    EXPECT_EQ(wheel_delta(m), -240);
    GdkEvent rest = scroll(GDK_SCROLL_SMOOTH, 0.5);
    ASSERT_EQ(w32_translate_event(&rest, 0, 0, &in, &m), 1);
    EXPECT_EQ(wheel_delta(m), -120);
    // Turning back undoes travel that had not yet made a notch.
    GdkEvent fwd = scroll(GDK_SCROLL_SMOOTH, 0.6);
    EXPECT_EQ(w32_translate_event(&fwd, 0, 0, &in, &m), 0);
    GdkEvent back = scroll(GDK_SCROLL_SMOOTH, -0.6);
    EXPECT_EQ(w32_translate_event(&back, 0, 0, &in, &m), 0);
    EXPECT_NEAR(in.wheel_acc, 0, 1e-9);
}

}  // namespace

namespace {

TEST(W32Input, DroppedUriListBecomesTheLocalFilesInOrder) {
    const char *uris[] = {"file:///tmp/a%20b.elf", "https://example.invalid/x.elf", "file:///data/fw.bin", NULL};
    HDROP drop = w32_drop_from_uris(uris, {12, 34});
    ASSERT_NE(drop, (HDROP)NULL);
    EXPECT_EQ(DragQueryFileA(drop, 0xFFFFFFFF, NULL, 0), 2u);
    char path[MAX_PATH];
    EXPECT_EQ(DragQueryFileA(drop, 0, path, sizeof path), 12u);
    EXPECT_STREQ(path, "/tmp/a b.elf");
    EXPECT_EQ(DragQueryFileA(drop, 1, NULL, 0), 12u);  // length without the NUL
    // A buffer too small gets the start of the path, terminated.
    char small[5];
    EXPECT_EQ(DragQueryFileA(drop, 1, small, sizeof small), 4u);
    EXPECT_STREQ(small, "/dat");
    EXPECT_EQ(DragQueryFileA(drop, 2, path, sizeof path), 0u);
    POINT pt;
    ASSERT_TRUE(DragQueryPoint(drop, &pt));
    EXPECT_EQ(pt.x, 12);
    EXPECT_EQ(pt.y, 34);
    DragFinish(drop);
    const char *remote[] = {"https://example.invalid/x.elf", NULL};
    EXPECT_EQ(w32_drop_from_uris(remote, {0, 0}), (HDROP)NULL);
}

}  // namespace
