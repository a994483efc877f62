// Zip patch banks: listing a resource folder of 20 banks of 128 patches each (3,000-byte
// entries, the size of a full word row, deflated, with a list.xml naming every patch), and
// converting the same banks into text patch files with a map over the initial patch's
// top-level numbers (each base text is the initial patch with its sequence). The banks are built once by python3's zipfile in a
// temporary folder. Counters: "reply_kib" = the listing's reply; "written" and
// "mapped_per_patch" = the conversion's report.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "json/json_read.hpp"
#include "packs/hydra_convert.hpp"
#include "packs/hydra_listing.hpp"
#include "patch/synth_params.hpp"

namespace moravox {
namespace {
namespace fs = std::filesystem;

constexpr const char* kMakeBanks = R"PY(
import random, struct, sys, zipfile
folder = sys.argv[1]
rng = random.Random(7)
for b in range(20):
    with zipfile.ZipFile("%s/Bank_%02d.hydra" % (folder, b), "w", zipfile.ZIP_DEFLATED) as zf:
        lines = ["<patches>"]
        for p in range(128):
            name = ("Patch %03d %s" % (p, rng.choice(["JK", "Pad", "ABC", "Lead"]))).encode()
            body = struct.pack("<fB", 1.0, p % 20) + name + b"\0"
            body += bytes(rng.randrange(256) for _ in range(3000 - len(body)))
            zf.writestr("P%03d.patch" % p, body)
            lines.append('<patch id="%d" name="Listed %d"/>' % (p, p))
        lines.append("</patches>")
        zf.writestr("list.xml", "\n".join(lines))
)PY";

struct BankFolder {
  fs::path root;
  BankFolder() {
    char tmpl[] = "/tmp/moravox-bench-XXXXXX";
    if (char* made = mkdtemp(tmpl)) root = made;
    fs::create_directories(root / "Info" / "patches");
    const fs::path script = root / "make.py";
    std::ofstream(script) << kMakeBanks;
    const std::string command = "/usr/bin/python3 '" + script.string() + "' '" + (root / "Info" / "patches").string() + "'";
    ok = std::system(command.c_str()) == 0;
  }
  ~BankFolder() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  bool ok = false;
};

void BM_ListPatchBanks20x128(benchmark::State& state) {
  // Built once for all the runs the framework makes of this function.
  static BankFolder folder;
  if (!folder.ok) {
    state.SkipWithError("python3 could not build the banks");
    return;
  }
  const fs::path resource = folder.root / "Info" / "patches";
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto reply = list_patch_banks_json(resource);
    if (!reply) {
      state.SkipWithError(reply.error().c_str());
      break;
    }
    bytes = reply->size();
    benchmark::DoNotOptimize(reply);
  }
  state.counters["reply_kib"] = static_cast<double>(bytes) / 1024.0;
}
BENCHMARK(BM_ListPatchBanks20x128)->Unit(benchmark::kMillisecond);

void BM_ConvertHydraBanks20x128(benchmark::State& state) {
  static BankFolder folder;
  if (!folder.ok) {
    state.SkipWithError("python3 could not build the banks");
    return;
  }
  const fs::path resource = folder.root / "Info" / "patches";
  const std::string base = params_to_json_text(init_patch());
  // A map over the top-level numbers of the initial patch, words 0 to 63.
  std::string map = "[";
  if (auto value = json::parse_json(base); value && value->is_object()) {
    int word = 0;
    for (const auto& [key, member] : value->items()) {
      if (!member.is_number() || word == 64) continue;
      if (word != 0) map += ",";
      map += "{\"word\": " + std::to_string(word++) + ", \"param\": \"" + key + "\", \"scale\": 0.01}";
    }
  }
  map += "]";
  std::ofstream(resource / "hydra_map.json", std::ios::trunc) << map;
  const fs::path out = folder.root / "converted";
  std::uint64_t written = 0, mapped = 0;
  for (auto _ : state) {
    auto report = convert_hydra_banks(resource, out, base);
    if (!report) {
      state.SkipWithError(report.error().c_str());
      break;
    }
    written = report->written;
    mapped = report->mappedPerPatch;
  }
  state.counters["written"] = static_cast<double>(written);
  state.counters["mapped_per_patch"] = static_cast<double>(mapped);
}
BENCHMARK(BM_ConvertHydraBanks20x128)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace moravox
