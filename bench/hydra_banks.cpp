// Zip patch banks: listing a resource folder of 20 banks of 128 patches each (3,000-byte
// entries, the size of a full word row, deflated, with a list.xml naming every patch).
// The banks are built once by python3's zipfile in a temporary folder.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "packs/hydra_listing.hpp"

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

}  // namespace
}  // namespace moravox
