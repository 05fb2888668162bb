// Text conversion between UTF-8, GB2312 and wide characters (wchar_t is
// UTF-32 here) through the platform's utility library. The multibyte side
// is always "gb2312", never the locale's charset.
//
// Raw forms return a buffer owned by the converter (valid until it is
// destroyed) or NULL: for a NULL text or out_length, a length of 0 or less,
// or a failed conversion (a character GB2312 cannot hold, invalid input).
// Failures are silent. String forms return copies and an empty result on
// failure. A converter is meant for one operation and is not shared between
// threads.
#ifndef STRING_CONVERTION_H
#define STRING_CONVERTION_H

#include <string>
#include <vector>

class CStringConvertion {
public:
    CStringConvertion() = default;
    ~CStringConvertion();
    CStringConvertion(const CStringConvertion&) = delete;
    CStringConvertion& operator=(const CStringConvertion&) = delete;

    // out_length: characters of the wide result.
    wchar_t* UTF8StringToWideChar(const char* text, int length, int* out_length);
    wchar_t* MultiCharToWideChar(const char* gb2312, int length, int* out_length);
    // Read at most length characters of text (fewer when a NUL comes
    // first); out_length: bytes of the result.
    char* WideCharToMultiChar(const wchar_t* text, int length, int* out_length);
    char* WideCharToUTF8String(const wchar_t* text, int length, int* out_length);
    // Through a wide intermediate; out_length: bytes of the result.
    char* UTF8StringToMultiChar(const char* text, int length, int* out_length);
    char* MultiCharToUTF8String(const char* gb2312, int length, int* out_length);

    // The wide result up to its first NUL.
    std::wstring UTF8StringToWideChar(const std::string& text);
    std::wstring MultiCharToWideChar(const std::string& gb2312);
    // The multibyte result up to its first NUL.
    std::string WideCharToMultiChar(const std::wstring& text);
    // All converted bytes.
    std::string UTF8StringToMultiChar(std::string text);
    std::string MultiCharToUTF8String(std::string gb2312);

private:
    std::vector<char*> multibyte_results_;
    std::vector<wchar_t*> wide_results_;
    std::vector<char*> utf8_results_;
};

#endif
