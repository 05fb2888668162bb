// What every method answers: its status, the status text, the
// cryptographic library's code (for status -1000 only) and the result.
#ifndef QUENZ_JSONRPC_QUENZ_PKI_RESULT_H
#define QUENZ_JSONRPC_QUENZ_PKI_RESULT_H

#include <json/value.h>

#include <memory>
#include <string>

namespace quenz::jsonrpc {
class detached_texts;
}

struct QuenzPKIResult {
    int status = 0;       // 0 success, else a status of CommonErrorCode.h
    std::string msg;      // the status text (UTF-8)
    int crypto_code = 0;  // set by ThrowReturnWithCyptoCode, read for status -1000
    Json::Value entity;   // the method's result; null unless set
    // The big texts whose placeholders the entity holds (detached_text.h);
    // null when it holds none.
    std::shared_ptr<quenz::jsonrpc::detached_texts> detached;

    bool ok() const noexcept { return status == 0; }
};

#endif
