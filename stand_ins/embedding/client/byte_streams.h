// Byte stream reader and writer interfaces that the standard codec serializer
// works over, with the buffer-backed implementations used for messages.
//
// A reader records its first failure (a read past the end, a declared size the
// remaining bytes cannot hold, nesting beyond the limit, an unknown type);
// once failed, the whole message counts as undecodable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace flutter {

class ByteStreamReader {
 public:
  virtual ~ByteStreamReader() = default;

  // Reads one byte; past the end it yields 0 and marks the stream failed.
  virtual uint8_t ReadByte() = 0;
  // Reads `length` bytes; past the end it leaves `buffer` unchanged and marks
  // the stream failed.
  virtual void ReadBytes(uint8_t* buffer, size_t length) = 0;
  // Skips to the next multiple of `alignment`, counted from the message start.
  virtual void ReadAlignment(uint8_t alignment) = 0;
  // Bytes left after the current position.
  virtual size_t Remaining() const = 0;

  bool failed() const { return failed_; }
  void MarkFailed() { failed_ = true; }

  // Bytes left that no enclosing list or map has claimed for its unread
  // items (see ClaimItems); zero when the claims exceed what is left.
  size_t Unclaimed() const {
    const size_t remaining = Remaining();
    return remaining > claimed_ ? remaining - claimed_ : 0;
  }

  // Whether `count` items of `width` bytes each fit in the unclaimed bytes.
  // Checked before a declared size or count is used to allocate or loop, so
  // that no message can ask for more than it holds; false reports an invalid
  // read and marks the stream failed.
  bool CanRead(size_t count, size_t width = 1);

  // A list or map claims the least its `count` items take (`width` bytes
  // each) before it reserves room for them, and gives each item's claim back
  // (ReleaseItem) just before reading it. Nested containers then reserve
  // only against bytes their enclosing ones have not counted on already, so
  // all the reservations of one message stay within what it holds. Fails
  // like CanRead. Each release follows its own container's claim, so it
  // never exceeds what is claimed; a failed stream's claims are left as they
  // are, since it reads nothing more.
  bool ClaimItems(size_t count, size_t width);
  void ReleaseItem(size_t width) { claimed_ -= width; }

  // Nesting guard for lists, maps and extension records: false (and the
  // stream failed) once `kMaxNesting` levels are open.
  static constexpr int kMaxNesting = 64;
  bool EnterNesting();
  void LeaveNesting() { --depth_; }

 protected:
  // The one place a read past the end is reported: a line on standard error,
  // then the stream counts as failed.
  void FailInvalidRead();

 private:
  bool failed_ = false;
  int depth_ = 0;
  size_t claimed_ = 0;
};

class ByteStreamWriter {
 public:
  virtual ~ByteStreamWriter() = default;
  virtual void WriteByte(uint8_t byte) = 0;
  virtual void WriteBytes(const uint8_t* bytes, size_t length) = 0;
  // Pads with zero bytes to the next multiple of `alignment`.
  virtual void WriteAlignment(uint8_t alignment) = 0;
};

// Reads from a caller-owned buffer that outlives the reader.
class ByteBufferStreamReader : public ByteStreamReader {
 public:
  ByteBufferStreamReader(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}

  uint8_t ReadByte() override;
  void ReadBytes(uint8_t* buffer, size_t length) override;
  void ReadAlignment(uint8_t alignment) override;
  size_t Remaining() const override { return size_ - location_; }

 private:
  const uint8_t* bytes_;
  size_t size_;
  size_t location_ = 0;
};

// Appends to a caller-owned vector; offsets count from the vector's start.
class ByteBufferStreamWriter : public ByteStreamWriter {
 public:
  explicit ByteBufferStreamWriter(std::vector<uint8_t>* buffer) : bytes_(buffer) {}

  void WriteByte(uint8_t byte) override { bytes_->push_back(byte); }
  void WriteBytes(const uint8_t* bytes, size_t length) override;
  void WriteAlignment(uint8_t alignment) override;

 private:
  std::vector<uint8_t>* bytes_;
};

}  // namespace flutter
