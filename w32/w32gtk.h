// What the Win32-subset layer offers beyond the Win32 API: the few hooks a
// Linux build needs where Windows takes things from the executable itself.
#pragma once
#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

// Icon resources live in the executable on Windows. Here each image of an
// icon group is a PNG file or a PNG in memory, added under the resource's
// name before LoadIconA asks for it; every size added forms the group.
BOOL w32gtk_add_icon_file(LPCSTR resource, LPCSTR png_path);
BOOL w32gtk_add_icon_data(LPCSTR resource, const void *png, size_t size);

// On Windows a program without a desktop does not start at all; here the
// first call that needs the display ends the process with a message when
// there is none. This sets that exit status (1 unless set).
void w32gtk_set_no_display_status(int status);

#ifdef __cplusplus
}
#endif
