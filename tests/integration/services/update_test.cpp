/*
 * Runs the updater's check loop and install against a TLS fake HTTP server that serves a manifest
 * at /latest.json and the artifact at /vekora, signed with a minisign key made for each test.
 * release() writes and signs an artifact, then serves both the manifest and the body; manifest()
 * serves a manifest with any signature and address; install() drives update_install to its end on
 * the fixture's runtime. Each test then reads the program file, the app log, the desktop's
 * "update_state" payloads and cached_update_state(). The endpoint variable points every updater
 * built here at the fake server, and the first-delay variable is cleared so the delay passed to
 * update_check_task applies.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "core/json.hpp"
#include "service_fixture.hpp"
#include "services/update_check.hpp"
#include "services/update_install.hpp"
#include "services/update_state.hpp"
#include "support/block_on.hpp"
#include "support/fake_http_server.hpp"
#include "support/minisign_keys.hpp"
#include "support/peak_memory.hpp"

namespace vekora::services {
namespace {

using namespace std::chrono_literals;
using test::FakeHttpServer;
using test::FakeResponse;
namespace fs = std::filesystem;

class Update : public test::ServiceTest {
 protected:
  void SetUp() override {
    folder = home.root() / "update";
    // key.setting becomes the updater's pubkey below, so only signatures from this key are
    // accepted unless a test passes another signer.
    key = test::make_minisign_key(folder / "keys", "release");
    // An install of one test must not count for the next: each has the record of its own run.
    deps = {.pubkey = key.setting,
            .current_version = "0.9.15",
            .installed = std::make_shared<InstalledVersion>()};
  }

  // Serves a manifest for version whose artifact is bytes, signed by signer.
  void release(const std::string& version, const std::string& bytes,
               const char* notes = "[필수] 보안 수정\n- 빨라짐",
               std::optional<test::MinisignTestKey> signer = std::nullopt, std::string served = "") {
    // The manifest's download address is this same TLS server, and the signature always covers
    // bytes, even when served makes the body differ from them.
    manifest(version, sign(version, bytes, signer), server.url() + "/vekora", notes);
    // An empty served means the body is exactly the signed bytes; a non-empty one is served
    // instead, which is how the signature-mismatch test tampers with the download.
    server.on("/vekora",
              FakeResponse::text(200, served.empty() ? bytes : served, "application/octet-stream"));
  }

  // The signature file of an artifact of bytes.
  std::string sign(const std::string& version, std::string_view bytes,
                   std::optional<test::MinisignTestKey> signer = std::nullopt) {
    // The signed copy is named "vekora-<version>", so it never matches the ".vekora" prefix that
    // the leftover checks look for in the same folder.
    const auto artifact = folder / ("vekora-" + version);
    test::write_file(artifact, bytes);
    // Without a signer the fixture's own key signs, giving a signature the updater accepts.
    return test::minisign_sign(signer.value_or(key), artifact);
  }

  void manifest(const std::string& version, const std::string& signature, const std::string& url,
                const char* notes = "") {
    // Only a linux-x86_64 entry is offered, and its signature field holds the signature file's
    // text in base64.
    Json manifest = {
        {"version", version},
        {"notes", notes},
        {"pub_date", "2026-12-01T00:00:00Z"},
        {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", test::base64(signature)}}}}}};
    // The tests call this again between installs to swap in a newer release or another signature,
    // and each later install reads the manifest served then.
    server.on("/latest.json", FakeResponse::json(200, manifest.dump()));
  }

  // Counts only artifact fetches; manifest requests to /latest.json are left out, so a check that
  // finds nothing new adds nothing here.
  std::size_t downloads() const {
    const auto requests = server.requests();
    return std::count_if(requests.begin(), requests.end(),
                         [](const auto& r) { return r.path() == "/vekora"; });
  }

  // Blocks the test thread until the install finishes; the updater deps carry this test's
  // InstalledVersion record, so installs within one test see each other.
  Result<void, std::string> install(const fs::path& program) {
    return *test::block_on(runtime, update_install(desktop, {.updater = deps, .program_file = program}));
  }

  // Every "update_state" payload the desktop recorded, oldest first.
  std::vector<std::string> update_events() const { return desktop->payloads("update_state"); }

  fs::path folder;
  test::MinisignTestKey key;
  UpdaterDeps deps;
  // TLS so the endpoint and download addresses are https; the test CA is trusted through
  // SSL_CERT_FILE set by ServiceTest.
  FakeHttpServer server{{.tls = true}};
  // Declared after server, so server.url() already exists when this is initialized.
  test::ScopedVariable endpoint{"VEKORA_UPDATE_ENDPOINT", server.url() + "/latest.json"};
  // Unset, so the delay passed to update_check_task applies; ABuilderFailureIsLoggedByTheLoop sets
  // it to "+0" to override a delay of one hour.
  test::ScopedVariable first_delay{"VEKORA_UPDATE_FIRST_DELAY_SECS", std::nullopt};
};

TEST_F(Update, TheEndpointComesFromTheVariableAtEveryCallAndMustBeHttps) {
  struct Case {
    std::optional<std::string> endpoint;
    std::string error_start;  // empty: the updater is built
  };
  const Case cases[] = {
      {"", "업데이트 엔드포인트 URL 오류: "},
      {"not a url", "업데이트 엔드포인트 URL 오류: "},
      {"http://127.0.0.1:9/latest.json",
       "업데이트 엔드포인트 설정 오류: only https update endpoints are allowed: "},
      {"https://127.0.0.1:9/latest.json", ""},
      {std::nullopt, ""},  // the built-in endpoint
  };
  for (const auto& c : cases) {
    const test::ScopedVariable variable("VEKORA_UPDATE_ENDPOINT", c.endpoint);
    // build_updater reads the variable at each call, so every case sees only the value its own
    // ScopedVariable set.
    const auto built = build_updater(desktop, deps);
    if (c.error_start.empty()) {
      EXPECT_TRUE(built) << built.error().full_text();
    } else {
      ASSERT_FALSE(built);
      EXPECT_TRUE(built.error().full_text().starts_with(c.error_start)) << built.error().full_text();
    }
  }
  // The program's own key and version, as built.
  const test::ScopedVariable variable("VEKORA_UPDATE_ENDPOINT", std::nullopt);
  // Built without deps, so the program's shipped key and version must also form a valid updater.
  const auto shipped = build_updater(desktop);
  EXPECT_TRUE(shipped) << shipped.error().full_text();
}

TEST_F(Update, TheCheckLoopLogsWhatItFindsAndPublishesOnlyAnAvailableRelease) {
  std::atomic<int> round{0};
  const std::string found = Json{{"version", "1.2.0"},
                                 {"notes", "  [필수] 보안 수정\r\n- 빨라짐\r\n"},
                                 {"platforms", {{"linux-x86_64", {{"url", "u"}, {"signature", "s"}}}}}}
                                .dump();
  server.on("/latest.json", [&](const test::RecordedRequest&) {
    // The handler is called once per request; round 1 offers 1.2.0, round 2 the current version
    // 0.9.15, round 3 a 500, and every later round a 204.
    switch (++round) {
      case 1:
        return FakeResponse::json(200, found);
      case 2:
        return FakeResponse::json(
            200, R"({"version":"0.9.15","platforms":{"linux-x86_64":{"url":"u","signature":"s"}}})");
      case 3:
        return FakeResponse::text(500, "");
      default:
        return FakeResponse::text(204, "");
    }
  });
  // With no first delay and a 30 ms interval, four rounds take a little over 90 ms.
  auto loop =
      runtime.spawn(update_check_task(desktop, {.update_first_delay = 0ms, .update_interval = 30ms}, deps));
  // Four requests mean the newer, same, failed and empty answers have all been handled before the
  // loop is stopped.
  ASSERT_TRUE(server.wait_for_requests(4));
  loop.abort();

  const auto log = home.app_log();
  // Each log line follows a bracketed prefix as "] text\n", so positions of whole lines give the
  // order in which the loop logged them.
  const auto at = [&](const std::string& line) { return log.find("] " + line + "\n"); };
  EXPECT_LT(at("업데이트 발견: v1.2.0 (긴급: true)"), at("업데이트 없음 — 최신 버전")) << log;
  EXPECT_LT(at("업데이트 없음 — 최신 버전"),
            at("업데이트 확인 실패: the update server answered 500 Internal Server Error"))
      << log;
  // Only the newer release is published: the notes come back trimmed of spaces and CR, split into
  // lines with the dash removed, and the leading bracketed tag is gone from the text and shown as
  // urgent:true.
  EXPECT_EQ(update_events(),
            std::vector<std::string>{
                R"({"state":"available","version":"v1.2.0","notes":["보안 수정","빨라짐"],"urgent":true})"});
}

TEST_F(Update, ABuilderFailureIsLoggedByTheLoop) {
  // An http endpoint makes build_updater fail inside the loop.
  const test::ScopedVariable http("VEKORA_UPDATE_ENDPOINT", "http://127.0.0.1:9/latest.json");
  // "+0" overrides the one-hour first delay below, so the loop tries to build at once.
  const test::ScopedVariable wait("VEKORA_UPDATE_FIRST_DELAY_SECS", "+0");
  auto loop =
      runtime.spawn(update_check_task(desktop, {.update_first_delay = 1h, .update_interval = 1h}, deps));
  ASSERT_TRUE(test::eventually(
      [&] { return home.app_log().find("업데이트 확인 준비 실패: ") != std::string::npos; }));
  loop.abort();
  EXPECT_NE(home.app_log().find("] 업데이트 확인 준비 실패: 업데이트 엔드포인트 설정 오류: "),
            std::string::npos);
}

TEST_F(Update, AnInstallReplacesTheProgramFileWithTheSignedOneWhichThenRuns) {
  const fs::path program = folder / "bin" / "vekora";
  fs::create_directories(program.parent_path());
  // The old program is /bin/false and the release is /bin/echo, so a zero exit after the install
  // shows the signed bytes were put in place and can run.
  fs::copy_file("/bin/false", program);
  release("1.2.0", test::read_file("/bin/echo"));

  const auto r = install(program);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(test::read_file(program), test::read_file("/bin/echo"));
  struct stat st {};
  ASSERT_EQ(::stat(program.c_str(), &st), 0);
  // The replaced file must carry mode 0755 whatever mode the copied file had.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(std::system((program.string() + " replaced >/dev/null").c_str()), 0);
  // One entry in bin means no download or temporary file was left beside the program.
  EXPECT_EQ(std::distance(fs::directory_iterator(program.parent_path()), fs::directory_iterator()), 1);

  const auto events = update_events();
  // At least 0 percent, 100 percent and ready.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front(), R"({"state":"downloading","percent":0})");
  EXPECT_EQ(events[events.size() - 2], R"({"state":"downloading","percent":100})");
  EXPECT_EQ(events.back(), R"({"state":"ready","percent":100})");
  // cached_update_state() keeps the last state after the install returns.
  EXPECT_EQ(cached_update_state(), UpdateState::ready());
}

TEST_F(Update, ASignatureMismatchInstallsNothingAndKeepsTheLastProgress) {
  const fs::path program = folder / "vekora";
  test::write_file(program, "old program");
  std::string tampered = "new program";
  // Flips the lowest bit of the first byte, so the body keeps its length but no longer matches the
  // signature of "new program".
  tampered[0] ^= 1;
  release("1.2.0", "new program", "", std::nullopt, tampered);

  auto r = install(program);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "the update's signature does not match the download");
  EXPECT_NE(home.app_log().find("] 업데이트 설치 실패: " + r.error() + "\n"), std::string::npos);
  EXPECT_EQ(test::read_file(program), "old program");
  // Any entry starting with ".vekora" would be a partial download left behind after the refusal.
  for (const auto& entry : fs::directory_iterator(folder)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".vekora"))
        << entry.path();  // no new file left
  }
  // The refused install leaves the state at the last progress it published rather than resetting
  // it.
  EXPECT_EQ(cached_update_state(), UpdateState::downloading(100));

  // Signed by another key: refused as well; the flag is clear again for each try.
  release("1.2.0", "new program", "", test::make_minisign_key(folder / "keys", "stranger"));
  r = install(program);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("the update was signed with another key")) << r.error();

  // After two refusals a correctly signed release still installs, so a failed try leaves nothing
  // that blocks the next one.
  release("1.2.0", "new program");
  r = install(program);
  EXPECT_TRUE(r) << r.error();
  EXPECT_EQ(test::read_file(program), "new program");
}

TEST_F(Update, NoNewerReleasePublishesNothingAndAFolderThatCantBeWrittenFailsClearly) {
  // The release matches current_version 0.9.15, so the install succeeds without downloading and
  // publishes no state.
  release("0.9.15", "same");
  auto r = install(folder / "vekora");
  EXPECT_TRUE(r) << r.error();
  EXPECT_TRUE(update_events().empty());

  release("1.0.0", "newer");
  // The "missing" folder is never created, so writing the update beside the program must fail.
  r = install(folder / "missing" / "vekora");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("cannot write the update into " + (folder / "missing").string() + ": "))
      << r.error();
}

TEST_F(Update, ADownloadAddressThatIsNotHttpsFailsTheInstallBeforeAnythingIsFetched) {
  // No TLS, so its address starts with http.
  FakeHttpServer plain;
  plain.on("/vekora", FakeResponse::text(200, "new", "application/octet-stream"));
  const fs::path program = folder / "vekora";
  test::write_file(program, "old");
  // The signature is valid; only the download address's scheme is wrong.
  manifest("1.2.0", sign("1.2.0", "new"), plain.url() + "/vekora");

  const auto r = install(program);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "the update's download address is not https: " + plain.url() + "/vekora");
  EXPECT_NE(home.app_log().find("] 업데이트 설치 실패: " + r.error() + "\n"), std::string::npos);
  // Nothing reached the plain server, so the scheme is checked before any fetch.
  EXPECT_TRUE(plain.requests().empty());
  EXPECT_EQ(test::read_file(program), "old");
}

TEST_F(Update, TheDownloadGoesToTheDiskAsItArrivesAndOneOverTheLimitIsRefusedThere) {
  const fs::path program = folder / "vekora";
  test::write_file(program, "old");
  // A release far larger than an answer held in memory may be installs with memory flat.
  const std::string piece = "a release of vekora ";
  // 48 << 20 is 50331648 bytes, 48 MiB, which is not a multiple of the 20-byte piece, so the last
  // piece is cut.
  const std::uint64_t length = 48 << 20;
  {
    std::string artifact;
    while (artifact.size() < length) artifact += piece;
    artifact.resize(length);
    manifest("1.2.0", sign("1.2.0", artifact), server.url() + "/vekora");
  }
  // The server sends piece over and over up to length, giving the same bytes as the signed
  // artifact without holding them.
  server.on("/vekora", FakeResponse::repeated(200, piece, length));
  {
    // The peak rise during the install must stay under the margin, so the body goes to disk as it
    // arrives instead of into one buffer.
    const test::PeakMemoryRise memory;
    const auto r = install(program);
    ASSERT_TRUE(r) << r.error();
    EXPECT_LT(memory.bytes(), test::MEMORY_MARGIN);
  }
  EXPECT_EQ(fs::file_size(program), length);

  // Over the limit, announced or without end: the install fails with nothing kept.
  deps.max_download = 8 << 20;
  test::write_file(program, "old");
  // The manifest names a small artifact, but the served body is 48 MiB or endless, so the size
  // limit stops it before any signature check.
  manifest("1.3.0", sign("1.3.0", "newer"), server.url() + "/vekora");
  const std::string too_long =
      "could not download the update: the answer's body is longer than 8388608 bytes";
  // One answer is over the limit with a known length, the other never ends; both must fail with
  // the same error and without memory growth.
  for (const auto& answer : {FakeResponse::repeated(200, piece, length), FakeResponse::endless(200, piece)}) {
    server.on("/vekora", answer);
    const test::PeakMemoryRise memory;
    const auto r = install(program);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), too_long);
    EXPECT_LT(memory.bytes(), test::MEMORY_MARGIN);
    EXPECT_NE(home.app_log().find("] 업데이트 설치 실패: " + too_long + "\n"), std::string::npos);
    EXPECT_EQ(test::read_file(program), "old");
    for (const auto& entry : fs::directory_iterator(folder)) {
      EXPECT_FALSE(entry.path().filename().string().starts_with(".vekora")) << entry.path();
    }
  }
}

TEST_F(Update, AfterAnInstallTheSameReleaseIsNeitherOfferedNorDownloadedAgain) {
  const fs::path program = folder / "vekora";
  test::write_file(program, "old");
  release("1.2.0", "new");
  // The install records 1.2.0 in deps.installed, while current_version stays 0.9.15.
  ASSERT_TRUE(install(program));
  ASSERT_EQ(downloads(), 1u);
  const auto events = update_events();

  auto loop =
      runtime.spawn(update_check_task(desktop, {.update_first_delay = 0ms, .update_interval = 1h}, deps));
  ASSERT_TRUE(test::eventually(
      [&] { return home.app_log().find("업데이트 없음 — 최신 버전") != std::string::npos; }));
  loop.abort();
  // The loop published nothing after the install's own events.
  EXPECT_EQ(update_events(), events);  // no "available" again
  EXPECT_TRUE(install(program));
  // A second install of the recorded version succeeds without fetching the artifact again.
  EXPECT_EQ(downloads(), 1u);
  EXPECT_EQ(cached_update_state(), UpdateState::ready());

  // A newer release than the installed one is still offered.
  release("1.3.0", "newer");
  ASSERT_TRUE(install(program));
  EXPECT_EQ(test::read_file(program), "newer");
}

TEST_F(Update, ASecondInstallDuringAFirstAnswersAtOnceAndPublishesNothing) {
  const fs::path program = folder / "vekora";
  test::write_file(program, "old");
  release("1.2.0", "new");
  FakeResponse slow = FakeResponse::text(200, "new", "application/octet-stream");
  // The artifact answer waits 800 ms, keeping the first install in its download while the second
  // runs.
  server.on("/vekora", slow.after(800ms));

  auto first = runtime.spawn(update_install(desktop, {.updater = deps, .program_file = program}));
  // Two requests: the manifest, then the download under way.
  ASSERT_TRUE(server.wait_for_requests(2));  // the manifest, then the download under way
  const auto events_before = update_events();
  // The second install returns success at once and publishes no state while the first is still
  // running.
  const auto second = install(program);
  EXPECT_TRUE(second) << second.error();
  EXPECT_EQ(update_events(), events_before);
  EXPECT_FALSE(first.is_finished());

  ASSERT_TRUE(test::eventually([&] { return first.is_finished(); }));
  EXPECT_EQ(test::read_file(program), "new");
  // Two requests in all means the second install fetched neither the manifest nor the artifact.
  EXPECT_EQ(server.requests().size(), 2u);
}

}  // namespace
}  // namespace vekora::services
