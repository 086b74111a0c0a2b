#include "commands/dispatcher.hpp"

#include <cassert>

#include "runtime/runtime.hpp"

namespace vekora::commands {

namespace {

void deliver(const bridge::Responder& responder, Answer answer) {
  if (answer) {
    responder.resolve(std::move(*answer));
  } else {
    responder.reject(Json(std::move(answer.error())));
  }
}

// Holds its own copy of the body, so the task needs nothing of the table.
rt::Task<void> run_task(std::function<rt::Task<Answer>(bridge::CommandCall)> run, bridge::CommandCall call) {
  const bridge::Responder responder = call.responder;
  deliver(responder, co_await run(std::move(call)));
}

// The preparation off the main thread, then the body back on it.
rt::Task<void> run_prepared(std::function<void()> prepare,
                            std::function<Answer(const bridge::CommandCall&)> run, bridge::CommandCall call) {
  auto prepared = call.app->runtime().spawn_blocking(std::move(prepare));
  (void)co_await std::move(prepared);
  const platform::AppHandle app = call.app;
  (void)app->run_on_main(
      [run = std::move(run), call = std::move(call)] { deliver(call.responder, run(call)); });
}

}  // namespace

void CommandTable::add(CommandEntry entry) {
  const auto name = entry.name;
  [[maybe_unused]] const bool added = entries_.emplace(name, std::move(entry)).second;
  assert(added && "a command name is added once");
}

const CommandEntry* CommandTable::find(std::string_view name) const {
  const auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : &it->second;
}

bool dispatch_command(const CommandTable& table, bridge::CommandCall call) {
  const CommandEntry* entry = table.find(call.command);
  if (!entry) return false;
  if (entry->kind == CommandEntry::Kind::Sync && entry->prepare && entry->prepare->needed()) {
    call.app->runtime().spawn(run_prepared(entry->prepare->run, entry->run_sync, std::move(call)));
  } else if (entry->kind == CommandEntry::Kind::Sync) {
    deliver(call.responder, entry->run_sync(call));
  } else {
    // Detached: nobody waits for the task or cancels it; it answers the call itself.
    call.app->runtime().spawn(run_task(entry->run_async, std::move(call)));
  }
  return true;
}

bridge::CommandHandler invoke_handler(std::shared_ptr<const CommandTable> table) {
  return [table = std::move(table)](bridge::CommandCall call) {
    return dispatch_command(*table, std::move(call));
  };
}

}  // namespace vekora::commands
