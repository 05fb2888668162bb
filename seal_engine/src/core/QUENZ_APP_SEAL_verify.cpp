// The verify-handle and field functions. Verification is not available in
// this version: each function writes its trace and input lines and answers
// -11 ("暂未实现"); the Free functions release what they are given. The
// verifier and the field objects go into verifiers/ and fields/.
#include "QUENZ_APP_SEAL.h"

#include "edge.h"
#include "handles.h"
#include "input_trace.h"
#include "log.h"

using namespace quenz::app::seal;

namespace {

int not_implemented() noexcept {
  g_error_code = kErrNotImplemented;
  return kErrNotImplemented;
}

}  // namespace

extern "C" {

QUENZ_APP_SEAL_VERIFY_st* QuenzAppSealNewVerify(int document_type) {
  const char* const fn = __func__;
  call_stack_tracer tracer(fn);
  input_lines(fn, {"document_type"}).integer("document_type", document_type);
  not_implemented();
  SEAL_LOG_AS(fn, QVLOG_LEVEL_VERBOSE, "ptr : %p", static_cast<void*>(nullptr));
  return nullptr;
}

int QuenzAppSealFreeVerify(QUENZ_APP_SEAL_VERIFY_st* handle) {
  const char* const fn = __func__;
  call_stack_tracer tracer(fn);
  return edge(fn, [&] {
    input_lines(fn, {"handle"}).pointer("handle", handle);
    if (handle == nullptr) return kErrHandle;
    delete handle;
    return kOk;
  });
}

int QuenzAppSealVerifySetInputDocument(QUENZ_APP_SEAL_VERIFY_st* handle, const QUENZ_APP_SEAL_IO_st* src,
                                       const char* password) {
  const char* const fn = __func__;
  call_stack_tracer tracer(fn);
  input_lines in(fn, {"handle", "src", "password"});
  in.pointer("handle", handle);
  in.pointer("src", src);
  return not_implemented();
}

int QuenzAppSealVerifyAllSignatures(QUENZ_APP_SEAL_VERIFY_st* handle, int level) {
  const char* const fn = __func__;
  call_stack_tracer tracer(fn);
  input_lines in(fn, {"handle", "level"});
  in.pointer("handle", handle);
  in.integer("level", level);
  return not_implemented();
}

int QuenzAppSealVerifyGetFieldCount(QUENZ_APP_SEAL_VERIFY_st* handle, int* count) {
  const char* const fn = __func__;
  call_stack_tracer tracer(fn);
  input_lines in(fn, {"handle", "count"});
  in.pointer("handle", handle);
  in.pointer("count", count);
  return not_implemented();
}

QUENZ_APP_SEAL_FIELD_st* QuenzAppSealVerifyGetField(QUENZ_APP_SEAL_VERIFY_st* handle, unsigned int index) {
  const char* const fn = __func__;
  call_stack_tracer tracer(fn);
  input_lines in(fn, {"handle", "index"});
  in.pointer("handle", handle);
  in.unsigned_integer("index", index);
  not_implemented();
  SEAL_LOG_AS(fn, QVLOG_LEVEL_VERBOSE, "ptr : %p", static_cast<void*>(nullptr));
  return nullptr;
}

int QuenzAppSealFreeField(QUENZ_APP_SEAL_FIELD_st* handle) {
  const char* const fn = __func__;
  call_stack_tracer tracer(fn);
  return edge(fn, [&] {
    input_lines(fn, {"handle"}).pointer("handle", handle);
    if (handle == nullptr) return kErrHandle;
    delete handle;
    return kOk;
  });
}

int QuenzAppSealFieldIsSigned(QUENZ_APP_SEAL_FIELD_st* handle, int* is_signed) {
  const char* const fn = __func__;
  call_stack_tracer tracer(fn);
  input_lines in(fn, {"handle", "is_signed"});
  in.pointer("handle", handle);
  in.pointer("is_signed", is_signed);
  return not_implemented();
}

int QuenzAppSealFieldVerifySignature(QUENZ_APP_SEAL_FIELD_st* handle, int level) {
  const char* const fn = __func__;
  call_stack_tracer tracer(fn);
  input_lines in(fn, {"handle", "level"});
  in.pointer("handle", handle);
  in.integer("level", level);
  return not_implemented();
}

// The text and byte getters share their parameters.
#define FIELD_BUFFER_GETTER(name, buffer_type)                             \
  int name(QUENZ_APP_SEAL_FIELD_st* handle, buffer_type** output, unsigned int* output_size) { \
    const char* const fn = __func__;                                       \
    call_stack_tracer tracer(fn);                                          \
    input_lines in(fn, {"handle", "output", "output_size"});               \
    in.pointer("handle", handle);                                          \
    in.pointer("output", output);                                          \
    in.pointer("output_size", output_size);                                \
    return not_implemented();                                              \
  }

FIELD_BUFFER_GETTER(QuenzAppSealFieldGetFieldName, char)
FIELD_BUFFER_GETTER(QuenzAppSealFieldGetSignerName, char)
FIELD_BUFFER_GETTER(QuenzAppSealFieldGetSignCertificate, unsigned char)
FIELD_BUFFER_GETTER(QuenzAppSealFieldGetReason, char)
FIELD_BUFFER_GETTER(QuenzAppSealFieldGetLocation, char)

int QuenzAppSealFieldGetSignDate(QUENZ_APP_SEAL_FIELD_st* handle, const char* format, char** output,
                                 unsigned int* output_size) {
  const char* const fn = __func__;
  call_stack_tracer tracer(fn);
  input_lines in(fn, {"handle", "format", "output", "output_size"});
  in.pointer("handle", handle);
  in.text("format", format);
  in.pointer("output", output);
  in.pointer("output_size", output_size);
  return not_implemented();
}

// The getters of two integers.
#define FIELD_PAIR_GETTER(name, first, second)                               \
  int name(QUENZ_APP_SEAL_FIELD_st* handle, int* first, int* second) {       \
    const char* const fn = __func__;                                         \
    call_stack_tracer tracer(fn);                                            \
    input_lines in(fn, {"handle", #first, #second});                         \
    in.pointer("handle", handle);                                            \
    in.pointer(#first, first);                                               \
    in.pointer(#second, second);                                             \
    return not_implemented();                                                \
  }

FIELD_PAIR_GETTER(QuenzAppSealFieldGetPosition, x, y)
FIELD_PAIR_GETTER(QuenzAppSealFieldGetSize, width, height)

// The getters of one integer (including those not implemented in any
// version).
#define FIELD_INT_GETTER(name, out)                                          \
  int name(QUENZ_APP_SEAL_FIELD_st* handle, int* out) {                      \
    const char* const fn = __func__;                                         \
    call_stack_tracer tracer(fn);                                            \
    input_lines in(fn, {"handle", #out});                                    \
    in.pointer("handle", handle);                                            \
    in.pointer(#out, out);                                                   \
    return not_implemented();                                                \
  }

FIELD_INT_GETTER(QuenzAppSealFieldGetPageNumber, output)
FIELD_INT_GETTER(VoliSignSealFieldHasTimeStamp, has_timestamp)
FIELD_INT_GETTER(QuenzAppSealFieldIsTimeStampValid, valid)
FIELD_INT_GETTER(QuenzAppSealFieldHasRevokeInfo, has_revoke_info)
FIELD_INT_GETTER(QuenzAppSealFieldGetRevokeStatus, status)

int QuenzAppSealFieldGetVerifyResultInfo(QUENZ_APP_SEAL_FIELD_st* handle, void* result) {
  const char* const fn = __func__;
  call_stack_tracer tracer(fn);
  input_lines in(fn, {"handle", "result"});
  in.pointer("handle", handle);
  in.pointer("result", result);
  return not_implemented();
}

int QuenzAppSealFieldGetVerifyResultAttribute(QUENZ_APP_SEAL_FIELD_st* handle, int id, void* value) {
  const char* const fn = __func__;
  call_stack_tracer tracer(fn);
  input_lines in(fn, {"handle", "id", "value"});
  in.pointer("handle", handle);
  in.integer("id", id);
  in.pointer("value", value);
  return not_implemented();
}

int QuenzAppSealFieldGetTimeStampDate(QUENZ_APP_SEAL_FIELD_st* handle, const char* format, char** output,
                                      unsigned int* output_size) {
  const char* const fn = __func__;
  call_stack_tracer tracer(fn);
  input_lines in(fn, {"handle", "format", "output", "output_size"});
  in.pointer("handle", handle);
  in.text("format", format);
  in.pointer("output", output);
  in.pointer("output_size", output_size);
  return not_implemented();
}

}  // extern "C"
