/*
 * Reads zip patch banks under fixed bounds and turns their entries into ordered, named patches. A
 * bank goes through open_archive, which vets the file and its claimed entry count before the zip
 * library sees it, then through read_bank_entries, which checks names and stated sizes in one pass
 * and inflates contents in a second. open_patch_bank_zip sorts what was kept, parses each patch
 * entry and lays the names of list.xml over the resulting slots. Failures travel back as
 * PatchBankError values, and the first one ends the read. The remaining functions are small text
 * rules for categories, initials and bank file names, and they share no state.
 */
#include "packs/hydra_bank.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <system_error>

#include "util/path_text.hpp"
#include "util/system_error.hpp"

namespace moravox {
namespace fs = std::filesystem;

// Builds the one-line message from the fields that belong to the kind: text for Io and Zip, count
// for the other two. A too_short(5) error reads "patch too short: 5 bytes".
std::string PatchBankError::display() const {
  std::string out;
  switch (kind) {
    case Kind::Io: return out.append("I/O error: ").append(text);
    case Kind::Zip: return out.append("zip error: ").append(text);
    case Kind::TooShort: {
      out = "patch too short: ";
      out += std::to_string(count);
      return out.append(" bytes");
    }
    case Kind::NameLength: {
      out = "patch name length ";
      out += std::to_string(count);
      return out.append(" out of range");
    }
  }
  return out;
}

namespace {

// ---- The archive ------------------------------------------------------------------------

// The zip reader's failure in the three forms the bank errors show: the archive is broken,
// it uses something this reader does not support, or reading the file failed.
std::string describe_zip_error(zip_error_t* error) {
  const int code = zip_error_code_zip(error);
  switch (code) {
    case ZIP_ER_SEEK:
    case ZIP_ER_READ:
    case ZIP_ER_OPEN:
    case ZIP_ER_TELL:
    case ZIP_ER_CLOSE: return "i/o error";
    default: break;
  }
  // The library's message belongs to the error object, so it is copied into a string here; callers
  // can then release the error with zip_error_fini and still return the text.
  std::string detail = zip_error_strerror(error);
  switch (code) {
    case ZIP_ER_MULTIDISK:
    case ZIP_ER_COMPNOTSUPP:
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
    case ZIP_ER_OPNOTSUPP: return "unsupported Zip archive: " + detail;
    default: return "invalid Zip archive: " + detail;
  }
}

// Wraps a bare error code, such as the one zip_fclose returns, in a temporary error object so that
// it gets the same wording as the other archive failures.
std::string describe_zip_code(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = describe_zip_error(&error);
  zip_error_fini(&error);
  return text;
}

// The text of a failure while an entry's content is read (damaged data, a checksum that
// does not match): the reader's own text.
std::string read_error_text(zip_error_t* error) { return zip_error_strerror(error); }

// Discarding drops the archive without attempting to write anything back, and it also releases the
// source and the file behind it.
struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

// Closes an entry on the early error returns, where the result of the close is of no interest;
// read_entry releases the pointer and closes by hand when it needs that result.
struct EntryCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using EntryFile = std::unique_ptr<zip_file_t, EntryCloser>;

// Starts at the highest byte and shifts down to the lowest, so the bytes 50 4B 05 06 give
// 0x06054B50 on a host of either byte order. At most 8 bytes fit the result.
std::uint64_t little_endian(const unsigned char* p, int bytes) {
  std::uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | p[i];
  return value;
}

// The entry count that the archive's end records claim, read before the zip reader builds
// its directory (it sets aside room for every claimed entry). Nothing when the records are
// not found; the zip reader then gives its own error.
std::optional<std::uint64_t> claimed_entry_count(int fd, std::uint64_t file_size) {
  // The end record is 22 bytes plus a comment whose length is a 16-bit field, so the record must
  // begin within the last 65557 bytes of the file. Reading that tail is enough to find it.
  constexpr std::size_t kEndRecord = 22, kLocator = 20, kEnd64Record = 56, kMaxComment = 65535;
  const std::size_t tail_size = static_cast<std::size_t>(std::min<std::uint64_t>(file_size, kEndRecord + kMaxComment));
  std::vector<unsigned char> tail(tail_size);
  if (tail_size < kEndRecord ||
      ::pread(fd, tail.data(), tail_size, static_cast<off_t>(file_size - tail_size)) != static_cast<ssize_t>(tail_size))
    return std::nullopt;
  // Scans backwards so that the record nearest the end of the file is met first. The decrement
  // inside the condition makes the first position tail_size - 22 and still visits 0: with a
  // 100-byte tail it runs from 78 down to 0.
  for (std::size_t at = tail_size - kEndRecord + 1; at-- > 0;) {
    const unsigned char* end = tail.data() + at;
    if (little_endian(end, 4) != 0x06054b50) continue;
    // Offset 10 holds the total number of entries as 16 bits. 0xFFFF is the mark that the real
    // number may stand in the zip64 record, so any other value is final.
    const std::uint64_t count = little_endian(end + 10, 2);
    if (count != 0xFFFF) return count;
    // A zip64 archive: its locator stands right before the end record.
    const std::uint64_t end_at = file_size - tail_size + at;
    // From here on, a missing or unreadable zip64 structure falls back to the 16-bit count of
    // 65535, which is within the limit and leaves the verdict to the zip reader.
    if (end_at < kLocator) return count;
    unsigned char locator[kLocator];
    if (::pread(fd, locator, kLocator, static_cast<off_t>(end_at - kLocator)) != static_cast<ssize_t>(kLocator) ||
        little_endian(locator, 4) != 0x07064b50)
      return count;
    // The locator's bytes 8 to 15 give the file offset of the zip64 end record, whose own total
    // entry count is the 64-bit value at offset 32.
    const std::uint64_t record_at = little_endian(locator + 8, 8);
    unsigned char record[kEnd64Record];
    if (record_at > file_size - kEnd64Record ||
        ::pread(fd, record, kEnd64Record, static_cast<off_t>(record_at)) != static_cast<ssize_t>(kEnd64Record) ||
        little_endian(record, 4) != 0x06064b50)
      return count;
    return little_endian(record + 32, 8);
  }
  return std::nullopt;
}

// Shared by the check on the claimed count and the check on the count the zip reader reports, so
// both refusals read the same.
PatchBankError too_many_entries() {
  return PatchBankError::zip("the archive holds too many entries (at most 65536)");
}

// Opens the file without blocking (a FIFO or a device named like a bank cannot hang the
// caller), regular files only, and hands it to the zip reader.
std::expected<Archive, PatchBankError> open_archive(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::unexpected(PatchBankError::io(system_error_text(errno)));
  struct stat info {};
  // The type is checked on the open descriptor rather than on the path, so the answer concerns the
  // very file that is read afterwards.
  if (::fstat(fd, &info) != 0) {
    // close may overwrite errno, so the code is saved before the descriptor is released.
    const int e = errno;
    ::close(fd);
    return std::unexpected(PatchBankError::io(system_error_text(e)));
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    if (S_ISDIR(info.st_mode)) return std::unexpected(PatchBankError::io(system_error_text(EISDIR)));
    return std::unexpected(PatchBankError::io("not a regular file"));
  }
  // This must come before the zip reader is started, because that reader allocates for the claimed
  // entries while opening. When no count is found, the open goes ahead.
  if (const auto claimed = claimed_entry_count(fd, static_cast<std::uint64_t>(info.st_size));
      claimed && *claimed > kBankMaxEntries) {
    ::close(fd);
    return std::unexpected(too_many_entries());
  }
  // A regular file never blocks; reading goes on in the ordinary mode.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  // Once fdopen succeeds the stream owns the descriptor, and the cleanup changes with it:
  // close(fd) up to this point, fclose(file) after it.
  FILE* file = ::fdopen(fd, "rb");
  if (file == nullptr) {
    const int e = errno;
    ::close(fd);
    return std::unexpected(PatchBankError::io(system_error_text(e)));
  }
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_filep_create(file, 0, -1, &error);
  if (source == nullptr) {
    // A source that was not created has not taken the stream over, so the stream is still ours to
    // close.
    std::fclose(file);
    std::string text = describe_zip_error(&error);
    zip_error_fini(&error);
    return std::unexpected(PatchBankError::zip(std::move(text)));
  }
  // On success the archive takes ownership of the source, and with it the file; on failure the
  // source stays with the caller and must be freed here.
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    zip_source_free(source);  // closes the file
    std::string text = describe_zip_error(&error);
    zip_error_fini(&error);
    return std::unexpected(PatchBankError::zip(std::move(text)));
  }
  zip_error_fini(&error);
  return Archive(archive);
}

// Prefixes a message with the entry's name. The name comes from the archive, so it passes through
// echo_text before it is shown.
std::string entry_error(std::string_view name, std::string_view what) {
  std::string out = echo_text(name);
  return out.append(": ").append(what);
}

// For entries made on Unix, the upper 16 bits of the external attributes hold the file mode.
// Attributes of 0xA1FF0000 shift down to 0xA1FF, whose type bits 0xA000 mean a symbolic link. For
// other systems those bits are not taken as a mode.
bool is_symbolic_link(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return false;
  return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

// What the first pass learns of one entry.
struct EntryPlan {
  // The name is kept from the first pass for error messages and the result. keep implies read,
  // while read without keep marks an entry that is inflated only to verify it.
  std::string name;
  bool read = false;
  bool keep = false;
};

// Reads one entry's content whole, at most kBankMaxEntryBytes of it; `into` receives it
// when given, else the bytes are only checked and dropped. `total` counts every byte read.
std::expected<void, PatchBankError> read_entry(zip_t* archive, zip_uint64_t index, const EntryPlan& plan,
                                               std::uint64_t stated, std::string* into, std::string& scratch,
                                               std::uint64_t& total) {
  EntryFile file(zip_fopen_index(archive, index, 0));
  if (!file) return std::unexpected(PatchBankError::zip(describe_zip_error(zip_get_error(archive))));
  // The stated size was held to the entry bound in the first pass, so this reserves at most 4 MiB.
  // It is only a hint: the loop counts the bytes that really arrive.
  if (into != nullptr) into->reserve(static_cast<std::size_t>(stated));
  std::uint64_t size = 0;
  while (true) {
    // One byte past the bound tells an entry that is too large from one that is just full.
    const std::uint64_t room = kBankMaxEntryBytes + 1 - size;
    // size never exceeds the bound here, so room is at least 1 and a read of 0 bytes can only mean
    // the end. An entry of exactly 4194304 bytes fills the bound, then asks for 1 more byte and
    // gets 0; one byte more would make size 4194305 and be refused.
    const std::uint64_t ask = std::min<std::uint64_t>(room, scratch.size());
    const zip_int64_t n = zip_fread(file.get(), scratch.data(), ask);
    if (n < 0) return std::unexpected(PatchBankError::io(read_error_text(zip_file_get_error(file.get()))));
    if (n == 0) break;
    const auto got = static_cast<std::uint64_t>(n);
    size += got;
    total += got;
    if (size > kBankMaxEntryBytes)
      return std::unexpected(PatchBankError::zip(entry_error(plan.name, "the entry is larger than 4 MiB")));
    // The total runs across all entries of the archive, so entries that inflate to more than they
    // stated are still caught, whatever the first pass added up.
    if (total > kBankMaxTotalBytes)
      return std::unexpected(PatchBankError::zip("the archive's entries add up to more than 256 MiB"));
    if (into != nullptr) into->append(scratch.data(), static_cast<std::size_t>(got));
  }
  // Released from its owner so that it is closed once and the close's own error code can be
  // reported.
  const int closed = zip_fclose(file.release());
  if (closed != 0) return std::unexpected(PatchBankError::io(describe_zip_code(closed)));
  return {};
}

}  // namespace

// Takes two passes over the same indexes: plans and stated are filled by the first and read by the
// second, so position i in both must stay the archive's entry i.
std::expected<std::vector<BankEntry>, PatchBankError> read_bank_entries(const fs::path& path, KeepEntry keep,
                                                                         OtherEntries others) {
  auto archive = open_archive(path);
  if (!archive) return std::unexpected(std::move(archive.error()));
  zip_t* za = archive->get();

  const zip_int64_t count = zip_get_num_entries(za, 0);
  if (count < 0) return std::unexpected(PatchBankError::zip(describe_zip_error(zip_get_error(za))));
  // Checks the count the zip reader actually found, which also covers an archive whose end records
  // gave no count earlier. It guards the allocation of the plans below.
  if (static_cast<std::uint64_t>(count) > kBankMaxEntries)
    return std::unexpected(too_many_entries());

  // First pass, over the central directory only: names, and every bound that the stated
  // sizes and kinds already break, so that nothing is inflated from a refused archive.
  std::vector<EntryPlan> plans(static_cast<std::size_t>(count));
  std::vector<std::uint64_t> stated(plans.size(), 0);
  std::uint64_t stated_total = 0;
  for (std::size_t i = 0; i < plans.size(); ++i) {
    const char* name = zip_get_name(za, i, ZIP_FL_ENC_GUESS);
    if (name == nullptr) return std::unexpected(PatchBankError::zip(describe_zip_error(zip_get_error(za))));
    EntryPlan& plan = plans[i];
    plan.name = name;
    plan.keep = keep(plan.name);
    // Entries that are not to be read leave the loop here, so their sizes count towards no bound
    // and a link among them does not refuse the archive.
    plan.read = plan.keep || others == OtherEntries::ReadAndDrop;
    if (!plan.read) continue;
    if (is_symbolic_link(za, i))
      return std::unexpected(PatchBankError::zip(entry_error(plan.name, "a symbolic link is not a patch")));
    zip_stat_t info;
    zip_stat_init(&info);
    if (zip_stat_index(za, i, 0, &info) != 0)
      return std::unexpected(PatchBankError::zip(describe_zip_error(zip_get_error(za))));
    // An entry without a stated size counts as 0 here; read_entry then holds it to the bounds by
    // the bytes it yields.
    if ((info.valid & ZIP_STAT_SIZE) != 0) stated[i] = info.size;
    if (stated[i] > kBankMaxEntryBytes)
      return std::unexpected(PatchBankError::zip(entry_error(plan.name, "the entry is larger than 4 MiB")));
    // Each addend is at most 4 MiB and the sum is tested after every step, so it cannot overflow.
    stated_total += stated[i];
    if (stated_total > kBankMaxTotalBytes)
      return std::unexpected(PatchBankError::zip("the archive's entries add up to more than 256 MiB"));
  }

  // Second pass: the contents, each read to its end so that its checksum is verified.
  std::vector<BankEntry> kept;
  // One 64 KiB buffer serves every entry, and its size is also the largest single read.
  std::string scratch(64 * 1024, '\0');
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < plans.size(); ++i) {
    const EntryPlan& plan = plans[i];
    if (!plan.read) continue;
    std::string content;
    auto read = read_entry(za, i, plan, stated[i], plan.keep ? &content : nullptr, scratch, total);
    if (!read) return std::unexpected(std::move(read.error()));
    if (plan.keep) kept.push_back(BankEntry{plan.name, std::move(content)});
  }
  return kept;
}

// ---- Entries and the name list -----------------------------------------------------------

std::expected<BankPatch, PatchBankError> parse_patch_entry(std::string_view bytes) {
  if (bytes.size() < 6) return std::unexpected(PatchBankError::too_short(bytes.size()));
  // Goes through unsigned char because a plain char of 0x80 or above may be negative, and its sign
  // bits would spill over the other bytes when they are combined.
  const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])); };
  BankPatch patch;
  patch.headerValue = std::bit_cast<float>(byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24);
  patch.category = static_cast<std::uint8_t>(byte(4));
  // The search starts at offset 5 because the float and the category byte may hold zeros
  // themselves. A zero right at offset 5 means an empty name, which the callers replace.
  const std::size_t zero = bytes.find('\0', 5);
  if (zero == std::string_view::npos) return std::unexpected(PatchBankError::name_length(0));
  patch.name = lossy_utf8(bytes.substr(5, zero - 5));
  patch.payload.assign(bytes.substr(zero + 1));
  return patch;
}

// A plain text search rather than an XML parser: the value must be in double quotes with no space
// around the equals sign.
std::optional<std::string> xml_attr_value(std::string_view line, std::string_view key) {
  std::string needle(key);
  needle.append("=\"");
  const std::size_t at = line.find(needle);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t start = at + needle.size();
  const std::size_t end = line.find('"', start);
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view raw = line.substr(start, end - start);

  static constexpr std::array<std::pair<std::string_view, char>, 5> kEntities{{
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}}};
  std::string out;
  out.reserve(raw.size());
  // Decodes in a single pass and never looks at its own output again, so "&amp;lt;" becomes "&lt;"
  // and not "<". An ampersand that starts none of the five entities is copied as it is, so "&#39;"
  // stays unchanged.
  for (std::size_t i = 0; i < raw.size();) {
    bool decoded = false;
    if (raw[i] == '&') {
      for (const auto& [entity, ch] : kEntities) {
        if (raw.substr(i, entity.size()) == entity) {
          out.push_back(ch);
          i += entity.size();
          decoded = true;
          break;
        }
      }
    }
    if (!decoded) out.push_back(raw[i++]);
  }
  return out;
}

namespace {

// An unsigned 32-bit decimal: one optional "+", then digits only.
std::uint32_t read_list_id(const std::optional<std::string>& text) {
  if (!text) return 0;
  std::string_view digits = *text;
  // from_chars does not accept a leading plus, so one is removed first; "+7" reads as 7, while
  // "++7" fails the digit test and gives 0.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return 0;
  std::uint32_t id = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  // A number too large for 32 bits, such as 4294967296, also gives 0 rather than a wrapped value.
  if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
  return id;
}

}  // namespace

// Works line by line, so an element yields a pair only if "<patch" and its name attribute share a
// line, and a line yields at most one pair.
std::vector<std::pair<std::string, std::uint32_t>> parse_patch_list(std::string_view text) {
  std::vector<std::pair<std::string, std::uint32_t>> out;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    // Without a line feed this was the last line, and emptying the text ends the loop.
    text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find("<patch") == std::string_view::npos) continue;
    auto name = xml_attr_value(line, "name");
    if (!name) continue;
    out.emplace_back(std::move(*name), read_list_id(xml_attr_value(line, "id")));
  }
  return out;
}

// "Warm Strings JD" gives "JD", and "Glass Bells" gives "" because its last word has five letters.
// A name without a space is tested as a whole, and a trailing space leaves an empty word and so
// "".
std::string designer_initials(std::string_view name) {
  const std::size_t space = name.rfind(' ');
  const std::string_view piece = space == std::string_view::npos ? name : name.substr(space + 1);
  if (piece.size() < 2 || piece.size() > 3) return {};
  const bool letters = std::all_of(piece.begin(), piece.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  });
  return letters ? std::string(piece) : std::string();
}

// Several bytes share one name (2 and 3 are both "Bass", 0 and 13 both "Pad"), so the byte cannot
// be recovered from the name.
std::string_view bank_category_name(std::uint8_t category) {
  static constexpr std::array<std::string_view, 19> kNames{
      "Pad",  "Arp",   "Bass",  "Bass", "Brass", "Other",    "Drums", "Keys",    "FX",   "FX",
      "Synth", "Lead", "Organ", "Pad",  "Bells", "Sequence", "Other", "Strings", "Vocal"};
  return category < kNames.size() ? kNames[category] : std::string_view("Other");
}

// ---- The bank ----------------------------------------------------------------------------

namespace {

// The list must carry exactly this name, so a "list.xml" inside a folder of the archive does not
// count, whereas a ".patch" entry counts in any folder.
bool is_list_or_patch(std::string_view name) { return name == "list.xml" || name.ends_with(".patch"); }

}  // namespace

// Unrelated entries are read and dropped, so damage in any one of them fails the whole bank.
std::expected<ZipPatchBank, PatchBankError> open_patch_bank_zip(const fs::path& path) {
  auto entries = read_bank_entries(path, &is_list_or_patch, OtherEntries::ReadAndDrop);
  if (!entries) return std::unexpected(std::move(entries.error()));

  std::map<std::uint32_t, std::string> list_names;
  std::vector<BankEntry> patches;
  for (BankEntry& entry : *entries) {
    if (entry.name == "list.xml") {
      // The list may stand anywhere in the archive, so its names are collected first and applied
      // once the slots are known. When an id occurs twice, the later name replaces the earlier.
      for (auto& [name, id] : parse_patch_list(lossy_utf8(entry.content))) list_names[id] = std::move(name);
    } else {
      patches.push_back(std::move(entry));
    }
  }
  // The sorted position becomes the slot, and the order is by bytes, not by number: "10.patch"
  // comes before "2.patch". Entries with equal names keep their archive order.
  std::stable_sort(patches.begin(), patches.end(),
                   [](const BankEntry& a, const BankEntry& b) { return a.name < b.name; });

  ZipPatchBank bank;
  bank.reserve(patches.size());
  for (std::size_t slot = 0; slot < patches.size(); ++slot) {
    auto patch = parse_patch_entry(patches[slot].content);
    if (!patch) return std::unexpected(std::move(patch.error()));
    // The list's name wins over the entry's own; an empty one falls back to the entry name.
    const auto listed = slot <= UINT32_MAX ? list_names.find(static_cast<std::uint32_t>(slot)) : list_names.end();
    // An empty name in the list also replaces the entry's own name, and the next line then puts
    // the full archive entry name, ".patch" included, in its place.
    if (listed != list_names.end()) patch->name = listed->second;
    if (patch->name.empty()) patch->name = patches[slot].name;
    bank.push_back(std::move(*patch));
  }
  return bank;
}

// ---- Bank files --------------------------------------------------------------------------

bool is_bank_file_name(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  return dot != std::string_view::npos && dot != 0 && file_name.substr(dot + 1) == "hydra";
}

// Only the last extension is cut: "Deep_Space.v2.hydra" becomes "Deep Space.v2". A name without a
// dot is kept whole, since npos as a length takes everything.
std::string bank_name_of(const fs::path& bank_file) {
  const std::string file_name = bank_file.filename().native();
  const std::size_t dot = file_name.rfind('.');
  std::string name = lossy_utf8(std::string_view(file_name).substr(0, dot));
  std::replace(name.begin(), name.end(), '_', ' ');
  return name;
}

std::expected<std::vector<fs::path>, std::string> list_bank_files(const fs::path& folder) {
  std::error_code ec;
  // The overload with an error code reports a missing or unreadable folder as a value instead of
  // throwing.
  fs::directory_iterator it(folder, ec);
  if (ec) return std::unexpected(system_error_text(ec.value()));
  std::vector<fs::path> banks;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& path = it->path();
    if (is_bank_file_name(path.filename().native())) banks.push_back(path);
  }
  // Directory iteration has no defined order, so sorting gives callers the same sequence on every
  // run.
  std::sort(banks.begin(), banks.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename().native() < b.filename().native(); });
  return banks;
}

}  // namespace moravox
