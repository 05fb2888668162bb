#include "seal_e2e_support.h"

#include <cstring>

#include "QUENZ_APP_SEAL_ptr.h"
#include "test_support.h"

namespace seal_test {

int seal(const seal_request& r) {
  quenz_app_seal_ptr::sign_ptr sign(QuenzAppSealNewSign(QUENZ_APP_SEAL_DOC_PDF));
  if (!sign) return QuenzAppSealGetLastError();
  QUENZ_APP_SEAL_SIGN_st* h = sign.get();
  QUENZ_APP_SEAL_IO_st in{r.memory_input ? QUENZ_APP_SEAL_IO_MEMORY : QUENZ_APP_SEAL_IO_FILE, r.input.size(),
                          r.input.data()};
  QUENZ_APP_SEAL_IO_st out{QUENZ_APP_SEAL_IO_FILE, r.output.size(), r.output.data()};
  QUENZ_APP_SEAL_STAMP_st stamp{r.stamp_type, r.stamp.size(), r.stamp.data()};
  int rc = QuenzAppSealSignSetInputDocument(h, &in, nullptr);
  if (rc == 1) rc = QuenzAppSealSignSetOutputDocument(h, &out);
  if (rc == 1) rc = QuenzAppSealSignSetSignAlgorithm(h, 4);
  if (rc == 1)
    rc = QuenzAppSealSignSetSignCertificate(h, reinterpret_cast<const unsigned char*>(r.certificate.data()),
                                            static_cast<unsigned>(r.certificate.size()), r.pin);
  if (rc == 1 && r.page != 0) rc = QuenzAppSealSignAddSignPage(h, r.page);
  if (rc == 1 && r.width != 0) rc = QuenzAppSealSignSetFieldSize(h, r.width, r.height);
  if (rc == 1) rc = QuenzAppSealSignSetStamp(h, &stamp);
  if (rc != 1) return rc;
  const unsigned name_length = r.field_name ? static_cast<unsigned>(std::strlen(r.field_name)) : 0;
  if (r.by_name) return QuenzAppSealSignSealField(h, r.field_name, name_length);
  return QuenzAppSealSignSealPosition(h, r.x, r.y, r.field_name, name_length);
}

std::string store_certificate(const std::string& store, const std::string& serial, int key) {
  return quenz::test::read_file(store + "/devices/" + serial + "/keys/" + std::to_string(key) + "/certs/0.der");
}

}  // namespace seal_test
