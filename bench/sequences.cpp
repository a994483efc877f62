// The factory sequence bank built from the genre table (500 sequences of eight tracks of
// 64 steps), and the whole sequence listing with 200 user files in ten genre folders, each
// written through the real writer from a factory sequence. Wall time; the listing with a
// warm page cache and the bank already built, as every listing after the first runs.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "store/factory_sequences.hpp"
#include "store/sequence_commands.hpp"
#include "store/sequence_files.hpp"

namespace moravox::bench {
namespace {
namespace fs = std::filesystem;

void BM_BuildFactorySequences(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<FactorySequence> bank = build_factory_sequences();
    benchmark::DoNotOptimize(bank.data());
  }
}
BENCHMARK(BM_BuildFactorySequences)->Unit(benchmark::kMillisecond);

void BM_ListSequencesWith200UserFiles(benchmark::State& state) {
  const fs::path root = fs::temp_directory_path() / ("moravox-bench-seq-" + std::to_string(::getpid()));
  const fs::path folder = root / "sequences";
  const auto& bank = factory_sequences();
  for (std::size_t n = 0; n < 200; ++n) {
    auto written = write_user_seq_file(folder, "Sequence " + std::to_string(n), "Genre " + std::to_string(n % 10),
                                       bank[n * 2].seq);
    if (!written) {
      state.SkipWithError(written.error().c_str());
      return;
    }
  }
  std::size_t entries = list_sequences(folder).size();
  for (auto _ : state) {
    const std::string reply = seq_entry_list_json(list_sequences(folder));
    benchmark::DoNotOptimize(reply.data());
  }
  state.counters["entries"] = static_cast<double>(entries);
  std::error_code ec;
  fs::remove_all(root, ec);
}
BENCHMARK(BM_ListSequencesWith200UserFiles)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace moravox::bench
