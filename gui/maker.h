// The maker's addresses, in the one place that the window, the privacy
// notice and the version resource all take them from. Plain macros so that
// the resource compiler can read this file too.
#pragma once

#define KESTRUM_MAKER_NAME "Halvorne"
#define KESTRUM_MAKER_WEB "https://kestrum.example"
#define KESTRUM_MAKER_EMAIL "contact@kestrum.example"
#define KESTRUM_MAKER_CONTACT_PAGE "https://kestrum.example/contact"
