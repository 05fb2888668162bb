// What the seal chooser's tests share: the dialog found by its object name,
// a driver that acts on it from the Qt event loop while
// QuenzAppSelectSealUIShowWindow blocks, clicks and keys on its rows,
// tiles and buttons, stores to list (copies of the standard test store or
// of the one-seal store) with seals added through the seal image store, and
// the getters' buffers read back.
#ifndef QUENZ_SELECT_SEAL_TESTS_SUPPORT_H
#define QUENZ_SELECT_SEAL_TESTS_SUPPORT_H

#include <gtest/gtest.h>

#include <QColor>
#include <QDialog>
#include <QListWidget>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QuenzAppSelectSealUI.h"
#include "test_support.h"

namespace chooser_test {

// The library's dialog: the visible one when one is shown, else the last
// one made; NULL when there is none.
QDialog* find_dialog();
QListWidget* cert_list(QDialog& dialog);
QListWidget* tile_list(QDialog& dialog);

// QuenzAppSelectSealUIShowWindow(handle), with `act` run on the dialog
// from the Qt application's event loop once the dialog is shown
// (QCoreApplication::instance() must exist). When the call has not
// returned 10 s after `act`, the test fails, the dialog is cancelled and
// every event loop told to quit, so a broken close never hangs the test.
int show_and(void* handle, std::function<void(QDialog&)> act);

// A mouse click on row `row` of the certificate list / tile `tile` of the
// seal list (scrolled into view first), on a button by object name, and a
// key press on a widget.
void click_row(QDialog& dialog, int row);
void click_tile(QDialog& dialog, int tile);
void click(QDialog& dialog, const char* button);
void press(QWidget* widget, Qt::Key key);

// The text of the label `name` ("cert_subject", "cert_issuer", "cert_end")
// of each certificate row; empty for a row without its widget.
std::vector<QString> row_texts(QDialog& dialog, const char* name);

// A solid picture in PNG, with `comment` (when given) as its text.
std::string png(const QColor& colour, int width, int height, const QString& comment = QString());
// Adds a picture seal to a device of the current store through the seal
// image store; the test fails when the store refuses.
void add_seal(const std::string& serial, int device_type, const std::string& name, const std::string& bytes);

// A getter's buffer, copied and released with the library's FreeMemory;
// the test fails when the code is not 1 or the buffer is not followed by a
// zero byte.
using byte_getter = int (*)(void*, unsigned char**, int*);
std::string read_bytes(byte_getter getter, void* handle);

// A dialog test: an empty configuration directory of the test's own
// (QUENZ_SEALCLIENT_INSTALL_PREFIX: no installed setting is read, seals
// without a size block take the default 119 x 119), and handles closed at
// the end.
class dialog_test : public ::testing::Test {
protected:
    dialog_test();
    ~dialog_test() override;

    // A new dialog; the test fails when there is none.
    void* open(QWidget* parent = nullptr);

private:
    quenz::test::temp_dir config_;
    quenz::test::scoped_env config_env_;
    std::vector<void*> handles_;
};

// A copy of the one-seal store (RSA) made by the CTest fixture, the
// library's store for the object's life.
class one_seal_store {
public:
    one_seal_store();
    const std::string& store() const { return store_; }

private:
    quenz::test::temp_dir dir_;
    std::string store_;
    std::unique_ptr<quenz::test::scoped_env> env_;
};

// A store without any device, the library's store for the object's life.
class empty_store {
public:
    empty_store();

private:
    quenz::test::temp_dir dir_;
    quenz::test::scoped_env env_;
};

}  // namespace chooser_test

#endif
