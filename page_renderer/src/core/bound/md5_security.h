// Documents encrypted by the password (Standard) security handler with
// RC4 or AES-128 (revisions 2 to 4). The PDF library reads them, but not
// always as PDFium does: with /Length 40 beside an AES-128 crypt filter,
// say, the library takes a 5-byte key and finds every password wrong,
// while PDFium takes the crypt filter's 16 bytes and opens the document.
// The page bound only needs to know when a password is wrong whichever
// way a reader takes the entries.
#ifndef QUENZ_APP_DOCRENDER_MD5_SECURITY_H
#define QUENZ_APP_DOCRENDER_MD5_SECURITY_H

#include <cstdint>
#include <string>

namespace quenz_app_docrender {

// The entries the key comes from, as the document writes them.
struct md5_entries {
    std::string o, u;  // 32 bytes each; more are ignored
    std::int64_t p = 0;
    std::string id;  // the first element of the trailer's ID
};

// Whether `password` opens the document as its user or its owner password
// in any of the readings: a key of 5 to 16 bytes, the key hashed once
// (revision 2) or 51 times (3 and 4), metadata encrypted or not. False only
// when it opens it in none. Short O or U entries open nothing.
bool md5_password_may_open(const md5_entries& entries, const std::string& password);

}  // namespace quenz_app_docrender

#endif
