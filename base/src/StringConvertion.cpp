/*
 * Converts text among UTF-8, gb2312 and wide characters, each step going through a QUENZ_USTRING.
 * The pointer overloads hand out buffers that the converter keeps in its result vectors until its
 * destructor runs, so callers must neither free them nor use them after the object is gone. The
 * string overloads run on top of these and copy the result out. Going between UTF-8 and gb2312
 * takes two steps, with wide text in the middle. The calls share the vectors without a lock.
 */
#include "StringConvertion.h"

#include <wchar.h>

#include "quenz_util.h"

namespace {

constexpr const char* kMultibyteCharset = "gb2312";

struct ustring_guard {
    QUENZ_USTRING* s;
    ~ustring_guard() { quenz_ustring_free(s); }
};

int wide_length(const wchar_t* text) {
    int n = 0;
    while (text[n] != L'\0') ++n;
    return n;
}

// The wide text, at most length characters of it, as a Unicode string.
QUENZ_USTRING* from_wide(const wchar_t* text, int length) {
    // quenz_ustring_newwcs takes no length, so the text is first cut to a terminated copy. wcsnlen
    // ends it at the first NUL or at length, whichever comes first: for L"ab\0cd" and 5, only "ab"
    // goes on.
    std::wstring bounded(text, wcsnlen(text, static_cast<size_t>(length)));
    return quenz_ustring_newwcs(bounded.c_str());
}

// The wide text of a Unicode string (freed here), kept in `results` until
// the converter goes; null when either step failed.
wchar_t* kept_wide(QUENZ_USTRING* unicode, std::vector<wchar_t*>& results, int* out_length) {
    // The guard frees the Unicode string on each way out, while the wide text made from it stays
    // in results.
    ustring_guard s{unicode};
    if (s.s == nullptr) return nullptr;
    wchar_t* wide = quenz_ustring_towcs(s.s);
    if (wide == nullptr) return nullptr;
    results.push_back(wide);
    *out_length = wide_length(wide);
    return wide;
}

}  // namespace

// Buffers are freed only here, so a long-lived converter grows with each successful call.
CStringConvertion::~CStringConvertion() {
    for (char* p : multibyte_results_) quenz_free(p);
    for (wchar_t* p : wide_results_) quenz_free(p);
    for (char* p : utf8_results_) quenz_free(p);
}

wchar_t* CStringConvertion::UTF8StringToWideChar(const char* text, int length, int* out_length) {
    if (text == nullptr || length <= 0 || out_length == nullptr) return nullptr;
    return kept_wide(quenz_ustring_newutf8(text, length), wide_results_, out_length);
}

wchar_t* CStringConvertion::MultiCharToWideChar(const char* gb2312, int length, int* out_length) {
    if (gb2312 == nullptr || length <= 0 || out_length == nullptr) return nullptr;
    return kept_wide(quenz_ustring_newmbs(kMultibyteCharset, gb2312, length), wide_results_, out_length);
}

// On failure *out_length is left untouched, so callers must test the pointer before they read it.
char* CStringConvertion::WideCharToMultiChar(const wchar_t* text, int length, int* out_length) {
    if (text == nullptr || length <= 0 || out_length == nullptr) return nullptr;
    ustring_guard s{from_wide(text, length)};
    if (s.s == nullptr) return nullptr;
    char* bytes = nullptr;
    int n = 0;
    if (quenz_ustring_tombs(s.s, kMultibyteCharset, &bytes, &n) != 1 || bytes == nullptr) return nullptr;
    // From here on the destructor frees the bytes.
    multibyte_results_.push_back(bytes);
    *out_length = n;
    return bytes;
}

char* CStringConvertion::WideCharToUTF8String(const wchar_t* text, int length, int* out_length) {
    if (text == nullptr || length <= 0 || out_length == nullptr) return nullptr;
    ustring_guard s{from_wide(text, length)};
    if (s.s == nullptr) return nullptr;
    char* bytes = nullptr;
    int n = 0;
    if (quenz_ustring_toutf8(s.s, &bytes, &n) != 1 || bytes == nullptr) return nullptr;
    utf8_results_.push_back(bytes);
    *out_length = n;
    return bytes;
}

char* CStringConvertion::UTF8StringToMultiChar(const char* text, int length, int* out_length) {
    int wide_count = 0;
    // This step refuses a null text or a length below 1. A null out_length is refused only by the
    // second step, when the wide text has already been kept.
    wchar_t* wide = UTF8StringToWideChar(text, length, &wide_count);
    if (wide == nullptr) return nullptr;
    if (wide_count == 0) return nullptr;  // the text was only NULs: nothing to convert
    return WideCharToMultiChar(wide, wide_count, out_length);
}

char* CStringConvertion::MultiCharToUTF8String(const char* gb2312, int length, int* out_length) {
    int wide_count = 0;
    wchar_t* wide = MultiCharToWideChar(gb2312, length, &wide_count);
    if (wide == nullptr) return nullptr;
    if (wide_count == 0) return nullptr;
    return WideCharToUTF8String(wide, wide_count, out_length);
}

std::wstring CStringConvertion::UTF8StringToWideChar(const std::string& text) {
    if (text.empty()) return std::wstring();
    int n = 0;
    wchar_t* wide = UTF8StringToWideChar(text.data(), static_cast<int>(text.size()), &n);
    // Copies up to the first NUL. n is there only because the pointer overload refuses a null
    // out_length. A failure looks the same to the caller as empty input.
    return wide != nullptr ? std::wstring(wide) : std::wstring();
}

std::wstring CStringConvertion::MultiCharToWideChar(const std::string& gb2312) {
    if (gb2312.empty()) return std::wstring();
    int n = 0;
    wchar_t* wide = MultiCharToWideChar(gb2312.data(), static_cast<int>(gb2312.size()), &n);
    return wide != nullptr ? std::wstring(wide) : std::wstring();
}

std::string CStringConvertion::WideCharToMultiChar(const std::wstring& text) {
    if (text.empty()) return std::string();
    int n = 0;
    char* bytes = WideCharToMultiChar(text.c_str(), static_cast<int>(text.size()), &n);
    // Ends at the first NUL, unlike the two byte-to-byte overloads below, which build their string
    // from n.
    return bytes != nullptr ? std::string(bytes) : std::string();
}

std::string CStringConvertion::UTF8StringToMultiChar(std::string text) {
    if (text.empty()) return std::string();
    int n = 0;
    char* bytes = UTF8StringToMultiChar(text.data(), static_cast<int>(text.size()), &n);
    return bytes != nullptr ? std::string(bytes, static_cast<size_t>(n)) : std::string();
}

std::string CStringConvertion::MultiCharToUTF8String(std::string gb2312) {
    if (gb2312.empty()) return std::string();
    int n = 0;
    char* bytes = MultiCharToUTF8String(gb2312.data(), static_cast<int>(gb2312.size()), &n);
    return bytes != nullptr ? std::string(bytes, static_cast<size_t>(n)) : std::string();
}
