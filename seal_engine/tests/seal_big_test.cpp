// Documents above 50 MiB, the size from which the engine once mapped its
// inputs: sealed in place (the output is the input file: the sealed file is
// written beside it and renamed over it, so the input is never truncated
// underneath the reader), and shortened by another process while they are
// sealed or verified, which killed a process that mapped them (SIGBUS) and
// now ends with a code.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "QUENZ_APP_SEAL.h"
#include "QUENZ_APP_SEAL_ptr.h"
#include "seal_e2e_support.h"
#include "seal_fixtures.h"
#include "test_support.h"

namespace {

using namespace seal_test;
using quenz::test::quote;
using quenz::test::read_file;
using quenz::test::run;
using quenz_app_seal_ptr::verify_ptr;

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
    EXPECT_EQ(sealed.compare(0, original.size(), original), 0)
        << "the original bytes are an unchanged prefix";
    const std::string report = run("pdfsig " + quote(file) + " 2>&1").out;
    EXPECT_NE(report.find("Signature is Valid."), std::string::npos) << report;
    EXPECT_NE(report.find("Total document signed"), std::string::npos) << report;
    EXPECT_EQ(quenz::test::files_below(dir.path()).size(), 1u);
}

// A one-page document of 51 MiB, mostly a hole in the file.
std::string sparse_big_document(const std::string& path) {
    page_spec spec;
    spec.filler.assign(51u * 1024 * 1024, '\0');
    write_sparse(path, one_page_pdf(spec));
    return path;
}

TEST(SealingBig, ShortenedWhileSealedOrVerifiedEndsWithACode) {
    quenz::test::store_copy store;
    quenz::test::temp_dir dir;
    const std::string in = sparse_big_document(dir.path() + "/in.pdf");
    const std::string out = dir.path() + "/out.pdf";
    quenz::test::write_file(out, "previous content\n");
    const seal_request r = picture_seal(in, out, store_certificate(store.store(), "QZ-RSA-0002"));
    {
        at_picture_time shorten([&] { ASSERT_EQ(::truncate(in.c_str(), 1 << 20), 0); });
        EXPECT_EQ(seal(r), -12) << "sealing";
    }
    EXPECT_TRUE(read_file(out) == "previous content\n") << "the destination changed";
    EXPECT_EQ(quenz::test::files_below(dir.path()).size(), 2u) << "a temporary file was left";

    sparse_big_document(in);
    ASSERT_EQ(seal(r), 1);
    verify_ptr verify(QuenzAppSealNewVerify(QUENZ_APP_SEAL_DOC_PDF));
    QUENZ_APP_SEAL_IO_st io{QUENZ_APP_SEAL_IO_FILE, out.size(), out.data()};
    ASSERT_EQ(QuenzAppSealVerifySetInputDocument(verify.get(), &io, nullptr), 1);
    ASSERT_EQ(::truncate(out.c_str(), 1 << 20), 0);
    EXPECT_NE(QuenzAppSealVerifyAllSignatures(verify.get(), 0), 1) << "verifying";
}

}  // namespace
