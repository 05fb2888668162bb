// The library's only channel to an operator: one line on standard error.
// The QR text is secret and never passed here.
#ifndef QUENZ_MOBILEKEY_UI_DIAGNOSTICS_H
#define QUENZ_MOBILEKEY_UI_DIAGNOSTICS_H

#include <string>

namespace quenz::mobilekey_ui {

// Writes "QuenzMobileKeyUI: " and the line, in one write. Neither throws:
// they also report failures.
void report(const std::string& line) noexcept;
// Writes the line as it is (and a line break), in one write.
void write_line(const std::string& line) noexcept;

}  // namespace quenz::mobilekey_ui

#endif
