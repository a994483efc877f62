// The classical player: performs a composed piece in real time inside the audio callback.
//
// It keeps the notes of the section under the playhead and of the following one, composes
// synchronously with its own composer only when it starts or jumps (or a result is late),
// and asks the composer thread for every further section ahead of time, picking results up
// by try-lock only. All control runs on a fixed grid of 128-frame sub-blocks, whatever the
// host's block size; notes go to the part engines, the sound-set bank or the built-in
// voices, and the hall and master chain finish the sound. Nothing allocates after
// construction, and the player never waits for the composer thread.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "classical/composer_thread.hpp"
#include "classical/hall.hpp"
#include "classical/mod.hpp"
#include "classical/orch.hpp"
#include "classical/scheduling.hpp"
#include "stack.hpp"

namespace moravox::classical {

inline constexpr std::uint64_t kNoSection = ~std::uint64_t{0};

class ClassicalPlayer final : public ClassicalStackPlayer {
 public:
  // `composer` is the running composer thread (none: the player composes every section
  // itself); `humanise_seed` fixes the humanising draws for repeatable renders (none: seeded
  // from the clock).
  ClassicalPlayer(double sample_rate, std::optional<ComposerThread> composer,
                  std::optional<std::uint32_t> humanise_seed = std::nullopt);
  ~ClassicalPlayer() override;

  // StackPlayer / ClassicalStackPlayer.
  void set_tempo(double bpm) override { host_tempo_ = bpm; }
  void render(std::span<float> left, std::span<float> right) override;
  void apply_settings(const moravox::ClassicalSettings& settings) override;
  void set_playing(bool play) override { play_request_ = play; }
  void add_seek(std::int32_t bars) override;
  void request_stop() override { stop_request_ = true; }
  void set_host_transport(const HostTransport& transport) override { host_ = transport; }
  std::unique_ptr<Engine> swap_part_patch(std::uint64_t slot, std::unique_ptr<Engine> engine) override;
  std::unique_ptr<Engine> swap_sound_set_patch(std::uint64_t slot, std::unique_ptr<Engine> engine) override;
  moravox::ClsStatus status() const override;

  void apply_classical_settings(const ClassicalSettings& settings);
  // Quarter notes per minute at the playhead, with the section-end rubato or the host's tempo.
  double current_tempo() const;

  // For tests and tools.
  double position() const { return position_; }
  bool running() const { return running_; }
  const MovementPlan& plan() const { return plan_; }
  const PlayerSection& current_section() const { return *current_; }
  const PlayerSection& next_section() const { return *next_; }
  const ClassicalSettings& settings() const { return settings_; }
  bool has_composer_thread() const { return slots_.request != nullptr; }
  const ComposerSlots& composer_slots() const { return slots_; }
  std::uint64_t sample_clock() const { return sample_clock_; }
  std::uint64_t sync_composes() const { return sync_composes_; }
  std::uint64_t thread_results() const { return thread_results_; }
  // A jump is being composed on the composer thread; the player plays nothing new meanwhile.
  bool awaiting_jump() const { return awaiting_jump_; }
  void set_position_for_test(double ticks) { position_ = ticks; }

 private:
  void run_sub_block();
  void update_transport();
  void queue_movement(std::uint32_t movement, std::int64_t tick);
  // Plans and composes where the player is to go: on the composer thread when there is one
  // (the player waits silently until `pick_up_jump` swaps the score in), else at once.
  void jump(JumpRequest request);
  bool try_submit_jump(const JumpRequest& request);
  void pick_up_jump();
  void land(const MovementPlan& plan, std::int64_t tick, const CarryState& carry, std::uint8_t style);
  void pause();
  void schedule();
  void end_of_movement();
  void prepare_next();
  void pick_up_result();
  bool try_submit_request(const ComposeRequest& request);
  void request_after_next();
  void compose_into(PlayerSection& section, std::uint64_t index, std::int64_t start);
  void silence();
  void render_sound();
  bool host_playing() const { return settings_.sync_host && host_.playing; }
  double host_quarters() const;

  double rate_;
  HostTransport host_{};
  double host_tempo_ = 120.0;
  ClassicalSettings settings_{};

  BuiltinOrchestra orchestra_;
  ClassicalHall hall_;
  PatchSlots parts_{kClassicalSlots};
  PatchSlots bank_{kSoundSetSlots};
  std::array<float, kPartCount> gain_targets_{};
  std::array<float, kPartCount> gains_{};
  std::array<float, kPartCount> pan_targets_{};
  std::array<float, kPartCount> pans_{};
  std::array<float, kPartCount> builtin_peak_{};
  std::array<float, kPartCount> part_meter_{};
  bool baroque_ = false;

  std::unique_ptr<Composer> composer_;
  std::array<PlayerSection, 3> sections_{};
  PlayerSection* current_ = &sections_[0];
  PlayerSection* next_ = &sections_[1];
  PlayerSection* incoming_ = &sections_[2];
  MovementPlan plan_{};
  CarryState outgoing_carry_{};
  CarryState incoming_carry_{};
  std::optional<ComposeRequest> pending_request_;
  std::optional<JumpRequest> pending_jump_;  // not yet in the jump slot
  JumpRequest awaited_jump_{};
  bool awaiting_jump_ = false;

  ComposerSlots slots_{};
  std::unique_ptr<ComposerHandle> composer_handle_;
  std::uint64_t generation_ = 0;

  double position_ = 0.0;
  std::int64_t movement_length_ = 0;
  double auto_timer_ = 0.0;
  std::uint64_t sample_clock_ = 0;
  std::array<std::uint64_t, kInstrumentCount> last_end_{};
  int cursor_ = kOrchSubBlock;
  double last_activity_ = -std::numeric_limits<double>::infinity();
  double seconds_ = 0.0;
  std::uint32_t plan_seed_ = 2024;
  std::uint8_t plan_style_ = 1;
  std::uint8_t plan_ensemble_ = 0;
  std::int32_t pending_seek_ = 0;
  Mulberry32 humanise_;
  bool incoming_ready_ = false;
  bool running_ = false;
  bool play_request_ = false;
  bool previous_host_running_ = false;
  bool auto_pending_ = false;
  bool fresh_plan_ = true;
  bool stop_request_ = false;
  std::uint64_t sync_composes_ = 0;
  std::uint64_t thread_results_ = 0;
};

// The engine's classical settings block as the player's settings.
ClassicalSettings classical_settings_from_block(const moravox::ClassicalSettings& block);

}  // namespace moravox::classical
