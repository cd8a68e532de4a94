// Modal message boxes, the open and save dialogs, opening a document or an
// address with the user's default application, and the start-up calls that
// need nothing here.
#include <sys/stat.h>

#include <cstring>
#include <string>

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

#include "w32_internal.h"

BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX *icc) {
    return icc != NULL;
}

void WINAPI InitCommonControls(void) {
}

BOOL WINAPI SetProcessDPIAware(void) {
    // GTK already works in device pixels unless the user scales the desktop.
    return TRUE;
}

static std::string dialog_text(const char *s) {
    std::string t = text_to_utf8(s ? s : "", s ? strlen(s) : 0);
    std::string out;
    for (size_t i = 0; i < t.size(); i++)
        if (!(t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n')) out.push_back(t[i]);
    return out;
}

static int run_message_box(GtkWindow *parent, const char *text, const char *caption, UINT type) {
    GtkMessageType mt = GTK_MESSAGE_OTHER;
    switch (type & MB_ICONMASK) {
    case MB_ICONHAND: mt = GTK_MESSAGE_ERROR; break;
    case MB_ICONQUESTION: mt = GTK_MESSAGE_QUESTION; break;
    case MB_ICONEXCLAMATION: mt = GTK_MESSAGE_WARNING; break;
    case MB_ICONASTERISK: mt = GTK_MESSAGE_INFO; break;
    default: break;
    }
    GtkWidget *dlg = gtk_message_dialog_new(parent, (GtkDialogFlags)(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), mt,
                                            GTK_BUTTONS_NONE, "%s", dialog_text(text).c_str());
    gtk_window_set_title(GTK_WINDOW(dlg), dialog_text(caption ? caption : "Error").c_str());
    gtk_window_set_position(GTK_WINDOW(dlg), parent ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
    struct answer {
        const char *label;
        int id;
    };
    static const answer OK[] = {{"_OK", IDOK}}, OKCANCEL[] = {{"_OK", IDOK}, {"_Cancel", IDCANCEL}},
      ABORT[] = {{"_Abort", IDABORT}, {"_Retry", IDRETRY}, {"_Ignore", IDIGNORE}},
      YNC[] = {{"_Yes", IDYES}, {"_No", IDNO}, {"_Cancel", IDCANCEL}}, YN[] = {{"_Yes", IDYES}, {"_No", IDNO}},
      RC[] = {{"_Retry", IDRETRY}, {"_Cancel", IDCANCEL}};
    const answer *buttons = OK;
    int n = 1;
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: buttons = OKCANCEL, n = 2; break;
    case MB_ABORTRETRYIGNORE: buttons = ABORT, n = 3; break;
    case MB_YESNOCANCEL: buttons = YNC, n = 3; break;
    case MB_YESNO: buttons = YN, n = 2; break;
    case MB_RETRYCANCEL: buttons = RC, n = 2; break;
    default: break;
    }
    int has_cancel = 0;
    for (int i = 0; i < n; i++) {
        gtk_dialog_add_button(GTK_DIALOG(dlg), buttons[i].label, buttons[i].id);
        if (buttons[i].id == IDCANCEL) has_cancel = 1;
    }
    int def = (int)((type & MB_DEFMASK) >> 8);
    gtk_dialog_set_default_response(GTK_DIALOG(dlg), buttons[def < n ? def : 0].id);
    // Escape and the close box answer Cancel, or OK in a box with OK
    // alone; a box without either can only be answered with a button.
    int dismissable = has_cancel || n == 1;
    gtk_window_set_deletable(GTK_WINDOW(dlg), dismissable);
    int r;
    do r = gtk_dialog_run(GTK_DIALOG(dlg));
    while (r < 0 && !dismissable);
    gtk_widget_destroy(dlg);
    if (r < 0) r = has_cancel ? IDCANCEL : IDOK;
    return r;
}

int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    w32_init();
    return run_message_box(toplevel_of(owner), text, caption, type);
}

// ---------------------------------------------------------------------------
// Open and save dialogs

static DWORD g_dialog_error;

DWORD WINAPI CommDlgExtendedError(void) {
    return g_dialog_error;
}

// A filter pattern of the platform: "*.*" is every file, and letters match
// either case.
static std::string glob_pattern(const std::string &p) {
    if (p == "*.*") return "*";
    std::string out;
    for (char c : p) {
        if (g_ascii_isalpha(c)) {
            out += '[';
            out += g_ascii_tolower(c);
            out += g_ascii_toupper(c);
            out += ']';
        } else {
            out += c;
        }
    }
    return out;
}

// Filters come as pairs of NUL-terminated texts, name then patterns
// separated by ';', ended by an empty text.
static void add_filters(GtkFileChooser *fc, const char *list, DWORD selected) {
    if (!list) return;
    DWORD index = 0;
    const char *p = list;
    while (*p) {
        const char *name = p;
        p += strlen(p) + 1;
        if (!*p) break;
        const char *patterns = p;
        p += strlen(p) + 1;
        GtkFileFilter *f = gtk_file_filter_new();
        gtk_file_filter_set_name(f, text_to_utf8(name, strlen(name)).c_str());
        gchar **parts = g_strsplit(patterns, ";", -1);
        for (gchar **q = parts; *q; q++)
            if (**q) gtk_file_filter_add_pattern(f, glob_pattern(g_strstrip(*q)).c_str());
        g_strfreev(parts);
        index++;
        gtk_file_chooser_add_filter(fc, f);
        if (index == selected || (selected == 0 && index == 1)) gtk_file_chooser_set_filter(fc, f);
    }
}

static DWORD filter_index(GtkFileChooser *fc) {
    GtkFileFilter *cur = gtk_file_chooser_get_filter(fc);
    GSList *all = gtk_file_chooser_list_filters(fc);
    DWORD i = 1, found = 0;
    for (GSList *l = all; l; l = l->next, i++)
        if (l->data == cur) found = i;
    g_slist_free(all);
    return found;
}

static int exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// A file that exists and is neither a regular file nor a folder.
static int is_device(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

// GTK sizes a file chooser from its own remembered size when it is mapped;
// the platform's dialog opens at a fixed size that fits the screen.
static void fit_chooser(GtkWidget *dlg, gpointer data) {
    (void)data;
    GdkRectangle area = {0, 0, 800, 600};
    GdkDisplay *dpy = gtk_widget_get_display(dlg);
    GdkMonitor *mon = gdk_display_get_monitor_at_window(dpy, gtk_widget_get_window(dlg));
    if (mon) gdk_monitor_get_workarea(mon, &area);
    int w = area.width < 800 ? area.width - 40 : 760;
    int h = area.height < 560 ? area.height - 40 : 520;
    gtk_window_resize(GTK_WINDOW(dlg), w, h);
    int x = area.x + (area.width - w) / 2, y = area.y + (area.height - h) / 2;
    GtkWindow *owner = gtk_window_get_transient_for(GTK_WINDOW(dlg));
    if (owner) {
        int ox, oy, ow, oh;
        gtk_window_get_position(owner, &ox, &oy);
        gtk_window_get_size(owner, &ow, &oh);
        x = ox + (ow - w) / 2;
        y = oy + (oh - h) / 2;
    }
    gtk_window_move(GTK_WINDOW(dlg), x < area.x ? area.x : x, y < area.y ? area.y : y);
}

static BOOL file_dialog(LPOPENFILENAMEA ofn, int save) {
    w32_init();
    g_dialog_error = 0;
    if (!ofn || !ofn->lpstrFile || ofn->nMaxFile == 0) return FALSE;
    GtkWindow *parent = toplevel_of(ofn->hwndOwner);
    std::string title = dialog_text(ofn->lpstrTitle ? ofn->lpstrTitle : save ? "Save As" : "Open");
    GtkWidget *dlg = gtk_file_chooser_dialog_new(
        title.c_str(), parent, save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
        GTK_RESPONSE_CANCEL, save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, NULL);
    GtkFileChooser *fc = GTK_FILE_CHOOSER(dlg);
    // About the size of the platform's dialog, over the owner's window.
    gtk_window_set_default_size(GTK_WINDOW(dlg), 760, 520);
    g_signal_connect(dlg, "map", G_CALLBACK(fit_chooser), NULL);
    gtk_window_set_position(GTK_WINDOW(dlg), parent ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
    gtk_dialog_set_default_response(GTK_DIALOG(dlg), GTK_RESPONSE_ACCEPT);
    gtk_file_chooser_set_local_only(fc, TRUE);
    add_filters(fc, ofn->lpstrFilter, ofn->nFilterIndex);
    if (ofn->lpstrInitialDir && ofn->lpstrInitialDir[0]) gtk_file_chooser_set_current_folder(fc, ofn->lpstrInitialDir);
    std::string initial(ofn->lpstrFile, strnlen(ofn->lpstrFile, ofn->nMaxFile));
    if (!initial.empty()) {
        if (initial.find('/') != std::string::npos)
            gtk_file_chooser_set_filename(fc, initial.c_str());
        else if (save)
            gtk_file_chooser_set_current_name(fc, text_to_utf8(initial.data(), initial.size()).c_str());
    }

    BOOL ok = FALSE;
    for (;;) {
        if (gtk_dialog_run(GTK_DIALOG(dlg)) != GTK_RESPONSE_ACCEPT) break;
        gchar *fn = gtk_file_chooser_get_filename(fc);
        if (!fn) continue;
        std::string path = fn;
        g_free(fn);
        size_t slash = path.rfind('/');
        size_t base = slash == std::string::npos ? 0 : slash + 1;
        // The default extension goes on a name typed without one, but not
        // on a device (/dev/null), which Windows' dialog returns as named.
        if (save && ofn->lpstrDefExt && ofn->lpstrDefExt[0] && path.find('.', base) == std::string::npos &&
            !is_device(path))
            path += std::string(".") + ofn->lpstrDefExt;
        if ((ofn->Flags & OFN_FILEMUSTEXIST) && !save && !exists(path)) continue;
        if (save && (ofn->Flags & OFN_OVERWRITEPROMPT) && exists(path)) {
            std::string q = path.substr(base) + " already exists.\nDo you want to replace it?";
            if (run_message_box(GTK_WINDOW(dlg), q.c_str(), "Confirm Save As", MB_YESNO | MB_ICONWARNING) != IDYES)
                continue;
        }
        if (path.size() + 1 > ofn->nMaxFile) {
            g_dialog_error = FNERR_BUFFERTOOSMALL;
            break;
        }
        memcpy(ofn->lpstrFile, path.c_str(), path.size() + 1);
        size_t dot = path.rfind('.');
        ofn->nFileOffset = (WORD)base;
        ofn->nFileExtension = (WORD)(dot != std::string::npos && dot > base ? dot + 1 : path.size());
        ofn->nFilterIndex = filter_index(fc);
        if (ofn->lpstrFileTitle && ofn->nMaxFileTitle > 0)
            g_strlcpy(ofn->lpstrFileTitle, path.c_str() + base, ofn->nMaxFileTitle);
        ok = TRUE;
        break;
    }
    gtk_widget_destroy(dlg);
    // Let the dialog's window go before the caller's work starts.
    while (g_main_context_iteration(NULL, FALSE)) {
    }
    return ok;
}

BOOL WINAPI GetOpenFileNameA(LPOPENFILENAMEA ofn) {
    return file_dialog(ofn, 0);
}

BOOL WINAPI GetSaveFileNameA(LPOPENFILENAMEA ofn) {
    return file_dialog(ofn, 1);
}

// ---------------------------------------------------------------------------
// Shell

HINSTANCE WINAPI ShellExecuteA(HWND w, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, INT show) {
    (void)w;
    (void)parameters;
    (void)directory;
    (void)show;
    if (!file || !file[0]) return (HINSTANCE)(INT_PTR)SE_ERR_FNF;
    if (verb && g_ascii_strcasecmp(verb, "open") != 0) return (HINSTANCE)(INT_PTR)SE_ERR_NOASSOC;
    std::string uri;
    gchar *scheme = g_uri_parse_scheme(file);
    if (scheme) {
        uri = file;
        g_free(scheme);
    } else {
        gchar *abs = g_canonicalize_filename(file, NULL);
        gchar *u = g_filename_to_uri(abs, NULL, NULL);
        g_free(abs);
        if (!u) return (HINSTANCE)(INT_PTR)SE_ERR_FNF;
        uri = u;
        g_free(u);
    }
    // The default handler is started directly, never through a shell.
    GdkDisplay *dpy = gdk_display_get_default();
    GAppLaunchContext *ctx = dpy ? G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(dpy)) : NULL;
    gboolean ok = g_app_info_launch_default_for_uri(uri.c_str(), ctx, NULL);
    if (ctx) g_object_unref(ctx);
    return (HINSTANCE)(INT_PTR)(ok ? 42 : SE_ERR_NOASSOC);
}
