// Name prefixes of the compiler's support routines, the C library's
// internals, start-up and linker-script symbols, Cortex-M exception handlers
// and the program's entry: names no component claims and the tally of
// unattributed names leaves out.
#pragma once

extern const char *const TOOLCHAIN[72];
