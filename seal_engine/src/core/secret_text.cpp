#include "secret_text.h"

#include <string.h>

#include <cstring>

namespace quenz::app::seal {

void wipe_memory(void* data, std::size_t length) noexcept {
  if (data != nullptr && length != 0) explicit_bzero(data, length);
}

secret_text::~secret_text() { clear(); }

void secret_text::clear() noexcept {
  if (data_ != nullptr) {
    wipe_memory(data_, length_ + 1);
    delete[] data_;
  }
  data_ = nullptr;
  length_ = 0;
}

void secret_text::assign(const char* text) { assign(text, text != nullptr ? std::strlen(text) : 0); }

void secret_text::assign(const char* text, std::size_t length) {
  clear();
  if (text == nullptr || length == 0) return;
  data_ = new char[length + 1];
  std::memcpy(data_, text, length);
  data_[length] = '\0';
  length_ = length;
}

}  // namespace quenz::app::seal
