// The error of the cryptographic library as an exception.
//
// Its text is the library's text for the code, the code in parentheses and
// the raising place: "T(-7). (at F:24)" for text T, code -7, file F, line
// 24. It carries no code member: callers that need the code read
// QuenzPKIGetLastError() or keep the code they threw with.
//
// Which operations throw and which answer a neutral value is told at each
// class; the static functions here take no lock and never throw.
#ifndef QUENZ_CRYPTO_EXCEPTION_H
#define QUENZ_CRYPTO_EXCEPTION_H

#include <stdexcept>
#include <string>

namespace quenz::crypto {

class exception : public std::runtime_error {
public:
    // The code is QuenzPKIGetLastError().
    exception(const char* file, const unsigned long& line);
    exception(const char* file, const unsigned long& line, int code);
    ~exception() override;
    const char* what() const noexcept override;

    static int get_last_error_code();
    // "%s(%d)" of the library's text and the code.
    static std::string get_error_message(int code);
    static std::string get_last_error_message();
    // The same as get_last_error_message().
    static std::string get_error_message();
};

// Releases a byte array made with new[] (deleter of read buffers).
void _delete_array(unsigned char* p);

}  // namespace quenz::crypto

// Throws quenz::crypto::exception for `code` at the place of the macro.
#define QUENZ_CRYPTO_THROW(code) throw ::quenz::crypto::exception(__FILE__, __LINE__, (code))

#endif
