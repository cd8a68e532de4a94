// A full repaint of the desktop window showing a complete result (23
// components, 12 groups), painted off-screen exactly as WM_PAINT does it: a
// memory DC and bitmap of the client size, the window's own paint function,
// and the copy to the window's surface (here a second off-screen bitmap).
//
//   kestrum_bench_gui [--image FILE] [google-benchmark flags]
//
// FILE (default: $KESTRUM_BENCH_IMAGES/image_a.elf, else images/image_a.elf)
// must give all 23 components and 12 groups, as the generated images do.
#include <windows.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/scan.h"
#include "gui/gui_win32.h"

namespace {

// What compute_layout does for a window of this width: measure the notice
// paragraphs, then lay the content out.
void lay_out(int32_t client_w) {
    HDC dc = CreateCompatibleDC(NULL);
    const int32_t width = notice_text_width(client_w);
    int32_t h = 0;
    const struct {
        HFONT font;
        const char *text;
    } paras[] = {{g_fSmall, NOTICE_PARA1}, {g_fSmall, NOTICE_PARA2}, {g_fTiny, NOTICE_PARA3}};
    for (const auto &p : paras) {
        HGDIOBJ old = SelectObject(dc, p.font);
        RECT r = {0, 0, width, 4000};
        DrawTextA(dc, p.text, -1, &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
        SelectObject(dc, old);
        h += r.bottom - r.top;
    }
    DeleteDC(dc);
    layout_for_scan(&g_L, &g_content_h, &g_scan, g_have, h);
}

// One WM_PAINT of a W x H client area at the current scroll offset.
void bm_repaint(benchmark::State &st, int32_t W, int32_t H) {
    lay_out(W);
    g_scroll = 0;
    HDC screen = CreateCompatibleDC(NULL);
    HBITMAP screen_bmp = CreateCompatibleBitmap(screen, W, H);
    HGDIOBJ screen_old = SelectObject(screen, screen_bmp);
    for (auto _ : st) {
        HDC dc = CreateCompatibleDC(screen);
        HBITMAP bmp = CreateCompatibleBitmap(screen, W, H);
        HGDIOBJ old = SelectObject(dc, bmp);
        gui_paint_client(dc, W, H);
        BitBlt(screen, 0, 0, W, H, dc, 0, 0, SRCCOPY);
        SelectObject(dc, old);
        DeleteObject(bmp);
        DeleteDC(dc);
    }
    SelectObject(screen, screen_old);
    DeleteObject(screen_bmp);
    DeleteDC(screen);
    st.counters["content_h"] = g_content_h;
}

}  // namespace

int main(int argc, char **argv) {
    const char *dir = getenv("KESTRUM_BENCH_IMAGES");
    std::string image = std::string(dir ? dir : "images") + "/image_a.elf";
    std::vector<char *> args;
    for (int i = 0; i < argc; i++) {
        if (!strcmp(argv[i], "--image") && i + 1 < argc) {
            image = argv[++i];
            continue;
        }
        args.push_back(argv[i]);
    }
    int n = (int)args.size();
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;

    gui_create_fonts();
    scan_file(image.c_str(), &g_scan);
    if (!g_scan.ok) {
        fprintf(stderr, "kestrum_bench_gui: %s: %s\n", image.c_str(), g_scan.error[0] ? g_scan.error : "no scan");
        return 1;
    }
    g_have = 1;
    status_text(g_status, sizeof g_status, &g_scan);
    fprintf(stderr, "%s: %d components, %d groups\n", image.c_str(), g_scan.match_count, g_scan.group_count);
    if (g_scan.match_count != 23 || g_scan.group_count != 12)
        fprintf(stderr, "kestrum_bench_gui: not a full result; the repaint is measured all the same\n");

    // The window opens at 1000 x 800 (client about 984 x 761); a maximised
    // window on a 1920 x 1080 screen; and the whole content at once, as tall
    // as the layout makes it, with every row and group on the canvas.
    benchmark::RegisterBenchmark("repaint/window_984x761", bm_repaint, 984, 761)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("repaint/maximised_1920x1017", bm_repaint, 1920, 1017)
        ->Unit(benchmark::kMillisecond);
    lay_out(984);
    const int32_t tall = HEADER_H + g_content_h;
    benchmark::RegisterBenchmark(("repaint/all_content_984x" + std::to_string(tall)).c_str(), bm_repaint, 984, tall)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    scan_free(&g_scan);
    return 0;
}
