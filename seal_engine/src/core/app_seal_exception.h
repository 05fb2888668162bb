// The exception the engine's classes throw; the exported functions turn it
// into its result code.
#ifndef QUENZ_APP_SEAL_EXCEPTION_H
#define QUENZ_APP_SEAL_EXCEPTION_H

#include <stdexcept>
#include <string>

namespace quenz::app::seal {

class app_seal_exception : public std::runtime_error {
public:
    // what() is "<message>(<code>). (at <file>:<line>)", the file given by
    // its base name.
    app_seal_exception(const char* file, unsigned long long line, const std::string& message, int code);
    ~app_seal_exception() override;

    int get_errcode() const noexcept { return code_; }
    const std::string& get_message() const noexcept { return message_; }

private:
    std::string message_;
    int code_;
};

}  // namespace quenz::app::seal

// Raises an app_seal_exception at the current place.
#define THROW_APP_SEAL(message, code) \
    throw ::quenz::app::seal::app_seal_exception(__FILE__, __LINE__, (message), (code))

#endif
