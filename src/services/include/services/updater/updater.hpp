// The program's own updater: finds a newer release in the update manifest, downloads it with
// progress, checks its minisign signature and puts it in place of the program's file. Nothing
// is installed that the configured key did not sign.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "platform/storage/atomic_file.hpp"
#include "runtime/runtime.hpp"
#include "services/updater/manifest.hpp"
#include "services/updater/minisign.hpp"

namespace vekora::services {

// The largest download taken: a release is the program's one file, a small part of this.
inline constexpr std::uint64_t MAX_UPDATE_DOWNLOAD = 256 << 20;

struct UpdaterSettings {
  std::string pubkey;           // base64 of a minisign public key file
  std::string current_version;  // the version a release must be newer than
  std::uint64_t max_download = MAX_UPDATE_DOWNLOAD;
};

// Each piece of the download as it arrives: its length, and the whole download's length when
// the answer announced one (its Content-Length).
using DownloadProgressFn =
    std::function<void(std::size_t chunk_length, std::optional<std::uint64_t> announced)>;

class Updater {
 public:
  // Asks the endpoint for the manifest: the release when it is newer than the running
  // version, none when it is not (or the endpoint answers 204).
  rt::Task<Result<std::optional<Release>>> check(rt::Runtime& runtime) const;

  // The release's artifact, fetched only from an https address, written as it arrives into a
  // new file beside program_file (mode 0755) and verified against its signature there, so
  // memory stays flat. On failure nothing of it is left and program_file is as it was.
  rt::Task<Result<platform::PendingFile>> download(rt::Runtime& runtime, const Release& release,
                                                   const std::filesystem::path& program_file,
                                                   DownloadProgressFn on_progress) const;

  // Puts a verified download in place of the program's file by rename; on failure the old file
  // is as it was and nothing is left beside it.
  Status install(platform::PendingFile verified) const;

 private:
  friend class UpdaterBuilder;
  Updater(std::string endpoint, MinisignPublicKey key, Version current, std::uint64_t max_download)
      : endpoint_(std::move(endpoint)),
        key_(key),
        current_(std::move(current)),
        max_download_(max_download) {}
  std::string endpoint_;
  MinisignPublicKey key_;
  Version current_;
  std::uint64_t max_download_;
};

class UpdaterBuilder {
 public:
  explicit UpdaterBuilder(UpdaterSettings settings) : settings_(std::move(settings)) {}

  // Replaces the endpoints; refuses any that is not "https" (the manifest names what gets
  // installed, so it comes only over a transport that proves its host).
  Status endpoints(std::vector<std::string> urls);

  // Fails when the public key or the running version can't be read, or no endpoint is set.
  Result<Updater> build() const;

 private:
  UpdaterSettings settings_;
  std::vector<std::string> endpoints_;
};

}  // namespace vekora::services
