// The AES-256 encryption of a document as the suite's PDF library reads
// its Encrypt dictionary: how its object streams are kept, for the page
// bound to read them where the library does not.
#ifndef QUENZ_APP_DOCRENDER_AES256_STREAMS_H
#define QUENZ_APP_DOCRENDER_AES256_STREAMS_H

#include <string>

#include "quenz_pdf.h"

namespace quenz_app_docrender {

// How the password handler keeps the object streams of a document it
// encrypts with AES-256 (which the library leaves unread), for the
// password PDFium is given.
struct aes256_streams {
    std::string key;       // the file key; empty when not so encrypted or the password opens nothing
    bool plain = false;    // streams are written as they are (crypt filter Identity or None): no key needed
    bool checked = false;  // the password was checked: a wrong one when there is no key
};
aes256_streams aes256_streams_of(QuenzPdfFile_st* file, const std::string& password);

}  // namespace quenz_app_docrender

#endif
