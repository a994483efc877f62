#include "fx/sample_buffer.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <new>
#include <utility>

namespace moravox {

SampleBuffer::SampleBuffer(std::size_t count) : size_(count) {
  if (count == 0) return;
  const std::size_t bytes = count * sizeof(float);
  if (bytes >= kMappedFrom) {
    // Anonymous private pages read as zero until written; nothing is touched here.
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<float*>(p);
    mapped_ = true;
  } else {
    data_ = new float[count]();
  }
}

SampleBuffer::~SampleBuffer() { release(); }

void SampleBuffer::release() {
  if (data_ != nullptr) {
    if (mapped_) {
      munmap(data_, size_ * sizeof(float));
    } else {
      delete[] data_;
    }
  }
  data_ = nullptr;
  size_ = 0;
  mapped_ = false;
}

SampleBuffer::SampleBuffer(const SampleBuffer& other) : SampleBuffer(other.size_) {
  std::copy(other.begin(), other.end(), data_);
}

SampleBuffer& SampleBuffer::operator=(const SampleBuffer& other) {
  if (this != &other) {
    SampleBuffer copy(other);
    *this = std::move(copy);
  }
  return *this;
}

SampleBuffer::SampleBuffer(SampleBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, false)) {}

SampleBuffer& SampleBuffer::operator=(SampleBuffer&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, false);
  }
  return *this;
}

}  // namespace moravox
