// UTC time texts "YYYYMMDDhhmmssZ" as the stand-ins write them.
#ifndef QUENZ_PLATFORM_TIME_TEXT_H
#define QUENZ_PLATFORM_TIME_TEXT_H

#include <openssl/asn1.h>

#include <cstdint>
#include <string>

namespace quenz::platform {

// "YYYYMMDDhhmmssZ" of UTC seconds since 1970; empty for years outside
// 0..9999.
std::string format_utc_text(int64_t seconds);

// UTC seconds of an ASN.1 UTCTime or GeneralizedTime.
bool asn1_time_seconds(const ASN1_TIME* time, int64_t* seconds);

// "YYYYMMDDhhmmssZ" of an ASN.1 time; empty when it does not parse.
std::string asn1_time_text(const ASN1_TIME* time);

// Sets an ASN.1 time from UTC seconds (UTCTime until 2049, then
// GeneralizedTime, as certificates require).
bool set_asn1_time(ASN1_TIME* time, int64_t seconds);

}  // namespace quenz::platform

#endif
