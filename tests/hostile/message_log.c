/* Preloaded into the desktop program by save-e2e.sh: records the text of
 * every message box (the Linux layer makes each one with
 * gtk_message_dialog_new) in $KESTRUM_MESSAGE_LOG, then shows it as usual. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

typedef void *(*dialog_new)(void *parent, int flags, int type, int buttons, const char *format, ...);

void *gtk_message_dialog_new(void *parent, int flags, int type, int buttons, const char *format, ...) {
    char *text = NULL;
    va_list ap;
    va_start(ap, format);
    if (format == NULL || vasprintf(&text, format, ap) < 0) text = NULL;
    va_end(ap);
    const char *log = getenv("KESTRUM_MESSAGE_LOG");
    if (log != NULL) {
        FILE *f = fopen(log, "a");
        if (f != NULL) {
            fprintf(f, "%s\n--\n", text ? text : "");
            fclose(f);
        }
    }
    dialog_new real = (dialog_new)dlsym(RTLD_NEXT, "gtk_message_dialog_new");
    void *dlg = real ? real(parent, flags, type, buttons, "%s", text ? text : "") : NULL;
    free(text);
    return dlg;
}
