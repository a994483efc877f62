// read_image of a picture at the 40 MB bound: the answer is about 56 MB of text. Peak memory
// (the process's maximum resident size) should stay near the file plus one copy of the
// text; it is reported as the counter peak_rss_mb.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "store/bank_info.hpp"

namespace {
namespace fs = std::filesystem;

fs::path make_picture() {
  const fs::path p = fs::temp_directory_path() / ("moravox-bench-read-image-" + std::to_string(::getpid()) + ".png");
  std::mt19937 rng(40);
  std::string bytes(moravox::kPictureCapBytes, '\0');
  for (char& c : bytes) c = static_cast<char>(rng());
  std::ofstream(p, std::ios::binary) << bytes;
  return p;
}

void BM_ReadImage40MB(benchmark::State& state) {
  static const fs::path picture = make_picture();
  std::size_t size = 0;
  for (auto _ : state) {
    auto url = moravox::read_image(picture.string(), moravox::DataUrlForm::JsonString);
    if (!url) state.SkipWithError(url.error().c_str());
    size = url ? url->size() : 0;
    benchmark::DoNotOptimize(url);
  }
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["answer_mb"] = static_cast<double>(size) / 1048576.0;
  state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(moravox::kPictureCapBytes));
  fs::remove(picture);
}
BENCHMARK(BM_ReadImage40MB)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
