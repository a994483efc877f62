/*
 * Checks how SoundFont bytes become a SoundFontFile: the records, bank name and preset order of a
 * good file, and the exact error text of a bad one. Most tests start from a minimal valid file or
 * pdta list, change one thing and parse the result from memory through parse_bytes. The disk tests
 * write into a TempDir and read back through a file source, and the last test feeds the parser
 * from a reader callback instead. Error texts are compared whole, so a reworded message in the
 * reader fails here. The tests share no state.
 */
#include "sources/soundfont_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "soundfont_fixture.hpp"
#include "temp_dir.hpp"

namespace moravox {
namespace {

namespace fs = std::filesystem;
using namespace sf_fixture;

using test::TempDir;

// The stream is a temporary, so it is flushed and closed at the end of the statement and the file
// is complete on disk before the caller parses it.
void write_bytes(const fs::path& p, const Bytes& bytes) {
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The result keeps a view of the bytes, not a copy, as the first test checks by pointer. A test
// that reads builtin_bytes must therefore keep its vector alive; one that passes a temporary may
// use just the decoded records.
std::expected<SoundFontFile, std::string> parse_bytes(const Bytes& bytes, const fs::path& path = "/sf/Tiny.sf2") {
  return parse_hydra(SoundFontSource::builtin(bytes), path);
}

// Gives a placeholder on success because calling error() on an expected that holds a value is
// undefined. An unexpected success then shows up as an ordinary text mismatch.
std::string error_of(const std::expected<SoundFontFile, std::string>& r) { return r ? "(parsed)" : r.error(); }

// The lists sized here hold one real record and one closing record. The closing record's index
// ends the range of the one before it: preset 0 has first_bag 0 and the closing header 1, so the
// preset owns bag 0 alone.
TEST(SoundFontFileTest, MinimalFileGivesEveryRecordField) {
  const Bytes bytes = minimal_file();
  const auto file = parse_bytes(bytes);
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(file->path, fs::path("/sf/Tiny.sf2"));
  EXPECT_EQ(file->name, "Tiny Bank");
  ASSERT_EQ(file->presets.size(), 1u);
  EXPECT_EQ(file->presets[0].name, "Piano");
  ASSERT_EQ(file->preset_headers.size(), 2u);
  EXPECT_EQ(file->preset_headers[1].name, "EOP");
  EXPECT_EQ(file->preset_headers[1].first_bag, 1u);
  ASSERT_EQ(file->preset_bags.size(), 2u);
  EXPECT_EQ(file->preset_bags[1].first_generator, 1u);
  EXPECT_EQ(file->preset_bags[1].first_modulator, 1u);
  ASSERT_EQ(file->preset_generators.size(), 2u);
  EXPECT_EQ(file->preset_generators[0].oper, 41);
  ASSERT_EQ(file->preset_modulators.size(), 2u);
  EXPECT_EQ(file->preset_modulators[0].source, 0x0502);
  EXPECT_EQ(file->preset_modulators[0].destination, 48);
  // Read as unsigned, the same 16 bits (0xFC40) would give 64576.
  EXPECT_EQ(file->preset_modulators[0].amount, -960.0f);  // signed 16-bit amount
  ASSERT_EQ(file->instrument_modulators.size(), 2u);
  EXPECT_EQ(file->instrument_modulators[0].amount, 200.0f);
  EXPECT_EQ(file->instrument_modulators[0].transform, 2);
  ASSERT_EQ(file->instruments.size(), 2u);
  EXPECT_EQ(file->instruments[0].name, "Piano inst");
  EXPECT_EQ(file->instruments[1].first_bag, 1u);
  EXPECT_EQ(file->instrument_generators[0].oper, 53);
  ASSERT_EQ(file->samples.size(), 2u);
  const SampleHeader& s = file->samples[0];
  EXPECT_EQ(s.start, 0u);
  EXPECT_EQ(s.end, 8u);
  EXPECT_EQ(s.loop_start, 2u);
  EXPECT_EQ(s.loop_end, 6u);
  EXPECT_EQ(s.sample_rate, 44100u);
  EXPECT_EQ(s.pitch_key, 69);
  // One signed byte in the file: 0xFB is -5, where an unsigned read would give 251.
  EXPECT_EQ(s.pitch_correction, -5);
  EXPECT_EQ(s.sample_type, 1);
  // The smpl data: 12 (RIFF header) + INFO list + 12 (LIST, type) + 8 (smpl header).
  const std::size_t info_size = info_list("Tiny Bank").size();
  EXPECT_EQ(file->sample_data_offset, 12 + info_size + 12 + 8);
  EXPECT_EQ(file->sample_data_size, 40u);
  ASSERT_TRUE(file->builtin_bytes);
  // Equal pointers show that a memory source is referred to and not copied.
  EXPECT_EQ(file->builtin_bytes->data(), bytes.data());
}

TEST(SoundFontFileTest, FailuresGiveTheirTexts) {
  struct Case {
    const char* what;
    std::function<Bytes()> make;
    std::string error;
  };
  // Each use starts from a fresh valid pdta list, so the change made by the case is the sole
  // reason for its error.
  const auto pdta_with = [](const std::function<void(Pdta&)>& change) {
    Pdta p = minimal_pdta();
    change(p);
    return riff(concat({info_list("X"), sdta_list(4), p.framed()}));
  };
  // The order of checks shows in the texts. Eleven bytes are one short of the RIFF header, so the
  // range read's own text comes back, without the path. A phdr record is 38 bytes and an igen
  // record 4, so an extra byte in the first or a cut of the second to 6 leaves a partial record,
  // which is an error for these chunks.
  const Case cases[] = {
      {"another RIFF variant", [] { return riff(concat({info_list("X")}), "RIFX"); }, "/sf/Tiny.sf2: not a SoundFont"},
      {"another form type", [] { return riff(concat({info_list("X")}), "RIFF", "WAVE"); },
       "/sf/Tiny.sf2: not a SoundFont"},
      {"under 12 bytes", [] { return Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 's', 'f', 'b'}; },
       "bundled soundfont: read past its end"},
      {"no igen", [&] { return pdta_with([](Pdta& p) { p.erase("igen"); }); }, "missing igen chunk"},
      {"no phdr and no shdr: the first in order", [&] {
         // shdr is erased first, yet the error names phdr: the reader's own order of required
         // chunks decides, not the order of removal.
         return pdta_with([](Pdta& p) {
           p.erase("shdr");
           p.erase("phdr");
         });
       },
       "missing phdr chunk"},
      {"39-byte phdr", [&] { return pdta_with([](Pdta& p) { p.find("phdr")->push_back(0); }); }, "bad phdr chunk"},
      {"empty shdr", [&] { return pdta_with([](Pdta& p) { p.find("shdr")->clear(); }); }, "bad shdr chunk"},
      {"igen of 6 bytes", [&] { return pdta_with([](Pdta& p) { p.find("igen")->resize(6); }); }, "bad igen chunk"},
      {"declared 268,435,457-byte pdta sub-chunk",
       [] {
         // One byte over 256 MiB, declared by a chunk that holds 38 bytes. The size limit has to
         // be tested before the bounds, or this would give the read error of the next case, whose
         // 1,000,000 bytes are under the limit.
         return riff(concat({list("pdta", chunk("phdr", Bytes(38, 0), true, 268'435'457))}));
       },
       "hydra chunk too large"},
      {"pdta sub-chunk past the end of the data",
       [] { return riff(concat({list("pdta", chunk("phdr", Bytes(38, 0), true, 1'000'000))})); },
       "bundled soundfont: read past its end"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of(parse_bytes(c.make())), c.error) << c.what;
  }
}

TEST(SoundFontFileTest, ShortFileOnDiskFailsToFillTheBuffer) {
  TempDir dir;
  // Six bytes cannot fill the 12-byte header. The same shortage in memory gives a different text,
  // because the two kinds of source report it themselves.
  write_bytes(dir.path() / "short.sf2", Bytes{'R', 'I', 'F', 'F', 0, 0});
  const auto r = parse_hydra(SoundFontSource::file(dir.path() / "short.sf2"), dir.path() / "short.sf2");
  EXPECT_EQ(error_of(r), "failed to fill whole buffer");
}

TEST(SoundFontFileTest, WalkCopesWithSizesAndPadding) {
  // Optional modulator chunks absent, and one with a partial record left over.
  {
    Pdta p = minimal_pdta();
    // Unlike igen or phdr, the two modulator chunks may be missing; their lists are then empty.
    p.erase("pmod");
    p.erase("imod");
    const auto file = parse_bytes(minimal_file("X", p));
    ASSERT_TRUE(file) << file.error();
    EXPECT_TRUE(file->preset_modulators.empty());
    EXPECT_TRUE(file->instrument_modulators.empty());
  }
  {
    Pdta p = minimal_pdta();
    // A modulator record is 10 bytes, so 13 hold one record and 3 bytes over. The rest is dropped
    // here, where a partial igen record fails the parse.
    p.find("pmod")->resize(13);
    const auto file = parse_bytes(minimal_file("X", p));
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(file->preset_modulators.size(), 1u);
  }
  // A RIFF size beyond the file: the walk stops at the end of the data.
  {
    Bytes bytes = minimal_file();
    // Bytes 4 to 7 are the RIFF size, low byte first: 0x7FFFFFF0, far more than the file holds.
    bytes[4] = 0xF0;
    bytes[5] = 0xFF;
    bytes[6] = 0xFF;
    bytes[7] = 0x7F;
    const auto file = parse_bytes(bytes);
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(file->presets.size(), 1u);
  }
  // An odd-sized chunk followed by its pad byte, at the top level and inside a list. The
  // top-level pad byte is a printable space, so both positions start a printable id and the
  // padded one must win.
  {
    // After the 3 data bytes the unpadded position reads " LIS" and the padded one "LIST". Both
    // are printable, so a walk that took the first printable id would lose the INFO list and with
    // it the name.
    const Bytes odd_top = concat({chunk("junk", Bytes{'a', 'b', 'c'}, false), Bytes{' '}});
    const Bytes info = list("INFO", concat({chunk("INAM", Bytes{'O', 'd', 'd'}), chunk("ICMT", Bytes{'x'})}));
    const auto file = parse_bytes(riff(concat({odd_top, info, sdta_list(4), minimal_pdta().framed()})));
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(file->name, "Odd");
  }
  // A writer that left the pad byte out after an odd-sized sample list: the walk goes on
  // from the unpadded position when only it starts a header.
  {
    // The list body is 4 + 8 + 41 = 53 bytes, and the next LIST follows at once. Skipping a pad
    // byte would land on "IST" and a size byte, and the preset data would be lost.
    const Bytes sdta = list("sdta", chunk("smpl", Bytes(41, 0x11), false), false);
    const auto file = parse_bytes(riff(concat({info_list("Lite"), sdta, minimal_pdta().framed()})));
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(file->presets.size(), 1u);
    EXPECT_EQ(file->sample_data_size, 41u);
  }
  // Sample data declared beyond the end of the source: its usable size is what is there.
  {
    // The chunk declares 1000 bytes and has 16, so the usable size comes out as 16. pdta stands in
    // front, where the overlong chunk cannot hide it.
    const Bytes sdta = list("sdta", chunk("smpl", Bytes(16, 0), true, 1000));
    const Bytes bytes = riff(concat({minimal_pdta().framed(), sdta}));
    const auto file = parse_bytes(bytes);
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(file->sample_data_offset + file->sample_data_size, bytes.size());
  }
  // No sample data at all.
  {
    // The preset records are enough for a parse to succeed; an offset and size of 0 stand for
    // absent sample data.
    const auto file = parse_bytes(riff(minimal_pdta().framed()));
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(file->sample_data_offset, 0u);
    EXPECT_EQ(file->sample_data_size, 0u);
  }
}

TEST(SoundFontFileTest, LaterSubChunksReplaceEarlierOnes) {
  Pdta p = minimal_pdta();
  // The second phdr replaces the first whole. Appending would leave four headers, and so three
  // presets instead of one.
  p.chunks.push_back({"phdr", concat({phdr("Second", 3, 1, 0), phdr("EOP", 0, 0, 1)})});
  const Bytes info = list("INFO", concat({chunk("INAM", Bytes{'A'}), chunk("INAM", Bytes{'B', 'B'})}));
  const auto file = parse_bytes(riff(concat({info, sdta_list(4), p.framed()})));
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(file->name, "BB");
  ASSERT_EQ(file->presets.size(), 1u);
  EXPECT_EQ(file->presets[0].name, "Second");
}

TEST(SoundFontFileTest, BankNameFromInamOrTheFileStem) {
  struct Case {
    const char* what;
    std::string inam;  // empty: no INAM chunk
    fs::path path;
    std::string name;
  };
  // The name is tried in three steps: the text up to the first NUL or 20 bytes, trimmed; if that
  // is empty, the whole data less its trailing NULs; if that is empty too, the file stem. So
  // "\0Hidden\0\0" fails the first step and passes the second, while "\0\0" falls through to
  // "Organ". Literals with NULs inside need the explicit length, since std::string would otherwise
  // stop at the first one.
  const Case cases[] = {
      {"spaces around and NULs after", std::string("  Grand Bank \0\0\0", 16), "/x/a.sf2", "Grand Bank"},
      {"starts with NUL: whole data less trailing NULs", std::string("\0Hidden\0\0", 9), "/x/a.sf2",
       std::string("\0Hidden", 7)},
      {"no NUL: cut after 20 bytes", "A name that runs past twenty bytes", "/x/a.sf2", "A name that runs pas"},
      {"no INAM: the file stem", "", "/banks/Piano.sf2", "Piano"},
      {"only NULs: the file stem", std::string("\0\0", 2), "/banks/Organ.sf3", "Organ"},
      {"blank: trimmed to nothing, so the whole data", "   ", "/banks/Strings.sf2", "   "},
      {"no INAM, no stem", "", "", ""},
  };
  for (const Case& c : cases) {
    // The ifil chunk keeps the INFO list from being empty in the cases without INAM.
    Bytes info_body = chunk("ifil", Bytes{2, 0, 1, 0});
    if (!c.inam.empty()) info_body = concat({info_body, chunk("INAM", Bytes(c.inam.begin(), c.inam.end()))});
    const auto file = parse_bytes(riff(concat({list("INFO", info_body), minimal_pdta().framed()})), c.path);
    ASSERT_TRUE(file) << c.what << ": " << file.error();
    EXPECT_EQ(file->name, c.name) << c.what;
  }
  // An INAM of 4096 bytes or more is ignored.
  const Bytes big(4096, 'N');
  const auto file = parse_bytes(riff(concat({list("INFO", chunk("INAM", big)), minimal_pdta().framed()})),
                                "/banks/Big.sf2");
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(file->name, "Big");
}

TEST(SoundFontFileTest, PresetsSortByBankThenProgramStably) {
  // phdr takes the program before the bank, so "Drums" is program 0 of bank 128. The two presets
  // at 0:0 have equal keys and must keep their file order, which an unstable sort would not
  // promise.
  Pdta p = minimal_pdta();
  *p.find("phdr") = concat({phdr("Five", 5, 0, 0), phdr("Zero", 0, 0, 0), phdr("Drums", 0, 128, 0),
                            phdr("One", 1, 0, 0), phdr("Zero again", 0, 0, 0), phdr("EOP", 0, 0, 1)});
  const auto file = parse_bytes(minimal_file("X", p));
  ASSERT_TRUE(file) << file.error();
  std::vector<std::string> got;
  for (const PresetInfo& i : file->presets)
    got.push_back(std::to_string(i.bank) + ":" + std::to_string(i.program) + " " + i.name);
  EXPECT_EQ(got, (std::vector<std::string>{"0:0 Zero", "0:0 Zero again", "0:1 One", "0:5 Five", "128:0 Drums"}));
  // A position in presets is therefore no index into preset_headers: position 0 is "Zero" in the
  // first and "Five" in the second.
  EXPECT_EQ(file->preset_headers[0].name, "Five");  // headers stay in file order

  // A single (terminal) header: no presets.
  *p.find("phdr") = phdr("EOP", 0, 0, 0);
  // The last header just closes the list and is not a preset, so one header gives none.
  const auto lone = parse_bytes(minimal_file("X", p));
  ASSERT_TRUE(lone) << lone.error();
  EXPECT_TRUE(lone->presets.empty());
}

TEST(SoundFontFileTest, FixedNamesDecode) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string text;
  };
  // EF BF BD is U+FFFD, the replacement character. The trimmed case ends in U+00A0 and U+3000,
  // which an ASCII-only trim would keep. Literals such as "A\xFF" "B" are split because a hex
  // escape takes in every hex digit that follows, and B is one.
  const Case cases[] = {
      {"20 bytes without NUL: all of them", "ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQRST"},
      {"longer without NUL: the first 20", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ABCDEFGHIJKLMNOPQRST"},
      {"up to the first NUL", std::string("Bass\0junk", 9), "Bass"},
      {"trimmed, Unicode spaces too", "\t Pad\xC2\xA0\xE3\x80\x80", "Pad"},
      {"inner spaces kept", " Fat  Bass ", "Fat  Bass"},
      {"invalid bytes replaced", "A\xFF" "B", "A\xEF\xBF\xBD" "B"},
      {"a truncated sequence is one replacement", "x\xE2\x82", "x\xEF\xBF\xBD"},
      {"an overlong form is one replacement per byte", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"valid UTF-8 kept", "Fl\xC3\xBCgel", "Fl\xC3\xBCgel"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    const Bytes b(c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(decode_fixed_name(b), c.text) << c.what;
  }
  // A 20-byte preset name field without NUL keeps all 20 bytes.
  Pdta p = minimal_pdta();
  *p.find("phdr") = concat({phdr("Twenty Byte Name Xyz", 0, 0, 0), phdr("EOP", 0, 0, 1)});
  const auto file = parse_bytes(minimal_file("X", p));
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(file->presets[0].name, "Twenty Byte Name Xyz");
}

TEST(SoundFontFileTest, RangeReadsCheckTheirBounds) {
  const Bytes block{1, 2, 3, 4, 5};
  const auto src = SoundFontSource::builtin(block);
  EXPECT_EQ(read_soundfont_range(src, 1, 3).value(), (Bytes{2, 3, 4}));
  // An empty read exactly at the end is allowed; the end offset may equal the length.
  EXPECT_EQ(read_soundfont_range(src, 5, 0).value(), Bytes{});
  EXPECT_EQ(read_soundfont_range(src, 3, 3).error(), "bundled soundfont: read past its end");
  // UINT64_MAX + 2 wraps to 1, which would pass a plain comparison with the length 5, so the
  // overflow needs its own check.
  EXPECT_EQ(read_soundfont_range(src, UINT64_MAX, 2).error(), "soundfont: bad offset");

  TempDir dir;
  const fs::path path = dir.path() / "five.sf2";
  write_bytes(path, block);
  const auto file = SoundFontSource::file(path);
  EXPECT_EQ(read_soundfont_range(file, 2, 3).value(), (Bytes{3, 4, 5}));
  EXPECT_EQ(read_soundfont_range(file, 2, 4).error(), "failed to fill whole buffer");
  // A huge declared size fails on the length check, before any buffer is made.
  EXPECT_EQ(read_soundfont_range(file, 0, std::uint64_t{1} << 50).error(), "failed to fill whole buffer");
  // The same wrap on a file: the end would come out as 3, inside the five bytes.
  EXPECT_EQ(read_soundfont_range(file, UINT64_MAX - 1, 5).error(), "soundfont: bad offset");
  EXPECT_EQ(read_soundfont_range(SoundFontSource::file(dir.path() / "none.sf2"), 0, 1).error(),
            (dir.path() / "none.sf2").string() + ": No such file or directory (os error 2)");
  // On Linux a directory can be opened for reading, so a successful open is not enough and the
  // file type has to be checked.
  EXPECT_EQ(read_soundfont_range(SoundFontSource::file(dir.path()), 0, 1).error(),
            dir.path().string() + ": not a regular file");
}

// A reader that blocks would hang this test instead of failing an expectation, since nothing ever
// opens the other end.
TEST(SoundFontFileTest, FifoFailsAtOnce) {
  TempDir dir;
  const fs::path path = dir.path() / "x.sf2";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  // Opening a FIFO for reading with no writer would block; the reader must not.
  const auto r = parse_hydra(SoundFontSource::file(path), path);
  EXPECT_EQ(error_of(r), path.string() + ": not a regular file");
}

TEST(SoundFontFileTest, ParseFromDiskMatchesParseFromMemory) {
  TempDir dir;
  const Bytes bytes = minimal_file();
  write_bytes(dir.path() / "Tiny.sf2", bytes);
  const auto on_disk = parse_hydra(SoundFontSource::file(dir.path() / "Tiny.sf2"), dir.path() / "Tiny.sf2");
  const auto in_memory = parse_bytes(bytes);
  ASSERT_TRUE(on_disk) << on_disk.error();
  ASSERT_TRUE(in_memory);
  // A file source leaves builtin_bytes unset; sample data must then be read from the path.
  EXPECT_FALSE(on_disk->builtin_bytes);
  EXPECT_EQ(on_disk->name, in_memory->name);
  EXPECT_EQ(on_disk->sample_data_offset, in_memory->sample_data_offset);
  EXPECT_EQ(on_disk->sample_data_size, in_memory->sample_data_size);
  EXPECT_EQ(on_disk->samples.size(), in_memory->samples.size());
}

// The kept pdta data is capped for the whole file, not only for each sub-chunk: a virtual
// source whose pdta list holds two sub-chunks of 130 MiB each fails before the second is read.
TEST(SoundFontFileTest, HydraDataIsCappedForTheWholeFile) {
  // Each part is 136,314,880 bytes, under the limit for one sub-chunk, but the two make
  // 272,629,760, above 256 MiB. Only a running total can refuse them.
  constexpr std::uint64_t kPart = 130ull * 1024 * 1024;
  // The large declared RIFF size covers both parts, so the walk does not end at the 12-byte
  // header.
  Bytes head = riff(Bytes{}, "RIFF", "sfbk", 0x7FFFFFF0);
  const std::uint64_t list_at = head.size();
  Bytes list_header;
  put_text(list_header, "LIST");
  // The list size counts its type and both sub-chunks with their 8-byte headers: 4 + 2 * (8 +
  // kPart) = 272,629,780, which fits 32 bits.
  put_u32(list_header, static_cast<std::uint32_t>(4 + 2 * (8 + kPart)));
  put_text(list_header, "pdta");
  const std::uint64_t first_at = list_at + 12;
  const std::uint64_t second_at = first_at + 8 + kPart;
  const std::uint64_t length = second_at + 8 + kPart;
  std::uint64_t bytes_read = 0;
  // Stands in for a file of about 260 MiB: each read gets zeros with the header bytes that fall in
  // its range laid over them, and its size is added to bytes_read.
  const auto reader = [&](std::uint64_t offset, std::uint64_t size) -> std::expected<Bytes, std::string> {
    bytes_read += size;
    Bytes out(size, 0);
    const auto place = [&](std::uint64_t at, const Bytes& b) {
      // Copies just the bytes inside the requested range, so headers come out right however the
      // parser splits its reads. The lower bound is tested first because the index is unsigned.
      for (std::size_t i = 0; i < b.size(); ++i)
        if (at + i >= offset && at + i < offset + size) out[at + i - offset] = b[i];
    };
    place(0, head);
    place(list_at, list_header);
    Bytes sub;
    // 136,314,880 is no multiple of 38, so the expected text also shows that the total is checked
    // before the record size of phdr.
    put_text(sub, "phdr");
    put_u32(sub, static_cast<std::uint32_t>(kPart));
    place(first_at, sub);
    sub.clear();
    put_text(sub, "pgen");
    put_u32(sub, static_cast<std::uint32_t>(kPart));
    place(second_at, sub);
    return out;
  };
  EXPECT_EQ(error_of(parse_hydra_with(reader, length, "/v.sf2")), "hydra chunk too large");
  EXPECT_LT(bytes_read, kPart + 1024);  // the second sub-chunk was never read
}

}  // namespace
}  // namespace moravox
