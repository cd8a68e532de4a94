// Report timestamps.
#include "report/timestamp.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

// Leading white space and a sign, then digits to the end.
static bool well_formed(const char *s) {
    while (*s == ' ' || (*s >= '\t' && *s <= '\r')) s++;
    if (*s == '+' || *s == '-') s++;
    if (*s < '0' || *s > '9') return false;
    while (*s >= '0' && *s <= '9') s++;
    return *s == '\0';
}

int64_t report_epoch(void) {
    const char *s = getenv("SOURCE_DATE_EPOCH");
    if (s && *s) return (int64_t)strtoll(s, nullptr, 10);
    return (int64_t)time(nullptr);
}

bool report_epoch_malformed(const char **value) {
    const char *s = getenv("SOURCE_DATE_EPOCH");
    if (value) *value = s;
    return s && *s && !well_formed(s);
}

// 9999-12-31 23:59:59 UTC: past it the year needs a fifth digit.
static const int64_t LAST_FOUR_DIGIT_SECOND = 253402300799LL;

static bool utc(int64_t secs, struct tm *out) {
    if (secs < 0 || secs > LAST_FOUR_DIGIT_SECOND) return false;
    time_t t = (time_t)secs;
    if ((int64_t)t != secs) return false;  // a 32-bit time_t
#ifdef _WIN32
    return gmtime_s(out, &t) == 0;
#else
    return gmtime_r(&t, out) != nullptr;
#endif
}

void report_timestamp(const char *fmt, char *out, size_t cap) {
    struct tm tm;
    if (!utc(report_epoch(), &tm)) {
        memset(&tm, 0, sizeof tm);
        tm.tm_year = 70;
        tm.tm_mday = 1;
        tm.tm_wday = 4;
    }
    if (cap && strftime(out, cap, fmt, &tm) == 0) out[0] = '\0';
}
