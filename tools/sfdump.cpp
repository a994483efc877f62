// sfdump: prints what the SoundFont reader makes of a file, for reviewers: the bank name,
// where the sample data lies, the size of each preset-data chunk (records × record size),
// the bytes the parse read, and every preset as "bank:program name" in listing order.
//
//   sfdump FILE ...
//
// Exits 1 when a file does not parse (its error is printed), 2 on a usage error.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "sources/soundfont_file.hpp"

namespace {

void out(const std::string& s) { std::fwrite(s.data(), 1, s.size(), stdout); }

std::string chunk_line(const char* id, std::size_t count, std::size_t record_size) {
  return std::string("  ") + id + " " + std::to_string(count * record_size) + " bytes, " + std::to_string(count) +
         " records\n";
}

bool dump(const std::filesystem::path& path) {
  const auto source = moravox::SoundFontSource::file(path);
  std::uint64_t bytes_read = 0;
  std::uint64_t reads = 0;
  std::error_code ec;
  const std::uint64_t length = std::filesystem::file_size(path, ec);
  const auto file = moravox::parse_hydra_with(
      [&](std::uint64_t offset, std::uint64_t size) {
        bytes_read += size;
        ++reads;
        return moravox::read_soundfont_range(source, offset, size);
      },
      ec ? 0 : length, path);
  if (!file) {
    out(path.string() + ": error: " + file.error() + "\n");
    return false;
  }
  out("file: " + path.string() + "\n");
  out("name: " + file->name + "\n");
  out("size: " + std::to_string(ec ? 0 : length) + " bytes; parse read " + std::to_string(bytes_read) +
      " bytes in " + std::to_string(reads) + " reads\n");
  out("smpl: at " + std::to_string(file->sample_data_offset) + ", " + std::to_string(file->sample_data_size) +
      " bytes\n");
  out("pdta:\n");
  out(chunk_line("phdr", file->preset_headers.size(), 38));
  out(chunk_line("pbag", file->preset_bags.size(), 4));
  out(chunk_line("pmod", file->preset_modulators.size(), 10));
  out(chunk_line("pgen", file->preset_generators.size(), 4));
  out(chunk_line("inst", file->instruments.size(), 22));
  out(chunk_line("ibag", file->instrument_bags.size(), 4));
  out(chunk_line("imod", file->instrument_modulators.size(), 10));
  out(chunk_line("igen", file->instrument_generators.size(), 4));
  out(chunk_line("shdr", file->samples.size(), 46));
  out("presets: " + std::to_string(file->presets.size()) + "\n");
  for (const moravox::PresetInfo& p : file->presets) {
    out("  " + std::to_string(p.bank) + ":" + std::to_string(p.program) + " " + p.name + "\n");
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: sfdump FILE ...\n", stderr);
    return 2;
  }
  bool ok = true;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) out("\n");
    ok = dump(argv[i]) && ok;
  }
  return ok ? 0 : 1;
}
