// The arithmetic and texts of the main window, without a window: layout,
// scrolling, button placement, the drop-zone hit test, table columns, dots
// and bars, button colours, status lines, suggested names, saving and the
// privacy marker's place.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "elf_builder.h"
#include "gui/gui_win32.h"
#include "report/report.h"
#include "report/sbom.h"

namespace {

scan_result *fresh_scan() {
    static scan_result r;
    scan_free(&r);
    memset(&r, 0, sizeof r);
    return &r;
}

// ---------------------------------------------------------------------------
// Layout

struct layout_row {
    int32_t found_h, unattr_label_y, unattr_y, unattr_h, notice_y, contact_y0, footer_y0, content_h0;
};

void expect_layout(const gui_layout &L, int32_t content_h, int32_t H, const layout_row &w) {
    EXPECT_EQ(L.drop_y, 20);
    EXPECT_EQ(L.actions_y, 112);
    EXPECT_EQ(L.status_y, 162);
    EXPECT_EQ(L.found_label_y, 198);
    EXPECT_EQ(L.found_y, 220);
    EXPECT_EQ(L.found_h, w.found_h);
    EXPECT_EQ(L.unattr_label_y, w.unattr_label_y);
    EXPECT_EQ(L.unattr_y, w.unattr_y);
    EXPECT_EQ(L.unattr_h, w.unattr_h);
    EXPECT_EQ(L.notice_y, w.notice_y);
    EXPECT_EQ(L.notice_h, H + 138);
    EXPECT_EQ(L.contact_y, w.contact_y0 + H);
    EXPECT_EQ(L.footer_y, w.footer_y0 + H);
    EXPECT_EQ(content_h, w.content_h0 + H);
}

const layout_row EMPTY_PAGE = {88, 330, 352, 100, 476, 562, 632, 670};

TEST(Layout, WorkedValues) {
    for (int32_t H : {0, 57, 131}) {
        SCOPED_TRACE(H);
        scan_result *r = fresh_scan();
        gui_layout L;
        int32_t content_h = 0;
        layout_for_scan(&L, &content_h, r, 0, H);
        expect_layout(L, content_h, H, EMPTY_PAGE);

        r->ok = 1;
        r->match_count = 3;
        r->group_count = 5;
        layout_for_scan(&L, &content_h, r, 1, H);
        expect_layout(L, content_h, H, {132, 374, 396, 186, 606, 692, 762, 800});
    }
}

TEST(Layout, CountsOnlyOfASuccessfulScan) {
    scan_result *r = fresh_scan();
    gui_layout L;
    int32_t content_h;
    const int32_t H = 40;
    r->match_count = 3;
    r->group_count = 5;
    r->ok = 0;  // failed scan: its counts mean nothing
    layout_for_scan(&L, &content_h, r, 1, H);
    expect_layout(L, content_h, H, EMPTY_PAGE);
    r->ok = 1;  // no scan run yet
    layout_for_scan(&L, &content_h, r, 0, H);
    expect_layout(L, content_h, H, EMPTY_PAGE);
    r->match_count = 0;  // success without components or groups
    r->group_count = 0;
    layout_for_scan(&L, &content_h, r, 1, H);
    expect_layout(L, content_h, H, EMPTY_PAGE);
}

TEST(Layout, LargestPanels) {
    scan_result *r = fresh_scan();
    r->ok = 1;
    r->match_count = 64;
    r->group_count = 12;
    gui_layout L;
    int32_t content_h;
    layout_for_scan(&L, &content_h, r, 1, 0);
    EXPECT_EQ(L.found_h, 1962);
    EXPECT_EQ(L.unattr_h, 340);
    EXPECT_EQ(L.unattr_label_y, 220 + 1962 + 22);
    EXPECT_EQ(content_h, L.unattr_y + 340 + 24 + 138 + 18 + 38);
}

TEST(Layout, NoticeTextWidth) {
    EXPECT_EQ(notice_text_width(984), 886);
    EXPECT_EQ(notice_text_width(401), 303);
    EXPECT_EQ(notice_text_width(400), 902);
    EXPECT_EQ(notice_text_width(0), 902);
}

// ---------------------------------------------------------------------------
// Scrolling

TEST(Scroll, Clamping) {
    EXPECT_EQ(viewport_height(800), 722);
    EXPECT_EQ(viewport_height(78), 1);
    EXPECT_EQ(viewport_height(0), 1);
    EXPECT_EQ(largest_offset(2000, 600), 1478);
    EXPECT_EQ(largest_offset(700, 800), 0);  // content fits
    EXPECT_EQ(largest_offset(722, 800), 0);
    EXPECT_EQ(largest_offset(723, 800), 1);
    EXPECT_EQ(clamp_scroll(5000, 2000, 600), 1478);
    EXPECT_EQ(clamp_scroll(-3, 2000, 600), 0);
    EXPECT_EQ(clamp_scroll(700, 2000, 600), 700);
    // A window made taller pulls an offset beyond the new limit back to it.
    EXPECT_EQ(clamp_scroll(1478, 2000, 1000), 1078);
    // Content that fits never scrolls, by wheel or bar.
    EXPECT_EQ(clamp_scroll(wheel_wanted(0, MAKEWPARAM(0, (WORD)(int16_t)-120)), 700, 800), 0);
    EXPECT_EQ(clamp_scroll(vscroll_wanted(SB_PAGEDOWN, 0, 722, 0), 700, 800), 0);
}

TEST(Scroll, BarRequests) {
    const struct {
        int code;
        int32_t want;
    } rows[] = {
        {SB_LINEUP, 260},       {SB_LINEDOWN, 340},   {SB_PAGEUP, 300 - 522}, {SB_PAGEDOWN, 300 + 522},
        {SB_THUMBPOSITION, 77}, {SB_THUMBTRACK, 77},  {SB_TOP, 300},          {SB_BOTTOM, 300},
        {SB_ENDSCROLL, 300},
    };
    for (const auto &r : rows) EXPECT_EQ(vscroll_wanted(r.code, 300, 522, 77), r.want) << r.code;
}

TEST(Scroll, WheelHalvesTowardZero) {
    const struct {
        int16_t delta;
        int32_t want;
    } rows[] = {{120, 240}, {-120, 360}, {240, 180}, {1, 300}, {-1, 300}, {3, 299}, {-3, 301}, {-32768, 16684}};
    for (const auto &r : rows) {
        WPARAM wp = MAKEWPARAM(MK_SHIFT, (WORD)r.delta);
        EXPECT_EQ(wheel_wanted(300, wp), r.want) << r.delta;
    }
}

// ---------------------------------------------------------------------------
// Buttons and the drop zone

TEST(Buttons, PlacementAndVisibility) {
    gui_layout L = {};
    L.actions_y = 112;
    L.contact_y = 900;
    button_plan p[4];
    plan_buttons(&L, 0, 700, p);
    const int32_t lefts[4] = {26, 194, 392, 40}, widths[4] = {158, 190, 178, 312};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(p[i].left, lefts[i]);
        EXPECT_EQ(p[i].width, widths[i]);
    }
    EXPECT_EQ(p[0].top, 190);
    EXPECT_TRUE(p[0].shown && p[1].shown && p[2].shown);
    EXPECT_FALSE(p[3].shown);  // top 978, below the client

    // Bottom edge of the action row at row 78 (hidden) or one row lower.
    plan_buttons(&L, 146, 700, p);
    EXPECT_EQ(p[0].top, 44);
    EXPECT_FALSE(p[0].shown);
    plan_buttons(&L, 145, 700, p);
    EXPECT_EQ(p[0].top, 45);
    EXPECT_TRUE(p[0].shown);  // partly under the band: shown whole
    // Top of the contact button exactly at the client bottom, or one above.
    plan_buttons(&L, 278, 700, p);
    EXPECT_EQ(p[3].top, 700);
    EXPECT_FALSE(p[3].shown);
    plan_buttons(&L, 279, 700, p);
    EXPECT_TRUE(p[3].shown);
}

TEST(DropZone, Boundaries) {
    gui_layout L = {};
    L.drop_y = 20;
    const int32_t W = 984;
    const struct {
        int32_t x, y, scroll;
        int hit;
    } rows[] = {
        {25, 120, 0, 0},  {26, 120, 0, 1},  {958, 120, 0, 1}, {959, 120, 0, 0},
        {500, 97, 0, 0},  {500, 98, 0, 1},  {500, 176, 0, 1}, {500, 177, 0, 0},
        // Scrolled so that the zone reaches under the header band.
        {500, 78, 30, 0}, {500, 79, 30, 1}, {500, 146, 30, 1}, {500, 147, 30, 0},
        {500, 60, 30, 0}, {-5, 120, 0, 0},
    };
    for (const auto &r : rows)
        EXPECT_EQ(drop_hit(r.x, r.y, W, &L, r.scroll), r.hit) << r.x << "," << r.y << " scroll " << r.scroll;
}

// ---------------------------------------------------------------------------
// Painting arithmetic

TEST(Paint, TableColumns) {
    table_columns c;
    columns_for_width(984, &c);
    EXPECT_EQ(c.name_x, 44);
    EXPECT_EQ(c.name_w, 303);
    EXPECT_EQ(c.version_x, 361);
    EXPECT_EQ(c.version_w, 163);
    EXPECT_EQ(c.supplier_x, 538);
    EXPECT_EQ(c.supplier_w, 328);
    EXPECT_EQ(c.evidence_x, 880);
}

TEST(Paint, ConfidenceDots) {
    const struct {
        double c;
        int level;
    } rows[] = {{0.95, 3}, {0.9500000000000001, 3}, {0.9, 3}, {0.8999999, 2}, {0.7, 2}, {0.6999999, 1}, {0.55, 1}};
    for (const auto &r : rows) EXPECT_EQ(confidence_level(r.c), r.level) << r.c;
}

TEST(Paint, GroupBars) {
    EXPECT_EQ(group_bar_len(984, 14, 14), 632);  // the first group spans W - 352
    EXPECT_EQ(group_bar_len(984, 7, 14), 316);
    EXPECT_EQ(group_bar_len(984, 2, 1000), 2);   // 1.26 pixels, still 2
    EXPECT_EQ(group_bar_len(984, 0, 0), 2);
    // Groups of millions of names: no overflow of the product.
    EXPECT_EQ(group_bar_len(2000, 3000000, 3000000), 1648);
    EXPECT_EQ(group_bar_len(2000, 1500000, 3000000), 824);
}

TEST(Paint, ButtonColours) {
    const struct {
        int id, pressed, disabled;
        uint32_t fill, border, caption;
    } rows[] = {
        {ID_BROWSE, 0, 0, 0xFFFFFF, 0xD3D8E2, 0x020C40}, {ID_JSON, 1, 0, 0xF0F2F7, 0xD3D8E2, 0x020C40},
        {ID_HTML, 0, 1, 0xFFFFFF, 0xECEFF4, 0x9AA1AF},   {ID_HTML, 1, 1, 0xF0F2F7, 0xECEFF4, 0x9AA1AF},
        {ID_CONTACT, 0, 0, 0x2C2BEB, 0x2C2BEB, 0xFFFFFF}, {ID_CONTACT, 1, 0, 0x2221C4, 0x2221C4, 0xFFFFFF},
        {ID_CONTACT, 0, 1, 0x8E8EF5, 0x8E8EF5, 0xFFFFFF}, {ID_CONTACT, 1, 1, 0x8E8EF5, 0x8E8EF5, 0xFFFFFF},
    };
    for (const auto &r : rows) {
        uint32_t f, b, c;
        button_colors(r.id, r.pressed, r.disabled, &f, &b, &c);
        EXPECT_EQ(f, r.fill) << r.id << r.pressed << r.disabled;
        EXPECT_EQ(b, r.border) << r.id << r.pressed << r.disabled;
        EXPECT_EQ(c, r.caption) << r.id << r.pressed << r.disabled;
    }
}

// ---------------------------------------------------------------------------
// Texts of the actions

TEST(Actions, StatusTexts) {
    scan_result *r = fresh_scan();
    strcpy(r->name, "app.elf");
    r->ok = 1;
    r->match_count = 1;
    r->syms.count = 812;
    char s[512];
    status_text(s, sizeof s, r);
    EXPECT_STREQ(s, "app.elf   1 component identified   812 symbols examined");
    r->match_count = 0;
    status_text(s, sizeof s, r);
    EXPECT_STREQ(s, "app.elf   0 components identified   812 symbols examined");
    r->match_count = 5;
    status_text(s, sizeof s, r);
    EXPECT_STREQ(s, "app.elf   5 components identified   812 symbols examined");
    r->ok = 0;
    status_text(s, sizeof s, r);
    EXPECT_STREQ(s, "app.elf could not be analysed");

    // A name that would reorder the line or act on a terminal is shown.
    strcpy(r->name, "\xe2\x80\xae" "fle.exe\x1b");
    r->ok = 1;
    status_text(s, sizeof s, r);
    EXPECT_STREQ(s, "\\u202efle.exe\\x1b   5 components identified   812 symbols examined");
    r->ok = 0;

    memset(r->name, 'n', 255);
    r->name[255] = 0;
    r->ok = 1;
    r->syms.count = 18446744073709551615ull;
    char small[64];
    status_text(small, sizeof small, r);
    EXPECT_EQ(strlen(small), 63u);  // cut, never overflowed
}

TEST(Actions, SuggestedNames) {
    char out[260];
    suggested_name(out, "firmware.elf", SAVE_SBOM);
    EXPECT_STREQ(out, "firmware.elf-sbom.json");
    suggested_name(out, "firmware.elf", SAVE_REPORT);
    EXPECT_STREQ(out, "firmware.elf-sbom.html");
    std::string base(250, 'b');
    suggested_name(out, base.c_str(), SAVE_SBOM);
    EXPECT_EQ(std::string(out), base + "-sbom.jso");
    EXPECT_EQ(strlen(out), 259u);
}

// ---------------------------------------------------------------------------
// Saving

std::string temp_dir() {
    static std::string dir;
    if (dir.empty()) {
        const char *base = getenv("TMPDIR");
        dir = std::string(base && *base ? base : "/tmp") + "/kestrum-gui-tests-XXXXXX";
        if (!mkdtemp(&dir[0])) dir = "/tmp";
    }
    return dir;
}

std::string read_file(const std::string &path) {
    std::string s;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return s;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
    fclose(f);
    return s;
}

bool exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

class Save : public testing::Test {
protected:
    void SetUp() override {
        setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
        ElfBuilder b;
        b.add_string("/src/FreeRTOS-Kernel-V10.4.6/tasks.c");
        b.add_symbols({"xTaskCreate", "vTaskStartScheduler", "vTaskSwitchContext", "xQueueGenericSend",
                       "xQueueGenericCreate", "app_main_loop", "app_init", "app_tick", "loop"});
        std::string elf = temp_dir() + "/app.elf";
        std::vector<uint8_t> bytes = b.build();
        FILE *f = fopen(elf.c_str(), "wb");
        ASSERT_TRUE(f);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
        r = fresh_scan();
        scan_file(elf.c_str(), r);
        ASSERT_EQ(r->ok, 1) << r->error;
        ASSERT_GE(r->match_count, 1);
    }
    void TearDown() override { unsetenv("SOURCE_DATE_EPOCH"); }

    // The document straight from the writer, for the same scan.
    std::string expected(int kind) {
        report_subject s = {r->path, r->sha256, r->file_size, r->machine, r->syms.count, r->unattributed};
        std::string path = temp_dir() + "/expected";
        FILE *f = fopen(path.c_str(), "wb");
        if (kind == SAVE_SBOM)
            sbom_write_cyclonedx(f, &s, r->matches, r->match_count);
        else
            report_write_html(f, &s, r->matches, r->match_count, r->groups, r->group_count);
        fclose(f);
        std::string text = read_file(path);
        remove(path.c_str());
        return text;
    }

    scan_result *r = nullptr;
};

TEST_F(Save, WritesWhatTheWriterWrites) {
    for (int kind : {SAVE_SBOM, SAVE_REPORT}) {
        std::string out = temp_dir() + "/saved-" + std::to_string(kind);
        FILE *old = fopen(out.c_str(), "wb");  // an older, longer file is replaced whole
        std::string junk(100000, 'x');
        fwrite(junk.data(), 1, junk.size(), old);
        fclose(old);
        ASSERT_EQ(save_report(out.c_str(), kind, r), SAVE_OK);
        std::string want = expected(kind);
        EXPECT_GT(want.size(), 200u);
        EXPECT_EQ(read_file(out), want);
        remove(out.c_str());
    }
}

TEST_F(Save, UnopenablePath) {
    std::string out = temp_dir() + "/no-such-folder/x.json";
    EXPECT_EQ(save_report(out.c_str(), SAVE_SBOM, r), SAVE_OPEN_FAILED);
    EXPECT_FALSE(exists(out));
}

TEST_F(Save, FullDeviceIsReportedAndLeftAlone) {
    struct stat st;
    if (stat("/dev/full", &st) != 0) GTEST_SKIP() << "no /dev/full";
    for (int kind : {SAVE_SBOM, SAVE_REPORT}) {
        EXPECT_EQ(save_report("/dev/full", kind, r), SAVE_WRITE_FAILED);
        ASSERT_EQ(stat("/dev/full", &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    }
}

// A file-size limit makes the writes fail part-way, as a full disk would.
TEST_F(Save, PartialFileIsRemoved) {
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    std::string fresh = temp_dir() + "/fresh.html";
    std::string older = temp_dir() + "/older.json";
    FILE *f = fopen(older.c_str(), "wb");
    fputs("an older document", f);
    fclose(f);

    struct rlimit small = saved;
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    save_outcome a = save_report(fresh.c_str(), SAVE_REPORT, r);
    save_outcome b = save_report(older.c_str(), SAVE_SBOM, r);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, old_handler);

    EXPECT_EQ(a, SAVE_WRITE_FAILED);
    EXPECT_EQ(b, SAVE_WRITE_FAILED);
    EXPECT_FALSE(exists(fresh));
    EXPECT_EQ(read_file(older), "an older document");  // kept whole, never truncated
    remove(older.c_str());
    // No half-written temporary file is left beside them.
    DIR *d = opendir(temp_dir().c_str());
    ASSERT_TRUE(d);
    for (dirent *e; (e = readdir(d)) != nullptr;) {
        std::string name = e->d_name;
        EXPECT_TRUE(name.find("fresh.html") == std::string::npos && name.find("older.json") == std::string::npos)
            << name;
    }
    closedir(d);
}

// ---------------------------------------------------------------------------
// Privacy marker

class Marker : public testing::Test {
protected:
    void SetUp() override {
        for (const char *v : {"APPDATA", "XDG_CONFIG_HOME", "HOME"}) {
            const char *s = getenv(v);
            saved.push_back({v, s ? s : "", s != nullptr});
            unsetenv(v);
        }
    }
    void TearDown() override {
        for (const auto &s : saved) {
            if (s.set)
                setenv(s.name, s.value.c_str(), 1);
            else
                unsetenv(s.name);
        }
    }
    struct var {
        const char *name;
        std::string value;
        bool set;
    };
    std::vector<var> saved;
};

TEST_F(Marker, Placement) {
    char out[260];
    std::string base = temp_dir() + "/marker";
    mkdir(base.c_str(), 0700);

    setenv("APPDATA", base.c_str(), 1);
    setenv("XDG_CONFIG_HOME", "/nonexistent", 1);
    marker_path(out);
    EXPECT_EQ(std::string(out), base + "/KestrumAccepted.txt");

    unsetenv("APPDATA");
    std::string xdg = base + "/xdg";
    setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
    marker_path(out);
    EXPECT_EQ(std::string(out), xdg + "/kestrum/KestrumAccepted.txt");
    EXPECT_TRUE(exists(xdg + "/kestrum"));  // made when missing

    unsetenv("XDG_CONFIG_HOME");
    std::string home = base + "/home";
    mkdir(home.c_str(), 0700);
    setenv("HOME", home.c_str(), 1);
    marker_path(out);
    EXPECT_EQ(std::string(out), home + "/.config/kestrum/KestrumAccepted.txt");
    EXPECT_TRUE(exists(home + "/.config/kestrum"));

    unsetenv("HOME");
    marker_path(out);
    EXPECT_STREQ(out, "");  // nowhere to keep it: the notice shows at every start

    std::string long_dir(300, 'd');
    setenv("APPDATA", long_dir.c_str(), 1);
    marker_path(out);
    EXPECT_EQ(strlen(out), 259u);
}

}  // namespace
