// Sealing a document above the size from which the PDF library maps its
// input instead of reading it, in place: the output is the input file. The
// sealed file is written beside it and renamed over it, so the mapped input
// is never truncated underneath the reader.
#include <gtest/gtest.h>

#include <string>

#include "QUENZ_APP_SEAL.h"
#include "seal_e2e_support.h"
#include "seal_fixtures.h"
#include "test_support.h"

namespace {

using namespace seal_test;
using quenz::test::quote;
using quenz::test::read_file;
using quenz::test::run;

TEST(SealingBig, InPlaceAbove50MiB) {
  quenz::test::store_copy store;
  quenz::test::temp_dir dir;
  page_spec spec;
  spec.filler.assign(51u * 1024 * 1024, 'x');
  const std::string original = one_page_pdf(spec);
  ASSERT_GT(original.size(), 52428800u);
  const std::string file = dir.path() + "/big.pdf";
  quenz::test::write_file(file, original);
  seal_request r;
  r.input = file;
  r.output = file;
  r.certificate = store_certificate(store.store(), "QZ-RSA-0002");
  r.stamp = solid_bmp(40, kRed);
  ASSERT_EQ(seal(r), 1) << QuenzAppSealGetErrorMessage(QuenzAppSealGetLastError());
  const std::string sealed = read_file(file);
  ASSERT_GT(sealed.size(), original.size());
  EXPECT_EQ(sealed.compare(0, original.size(), original), 0) << "the original bytes are an unchanged prefix";
  const std::string report = run("pdfsig " + quote(file) + " 2>&1").out;
  EXPECT_NE(report.find("Signature is Valid."), std::string::npos) << report;
  EXPECT_NE(report.find("Total document signed"), std::string::npos) << report;
  EXPECT_EQ(quenz::test::files_below(dir.path()).size(), 1u);
}

}  // namespace
