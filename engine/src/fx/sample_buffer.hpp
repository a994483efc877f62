// Zero-filled sample storage for the effects' long lines and capture buffers.
//
// Storage is touched when it is built: every page is made resident there, off the audio
// thread, so that the first write from a render never takes a page fault (a kernel
// allocation inside the audio callback). Memory is saved instead by not building the lines
// of units a patch never switches on: while a `SampleBuffer::Deferred` scope is alive on a
// thread, buffers built there only record their size and hold no storage; `provision` or
// `take` gives them their storage later. Large buffers are mapped straight from the system,
// small ones come from the heap. Nothing here allocates after the storage is in place.
#pragma once

#include <cstddef>

namespace moravox {

class SampleBuffer {
 public:
  // From this size (bytes) on the storage is mapped straight from the system.
  static constexpr std::size_t kMappedFrom = 4096;

  // While one of these lives on a thread, buffers built on that thread are deferred.
  class Deferred {
   public:
    Deferred();
    ~Deferred();
    Deferred(const Deferred&) = delete;
    Deferred& operator=(const Deferred&) = delete;
  };

  SampleBuffer() = default;
  // `count` samples, all zero and resident (or deferred inside a `Deferred` scope).
  explicit SampleBuffer(std::size_t count);
  ~SampleBuffer();
  // A copy has storage exactly when the original has.
  SampleBuffer(const SampleBuffer& other);
  SampleBuffer& operator=(const SampleBuffer& other);
  SampleBuffer(SampleBuffer&& other) noexcept;
  SampleBuffer& operator=(SampleBuffer&& other) noexcept;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // The storage is in place (always so for an empty buffer).
  bool ready() const { return size_ == 0 || data_ != nullptr; }
  // Builds the storage of a deferred buffer, zeroed and resident. Allocates.
  void provision();
  // A deferred buffer takes the storage of `stock` when that is ready and of the same size;
  // `stock` is left deferred. Allocates nothing; answers whether it took it.
  bool take(SampleBuffer& stock) noexcept;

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
