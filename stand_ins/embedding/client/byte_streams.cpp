/*
 * Reads message bytes with bounds checks and writes them with padding. A read compares its length
 * with the bytes left before it touches the buffer; one that does not fit goes through
 * FailInvalidRead, which sets the flag that makes later CanRead and ClaimItems calls return false.
 */
#include "client/byte_streams.h"

#include <cstring>
#include <iostream>

namespace flutter {

bool ByteStreamReader::CanRead(size_t count, size_t width) {
  if (failed_) return false;
  // Division, not multiplication: a declared count may be close to the
  // largest size and must not wrap around.
  if (width != 0 && count > Unclaimed() / width) {
    FailInvalidRead();
    return false;
  }
  return true;
}

// With 10 bytes left and none claimed, 3 items of width 2 claim 6; a further claim of 5 single
// bytes then fails, since 4 are unclaimed.
bool ByteStreamReader::ClaimItems(size_t count, size_t width) {
  if (!CanRead(count, width)) return false;
  // Cannot wrap: CanRead held it to the bytes left.
  claimed_ += count * width;
  return true;
}

bool ByteStreamReader::EnterNesting() {
  // A refused level is not counted, so LeaveNesting may follow only a call that returned true.
  if (depth_ >= kMaxNesting) {
    MarkFailed();
    return false;
  }
  ++depth_;
  return true;
}

void ByteStreamReader::FailInvalidRead() {
  std::cerr << "Invalid read in StandardCodecByteStreamReader" << std::endl;
  MarkFailed();
}

uint8_t ByteBufferStreamReader::ReadByte() {
  if (location_ >= size_) {
    FailInvalidRead();
    return 0;
  }
  return bytes_[location_++];
}

void ByteBufferStreamReader::ReadBytes(uint8_t* buffer, size_t length) {
  // The subtraction cannot wrap because location_ never passes size_, whereas location_ + length
  // could.
  if (length > size_ - location_) {
    FailInvalidRead();
    return;
  }
  if (length == 0) return;
  std::memcpy(buffer, bytes_ + location_, length);
  location_ += length;
}

void ByteBufferStreamReader::ReadAlignment(uint8_t alignment) {
  if (alignment == 0) return;
  const size_t misalignment = location_ % alignment;
  if (misalignment == 0) return;
  // At location 5 with alignment 8, 3 bytes are skipped.
  const size_t padding = alignment - misalignment;
  if (padding > size_ - location_) {
    location_ = size_;
    FailInvalidRead();
    return;
  }
  location_ += padding;
}

void ByteBufferStreamWriter::WriteBytes(const uint8_t* bytes, size_t length) {
  if (length == 0) return;
  bytes_->insert(bytes_->end(), bytes, bytes + length);
}

void ByteBufferStreamWriter::WriteAlignment(uint8_t alignment) {
  if (alignment == 0) return;
  const size_t misalignment = bytes_->size() % alignment;
  if (misalignment == 0) return;
  bytes_->insert(bytes_->end(), alignment - misalignment, 0);
}

}  // namespace flutter
