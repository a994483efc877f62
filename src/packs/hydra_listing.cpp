#include "packs/hydra_listing.hpp"

#include <charconv>
#include <utility>
#include <vector>

#include "json/json_write.hpp"
#include "packs/hydra_bank.hpp"
#include "util/path_text.hpp"

namespace moravox {
namespace fs = std::filesystem;

namespace {

struct NamedBank {
  std::string name;
  ZipPatchBank patches;
};

// Every bank of the folder, read whole; the first bank that fails fails the listing.
std::expected<std::vector<NamedBank>, std::string> read_banks(const std::optional<fs::path>& resource_dir) {
  if (!resource_dir) return std::unexpected(std::string(kPatchBanksNotFoundText));
  auto files = list_bank_files(*resource_dir);
  if (!files) {
    std::string out = "cannot read ";
    return std::unexpected(out.append(path_text(*resource_dir)).append(": ").append(files.error()));
  }
  std::vector<NamedBank> banks;
  banks.reserve(files->size());
  for (const fs::path& file : *files) {
    auto bank = open_patch_bank_zip(file);
    if (!bank) {
      std::string out = path_text(file);
      return std::unexpected(out.append(": ").append(bank.error().display()));
    }
    banks.push_back(NamedBank{bank_name_of(file), std::move(*bank)});
  }
  return banks;
}

void append_unsigned(std::string& out, std::size_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

}  // namespace

std::expected<std::string, std::string> list_patches_json(const std::optional<fs::path>& resource_dir) {
  auto banks = read_banks(resource_dir);
  if (!banks) return std::unexpected(std::move(banks.error()));
  std::string out = "[";
  bool first = true;
  for (const NamedBank& bank : *banks) {
    for (std::size_t slot = 0; slot < bank.patches.size(); ++slot) {
      const BankPatch& patch = bank.patches[slot];
      if (!first) out.push_back(',');
      first = false;
      out.push_back('{');
      json::append_key(out, "bank");
      json::append_json_string(out, bank.name);
      out.push_back(',');
      json::append_key(out, "slot");
      append_unsigned(out, slot);
      out.push_back(',');
      json::append_key(out, "name");
      json::append_json_string(out, patch.name);
      out.push_back(',');
      json::append_key(out, "category");
      json::append_json_string(out, bank_category_name(patch.category));
      out.push_back(',');
      json::append_key(out, "mood");
      out.append("\"\",");
      json::append_key(out, "designer");
      json::append_json_string(out, designer_initials(patch.name));
      out.push_back('}');
    }
  }
  out.push_back(']');
  return out;
}

std::expected<std::string, std::string> list_patch_banks_json(const std::optional<fs::path>& resource_dir) {
  auto banks = read_banks(resource_dir);
  if (!banks) return std::unexpected(std::move(banks.error()));
  std::string out = "[";
  for (std::size_t b = 0; b < banks->size(); ++b) {
    const NamedBank& bank = (*banks)[b];
    if (b != 0) out.push_back(',');
    out.push_back('{');
    json::append_key(out, "name");
    json::append_json_string(out, bank.name);
    out.push_back(',');
    json::append_key(out, "patches");
    out.push_back('[');
    for (std::size_t slot = 0; slot < bank.patches.size(); ++slot) {
      if (slot != 0) out.push_back(',');
      out.push_back('{');
      json::append_key(out, "index");
      append_unsigned(out, slot);
      out.push_back(',');
      json::append_key(out, "name");
      json::append_json_string(out, bank.patches[slot].name);
      out.push_back('}');
    }
    out.append("]}");
  }
  out.push_back(']');
  return out;
}

}  // namespace moravox
