#include "fields/seal_field.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "log.h"
#include "quenz_util.h"
#include "signers/sign_callbacks.h"

namespace quenz::app::seal {

namespace {

template <auto Release>
struct release_with {
  template <class P>
  void operator()(P* p) const noexcept {
    Release(p);
  }
};
using time_ptr = std::unique_ptr<QUENZ_TIME, release_with<quenz_time_free>>;
using stamp_ptr = std::unique_ptr<QUENZ_PKI_SES_STAMP_st, release_with<QuenzPKISESFreeStamp>>;
using cert_ptr = std::unique_ptr<QUENZ_CERT_st, release_with<QuenzPKICertFreeCert>>;
using crypto_memory = std::unique_ptr<unsigned char, release_with<QuenzPKICryptoFreeMemory>>;
using crypto_text = std::unique_ptr<char, release_with<QuenzPKICryptoFreeMemory>>;

constexpr int kAnswerOk = 1;
constexpr int kAnswerFail = 0;
constexpr int kAnswerNoStream = -3;
constexpr int kAnswerSignFail = -13;

// Appearance modes of the library: 1 puts the picture under N (normal).
constexpr int kNormalAppearance = 1;

const char* crypto_message(int code) { return QuenzPKIGetErrorMsg(code); }

// Entry "M" of the signature: the signing time as a PDF date in UTC.
int _set_signing_time(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field, const QUENZ_TIME* time) {
  call_stack_tracer tracer("_set_signing_time");
  char utc[16];
  if (!format_utc_time(time, utc)) {
    SEAL_ERROR("get now fail");
    return kAnswerFail;
  }
  char text[32];
  std::snprintf(text, sizeof text, "D:%s", utc);
  SEAL_VERBOSE("signing time : %s", text);
  object_ptr value(QuenzPdfNewUTF8LiteralString(file, nullptr, text));
  if (!value) {
    SEAL_ERROR("QuenzPdfNewUTF8LiteralString fail");
    return kAnswerFail;
  }
  const int rc = QuenzPdfSignatureFieldAddValue(file, field, "M", value.get());
  if (rc != 0) {
    SEAL_ERROR("QuenzPdfSignatureFieldAddValue fail, error : %d", rc);
    return kAnswerFail;
  }
  return kAnswerOk;
}

bool _verify_ses_stamp(QUENZ_PKI_SES_STAMP_st* stamp, const QUENZ_TIME* time) {
  call_stack_tracer tracer("_verify_ses_stamp");
  const int format = QuenzPKISESStampGetFormat(stamp);
  if (format != QUENZ_PKI_SES_FORMAT_V4) {
    SEAL_ERROR("Error ses stamp format");
    return false;
  }
  char utc[16];
  if (!format_utc_time(time, utc)) {
    SEAL_ERROR("get now fail");
    return false;
  }
  const int rc = QuenzPKISESStampVerify(stamp, utc);
  if (rc != QUENZ_PKI_OK) {
    SEAL_ERROR("ses stamp verify fail, because: %s(%d).", crypto_message(rc), rc);
    return false;
  }
  return true;
}

bool _check_cert_hash(QUENZ_CERT_st* signer, const char* name, const unsigned char* digest, unsigned int length) {
  call_stack_tracer tracer("_check_cert_hash");
  const int hash = ses_digest_hash_id(name);
  if (hash == 0) return false;
  unsigned char* thumbprint = nullptr;
  unsigned int thumbprint_length = 0;
  const int rc = QuenzPKICertGetCertHashAttribute(signer, QUENZ_PKI_CERT_ATTR_THUMBPRINT, hash, &thumbprint,
                                                  &thumbprint_length);
  crypto_memory owned(thumbprint);
  if (rc != QUENZ_PKI_OK) {
    SEAL_ERROR("Unable to get cert thumbprint, because: %s(%d).", crypto_message(rc), rc);
    return false;
  }
  return thumbprint_length == length && (length == 0 || std::memcmp(thumbprint, digest, length) == 0);
}

}  // namespace

int ses_digest_hash_id(const char* name) {
  if (name == nullptr) return 0;
  struct row {
    const char* name;
    int hash;
  };
  static const row kNames[] = {
      {"SM3", QUENZ_PKI_HASH_SM3},           {"1.2.156.10197.1.401", QUENZ_PKI_HASH_SM3},
      {"SHA-256", QUENZ_PKI_HASH_SHA256},    {"SHA256", QUENZ_PKI_HASH_SHA256},
      {"2.16.840.1.101.3.4.2.1", QUENZ_PKI_HASH_SHA256},
      {"SHA-1", QUENZ_PKI_HASH_SHA1},        {"SHA1", QUENZ_PKI_HASH_SHA1},
      {"1.3.14.3.2.26", QUENZ_PKI_HASH_SHA1},
  };
  for (const row& r : kNames)
    if (std::strcmp(name, r.name) == 0) return r.hash;
  return 0;
}

bool _check_cert_in_ses_stamp(QUENZ_PKI_SES_STAMP_st* stamp, QUENZ_CERT_st* signer) {
  call_stack_tracer tracer("_check_cert_in_ses_stamp");
  const int type = QuenzPKISESStampGetCertListType(stamp);
  if (type == -1) {
    const int code = QuenzPKIGetLastError();
    SEAL_ERROR("get cert list type fail, because: %s(%d).", crypto_message(code), code);
    return false;
  }
  SEAL_VERBOSE("ses stamp cert list type : %d", type);
  if (type == QUENZ_PKI_SES_CERT_LIST_CERTS) {
    const int count = QuenzPKISESStampGetCertCount(stamp);
    for (int i = 0; i < count; ++i) {
      cert_ptr listed(QuenzPKISESStampGetCert(stamp, i));
      if (!listed) continue;
      if (QuenzPKICertEqual(listed.get(), signer) == QUENZ_PKI_OK) return true;
    }
    return false;
  }
  if (type == QUENZ_PKI_SES_CERT_LIST_DIGESTS) {
    const int count = QuenzPKISESStampGetCertDigestCount(stamp);
    for (int i = 0; i < count; ++i) {
      char* name = nullptr;
      unsigned char* digest = nullptr;
      unsigned int length = 0;
      if (QuenzPKISESStampGetCertDigest(stamp, i, &name, &digest, &length) != QUENZ_PKI_OK) {
        QuenzPKICryptoFreeMemory(name);
        QuenzPKICryptoFreeMemory(digest);
        continue;
      }
      crypto_text name_owner(name);
      crypto_memory digest_owner(digest);
      if (_check_cert_hash(signer, name, digest, length)) return true;
    }
    return false;
  }
  return false;
}

int _set_bitmap_ap(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field, const unsigned char* picture,
                   unsigned long length) {
  call_stack_tracer tracer("_set_bitmap_ap");
  input_stream_ptr stream(QuenzPdfNewMemoryInputStream(picture, 0, length, 1));
  if (!stream) {
    SEAL_ERROR("QuenzPdfNewMemoryInputStream fail");
    return kAnswerNoStream;
  }
  QuenzPdfObject_st* appearance = nullptr;
  const int rc = QuenzPdfSignatureFieldSetBitmapAP(file, field, kNormalAppearance, nullptr, stream.get(), &appearance);
  stream.reset();
  // The field keeps its own reference to the appearance.
  object_ptr appearance_owner(appearance);
  if (rc != 0) {
    SEAL_ERROR("QuenzPdfSignatureFieldSetBitmapAP fail, error : %d", rc);
    return kAnswerFail;
  }
  return kAnswerOk;
}

int _sign_in_signature_field(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field, const std::string& sub_filter,
                             int stamp_type, const std::string& stamp_data, QUENZ_CERT_st* signer,
                             const char* pin) {
  call_stack_tracer tracer("_sign_in_signature_field");
  // One moment for the signing time, the seal structure's check and the
  // seal signature.
  time_ptr now(quenz_time_nowutctime());
  if (!now) {
    SEAL_ERROR("get now fail");
    return kAnswerFail;
  }
  int rc = _set_signing_time(file, field, now.get());
  if (rc != kAnswerOk) return rc;

  stamp_ptr stamp;
  const auto* bytes = reinterpret_cast<const unsigned char*>(stamp_data.data());
  if (stamp_type == 1) {
    rc = _set_bitmap_ap(file, field, bytes, stamp_data.size());
    if (rc != kAnswerOk) return rc;
  } else {
    stamp.reset(QuenzPKISESStampDecode(bytes, static_cast<unsigned int>(stamp_data.size())));
    if (!stamp) {
      SEAL_ERROR("QuenzPKISESStampDecode fail, error : %d", QuenzPKIGetLastError());
      return kAnswerFail;
    }
    if (!_verify_ses_stamp(stamp.get(), now.get())) return kAnswerFail;
    if (!_check_cert_in_ses_stamp(stamp.get(), signer)) {
      SEAL_ERROR("the signer certificate is not listed in the seal");
      return kAnswerFail;
    }
    char* type = nullptr;
    unsigned char* picture = nullptr;
    unsigned int picture_length = 0;
    int width = 0, height = 0;
    rc = QuenzPKISESStampGetPicture(stamp.get(), &type, &picture, &picture_length, &width, &height);
    crypto_text type_owner(type);
    crypto_memory picture_owner(picture);
    if (rc != QUENZ_PKI_OK) {
      SEAL_ERROR("QuenzPKISESStampGetPicture fail, error : %d", rc);
      return kAnswerFail;
    }
    type_owner.reset();
    rc = _set_bitmap_ap(file, field, picture, picture_length);
    if (rc != kAnswerOk) return rc;
  }

  SignContext_st context;
  context.certificate = signer;
  context.stamp = stamp.get();
  context.time = now.get();
  context.pin = pin != nullptr ? pin : "";
  uint64_t offset = 0;
  rc = QuenzPdfSignatureFieldSign(file, field, &context, _sign_callback, sub_filter.c_str(), kMaxSignatureLength,
                                  &offset);
  if (rc != 0) {
    SEAL_ERROR("QuenzPdfSignatureFieldSign fail, error : %d", rc);
    return kAnswerSignFail;
  }
  return kAnswerOk;
}

}  // namespace quenz::app::seal
