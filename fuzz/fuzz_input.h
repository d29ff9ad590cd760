// Reads typed values from a fuzzer's input; past the end every read is zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace zv::fuzz {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return pos_ >= size_; }
  std::size_t left() const { return empty() ? 0 : size_ - pos_; }
  std::uint8_t Byte() { return empty() ? 0 : data_[pos_++]; }
  std::uint32_t U32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t{Byte()} << (8 * i);
    return v;
  }
  std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
  // Up to `n` bytes (fewer at the end of the input).
  std::span<const std::uint8_t> Bytes(std::size_t n) {
    const std::size_t k = n < left() ? n : left();
    std::span<const std::uint8_t> s(data_ + pos_, k);
    pos_ += k;
    return s;
  }
  std::string Text(std::size_t maxLen) {
    const auto b = Bytes(Byte() % (maxLen + 1));
    return std::string(b.begin(), b.end());
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace zv::fuzz
