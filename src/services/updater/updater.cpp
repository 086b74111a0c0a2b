#include "services/updater/updater.hpp"

#include <boost/url/parse.hpp>

#include <charconv>
#include <chrono>

#include "core/http_status.hpp"
#include "net/http_client.hpp"
#include "platform/storage/atomic_file.hpp"

namespace vekora::services {

namespace {

using namespace std::chrono_literals;

// The manifest is small; the artifact is the whole program, on a slow line too.
constexpr auto MANIFEST_TIMEOUT = 30s;
constexpr auto DOWNLOAD_TIMEOUT = 15min;

std::optional<std::uint64_t> announced_length(const net::HttpResponse& head) {
  const auto value = head.header("Content-Length");
  if (!value || value->empty()) return std::nullopt;
  std::uint64_t length = 0;
  const auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), length);
  if (ec != std::errc() || end != value->data() + value->size()) return std::nullopt;
  return length;
}

bool is_success(unsigned status) { return status >= 200 && status <= 299; }

Result<net::HttpClient> client_with(std::chrono::milliseconds timeout) {
  return net::HttpClient::create({.timeout = timeout});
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
  return Updater(endpoints_.front(), *key, *current);
}

rt::Task<Result<std::optional<Release>>> Updater::check(rt::Runtime& runtime) const {
  auto client = client_with(MANIFEST_TIMEOUT);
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

rt::Task<Result<std::string>> Updater::download(rt::Runtime& runtime, const Release& release,
                                                DownloadProgressFn on_progress) const {
  // The signature is read first: a release whose signature can't even be read is not fetched.
  auto signature_file = decode_base64(release.signature);
  if (!signature_file) co_return fail(Error("the update's signature is not base64"));
  auto signature = parse_minisign_signature(*signature_file);
  if (!signature) co_return fail(std::move(signature).error());

  auto client = client_with(DOWNLOAD_TIMEOUT);
  if (!client) co_return fail(std::move(client).error());
  auto request = net::HttpRequest::get(release.url);
  request.on_body_chunk = [on_progress = std::move(on_progress)](const net::HttpResponse& so_far,
                                                                 std::string_view chunk) {
    if (on_progress && is_success(so_far.status)) on_progress(chunk.size(), announced_length(so_far));
  };
  auto answer = co_await client->send(runtime, std::move(request));
  if (!answer) co_return fail(Error("could not download the update", Error(answer.error().message)));
  if (!is_success(answer->status)) {
    co_return fail(Error("the update download answered " + http_status_text(answer->status)));
  }
  if (auto verified = verify_minisign(answer->body, *signature, key_); !verified) {
    co_return fail(std::move(verified).error());
  }
  co_return std::move(answer->body);
}

Status Updater::install(std::string_view verified, const std::filesystem::path& program_file) const {
  if (program_file.empty()) return fail(Error("the program's own file is not known"));
  using std::filesystem::perms;
  const auto mode =
      perms::owner_all | perms::group_read | perms::group_exec | perms::others_read | perms::others_exec;
  if (auto replaced = platform::replace_file_atomically(program_file, verified, mode); !replaced) {
    // Most often a folder the user may not write: a copy installed by a package manager,
    // which is updated through it.
    return fail(
        Error("cannot write the update into " + program_file.parent_path().string(), replaced.error()));
  }
  return {};
}

}  // namespace vekora::services
