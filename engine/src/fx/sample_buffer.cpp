/*
 * Owns a fixed-size run of zeroed floats, either mapped from the system or taken from the heap,
 * whose storage may arrive after its size. A constructor outside a deferred scope provisions at
 * once; inside one it records the size, and `provision` or `take` fills it later. `mapped_` has to
 * travel with the pointer, since `release` picks the matching way to free by it.
 */
#include "fx/sample_buffer.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <utility>

namespace moravox {
namespace {

// A count rather than a flag, so nested scopes work: storage is built again only when the
// outermost one on this thread ends.
thread_local int deferred_scopes = 0;

std::size_t page_size() {
  static const std::size_t size = [] {
    const long p = sysconf(_SC_PAGESIZE);
    return p > 0 ? static_cast<std::size_t>(p) : std::size_t{4096};
  }();
  return size;
}

}  // namespace

SampleBuffer::Deferred::Deferred() { ++deferred_scopes; }
SampleBuffer::Deferred::~Deferred() { --deferred_scopes; }

SampleBuffer::SampleBuffer(std::size_t count) : size_(count) {
  if (count != 0 && deferred_scopes == 0) provision();
}

void SampleBuffer::provision() {
  if (ready()) return;
  const std::size_t bytes = size_ * sizeof(float);
  if (bytes >= kMappedFrom) {
    // MAP_POPULATE asks for the pages at once; writing one word of each page makes sure of
    // it where the system only maps them lazily.
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    auto* bytes_p = static_cast<volatile unsigned char*>(p);
    const std::size_t step = page_size();
    // With 4096-byte pages, 2,500 floats (10,000 bytes) are touched at offsets 0, 4096 and 8192.
    // The volatile pointer keeps the compiler from dropping the writes.
    for (std::size_t off = 0; off < bytes; off += step) bytes_p[off] = 0;
    data_ = static_cast<float*>(p);
    mapped_ = true;
  } else {
    data_ = new float[size_]();
    mapped_ = false;
  }
}

bool SampleBuffer::take(SampleBuffer& stock) noexcept {
  if (ready() || stock.size_ != size_ || !stock.ready()) return false;
  // This side's pointer is null here, so the swap leaves `stock` without storage but still with
  // its size.
  std::swap(data_, stock.data_);
  std::swap(mapped_, stock.mapped_);
  return true;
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

SampleBuffer::SampleBuffer(const SampleBuffer& other) : size_(other.size_) {
  // A deferred original gives a deferred copy; otherwise `provision` builds storage even inside a
  // deferred scope.
  if (other.data_ == nullptr) return;
  provision();
  std::copy(other.begin(), other.end(), data_);
}

SampleBuffer& SampleBuffer::operator=(const SampleBuffer& other) {
  if (this != &other) {
    // The copy is made first, so a failed allocation leaves this buffer as it was.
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
