// A QR code of a text: the whole text in 8-bit mode at error correction
// level M, in the smallest version that holds it.
#ifndef QUENZ_MOBILEKEY_UI_QR_SYMBOL_H
#define QUENZ_MOBILEKEY_UI_QR_SYMBOL_H

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quenz::mobilekey_ui {

// What version 40 holds in 8-bit mode at level M.
constexpr std::size_t kQrMaxTextBytes = 2331;
// White modules around the code that readers need to find it.
constexpr int kQrQuietZone = 4;

class qr_symbol {
public:
    // The code of `text`; nullopt when it is empty, longer than
    // kQrMaxTextBytes or cannot be encoded (`why` says which, without the
    // text).
    static std::optional<qr_symbol> encode(const std::string& text, std::string& why);

    // Modules on a side, without the quiet zone.
    int modules() const { return modules_; }
    // Modules on a side, quiet zone included.
    int side() const { return modules_ + 2 * kQrQuietZone; }
    // Whether module (x, y) of the code, the quiet zone included, is dark.
    bool dark(int x, int y) const;

    // A binary PBM (P4) of the code with its quiet zone, `scale` pixels a
    // module.
    std::string to_pbm(int scale) const;

private:
    qr_symbol(int modules, std::vector<bool> dark) : modules_(modules), dark_(std::move(dark)) {}

    int modules_;
    std::vector<bool> dark_;
};

}  // namespace quenz::mobilekey_ui

#endif
