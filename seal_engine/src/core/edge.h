// The frame every exported function runs in: the calling thread's last
// result code, the message table, and the edge guard that turns every
// exception into a result code so that nothing unwinds into the host.
#ifndef QUENZ_APP_SEAL_EDGE_H
#define QUENZ_APP_SEAL_EDGE_H

#include <exception>
#include <new>

#include "QUENZ_APP_SEAL.h"
#include "app_seal_exception.h"
#include "log.h"

namespace quenz::app::seal {

constexpr int kOk = QUENZ_APP_SEAL_OK;
constexpr int kFail = QUENZ_APP_SEAL_FAIL;
constexpr int kErrHandle = QUENZ_APP_SEAL_ERR_HANDLE;
constexpr int kErrArgument = QUENZ_APP_SEAL_ERR_ARGUMENT;
constexpr int kErrMemory = QUENZ_APP_SEAL_ERR_MEMORY;
constexpr int kErrAlgorithm = QUENZ_APP_SEAL_ERR_ALGORITHM;
constexpr int kErrRange = QUENZ_APP_SEAL_ERR_RANGE;
constexpr int kErrExists = QUENZ_APP_SEAL_ERR_EXISTS;
constexpr int kErrNotFound = QUENZ_APP_SEAL_ERR_NOT_FOUND;
constexpr int kErrDocType = QUENZ_APP_SEAL_ERR_DOC_TYPE;
constexpr int kErrNotImplemented = QUENZ_APP_SEAL_ERR_NOT_IMPLEMENTED;
constexpr int kErrFileData = QUENZ_APP_SEAL_ERR_FILE_DATA;
constexpr int kErrSign = QUENZ_APP_SEAL_ERR_SIGN;
constexpr int kErrVerify = QUENZ_APP_SEAL_ERR_VERIFY;
constexpr int kErrNoField = QUENZ_APP_SEAL_ERR_NO_FIELD;
constexpr int kErrNewField = QUENZ_APP_SEAL_ERR_NEW_FIELD;
constexpr int kErrNewAcroForm = QUENZ_APP_SEAL_ERR_NEW_ACROFORM;
constexpr int kErrGetAcroForm = QUENZ_APP_SEAL_ERR_GET_ACROFORM;
constexpr int kErrPage = QUENZ_APP_SEAL_ERR_PAGE;
constexpr int kErrCertificate = QUENZ_APP_SEAL_ERR_CERTIFICATE;
constexpr int kErrNoStampData = QUENZ_APP_SEAL_ERR_SIGNER_NOT_IN_SEAL_2;

// The last result code of the calling thread (1 before its first call).
extern thread_local int g_error_code;

// The message of a code; "未知错误" for a code not in the table.
const char* error_message(int code) noexcept;

// An exported function's output line, at VERBOSE under its name.
#define OUTPUT_LINE(fn, ...) SEAL_LOG_AS(fn, QVLOG_LEVEL_VERBOSE, __VA_ARGS__)

// The answer of the exported functions this engine does not implement.
inline int not_implemented() noexcept {
  g_error_code = kErrNotImplemented;
  return kErrNotImplemented;
}

// Runs `body` (returning a result code) for the exported function `fn`:
// an app_seal_exception gives its code, std::bad_alloc -3, any other
// exception 0; the exception's text is logged at ERROR. The code becomes
// the thread's last code and is returned.
template <class F>
int edge(const char* fn, F&& body) noexcept {
  int code = kFail;
  try {
    code = body();
  } catch (const app_seal_exception& e) {
    SEAL_LOG_AS(fn, QVLOG_LEVEL_ERROR, "%s", e.what());
    code = e.get_errcode();
  } catch (const std::bad_alloc&) {
    SEAL_LOG_AS(fn, QVLOG_LEVEL_ERROR, "%s", "out of memory");
    code = kErrMemory;
  } catch (const std::exception& e) {
    SEAL_LOG_AS(fn, QVLOG_LEVEL_ERROR, "%s", e.what());
    code = kFail;
  } catch (...) {
    SEAL_LOG_AS(fn, QVLOG_LEVEL_ERROR, "%s", "unknown exception");
    code = kFail;
  }
  g_error_code = code;
  return code;
}

}  // namespace quenz::app::seal

#endif
