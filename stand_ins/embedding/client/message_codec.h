// Encodes values of T to message bytes and back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace flutter {

template <typename T>
class MessageCodec {
 public:
  virtual ~MessageCodec() = default;

  // Null when the bytes cannot be decoded as a whole.
  std::unique_ptr<T> DecodeMessage(const uint8_t* bytes, size_t size) const {
    return DecodeMessageInternal(bytes, size);
  }
  std::unique_ptr<T> DecodeMessage(const std::vector<uint8_t>& bytes) const {
    return DecodeMessageInternal(bytes.data(), bytes.size());
  }
  std::unique_ptr<std::vector<uint8_t>> EncodeMessage(const T& value) const {
    return EncodeMessageInternal(value);
  }

 protected:
  virtual std::unique_ptr<T> DecodeMessageInternal(const uint8_t* bytes, size_t size) const = 0;
  virtual std::unique_ptr<std::vector<uint8_t>> EncodeMessageInternal(const T& value) const = 0;
};

}  // namespace flutter
