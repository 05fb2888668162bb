// The exported interface: codes and texts, the last error, handles that are
// NULL, released, foreign or gone with their Qt parent, outputs, calls from
// a thread other than the Qt application's, and the choice read back from
// the one-seal store.
#include <QApplication>
#include <thread>

#include "chooser_test_support.h"

using namespace chooser_test;

namespace {

class chooser_interface : public dialog_test {
protected:
    one_seal_store store_;
};

TEST(chooser_texts, every_code_has_its_text_and_others_the_unknown_one) {
    const std::pair<int, const char*> table[] = {
        {1, "成功"},       {0, "失败"},      {-1, "无效句柄"},         {-2, "入参无效"},
        {-3, "内存不足"},  {-4, "超出范围"}, {-5, "函数或功能未实现"}, {-6, "输出缓冲区不够大"},
        {-7, "不支持"},    {-8, "取消选章"}, {-9, "证书没有印章"},     {-10, "证书不在有效期"},
        {-11, "未知错误"}, {2, "未知错误"},
    };
    for (const auto& [code, text] : table)
        EXPECT_STREQ(QuenzAppSelectSealUIGetErrorMessage(code), text) << code;
}

TEST(chooser_last_error, starts_at_one_in_every_thread_and_follows_the_calls) {
    int fresh = 0;
    std::thread([&] { fresh = QuenzAppSelectSealUIGetLastError(); }).join();
    EXPECT_EQ(fresh, 1);

    const unsigned char bytes[] = {1, 2, 3};
    EXPECT_EQ(QuenzAppSelectSealUIBindCert(nullptr, bytes, 3), -7);
    EXPECT_EQ(QuenzAppSelectSealUIGetLastError(), -7);
    EXPECT_EQ(QuenzAppSelectSealUIFreeMemory(nullptr), -2);
    EXPECT_EQ(QuenzAppSelectSealUIGetLastError(), -2);
    EXPECT_EQ(QuenzAppSelectSealUIBindDevice(reinterpret_cast<void*>(0x1), nullptr, -1), -7);
    // Closing NULL answers -1 and leaves the last error.
    EXPECT_EQ(QuenzAppSelectSealUICloseWindowHandle(nullptr), -1);
    EXPECT_EQ(QuenzAppSelectSealUIGetLastError(), -7);
}

TEST_F(chooser_interface, null_outputs_and_handles_that_are_no_dialogs_get_their_codes) {
    void* handle = open();
    int number = 0;
    unsigned char* data = nullptr;
    int length = 0;
    EXPECT_EQ(QuenzAppSelectSealUIGetType(handle, nullptr), -2);
    EXPECT_EQ(QuenzAppSelectSealUIGetLastError(), -2);
    EXPECT_EQ(QuenzAppSelectSealUIGetWidth(handle, nullptr), -2);
    EXPECT_EQ(QuenzAppSelectSealUIGetHeight(handle, nullptr), -2);
    EXPECT_EQ(QuenzAppSelectSealUIGetStampEncode(handle, nullptr, &length), -2);
    EXPECT_EQ(QuenzAppSelectSealUIGetPictureEncode(handle, &data, nullptr), -2);
    EXPECT_EQ(QuenzAppSelectSealUIGetCertificate(handle, nullptr, nullptr), -2);

    int not_a_dialog = 0;
    void* const others[] = {nullptr, &not_a_dialog};
    for (void* other : others) {
        EXPECT_EQ(QuenzAppSelectSealUIGetType(other, &number), -1);
        EXPECT_EQ(QuenzAppSelectSealUIGetLastError(), -1);
        EXPECT_EQ(QuenzAppSelectSealUIGetStampEncode(other, &data, &length), -1);
        EXPECT_EQ(QuenzAppSelectSealUIGetCertificate(other, &data, &length), -1);
        EXPECT_EQ(QuenzAppSelectSealUIShowWindow(other), -1);
    }
    EXPECT_EQ(QuenzAppSelectSealUICloseWindowHandle(&not_a_dialog), -1);

    // A released handle is no dialog any more.
    EXPECT_EQ(QuenzAppSelectSealUICloseWindowHandle(handle), 1);
    EXPECT_EQ(QuenzAppSelectSealUIGetLastError(), 1);
    EXPECT_EQ(QuenzAppSelectSealUIGetType(handle, &number), -1);
    EXPECT_EQ(QuenzAppSelectSealUIShowWindow(handle), -1);
    EXPECT_EQ(QuenzAppSelectSealUICloseWindowHandle(handle), -1);
}

// The dialog is a child of the given parent, or of the active window; when
// the parent deletes it, its handle answers -1.
TEST_F(chooser_interface, a_dialog_deleted_with_its_parent_leaves_a_handle_that_answers_minus_1) {
    auto* parent = new QWidget;
    void* handle = open(parent);
    ASSERT_NE(find_dialog(), nullptr);
    EXPECT_EQ(find_dialog()->parentWidget(), parent);
    delete parent;
    int type = 0;
    EXPECT_EQ(QuenzAppSelectSealUIGetType(handle, &type), -1);
    EXPECT_EQ(QuenzAppSelectSealUICloseWindowHandle(handle), -1);

    QWidget active;
    active.show();
    QApplication::setActiveWindow(&active);
    ASSERT_EQ(QApplication::activeWindow(), &active);
    open(nullptr);
    EXPECT_EQ(find_dialog()->parentWidget(), &active);
}

// Widgets belong to the Qt application's thread: another thread gets 0
// and the dialog stays usable.
TEST_F(chooser_interface, calls_from_another_thread_are_refused) {
    void* handle = open();
    int type_code = 99, show_code = 99, close_code = 99, last = 99;
    void* made = reinterpret_cast<void*>(0x1);
    std::thread([&] {
        int type = 0;
        type_code = QuenzAppSelectSealUIGetType(handle, &type);
        show_code = QuenzAppSelectSealUIShowWindow(handle);
        close_code = QuenzAppSelectSealUICloseWindowHandle(handle);
        made = QuenzAppSelectSealUIGetWindowHandle(nullptr);
        last = QuenzAppSelectSealUIGetLastError();
    }).join();
    EXPECT_EQ(type_code, 0);
    EXPECT_EQ(show_code, 0);
    EXPECT_EQ(close_code, 0);
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(last, 0);
    int type = 0;
    EXPECT_EQ(QuenzAppSelectSealUIGetType(handle, &type), 1);
}

// The one-seal store: 张三's RSA certificate and a 120-pixel green BMP
// without size block, so the seal takes the default size (no
// "AppSealClient.json" in the test's configuration directory).
TEST_F(chooser_interface, the_choice_is_read_back_in_buffers_of_the_library) {
    void* handle = open();
    ASSERT_EQ(show_and(handle, [](QDialog& d) { click(d, "ok_btn"); }), 1);
    int type = -1, width = 0, height = 0;
    EXPECT_EQ(QuenzAppSelectSealUIGetType(handle, &type), 1);
    EXPECT_EQ(QuenzAppSelectSealUIGetWidth(handle, &width), 1);
    EXPECT_EQ(QuenzAppSelectSealUIGetHeight(handle, &height), 1);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(width, 119);
    EXPECT_EQ(height, 119);
    const std::string bmp = quenz::test::read_file(store_.store() + "/seal.bmp");
    ASSERT_EQ(bmp.size(), 43254u);
    EXPECT_EQ(read_bytes(QuenzAppSelectSealUIGetPictureEncode, handle), bmp);
    EXPECT_EQ(read_bytes(QuenzAppSelectSealUIGetStampEncode, handle), bmp);
    EXPECT_EQ(read_bytes(QuenzAppSelectSealUIGetCertificate, handle),
              quenz::test::read_file(store_.store() + "/cert.b64"));
    EXPECT_EQ(QuenzAppSelectSealUIGetLastError(), 1);
}

}  // namespace
