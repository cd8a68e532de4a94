// The time a report states: SOURCE_DATE_EPOCH when it is set and not empty,
// so that a build can pin it, otherwise the current time; always UTC.
#pragma once
#include <cstddef>
#include <cstdint>

// Base 10, leading white space and a sign accepted, stops at the first
// non-digit, no digits give 0, out-of-range values saturate.
int64_t report_epoch(void);

// Whether SOURCE_DATE_EPOCH is set, not empty and not wholly a number
// ("abc", "1e9", "1700000000abc"), which report_epoch still reads as
// above; *value (when not null) receives it. The front ends warn, as the
// library writes no messages.
bool report_epoch_malformed(const char **value);

// Formats the epoch with strftime's fmt into out. A value the UTC
// conversion rejects, or one outside the years 1970 to 9999, is shown as
// 1970-01-01 00:00:00 so the text keeps its shape.
void report_timestamp(const char *fmt, char *out, size_t cap);
