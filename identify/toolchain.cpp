/*
 * Defines the 72 name prefixes that identify/toolchain.h declares, grouped by the kind of symbol
 * each catches, so that a new prefix goes in its group.
 */
#include "identify/toolchain.h"

// The initializers fill all 72 slots; the size here must equal the header's declaration, and
// adding a prefix means raising both, since a slot left without an initializer would hold a null
// pointer.
const char *const TOOLCHAIN[72] = {
    // compiler support routines
    "__aeabi", "__gnu_", "__udiv", "__divs", "__divd", "__muld", "__adds", "__subd", "__fixs",
    "__floats", "__floatd", "__cmp", "__eq", "__ne", "__lt", "__le", "__gt", "__ge", "__unord",
    "__truncd", "__extend", "__clz", "__ctz", "__popcount", "__paritysi", "__bswap",
    // standard-library internals
    "_impure", "_global_impure", "__sf", "__sglue", "__malloc", "__env", "_ctype_", "__ctype",
    "__locale", "__wctype",
    // start-up and linker-script symbols
    "_init", "_fini", "__init", "__fini", "__libc", "__preinit", "__data_start", "__bss", "__end",
    "_edata", "_etext", "_sdata", "_sbss", "_ebss", "_estack", "_sidata", "__stack", "__heap",
    // Cortex-M exception handlers
    "Reset_Handler", "Default_Handler", "NMI_Handler", "HardFault_Handler", "MemManage_Handler",
    "BusFault_Handler", "UsageFault_Handler", "DebugMon_Handler", "SVC_Handler", "PendSV_Handler",
    "SysTick_Handler",
    // program entry and the library names around it
    "main", "__errno", "errno", "environ", "atexit", "exit", "abort",
};
