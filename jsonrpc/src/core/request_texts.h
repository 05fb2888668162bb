// The documents and seals a request carries inline, read without copies.
//
// "srcBytes", "destBytes", "sealImageEncode" and "ses_stamp" of the
// request's "requestQuery"."param" are base64 texts that may be a hundred
// megabytes long. Before the request is parsed they are taken out of its
// text (qv/base/detached_json_texts.h): the JSON reader sees placeholders,
// and a method that reads one of them gets a view of the host's own text,
// which it decodes straight into the bytes the seal engine reads (a text
// written with escapes is unescaped first, its one copy).
#ifndef QUENZ_JSONRPC_REQUEST_TEXTS_H
#define QUENZ_JSONRPC_REQUEST_TEXTS_H

#include <json/value.h>

#include <cstddef>
#include <string>

#include "qv/base/detached_json_texts.h"

namespace quenz::jsonrpc {

// A text without a copy of its own.
struct text_view {
    const char* data = nullptr;
    std::size_t size = 0;
};

class request_texts {
public:
    // The request's text with the members above taken out.
    std::string detach(const char* text, std::size_t length);

    // Makes these texts the ones member_bytes_text() resolves in the
    // calling thread for the scope's life (another thread's request, or a
    // request handled inside this one from a dialog's event loop, has its
    // own).
    class scope {
    public:
        explicit scope(const request_texts& texts) noexcept;
        ~scope();
        scope(const scope&) = delete;
        scope& operator=(const scope&) = delete;

    private:
        const request_texts* previous_;
    };

private:
    friend bool member_bytes_text(const Json::Value& object, const char* key, text_view& text,
                                  std::string& storage);
    qv::base::detached_json_texts texts_;
};

// A text member of a parameter object, without a copy: a placeholder of the
// texts of the calling thread's current request gives the host's text, any
// other text the tree's own. A text the host wrote with escapes is
// unescaped into `storage`, which then holds what `text` shows. false when
// the member is missing or not a text.
bool member_bytes_text(const Json::Value& object, const char* key, text_view& text, std::string& storage);

}  // namespace quenz::jsonrpc

#endif
