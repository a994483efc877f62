// The dispatcher of the page's commands.
//
// The page reaches the backend only through named commands. The shell hands every call to
// `dispatch_command`: a command name, a payload (normally a JSON object of arguments, or
// raw bytes), a reply handle that answers exactly once, and the managed application state.
// One table, `command_table()`, lists every command with its mode and its arguments; from it
// the dispatcher finds the command, checks the arguments in the table's order and runs the
// handler, either at once on the delivering thread (sync) or as a task on a small pool of
// workers (async). The dispatcher knows nothing of the window and keeps no state of its own.
//
// Answers travel as JSON text. A rejection always carries a JSON string holding the error
// text (`reject_envelope`), so the shell and the page read every failure the same way.
#pragma once

#include <any>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "app/app_state.hpp"
#include "json/json_value.hpp"

namespace moravox {

// ---- Replies ---------------------------------------------------------------------------

// What a rejection carries: the error text as a JSON string.
std::string reject_envelope(std::string_view error);

// The answer of a command: JSON text on success, the error text otherwise.
using CommandAnswer = std::expected<std::string, std::string>;
inline CommandAnswer null_answer() { return std::string("null"); }

// The reply handle of one call. It answers once: the first resolve or reject is delivered,
// later ones are ignored. A handle dropped without an answer rejects with
// kUnansweredCallText, so the page's promise always settles.
class CommandReply {
 public:
  // Receives (true, JSON text of the answer) or (false, JSON text of the rejection).
  using Deliver = std::function<void(bool resolved, std::string json_text)>;

  CommandReply() = default;
  explicit CommandReply(Deliver deliver) : deliver_(std::move(deliver)) {}
  CommandReply(CommandReply&& other) noexcept : deliver_(std::exchange(other.deliver_, nullptr)) {}
  CommandReply& operator=(CommandReply&& other) noexcept;
  CommandReply(const CommandReply&) = delete;
  CommandReply& operator=(const CommandReply&) = delete;
  ~CommandReply();

  void resolve_text(std::string json_text);
  void reject(std::string_view error);
  void answer(CommandAnswer answer);
  bool pending() const { return static_cast<bool>(deliver_); }

 private:
  Deliver deliver_;
};

inline constexpr std::string_view kUnansweredCallText = "the command ended without an answer";

// ---- Calls -----------------------------------------------------------------------------

struct RawBytes {
  std::vector<std::uint8_t> bytes;
};
using CommandPayload = std::variant<json::Json, RawBytes>;

struct CommandCall {
  std::string name;
  CommandPayload payload = json::Json::object();
  CommandReply reply;
  std::shared_ptr<AppState> state;  // the shell's managed state
};

// ---- The table -------------------------------------------------------------------------

enum class RunMode : std::uint8_t { Sync, Async };

// Argument types and the text their readers expect.
enum class ArgKind : std::uint8_t {
  Bool,        // a boolean
  String,      // a string
  Byte,        // integer 0..255 (u8)
  Unsigned,    // integer from 0, 64-bit count (usize)
  Unsigned32,  // integer from 0, 32-bit (u32)
  Signed32,    // signed 32-bit integer (i32)
  Number,      // any number, taken as a 32-bit float (f32)
  Strings,     // an array of strings
  Record,      // an object or array read by the argument's own reader
};

// Reads a record argument from its value; the error is the reader's message.
using RecordReader = std::expected<std::any, std::string> (*)(const json::Json& value);

struct ArgEntry {
  std::string_view key;
  ArgKind kind = ArgKind::String;
  bool optional = false;
  RecordReader reader = nullptr;  // ArgKind::Record only
};

// The arguments of one call, in the table's order. Required ones are always present;
// optional ones are absent when the member was missing or null.
class CommandArgs {
 public:
  explicit CommandArgs(std::vector<std::any> values) : values_(std::move(values)) {}
  bool present(std::size_t i) const { return values_.at(i).has_value(); }
  template <class T>
  T& get(std::size_t i) {
    return std::any_cast<T&>(values_.at(i));
  }
  template <class T>
  std::optional<T> optional(std::size_t i) const {
    if (!present(i)) return std::nullopt;
    return std::any_cast<const T&>(values_.at(i));
  }
  // Value types: Bool bool, String std::string, Byte std::uint8_t, Unsigned std::uint64_t,
  // Unsigned32 std::uint32_t, Signed32 std::int32_t, Number float, Strings
  // std::vector<std::string>, Record what its reader gives.

 private:
  std::vector<std::any> values_;
};

struct CommandEntry;
using CommandHandler = CommandAnswer (*)(AppState& state, CommandArgs& args, const CommandEntry& entry);

struct CommandEntry {
  std::string_view name;
  RunMode mode = RunMode::Sync;
  std::span<const ArgEntry> args;
  CommandHandler handler = nullptr;
};

// Every command, in the order of its group.
std::span<const CommandEntry> command_table();
// Exact, case-sensitive lookup; nullptr for an unknown name.
const CommandEntry* find_command(std::string_view name);

// The handler of a command whose subsystem is not part of this build.
CommandAnswer not_available(AppState& state, CommandArgs& args, const CommandEntry& entry);
std::string not_available_text(std::string_view name);

// ---- Argument errors -------------------------------------------------------------------

// "invalid args `KEY` for command `NAME`: CAUSE"
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view cause);
// Reads the table's arguments from a payload, first failure only.
std::expected<CommandArgs, std::string> read_command_args(const CommandEntry& entry, const CommandPayload& payload);

// ---- Running -----------------------------------------------------------------------------

// The workers of the asynchronous commands. Tasks run in any order on any worker; a task
// that throws is caught by the command runner, never here.
class TaskPool {
 public:
  explicit TaskPool(std::size_t workers = 4);
  ~TaskPool();  // runs what is queued, then joins the workers
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void post(std::function<void()> task);
  std::size_t workers() const { return threads_.size(); }

 private:
  void run();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// Reads the arguments and runs the handler on this thread, then answers the call. A handler
// that throws rejects the call with the failed-task text (task.hpp).
void run_command(const CommandEntry& entry, CommandCall& call);

// Takes over the call when the name is known: a sync command has answered when this
// returns, an async one answers later from its task. For an unknown name the call is left
// untouched and false is returned.
bool dispatch_command(CommandCall&& call, TaskPool& pool);

// The shell's side: dispatches, and rejects an unknown name with "Command NAME not found".
void deliver_command(CommandCall&& call, TaskPool& pool);
std::string unknown_command_text(std::string_view name);

// The twenty genres of `sequence_genres`, in order.
std::span<const std::string_view> sequence_genre_names();

}  // namespace moravox
