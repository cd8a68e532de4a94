// The icon group "IDI_APPICON" as PNG images, for builds whose executables
// carry no resources (see gui/CMakeLists.txt).
#pragma once
#include <cstddef>

struct app_icon_png {
    const unsigned char *data;
    size_t size;
};

enum { APP_ICON_COUNT = 7 };
extern const app_icon_png APP_ICON_PNGS[APP_ICON_COUNT];
