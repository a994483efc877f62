// Zero-filled sample storage for the effects' long lines and capture buffers.
//
// Large buffers are taken from the system as fresh zero pages, which become resident only
// when they are first written: a line of an effect that a patch never switches on costs
// address space but no memory, which matters with a hundred engines built at once. Small
// buffers come from the heap. Built off the audio thread; nothing here allocates after
// construction.
#pragma once

#include <cstddef>

namespace moravox {

class SampleBuffer {
 public:
  // From this size on the storage is mapped straight from the system.
  static constexpr std::size_t kMappedFrom = 4096;

  SampleBuffer() = default;
  // `count` samples, all zero.
  explicit SampleBuffer(std::size_t count);
  ~SampleBuffer();
  SampleBuffer(const SampleBuffer& other);
  SampleBuffer& operator=(const SampleBuffer& other);
  SampleBuffer(SampleBuffer&& other) noexcept;
  SampleBuffer& operator=(SampleBuffer&& other) noexcept;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  float* data() { return data_; }
  const float* data() const { return data_; }
  float* begin() { return data_; }
  float* end() { return data_ + size_; }
  const float* begin() const { return data_; }
  const float* end() const { return data_ + size_; }
  float& operator[](std::size_t i) { return data_[i]; }
  const float& operator[](std::size_t i) const { return data_[i]; }

 private:
  void release();

  float* data_ = nullptr;
  std::size_t size_ = 0;
  bool mapped_ = false;
};

}  // namespace moravox
