// The signer's settings.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "io/file_io.h"
#include "io/memory_io.h"
#include "seal_fixtures.h"
#include "secret_releases.h"
#include "signers/quenz_pdf_signer.h"
#include "test_support.h"

namespace {

using namespace quenz::app::seal;

// The value -1 stands for "not set" in the stamp type and the algorithm. Zero could not, because
// stamp type 0 is a real value that a later test passes to set_stamp.
TEST(SignerSettings, Defaults) {
    quenz_pdf_signer s;
    EXPECT_EQ(s.get_document_type(), 0);
    EXPECT_EQ(s.get_stamp_type(), -1);
    EXPECT_TRUE(s.get_stamp_data().empty());
    EXPECT_EQ(s.get_sign_algorithm(), -1);
    EXPECT_TRUE(s.get_visible());
    EXPECT_EQ(s.get_sub_filter(), "adbe.pkcs7.detached");
    EXPECT_FALSE(s.get_input());
    EXPECT_FALSE(s.get_output());
    EXPECT_TRUE(s.get_sign_pages().empty());
    EXPECT_EQ(s.get_width(), 0u);
    EXPECT_FALSE(s.has_pin());
}

TEST(SignerSettings, PagesAccumulateWithoutDuplicates) {
    quenz_pdf_signer s;
    s.add_sign_page(4);
    // Page 4 is already listed, so the range 3 to 5 adds only 3 and 5 behind it. The list keeps
    // the order of insertion and is not sorted: 4, 3, 5.
    s.set_sign_pages(3, 5);
    EXPECT_EQ(s.get_sign_pages(), (std::vector<int>{4, 3, 5}));
    s.set_sign_pages(5, 3);
    EXPECT_EQ(s.get_sign_pages(), (std::vector<int>{4, 3, 5})) << "start above end adds nothing";
    // A negative page number is stored as given; the setter does not reject it.
    s.add_sign_page(-3);
    EXPECT_TRUE(s.has_sign_page(-3));
    EXPECT_FALSE(s.has_sign_page(7));
    quenz_pdf_signer t;
    // The range ends at the largest int, so a loop that steps past its last page before comparing
    // would overflow and might never stop.
    t.set_sign_pages(2147483646, 2147483647);
    EXPECT_EQ(t.get_sign_pages(), (std::vector<int>{2147483646, 2147483647})) << "no overflow at INT_MAX";
}

TEST(SignerSettings, ValuesAreCopiedAndReplaced) {
    quenz_pdf_signer s;
    s.set_size(120, 80);
    EXPECT_EQ(s.get_width(), 120u);
    EXPECT_EQ(s.get_height(), 80u);
    s.set_size(0, 100);
    EXPECT_EQ(s.get_width(), 0u);
    // The length 8 is explicit because the literal holds a zero byte, where a plain C string would
    // end after six characters.
    std::string stamp("GIF89a\0\1", 8);
    s.set_stamp(1, stamp.data(), stamp.size());
    stamp[0] = 'X';
    EXPECT_EQ(s.get_stamp_data(), std::string("GIF89a\0\1", 8)) << "bytes copied, zero bytes kept";
    EXPECT_EQ(s.get_stamp_type(), 1);
    s.set_stamp(0, "SES", 3);
    EXPECT_EQ(s.get_stamp_data(), "SES");
    const unsigned char cert[] = {0x30, 0x82, 0x00, 0x01};
    s.set_certificate(cert, sizeof cert);
    EXPECT_EQ(s.get_certificate(), std::string("\x30\x82\x00\x01", 4));
    s.set_pin("123456");
    EXPECT_TRUE(s.has_pin());
    // A null PIN clears the stored one.
    s.set_pin(nullptr);
    EXPECT_FALSE(s.has_pin());
    auto doc = std::make_shared<memory_io>("abc", 3);
    s.set_input(doc);
    EXPECT_EQ(s.get_input(), doc);
    s.set_input(nullptr);
    // One owner left means that the signer dropped its shared pointer; a reference still held
    // would make the count 2.
    EXPECT_EQ(doc.use_count(), 1) << "the previous input is released";
    s.set_tsa_url("http://tsa.example");
    EXPECT_EQ(s.get_tsa_url(), "http://tsa.example");
    s.set_reason("r");
    s.set_location("l");
    EXPECT_EQ(s.get_reason() + s.get_location(), "rl");
    s.set_sign_algorithm(25);
    EXPECT_EQ(s.get_sign_algorithm(), 25);
    s.set_visible(false);
    EXPECT_FALSE(s.get_visible());
}

// Setters from several threads are serialised by the signer's lock.
// Every seal form wipes the PIN when it ends: after a seal that worked and
// after one that failed at once; its buffer is overwritten before it goes.
TEST(SignerSettings, SealWipesThePin) {
    // Declared before the signers so that it is destroyed after them: buffers freed by their
    // destructors are still recorded.
    seal_test::secret_releases releases;
    quenz::test::store_copy store;
    quenz::test::temp_dir dir;
    const std::string in = dir.path() + "/in.pdf", out = dir.path() + "/out.pdf";
    quenz::test::write_file(in, seal_test::one_page_pdf());
    {
        quenz_pdf_signer s;
        s.set_input(std::make_shared<file_io>(in));
        s.set_output(std::make_shared<file_io>(out));
        const std::string der =
            quenz::test::read_file(store.device_dir("QZ-HW-0003") + "/keys/0/certs/0.der");
        s.set_certificate(reinterpret_cast<const unsigned char*>(der.data()), der.size());
        const std::string picture = seal_test::solid_bmp(20, seal_test::kRed);
        s.set_stamp(basic_signer::stamp_picture, picture.data(), picture.size());
        s.set_size(40, 40);
        s.add_sign_page(1);
        // The certificate belongs to a device that needs this PIN, so the seal succeeds only if
        // the PIN is still intact when signing starts.
        s.set_pin("123456");
        ASSERT_NO_THROW(s.seal(10, 10, 0, 0));
        EXPECT_FALSE(s.has_pin()) << "after a seal that worked";
    }
    quenz_pdf_signer s;
    s.set_pin("123456");
    // This signer has no input, output, certificate or stamp, so each seal form throws. The PIN
    // must be set again before each call because the previous one wiped it.
    EXPECT_THROW(s.seal(0, 0, 0, 0), std::exception) << "nothing to seal with";
    EXPECT_FALSE(s.has_pin());
    s.set_pin("123456");
    EXPECT_THROW(s.seal(0, 0, 0, 0, "Name"), std::exception);
    EXPECT_FALSE(s.has_pin());
    s.set_pin("123456");
    EXPECT_THROW(s.seal("Name"), std::exception);
    EXPECT_FALSE(s.has_pin());
    // Seven bytes are the six digits and the terminating zero. One successful and three failed
    // seals give four entries; another PIN buffer freed through the probe would add a fifth.
    EXPECT_EQ(releases.seen(), std::vector<std::string>(4, "7 wiped")) << "one PIN buffer per seal";
}

TEST(SignerSettings, ConcurrentSetters) {
    quenz_pdf_signer s;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&s, t] {
            for (int i = 0; i < 200; ++i) {
                // Each thread adds its own numbers, 0 to 199, 1000 to 1199 and so on, so no page
                // is dropped as a duplicate and a lost update shows as fewer than 4 x 200 = 800.
                s.add_sign_page(t * 1000 + i);
                // Alternating lengths make the threads replace PINs of different sizes while
                // others do the same.
                s.set_pin(i % 2 ? "1234" : "56789012");
                s.set_size(static_cast<unsigned>(i + 1), 10);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(s.get_sign_pages().size(), 800u);
}

}  // namespace
