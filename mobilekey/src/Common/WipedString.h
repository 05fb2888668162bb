// Secrets held in std::string (a QR text, a password, a keys file, a clear
// payload) are wiped before their memory goes back to the heap, so that a
// later allocation or a core file does not show them.
//
//   WipedString qr(user->GetQrcodeData());   // wiped when qr goes
//   WipeString(builder.password);            // before it takes a new value
#ifndef MOBILEKEY_COMMON_WIPED_STRING_H
#define MOBILEKEY_COMMON_WIPED_STRING_H

#include <string>
#include <utility>

// Overwrites the string's bytes (its size, not its spare capacity) with
// zeros in a way the compiler does not leave out; the size stays.
void WipeString(std::string& text);

// A string that wipes its bytes when it goes. Not copyable: a copy would
// be a second secret nobody wipes.
class WipedString {
public:
    WipedString() = default;
    explicit WipedString(std::string text) : text_(std::move(text)) {}
    ~WipedString() { WipeString(text_); }
    WipedString(const WipedString&) = delete;
    WipedString& operator=(const WipedString&) = delete;

    std::string& text() { return text_; }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

#endif
