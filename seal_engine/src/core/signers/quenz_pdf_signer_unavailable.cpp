// The signer of a build whose PDF library does not offer documents, forms
// and signing yet: every seal answers -11 ("暂未实现") and touches no file.
#include "app_seal_exception.h"
#include "edge.h"
#include "log.h"
#include "signers/quenz_pdf_signer.h"

namespace quenz::app::seal {

namespace {
[[noreturn]] void unavailable() {
  SEAL_ERROR("this build's PDF library cannot sign documents");
  THROW_APP_SEAL("sealing not available", kErrNotImplemented);
}
}  // namespace

quenz_pdf_signer::quenz_pdf_signer() : basic_signer(0) {}
quenz_pdf_signer::~quenz_pdf_signer() = default;
void quenz_pdf_signer::seal(int, int, int, int) { unavailable(); }
void quenz_pdf_signer::seal(int, int, int, int, const std::string&) { unavailable(); }
void quenz_pdf_signer::seal(const std::string&) { unavailable(); }

}  // namespace quenz::app::seal
