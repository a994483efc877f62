#include "fx/rack_lines.hpp"

#include <bit>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace moravox {

FxRack::FxRack(float sample_rate, const SampleBuffer::Deferred&) : FxRack(sample_rate) {}

// The deferred scope lives until the delegated constructor has built every unit, so no line
// gets storage there; then only the units `used` switches on get theirs.
FxRack::FxRack(float sample_rate, const FxParams& used) : FxRack(sample_rate, SampleBuffer::Deferred{}) {
  provision_lines(used);
}

// The drum box's block buffers are written whenever the box's slot is in the order, which
// it always may be: they count as used by every patch.
template <typename F>
void FxRack::for_each_line(const FxParams& used, F&& f) {
  f(drum_left_);
  f(drum_right_);
  if (used.chorusOn != 0) chorus_.for_each_line(f);
  if (used.flangerOn != 0) flanger_.for_each_line(f);
  if (used.vibratoOn != 0) vibrato_.for_each_line(f);
  if (used.rotaryOn != 0) rotary_.for_each_line(f);
  if (used.delayOn != 0) echo_.for_each_line(f);
  if (used.bbdOn != 0) bbd_.for_each_line(f);
  if (used.reverbOn != 0) reverb_.for_each_shared_line(f);
}

// The reverb's network, combs, shifters and tank are held only for the type `used` selects
// (Reverb::take_lines); the walk above covers its shared lines.

bool FxRack::has_lines_for(const FxParams& used) {
  bool ready = true;
  for_each_line(used, [&](SampleBuffer& b) { ready = ready && b.ready(); });
  if (used.reverbOn != 0) ready = ready && reverb_.has_lines_for(used.reverbType);
  return ready;
}

bool FxRack::take_lines(const FxParams& used, std::span<SampleBuffer> stock) noexcept {
  bool ready = true;
  for_each_line(used, [&](SampleBuffer& b) {
    for (std::size_t i = 0; i < stock.size() && !b.ready(); ++i) b.take(stock[i]);
    ready = ready && b.ready();
  });
  if (used.reverbOn != 0) ready = reverb_.take_lines(used.reverbType, stock) && ready;
  return ready;
}

void FxRack::provision_lines(const FxParams& used) {
  for_each_line(used, [](SampleBuffer& b) { b.provision(); });
  if (used.reverbOn != 0) reverb_.provision_lines(used.reverbType);
}

std::vector<SampleBuffer> FxRack::line_stock_for(const FxParams& used) {
  std::vector<SampleBuffer> stock;
  for_each_line(used, [&](SampleBuffer& b) {
    if (!b.ready()) {
      stock.emplace_back(b.size());
      stock.back().provision();
    }
  });
  // The reverb's typed lines come as one set for the type, the empty ones included: each
  // takes the place of one the rack holds, which goes back in the stock.
  if (used.reverbOn != 0 && !reverb_.has_lines_for(used.reverbType)) {
    for (const std::size_t size : reverb_.typed_line_sizes(used.reverbType)) {
      stock.emplace_back(size);
      stock.back().provision();
    }
  }
  return stock;
}

std::vector<SampleBuffer> fx_line_stock(const FxParams& used, float sample_rate) {
  const bool any = used.chorusOn != 0 || used.flangerOn != 0 || used.vibratoOn != 0 || used.rotaryOn != 0 ||
                   used.delayOn != 0 || used.bbdOn != 0 || used.reverbOn != 0;
  if (!any) return {};
  // One rack per rate with no storage at all stands for the sizes; it is built once.
  static std::mutex lock;
  static std::map<std::uint32_t, std::unique_ptr<FxRack>> shapes;
  std::vector<SampleBuffer> stock;
  {
    const std::lock_guard<std::mutex> held(lock);
    auto& shape = shapes[std::bit_cast<std::uint32_t>(sample_rate)];
    if (!shape) shape = std::make_unique<FxRack>(sample_rate, FxParams{});
    stock = shape->line_stock_for(used);
  }
  return stock;
}

}  // namespace moravox
