/*
 * Converts between UTC seconds, ASN.1 times and fixed-width texts, with the seconds as the common
 * form that ASN.1 times pass through on their way to text.
 */
#include "time_text.h"

#include <openssl/x509.h>

#include <cstdio>
#include <ctime>

namespace quenz::platform {

std::string format_utc_text(int64_t seconds) {
    time_t t = static_cast<time_t>(seconds);
    struct tm tm {};
    if (gmtime_r(&t, &tm) == nullptr) return std::string();
    const int year = tm.tm_year + 1900;
    // A five-digit year would make the text longer than its fixed 15 characters.
    if (year < 0 || year > 9999) return std::string();
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02dZ", year, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                  tm.tm_min, tm.tm_sec);
    return buf;
}

bool asn1_time_seconds(const ASN1_TIME* time, int64_t* seconds) {
    // ASN1_TIME_to_tm fills in the current time when given null, so a null time has to be turned
    // away first.
    if (time == nullptr || seconds == nullptr) return false;
    struct tm tm {};
    if (ASN1_TIME_to_tm(time, &tm) != 1) return false;
    *seconds = static_cast<int64_t>(timegm(&tm));
    return true;
}

std::string asn1_time_text(const ASN1_TIME* time) {
    int64_t s = 0;
    if (!asn1_time_seconds(time, &s)) return std::string();
    return format_utc_text(s);
}

bool set_asn1_time(ASN1_TIME* time, int64_t seconds) {
    // ASN1_TIME_adj picks UTCTime or GeneralizedTime by the year, as
    // RFC 5280 requires.
    return time != nullptr && ASN1_TIME_adj(time, static_cast<time_t>(seconds), 0, 0) != nullptr;
}

}  // namespace quenz::platform
