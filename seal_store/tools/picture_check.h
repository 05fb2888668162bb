// Whether the seal engine can place a picture: it is read with the code the
// engine uses to draw a seal's appearance (the PDF library's image
// handlers), so a seal that could never be stamped is refused before it
// reaches a key device.
#ifndef QUENZ_STAMP_CLI_PICTURE_CHECK_H
#define QUENZ_STAMP_CLI_PICTURE_CHECK_H

#include <string>

namespace stamp_cli {

// Empty when the engine can place the picture; otherwise the refusal
// "not a picture the seal engine can place: <what the bytes are>; use ...".
std::string picture_refusal(const std::string& bytes);

// What the bytes are, for that refusal: "8-bit palette BMP", "PNG",
// "truncated BMP", "text", ...
std::string picture_kind(const std::string& bytes);

}  // namespace stamp_cli

#endif
