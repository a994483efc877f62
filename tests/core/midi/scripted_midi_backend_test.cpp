// The folder-driven MIDI back end: its two file forms, ports read again at every client,
// and messages delivered in name order once a connection is open.
#include "midi/scripted_midi_backend.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace moravox {
namespace {
namespace fs = std::filesystem;

TEST(ScriptedMidi, PortLinesAndMessagesParseOrAreLeftOut) {
  // Fields are client, port, music flag, client name and port name, split by tabs. A carriage
  // return and a missing last newline are tolerated. Three lines are dropped: one without fields,
  // one with "x" as its port and one with the flag 2.
  const auto ports = parse_scripted_ports(
      "0\t0\t0\tSystem\tTimer\n24\t0\t1\tKeys\tKeys MIDI 1\r\nbad line\n5\tx\t1\ta\tb\n7\t1\t2\ta\tb\n9\t2\t1\tA\tB");
  ASSERT_EQ(ports.size(), 3u);
  EXPECT_EQ(ports[0].address, (MidiPortAddress{0, 0}));
  EXPECT_FALSE(ports[0].music);
  EXPECT_EQ(ports[1].port_name, "Keys MIDI 1");
  EXPECT_TRUE(ports[1].music);
  EXPECT_EQ(ports[2].address, (MidiPortAddress{9, 2}));

  // Tokens are hex bytes, and extra spaces between them do no harm. One bad token discards the
  // whole message: "b0 1x" gives nothing, not a lone 0xB0.
  const struct {
    const char* text;
    std::optional<std::vector<std::uint8_t>> bytes;
  } messages[] = {
      {"b0 15 7f\n", std::vector<std::uint8_t>{0xB0, 0x15, 0x7F}},
      {"90  3c 64", std::vector<std::uint8_t>{0x90, 0x3C, 0x64}},
      {"", std::nullopt},
      {"b0 1x", std::nullopt},
      {"b00 15", std::nullopt},
      {"-1", std::nullopt},
  };
  for (const auto& m : messages) EXPECT_EQ(parse_scripted_message(m.text), m.bytes) << m.text;
}

TEST(ScriptedMidi, PortsFollowTheFileAndMessagesReachTheConnectionInOrder) {
  // The process id keeps test runs at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("moravox-scripted-midi-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "send");
  // Whole files only, as a writer must give them: the watcher may look at any moment.
  const auto write = [](const fs::path& p, const std::string& text) {
    const fs::path part = p.string() + ".part";
    // The temporary stream closes at the end of this statement, so the text is complete before the
    // rename gives the file its final name.
    std::ofstream(part, std::ios::binary) << text;
    fs::rename(part, p);
  };
  write(dir / "ports", "24\t0\t1\tKeys\tKeys MIDI 1\n");
  auto backend = make_scripted_midi_backend(dir);

  auto first = backend->open_client("scan");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ((*first)->input_ports(), (std::vector<MidiPortAddress>{{24, 0}}));
  write(dir / "ports", "");  // unplugged
  auto second = backend->open_client("scan");
  EXPECT_TRUE((*second)->input_ports().empty());
  write(dir / "ports", "28\t0\t1\tKeys\tKeys MIDI 1\n");

  // Written before any connection: they wait for one.
  write(dir / "send" / "2.hex", "b0 15 00");
  write(dir / "send" / "1.hex", "b0 15 7f");
  // Guards `got`, which the callback fills on another thread.
  std::mutex mutex;
  std::vector<std::vector<std::uint8_t>> got;
  auto client = backend->open_client("input");
  auto connection = backend->connect(std::move(*client), {28, 0}, "in", [&](std::uint64_t, std::span<const std::uint8_t> b) {
    std::lock_guard held(mutex);
    got.emplace_back(b.begin(), b.end());
  });
  ASSERT_TRUE(connection.has_value()) << connection.error();
  // An upper limit for slow machines; the loop ends as soon as both messages are there.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    {
      std::lock_guard held(mutex);
      if (got.size() == 2) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  {
    std::lock_guard held(mutex);
    EXPECT_EQ(got, (std::vector<std::vector<std::uint8_t>>{{0xB0, 0x15, 0x7F}, {0xB0, 0x15, 0x00}}));
  }
  EXPECT_TRUE(fs::is_empty(dir / "send"));
  // Closed before the folder goes and while the variables used by the callback still exist.
  connection->reset();
  backend.reset();
  fs::remove_all(dir);
}

}  // namespace
}  // namespace moravox
