// mvjson: reads a JSON file as one of the program's records and prints what came of it.
//
//   mvjson <record> <file|-> [--from-value]
//
// The record is read from the text (errors name the line and column); with --from-value
// the text is first parsed into a generic value and the record is read from that, the way
// command arguments are read (errors carry no position). On success the record is printed
// in its compact form, keys in declaration order; on failure the error goes to standard
// error and the exit status is 1. The record "json" prints the generic value itself
// (keys sorted). "-" reads standard input. `mvjson` alone lists the records (a whole
// patch, each of its sections and lists, the effect settings and the step sequence).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_read.hpp"
#include "json/json_write.hpp"
#include "json/record.hpp"
#include "patch/arp_dto.hpp"
#include "patch/env.hpp"
#include "patch/filters.hpp"
#include "patch/fx_dto.hpp"
#include "patch/lfo.hpp"
#include "patch/noise.hpp"
#include "patch/osc.hpp"
#include "patch/particle.hpp"
#include "patch/seq.hpp"
#include "patch/synth_params.hpp"

namespace {

using namespace moravox;

constexpr std::size_t kMaxInput = 64u << 20;  // 64 MiB

json::Result<std::string> read_input(const char* path) {
  int fd = 0;
  const bool is_stdin = std::strcmp(path, "-") == 0;
  if (!is_stdin) {
    fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::unexpected(std::string("cannot open ") + path + ": " + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return std::unexpected(std::string(path) + " is not a regular file");
    }
    if (static_cast<std::size_t>(st.st_size) > kMaxInput) {
      ::close(fd);
      return std::unexpected(std::string(path) + " is larger than 64 MiB");
    }
  }
  std::string text;
  char buf[65536];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const std::string e = std::strerror(errno);
      if (!is_stdin) ::close(fd);
      return std::unexpected("cannot read " + std::string(path) + ": " + e);
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    if (text.size() > kMaxInput) {
      if (!is_stdin) ::close(fd);
      return std::unexpected(std::string(path) + " is larger than 64 MiB");
    }
  }
  if (!is_stdin) ::close(fd);
  return text;
}

// Reads `text` as R (or a list of R) and gives its compact form.
template <class R, bool kList>
json::Result<std::string> as_record(std::string_view text, bool from_value) {
  const auto& record = json::record_of<R>();
  std::string out;
  if (from_value) {
    auto v = json::parse_json(text);
    if (!v) return std::unexpected(std::move(v.error()));
    if constexpr (kList) {
      auto r = record.list_from_value(*v);
      if (!r) return std::unexpected(std::move(r.error()));
      record.write_list(out, *r);
    } else {
      auto r = record.from_value(*v);
      if (!r) return std::unexpected(std::move(r.error()));
      record.write(out, *r);
    }
    return out;
  }
  json::JsonReader in(text);
  if constexpr (kList) {
    auto r = record.read_list(in);
    if (!r) return std::unexpected(std::move(r.error()));
    if (auto s = in.finish(); !s) return std::unexpected(std::move(s.error()));
    record.write_list(out, *r);
  } else {
    auto r = record.read(in);
    if (!r) return std::unexpected(std::move(r.error()));
    if (auto s = in.finish(); !s) return std::unexpected(std::move(s.error()));
    record.write(out, *r);
  }
  return out;
}

// Reads `text` as R through its module's own entries (the effect settings rewrite older
// keys first, the sequence fits its tracks and steps) and gives its compact form.
template <class R, json::Result<R> (*kFromText)(json::JsonReader&), json::Result<R> (*kFromValue)(const json::Json&)>
json::Result<std::string> as_section(std::string_view text, bool from_value) {
  json::Result<R> r;
  if (from_value) {
    auto v = json::parse_json(text);
    if (!v) return std::unexpected(std::move(v.error()));
    r = kFromValue(*v);
  } else {
    json::JsonReader in(text);
    r = kFromText(in);
    if (r) {
      if (auto s = in.finish(); !s) return std::unexpected(std::move(s.error()));
    }
  }
  if (!r) return std::unexpected(std::move(r.error()));
  std::string out;
  json::Codec<R>::write(out, *r);
  return out;
}

json::Result<std::string> as_patch(std::string_view text, bool from_value) {
  json::Result<SynthParams> p;
  if (from_value) {
    auto v = json::parse_json(text);
    if (!v) return std::unexpected(std::move(v.error()));
    p = synth_params_from_arg(*v);
  } else {
    p = read_synth_params_json(text);
  }
  if (!p) return std::unexpected(std::move(p.error()));
  return write_synth_params_json(*p);
}

json::Result<std::string> as_value(std::string_view text, bool) {
  auto v = json::parse_json(text);
  if (!v) return std::unexpected(std::move(v.error()));
  return json::write_json(*v);
}

struct Reader {
  const char* name;
  const char* what;
  json::Result<std::string> (*read)(std::string_view, bool);
};

// One line per record.
constexpr Reader kReaders[] = {
    {"json", "any JSON value (printed with sorted keys)", as_value},
    {"patch", "SynthParams, a whole patch's parameters", as_patch},
    {"mod", "ModDto, one modulation route", as_record<ModDto, false>},
    {"mods", "the route list (array of ModDto)", as_record<ModDto, true>},
    {"osc", "OscDto, one oscillator", as_record<OscDto, false>},
    {"oscs", "the oscillator list (array of OscDto)", as_record<OscDto, true>},
    {"noise", "NoiseDto, one noise source", as_record<NoiseDto, false>},
    {"noises", "the noise source list (array of NoiseDto)", as_record<NoiseDto, true>},
    {"env", "EnvDto, one envelope", as_record<EnvDto, false>},
    {"envs", "the envelope list (array of EnvDto)", as_record<EnvDto, true>},
    {"lfo", "LfoDto, one LFO", as_record<LfoDto, false>},
    {"lfos", "the LFO list (array of LfoDto)", as_record<LfoDto, true>},
    {"dfilter", "DFilterDto, the digital filter", as_record<DFilterDto, false>},
    {"afilter", "AFilterDto, the analogue filter", as_record<AFilterDto, false>},
    {"vca", "VcaDto, the amplifier", as_record<VcaDto, false>},
    {"particle", "ParticleDto, the particle layer", as_record<ParticleDto, false>},
    {"arp", "ArpDto, the arpeggiator", as_record<ArpDto, false>},
    {"fx", "FxDto, the effect settings (older keys rewritten)", as_section<FxDto, read_fx_dto, fx_dto_from_arg>},
    {"seq", "SeqDto, the step sequence (8 tracks of 64 steps)", as_section<SeqDto, read_seq_dto, seq_dto_from_arg>},
};

void usage() {
  std::fputs("usage: mvjson <record> <file|-> [--from-value]\nrecords:\n", stderr);
  for (const Reader& r : kReaders) {
    std::fputs("  ", stderr);
    std::fputs(r.name, stderr);
    std::fputs("  ", stderr);
    std::fputs(r.what, stderr);
    std::fputs("\n", stderr);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4 || (argc == 4 && std::strcmp(argv[3], "--from-value") != 0)) {
    usage();
    return 2;
  }
  const Reader* reader = nullptr;
  for (const Reader& r : kReaders)
    if (std::strcmp(r.name, argv[1]) == 0) reader = &r;
  if (reader == nullptr) {
    std::fputs("mvjson: unknown record ", stderr);
    std::fputs(argv[1], stderr);
    std::fputs("\n", stderr);
    usage();
    return 2;
  }
  auto text = read_input(argv[2]);
  if (!text) {
    std::fputs(("mvjson: " + text.error() + "\n").c_str(), stderr);
    return 1;
  }
  auto result = reader->read(*text, argc == 4);
  if (!result) {
    std::fputs(("mvjson: " + result.error() + "\n").c_str(), stderr);
    return 1;
  }
  result->push_back('\n');
  std::fwrite(result->data(), 1, result->size(), stdout);
  return 0;
}
