// The commands the pages can call, one entry each: the name, the arguments in reading order,
// whether the body runs inline on the main thread or as a task, and the body.
//
//   table.add(sync_command(protocol::commands::OVERLAY_SET_VISIBLE,
//                          [](const platform::AppHandle& app, bool visible) -> Answer { … },
//                          bool_arg(protocol::args::VISIBLE)));
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "bridge/command_call.hpp"
#include "commands/arguments.hpp"
#include "core/result.hpp"
#include "runtime/asio.hpp"

namespace vekora::commands {

// A body's answer: the value as compact JSON text ("null" for nothing), or the failure text.
using Answer = Result<std::string, std::string>;

inline Answer null_answer() { return std::string("null"); }

struct CommandEntry {
  enum class Kind { Sync, Async };
  std::string_view name;
  Kind kind = Kind::Sync;
  // Reads the arguments and runs the body: on the main thread (Sync) or as a task (Async).
  std::function<Answer(const bridge::CommandCall&)> run_sync;
  std::function<rt::Task<Answer>(bridge::CommandCall)> run_async;
  // What a synchronous body may need done first that would keep the main thread waiting (the
  // session key from the keyring): when needed() says so, run() goes to the blocking pool and
  // the body runs on the main thread afterwards, the call answered then by its id.
  struct Preparation {
    std::function<bool()> needed;  // main thread; never blocks
    std::function<void()> run;
  };
  std::optional<Preparation> prepare;
};

// The entry with the preparation its body needs first.
inline CommandEntry prepared_first(CommandEntry entry, CommandEntry::Preparation preparation) {
  entry.prepare = std::move(preparation);
  return entry;
}

class CommandTable {
 public:
  // A name may be added once.
  void add(CommandEntry entry);
  const CommandEntry* find(std::string_view name) const;

 private:
  std::unordered_map<std::string_view, CommandEntry> entries_;
};

namespace detail {

// Reads the arguments in order and calls f with them; the first argument that fails is the answer.
template <class F>
Answer with_arguments(const bridge::CommandCall&, F&& f) {
  return f();
}
template <class F, class T, class... Rest>
Answer with_arguments(const bridge::CommandCall& call, F&& f, const Arg<T>& first, const Arg<Rest>&... rest) {
  auto value = read_argument(call, first);
  if (!value) return fail(std::move(value.error()));
  return with_arguments(
      call, [&](const Rest&... more) { return f(*value, more...); }, rest...);
}

}  // namespace detail

// body(const platform::AppHandle&, const T&...) -> Answer, run inline.
template <class Body, class... T>
CommandEntry sync_command(std::string_view name, Body body, Arg<T>... args) {
  return {name, CommandEntry::Kind::Sync,
          [body = std::move(body), args...](const bridge::CommandCall& call) -> Answer {
            return detail::with_arguments(
                call, [&](const T&... values) { return body(call.app, values...); }, args...);
          },
          nullptr, std::nullopt};
}

// body(platform::AppHandle, T...) -> rt::Task<Answer>, run as a task that reads its own arguments.
template <class Body, class... T>
CommandEntry async_command(std::string_view name, Body body, Arg<T>... args) {
  return {name, CommandEntry::Kind::Async, nullptr,
          [body = std::move(body), args...](bridge::CommandCall call) -> rt::Task<Answer> {
            std::optional<std::tuple<T...>> values;
            auto read = detail::with_arguments(
                call,
                [&](const T&... v) -> Answer {
                  values.emplace(v...);
                  return null_answer();
                },
                args...);
            if (!read) co_return read;
            // Named before it is awaited: g++ 12 destroys a temporary held by co_await twice.
            auto task = std::apply([&](T&... v) { return body(call.app, std::move(v)...); }, *values);
            co_return co_await std::move(task);
          },
          std::nullopt};
}

}  // namespace vekora::commands
