#include "services/updater/updater.hpp"

#include <boost/url/parse.hpp>

#include <chrono>

#include "core/http_status.hpp"
#include "net/http_client.hpp"

namespace vekora::services {

namespace {

using namespace std::chrono_literals;

// The manifest is small; the artifact is the whole program, on a slow line too.
constexpr auto MANIFEST_TIMEOUT = 30s;
constexpr auto DOWNLOAD_TIMEOUT = 15min;

bool is_success(unsigned status) { return status >= 200 && status <= 299; }

Error cannot_write_into(const std::filesystem::path& folder, const Error& cause) {
  return Error("cannot write the update into " + folder.string(), cause);
}

}  // namespace

Status UpdaterBuilder::endpoints(std::vector<std::string> urls) {
  for (const auto& url : urls) {
    const auto parsed = boost::urls::parse_absolute_uri(url);
    if (!parsed) return fail(Error("not a URL: " + url));
    if (parsed->scheme_id() != boost::urls::scheme::https) {
      return fail(Error("only https update endpoints are allowed: " + url));
    }
  }
  endpoints_ = std::move(urls);
  return {};
}

Result<Updater> UpdaterBuilder::build() const {
  if (endpoints_.empty()) return fail(Error("the updater has no endpoint"));
  auto key_file = decode_base64(settings_.pubkey);
  if (!key_file) return fail(Error("the updater's public key is not base64"));
  auto key = parse_minisign_public_key(*key_file);
  if (!key) return fail(std::move(key).error());
  const auto current = parse_version(settings_.current_version);
  if (!current)
    return fail(Error("the program's version is not a semantic version: " + settings_.current_version));
  return Updater(endpoints_.front(), *key, *current, settings_.max_download);
}

rt::Task<Result<std::optional<Release>>> Updater::check(rt::Runtime& runtime) const {
  auto client = net::HttpClient::create({.timeout = MANIFEST_TIMEOUT});
  if (!client) co_return fail(std::move(client).error());
  // Requests are named, never temporaries inside a co_await (g++ 12 destroys those twice).
  auto request = net::HttpRequest::get(endpoint_);
  auto answer = co_await client->send(runtime, std::move(request));
  if (!answer) co_return fail(Error("could not fetch the update manifest", Error(answer.error().message)));
  if (answer->status == 204) co_return std::optional<Release>();
  if (!is_success(answer->status)) {
    co_return fail(Error("the update server answered " + http_status_text(answer->status)));
  }
  auto release = parse_manifest(answer->body);
  if (!release) co_return fail(std::move(release).error());
  if (release->parsed_version <= current_) co_return std::optional<Release>();
  co_return std::optional<Release>(std::move(*release));
}

rt::Task<Result<platform::PendingFile>> Updater::download(rt::Runtime& runtime, const Release& release,
                                                          const std::filesystem::path& program_file,
                                                          DownloadProgressFn on_progress) const {
  // The signature is read first: a release whose signature can't even be read is not fetched.
  auto signature_file = decode_base64(release.signature);
  if (!signature_file) co_return fail(Error("the update's signature is not base64"));
  auto signature = parse_minisign_signature(*signature_file);
  if (!signature) co_return fail(std::move(signature).error());
  // The signature keeps foreign code out, but over plain http anyone on the way could feed an
  // endless download or any older build that was ever signed.
  const auto address = boost::urls::parse_absolute_uri(release.url);
  if (!address || address->scheme_id() != boost::urls::scheme::https) {
    co_return fail(Error("the update's download address is not https: " + release.url));
  }
  if (program_file.empty()) co_return fail(Error("the program's own file is not known"));

  using std::filesystem::perms;
  const auto mode =
      perms::owner_all | perms::group_read | perms::group_exec | perms::others_read | perms::others_exec;
  auto created = platform::PendingFile::create(program_file, mode);
  // Most often a folder the user may not write: a copy installed by a package manager, which is
  // updated through it.
  if (!created) co_return fail(cannot_write_into(program_file.parent_path(), created.error()));
  // This task owns the file, so it is gone when the task returns. The transfer only borrows it:
  // a transfer that goes on after the task was cancelled finds it gone and stops.
  auto file = std::make_shared<platform::PendingFile>(std::move(*created));

  auto client = net::HttpClient::create({.timeout = DOWNLOAD_TIMEOUT, .max_body = max_download_});
  if (!client) co_return fail(std::move(client).error());
  auto request = net::HttpRequest::get(release.url);
  request.body_sink = [borrowed = std::weak_ptr(file), folder = program_file.parent_path(),
                       on_progress = std::move(on_progress)](const net::HttpResponse& head,
                                                             std::string_view chunk) -> Status {
    if (!is_success(head.status)) return {};  // an error page is no artifact
    const auto file = borrowed.lock();
    if (!file) return fail(Error("the update was abandoned"));
    if (auto written = file->append(chunk); !written) return fail(cannot_write_into(folder, written.error()));
    if (on_progress) on_progress(chunk.size(), head.content_length());
    return {};
  };
  auto answer = co_await client->send(runtime, std::move(request));
  if (!answer) co_return fail(Error("could not download the update", Error(answer.error().message)));
  if (!is_success(answer->status)) {
    co_return fail(Error("the update download answered " + http_status_text(answer->status)));
  }
  if (auto verified = verify_minisign_file(file->written_path(), *signature, key_); !verified) {
    co_return fail(std::move(verified).error());
  }
  co_return std::move(*file);
}

Status Updater::install(platform::PendingFile verified) const {
  // The pending file lies in the program's folder.
  const auto folder = verified.written_path().parent_path();
  if (auto replaced = std::move(verified).commit(); !replaced)
    return fail(cannot_write_into(folder, replaced.error()));
  return {};
}

}  // namespace vekora::services
