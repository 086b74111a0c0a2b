#include "services/update_install.hpp"

#include <algorithm>
#include <atomic>

#include "log/log.hpp"
#include "runtime/scope_exit.hpp"
#include "services/update_state.hpp"

namespace vekora::services {

namespace {

// True from the entry of one run to its end, whichever way it ends.
std::atomic<bool> UPDATE_IN_PROGRESS{false};

rt::Task<Status> install_newest(const platform::AppHandle& app, const InstallDeps& deps) {
  auto updater = build_updater(app, deps.updater);
  if (!updater) co_return fail(std::move(updater).error());
  auto update = co_await updater->check(app->runtime());
  if (!update) co_return fail(std::move(update).error());
  if (!*update) co_return Status();

  publish_update_state(app, UpdateState::downloading(0));
  // The progress runs on the download's thread, one chunk after another, so the publications
  // keep their order.
  auto progress = std::make_shared<DownloadProgress>();
  // Named rather than a temporary inside the co_await: g++ 12 destroys such a temporary twice.
  DownloadProgressFn on_progress = [app, progress](std::size_t length,
                                                   std::optional<std::uint64_t> announced) {
    if (const auto percent = progress->on_chunk(length, announced)) {
      publish_update_state(app, UpdateState::downloading(*percent));
    }
  };
  auto verified =
      co_await updater->download(app->runtime(), **update, deps.program_file, std::move(on_progress));
  if (!verified) co_return fail(std::move(verified).error());
  if (auto installed = updater->install(std::move(*verified)); !installed) co_return installed;
  // The program's file is this release now: checks compare with it until the restart.
  deps.updater.installed->replace((*update)->version);
  publish_update_state(app, UpdateState::ready());
  co_return Status();
}

}  // namespace

std::optional<std::uint8_t> DownloadProgress::on_chunk(std::uint64_t chunk_length,
                                                       std::optional<std::uint64_t> announced) {
  total_ += chunk_length;
  if (!announced || *announced == 0) return std::nullopt;
  const std::uint64_t percent = std::min<std::uint64_t>(total_ * 100 / *announced, 100);
  if (percent == last_percent_) return std::nullopt;
  last_percent_ = percent;
  return static_cast<std::uint8_t>(percent);
}

rt::Task<Result<void, std::string>> update_install(platform::AppHandle app, InstallDeps deps) {
  if (UPDATE_IN_PROGRESS.exchange(true)) co_return Result<void, std::string>();
  // Cleared on every way out, a cancelled run too, so the user can try again at once.
  const rt::ScopeExit clear{[] { UPDATE_IN_PROGRESS.store(false); }};
  const Status installed = co_await install_newest(app, deps);
  if (installed) co_return Result<void, std::string>();
  UPDATE_IN_PROGRESS.store(false);
  const std::string text = installed.error().full_text();
  log_line("업데이트 설치 실패: " + text);
  co_return fail(text);
}

}  // namespace vekora::services
