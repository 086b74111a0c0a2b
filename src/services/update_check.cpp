/*
 * Runs the periodic update check. Each round builds a fresh updater from the endpoint variable and
 * the version installed this run, asks it for a newer release, and publishes any release found as
 * the available state. Every failure is only logged. The first wait comes from a variable read
 * once at the start, while the endpoint variable is read every round. The installed-version slot
 * is shared with the install command.
 */
#include "services/update_check.hpp"

#include <boost/url/parse.hpp>

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "core/unicode.hpp"
#include "log/log.hpp"
#include "runtime/time.hpp"
#include "services/release_notes.hpp"
#include "services/update_state.hpp"

namespace vekora::services {

namespace {

std::optional<std::string_view> variable(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  // Unset or invalid UTF-8 counts as absent; an empty value is present and is used as it stands.
  if (value == nullptr || !unicode::is_valid_utf8(value)) return std::nullopt;
  return std::string_view(value);
}

rt::Task<void> check_once(const platform::AppHandle& app, const UpdaterDeps& deps) {
  auto updater = build_updater(app, deps);
  if (!updater) {
    log_line("업데이트 확인 준비 실패: " + updater.error().full_text());
    co_return;
  }
  auto update = co_await updater->check(app->runtime());
  if (!update) {
    log_line("업데이트 확인 실패: " + update.error().full_text());
    co_return;
  }
  if (!*update) {
    log_line("업데이트 없음 — 최신 버전");
    co_return;
  }
  const Release& release = **update;
  const std::string notes = release.notes.value_or("");
  const bool urgent = is_urgent_release(notes);
  log_line("업데이트 발견: v" + release.version + " (긴급: " + (urgent ? "true" : "false") + ")");
  // The version gets a "v" in front, and the raw notes decide urgency before cleaning removes the
  // marker from the lines.
  publish_update_state(app, UpdateState::available("v" + release.version, release_note_lines(notes), urgent));
}

}  // namespace

std::chrono::milliseconds first_update_delay(std::optional<std::string_view> value,
                                             std::chrono::milliseconds fallback) {
  if (!value) return fallback;
  std::string_view digits = *value;
  // "+120" gives 120 s; "++1", "-5", " 5" and "" give the fallback; "0" means no wait at all.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  // from_chars would take a second sign or stop early; only digits to the end count.
  if (digits.empty() || digits.find_first_not_of("0123456789") != digits.npos) return fallback;
  std::uint64_t seconds = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), seconds);
  if (ec != std::errc() || end != digits.data() + digits.size()) return fallback;
  // Beyond what a wait can hold the loop simply never checks, as the number asks.
  constexpr auto max_seconds = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(rt::Duration::max()).count());
  return std::chrono::seconds(std::min(seconds, max_seconds / 2));
}

std::shared_ptr<InstalledVersion> installed_this_run() {
  // One slot for the process, created on the first call; every caller gets the same pointer.
  static const auto installed = std::make_shared<InstalledVersion>();
  return installed;
}

Result<Updater> build_updater(const platform::AppHandle&, const UpdaterDeps& deps) {
  const auto endpoint = variable(UPDATE_ENDPOINT_VARIABLE).value_or(deps.default_endpoint);
  // An endpoint that is not an absolute URI, including an empty one, fails here, before the
  // builder's https check.
  const auto url = boost::urls::parse_absolute_uri(endpoint);
  if (!url) return fail(Error("업데이트 엔드포인트 URL 오류: " + url.error().message()));
  UpdaterBuilder builder(
      {deps.pubkey, deps.installed->get().value_or(deps.current_version), deps.max_download});
  if (auto set = builder.endpoints({std::string(endpoint)}); !set) {
    return fail(Error("업데이트 엔드포인트 설정 오류: " + set.error().full_text()));
  }
  return builder.build();
}

rt::Task<void> update_check_task(platform::AppHandle app, BackgroundTimings timings, UpdaterDeps deps) {
  co_await rt::sleep_for(
      first_update_delay(variable(UPDATE_FIRST_DELAY_VARIABLE), timings.update_first_delay));
  for (;;) {
    co_await check_once(app, deps);
    co_await rt::sleep_for(timings.update_interval);
  }
}

}  // namespace vekora::services
