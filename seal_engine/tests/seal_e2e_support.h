// Sealing through the exported interface, for the end-to-end tests.
#ifndef QUENZ_APP_SEAL_TESTS_SEAL_E2E_SUPPORT_H
#define QUENZ_APP_SEAL_TESTS_SEAL_E2E_SUPPORT_H

#include <string>

#include "QUENZ_APP_SEAL.h"

namespace seal_test {

struct seal_request {
  std::string input;  // path (or bytes when memory_input)
  bool memory_input = false;
  std::string output;
  std::string certificate;  // DER
  const char* pin = nullptr;
  int page = 1;
  int x = 100, y = 200;
  unsigned width = 150, height = 150;  // 0: no size set
  int stamp_type = QUENZ_APP_SEAL_STAMP_PICTURE;
  std::string stamp;
  const char* field_name = nullptr;  // position seal with this name
  bool by_name = false;              // seal the existing field `field_name`
};

// The result code of the seal (the code of the first call that fails).
int seal(const seal_request& r);

// A certificate of the standard store (DER), from a store directory.
std::string store_certificate(const std::string& store, const std::string& serial, int key = 0);

}  // namespace seal_test

#endif
