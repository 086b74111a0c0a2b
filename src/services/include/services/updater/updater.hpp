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
#include "runtime/runtime.hpp"
#include "services/updater/manifest.hpp"
#include "services/updater/minisign.hpp"

namespace vekora::services {

struct UpdaterSettings {
  std::string pubkey;           // base64 of a minisign public key file
  std::string current_version;  // the running program's version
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

  // The release's artifact, whole and verified against its signature.
  rt::Task<Result<std::string>> download(rt::Runtime& runtime, const Release& release,
                                         DownloadProgressFn on_progress) const;

  // Puts verified bytes in place of program_file by rename (mode 0755); on failure the old
  // file is as it was and nothing is left beside it.
  Status install(std::string_view verified, const std::filesystem::path& program_file) const;

 private:
  friend class UpdaterBuilder;
  Updater(std::string endpoint, MinisignPublicKey key, Version current)
      : endpoint_(std::move(endpoint)), key_(key), current_(std::move(current)) {}
  std::string endpoint_;
  MinisignPublicKey key_;
  Version current_;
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
