// The speech session against the fake speech server on loopback: what goes over the wire, how
// the server's messages end the session, the fold, the silence period, TLS and connection
// failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>

#include "dictation/shared_state.hpp"
#include "dictation/stt/stt_session.hpp"
#include "net/ws_connection.hpp"
#include "runtime/runtime.hpp"
#include "support/fake_speech_server.hpp"
#include "support/scoped_variable.hpp"
#include "support/temp_home.hpp"
#include "support/test_ca.hpp"

namespace vekora::dictation {
namespace {

using namespace std::chrono_literals;
using test::ConnectionRecord;
using test::FakeSpeechServer;
using test::FakeToken;
using test::ReceivedMessage;
namespace fake = test::fake_stt;

// Holds '+', '/' and '=', characters that URL encoding would change, so the exact query target
// checks that the token is sent as it is; expect_error searches error text for it and its prefix.
constexpr const char* kToken = "s3cr3t-T0ken+/=";

// Ticks every 10 ms so that the fold and the silence period are quick to see; the keepalive
// stays at its real interval unless a test wants it.
SttTimings quick_timings() {
  // A 10 ms tick lets the fold and the silence period show within a test; 400 ms is the fold
  // confirm timeout the unconfirmed fold waits for.
  return SttTimings{.keepalive_interval = 10s, .session_tick = 10ms, .fold_confirm_timeout = 400ms};
}

// Samples count up from first and wrap on the cast, so chunks made with different first values
// have different bytes and a reordered or lost chunk changes the compared audio.
AudioChunk chunk(std::size_t samples, std::int16_t first = 0) {
  AudioChunk c(samples);
  for (std::size_t i = 0; i < samples; ++i)
    c[i] = static_cast<std::int16_t>(first + static_cast<std::int16_t>(i));
  return c;
}

// The bytes the session should put on the wire for these chunks, in order, built with append_pcm.
std::string pcm_bytes(const std::vector<AudioChunk>& chunks) {
  std::vector<std::uint8_t> bytes;
  for (const auto& c : chunks) append_pcm(bytes, c);
  return std::string(bytes.begin(), bytes.end());
}

// Only binary messages are sized; text messages such as the configuration, keepalives and the
// end-of-audio marker are skipped.
std::vector<std::size_t> binary_sizes(const ConnectionRecord& record) {
  std::vector<std::size_t> sizes;
  for (const auto* m : record.binary_messages()) sizes.push_back(m->payload.size());
  return sizes;
}

// One session run on a runtime of its own, fed from the test's thread.
class Session {
 public:
  // Each session gets fresh channels: audio bounded at AUDIO_CHUNKS_CAPACITY, transcripts
  // unbounded. settings stays public so a test can change it before start().
  explicit Session(std::string server_url, SttTimings timings = quick_timings(), net::TlsTrust trust = {})
      : timings_(timings), trust_(std::move(trust)) {
    settings.server_url = std::move(server_url);
    settings.auth_token = kToken;
    settings.language_hints = {"ko", "en"};
    auto [atx, arx] = rt::bounded_channel<AudioChunk>(AUDIO_CHUNKS_CAPACITY);
    audio_tx_.emplace(std::move(atx));
    audio_rx_.emplace(std::move(arx));
    auto [ttx, trx] = rt::unbounded_channel<TranscriptUpdate>();
    text_tx_.emplace(std::move(ttx));
    text_rx_.emplace(std::move(trx));
  }

  // When started, the destructor aborts the task and waits until run's locals have been destroyed,
  // because run uses settings, connected, hibernating and the audio receiver of this object; only
  // then is the runtime shut down.
  ~Session() {
    if (started_) {
      handle_.abort();
      unwound_.get_future().wait();
    }
    runtime_.shutdown();
  }

  // Must be called at most once; the pre-roll moves into the task.
  void start(std::vector<AudioChunk> pre_roll = {}) {
    started_ = true;
    handle_ = runtime_.spawn(run(std::move(pre_roll)));
  }

  // Blocks the test thread while the bounded audio channel is full.
  void send_audio(AudioChunk c) { audio_tx_->blocking_send(std::move(c)); }
  // Dropping the only audio sender closes the channel, which the session answers with the padding
  // and the end-of-audio marker.
  void end_audio() { audio_tx_.reset(); }
  void abort() { handle_.abort(); }
  // Chunks the session has not yet taken from the channel.
  std::size_t audio_waiting() const { return audio_rx_->len(); }

  // The session's result; fails the test when it does not end in time.
  Result<bool> result(std::chrono::milliseconds timeout = 10s) {
    // get_future may be called only once on a promise, so result() can be asked once per session.
    auto f = result_.get_future();
    if (f.wait_for(timeout) != std::future_status::ready) {
      ADD_FAILURE() << "the session did not end";
      // An aborted session never sets result_, so waiting here ends in this failure.
      return fail(Error("did not end"));
    }
    return f.get();
  }

  // Polls every millisecond until an update arrives or the deadline passes.
  std::optional<TranscriptUpdate> next_update(std::chrono::milliseconds timeout = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      auto r = text_rx_->try_recv();
      if (r.has_item()) return std::move(r).take();
      std::this_thread::sleep_for(1ms);
    }
    return std::nullopt;
  }

  // What the session sent on final_text and has not been taken yet.
  std::vector<TranscriptUpdate> updates() {
    // Takes only what is already there, without waiting.
    std::vector<TranscriptUpdate> out;
    for (auto r = text_rx_->try_recv(); r.has_item(); r = text_rx_->try_recv())
      out.push_back(std::move(r).take());
    return out;
  }

  SttSettings settings;
  // Atomic because the test thread sets it while the session reads it on the runtime's threads.
  std::atomic<bool> hibernating{false};
  // Written by the session; the tests read it only after result() has returned.
  bool connected = false;

 private:
  // Its destructor sets unwound_ when run's locals are destroyed, whether run finishes or is
  // aborted.
  struct SignalOnExit {
    std::promise<void>& p;
    ~SignalOnExit() { p.set_value(); }
  };

  rt::Task<void> run(std::vector<AudioChunk> pre_roll) {
    const SignalOnExit exit{unwound_};
    // The task takes the transcript sender and the optional is emptied, so the session holds the
    // only sender.
    auto tx = std::move(*text_tx_);
    text_tx_.reset();
    auto r = co_await run_stt_session(settings, connected, hibernating, *audio_rx_, std::move(tx),
                                      std::move(pre_roll), timings_, trust_);
    // Reached only when run_stt_session returns; true means the session ended by folding.
    result_.set_value(std::move(r));
  }

  rt::Runtime runtime_{2};
  SttTimings timings_;
  net::TlsTrust trust_;
  std::optional<rt::BoundedSender<AudioChunk>> audio_tx_;
  std::optional<rt::BoundedReceiver<AudioChunk>> audio_rx_;
  std::optional<rt::UnboundedSender<TranscriptUpdate>> text_tx_;
  std::optional<rt::UnboundedReceiver<TranscriptUpdate>> text_rx_;
  std::promise<Result<bool>> result_;
  std::promise<void> unwound_;
  rt::JoinHandle<void> handle_;
  // Only a started session has a task whose end the destructor must wait for.
  bool started_ = false;
};

// The error's message, and its full text holding cause; neither the token nor the address
// may appear anywhere in it.
void expect_error(const Result<bool>& r, const std::string& message, const std::string& cause = "") {
  ASSERT_FALSE(r) << "expected " << message;
  EXPECT_EQ(r.error().message(), message) << r.error().full_text();
  const auto full = r.error().full_text();
  EXPECT_NE(full.find(cause), std::string::npos) << full;
  for (const char* secret : {kToken, "s3cr3t", "stt?token", "127.0.0.1", "localhost"}) {
    EXPECT_EQ(full.find(secret), std::string::npos) << full;
  }
}

// True when the client's own close frame is among the messages the server received.
bool client_sent_close(const ConnectionRecord& record) {
  return std::any_of(record.messages.begin(), record.messages.end(),
                     [](const ReceivedMessage& m) { return m.kind == ReceivedMessage::Kind::Close; });
}

std::string app_log(const test::TempHome& home) { return home.app_log(); }

class SttSessionTest : public ::testing::Test {
 protected:
  test::TempHome home;
};

TEST_F(SttSessionTest, ConfigurationMessageAndUpgradeRequestAreExact) {
  FakeSpeechServer server;
  struct Case {
    std::vector<std::string> terms;
    std::vector<GeneralItem> context;
    std::vector<std::string> hints;
    bool strict;
    std::string payload;
    std::string log;
  };
  const Case cases[] = {
      {{},
       {},
       {"ko", "en"},
       false,
       R"({"audio_format":"pcm_s16le","context":{"general":[],"terms":[]},"enable_endpoint_detection":true,)"
       R"("language_hints":["ko","en"],"language_hints_strict":false,"max_endpoint_delay_ms":800,"num_channels":1,)"
       R"("sample_rate":16000})",
       "바이어스 단어 0개·도메인 문맥 0개 전송"},
      {{"쿠버네티스", "say \"hi\"\\now"},
       {{"회사", "벡코라\n\t주식회사"}, {"b", "\x01/"}},
       {"ko"},
       true,
       R"({"audio_format":"pcm_s16le","context":{"general":[{"key":"회사","value":"벡코라\n\t주식회사"},)"
       R"({"key":"b","value":"\u0001/"}],"terms":["쿠버네티스","say \"hi\"\\now"]},"enable_endpoint_detection":true,)"
       R"("language_hints":["ko"],"language_hints_strict":true,"max_endpoint_delay_ms":800,"num_channels":1,)"
       R"("sample_rate":16000})",
       "바이어스 단어 2개·도메인 문맥 2개 전송"},
  };
  std::size_t index = 0;
  for (const auto& c : cases) {
    // Each connection waits for one message, the configuration, then finishes; the session ends
    // without folding, so the result is false.
    server.add_script({fake::wait_for_messages(1), fake::send_finished()});
    // The trailing "//" still yields the target "/stt?token=...".
    Session session(server.server_url() + "//");
    session.settings.terms = c.terms;
    session.settings.context_general = c.context;
    session.settings.language_hints = c.hints;
    session.settings.language_hints_strict = c.strict;
    session.start();
    const auto r = session.result();
    ASSERT_TRUE(r) << r.error().full_text();
    EXPECT_FALSE(*r);
    EXPECT_TRUE(session.connected);
    // Waiting for the connection to end makes its record complete before it is read.
    ASSERT_TRUE(server.wait_for_end(index));
    const auto record = server.connection(index++);
    ASSERT_GE(record.messages.size(), 1u);
    EXPECT_EQ(record.messages[0].kind, ReceivedMessage::Kind::Text);
    EXPECT_EQ(record.messages[0].payload, c.payload);
    EXPECT_FALSE(client_sent_close(record));
    EXPECT_NE(app_log(home).find(c.log), std::string::npos);

    // The token goes into the query unchanged; the upgrade carries the standard headers only.
    EXPECT_EQ(record.target, std::string("/stt?token=") + kToken);
    std::vector<std::string> names;
    for (const auto& [name, value] : record.headers) names.push_back(name);
    std::sort(names.begin(), names.end());
    // Only the five upgrade headers are sent, so the token travels in the query alone.
    EXPECT_EQ(names, (std::vector<std::string>{"Connection", "Host", "Sec-WebSocket-Key",
                                               "Sec-WebSocket-Version", "Upgrade"}));
  }
}

TEST_F(SttSessionTest, AudioGoesOutInFramesOfWholeChunksThenTheEndOfAudio) {
  FakeSpeechServer server;
  struct Case {
    std::size_t samples_per_chunk;
    std::size_t chunks;
    std::vector<std::size_t> frames;  // binary messages before the padding
  };
  // The sizes fit a frame that gathers whole chunks until it holds at least 3200 bytes: 441
  // samples are 882 bytes, four chunks make 3528, and the ninth chunk goes alone at the end; 500
  // samples make one 1000-byte frame sent at the end of audio.
  const Case cases[] = {
      {160, 20, {3200, 3200}},
      {441, 9, {3528, 3528, 882}},
      {2000, 2, {4000, 4000}},
      {500, 1, {1000}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    server.add_script({fake::wait_for_end_of_audio(), fake::send_finished()});
    Session session(server.server_url());
    session.start();
    std::vector<AudioChunk> sent;
    for (std::size_t k = 0; k < c.chunks; ++k) {
      // Each chunk starts from a different sample, so the joined frames must equal the sent audio
      // in order.
      sent.push_back(chunk(c.samples_per_chunk, static_cast<std::int16_t>(-300 * k)));
      session.send_audio(sent.back());
    }
    session.end_audio();
    const auto r = session.result();
    ASSERT_TRUE(r) << r.error().full_text();
    EXPECT_FALSE(*r);

    const auto record = server.connection(i);
    auto expected = c.frames;
    expected.push_back(END_PADDING_BYTES);
    EXPECT_EQ(binary_sizes(record), expected) << c.samples_per_chunk;
    std::string audio;
    const auto binaries = record.binary_messages();
    // Every binary message but the last is audio, and together they equal exactly the audio that
    // was sent.
    for (std::size_t k = 0; k + 1 < binaries.size(); ++k) audio += binaries[k]->payload;
    EXPECT_EQ(audio, pcm_bytes(sent));
    // The last binary message is END_PADDING_BYTES of zeros.
    EXPECT_EQ(binaries.back()->payload, std::string(END_PADDING_BYTES, '\0'));
    // The marker is the last message, right after the padding.
    ASSERT_GE(record.messages.size(), 2u);
    EXPECT_TRUE(record.messages.back().is_end_of_audio());
    EXPECT_EQ(record.messages[record.messages.size() - 2].kind, ReceivedMessage::Kind::Binary);
  }
}

TEST_F(SttSessionTest, PreRollIsReplayedFirstAndCountsAsSessionAudio) {
  FakeSpeechServer server;
  // An untimed period after 1.5 s of replayed audio fires on the next tick: the replay counted.
  server.add_script({fake::wait_for_audio_bytes(48000), fake::send_tokens({{.text = "안녕하세요."}}),
                     fake::wait_for_end_of_audio(), fake::send_finished()});
  Session session(server.server_url());
  std::vector<AudioChunk> pre_roll;
  for (int k = 0; k < 150; ++k) pre_roll.push_back(chunk(160, static_cast<std::int16_t>(k)));
  session.start(pre_roll);
  // The untimed period is held back and the words go out first; the period follows on the next
  // tick because the replayed 1.5 s is more than the 1200 ms it waits for.
  EXPECT_EQ(session.next_update(), (TranscriptUpdate{"안녕하세요", ""}));
  EXPECT_EQ(session.next_update(), (TranscriptUpdate{".", ""}));
  session.send_audio(chunk(1600, 7));
  session.end_audio();
  ASSERT_TRUE(session.result());

  const auto record = server.connection(0);
  // Fifteen frames of ten pre-roll chunks, then the 3200-byte live chunk, then the padding.
  std::vector<std::size_t> expected(15, 3200);
  expected.insert(expected.end(), {3200, END_PADDING_BYTES});
  EXPECT_EQ(binary_sizes(record), expected);
  std::string replayed;
  for (std::size_t k = 0; k < 15; ++k) replayed += record.binary_messages()[k]->payload;
  EXPECT_EQ(replayed, pcm_bytes(pre_roll));
  EXPECT_NE(app_log(home).find("마침표 유지(무음)"), std::string::npos);
}

TEST_F(SttSessionTest, SilencePeriodFiresAt1200MsOfAudioAfterThePeriod) {
  struct Case {
    FakeToken token;
    std::size_t chunks_to_fire;  // of 1600 samples (100 ms, one frame each)
  };
  // A timed period fires 1200 ms after its end_ms: 5000 + 1200 = 6200 ms, or 62 chunks of 100 ms;
  // an untimed one fires after 1200 ms of session audio, 12 chunks.
  const Case cases[] = {
      {{.text = "네.", .start_ms = 4000, .end_ms = 5000}, 62},  // 6200 ms
      {{.text = "네."}, 12},                                    // untimed: 1200 ms of the session
  };
  for (const auto& c : cases) {
    FakeSpeechServer server;
    server.add_script({fake::send_tokens({c.token})});
    Session session(server.server_url());
    session.start();
    ASSERT_EQ(session.next_update(), (TranscriptUpdate{"네", ""}));
    // Sends all but the last chunk; each 1600-sample chunk is 3200 bytes and one frame.
    for (std::size_t k = 1; k < c.chunks_to_fire; ++k) session.send_audio(chunk(1600));
    // The server must hold every frame before the check that the period has not fired yet.
    ASSERT_TRUE(
        server.wait_for(0, [&](const auto& r) { return r.binary_bytes() == (c.chunks_to_fire - 1) * 3200; }));
    EXPECT_EQ(session.next_update(100ms), std::nullopt) << "fired 100 ms of audio early";
    session.send_audio(chunk(1600));
    EXPECT_EQ(session.next_update(), (TranscriptUpdate{".", ""}));
  }
}

TEST_F(SttSessionTest, KeepalivesGoOutOnlyWhileNothingElseIsSent) {
  auto timings = quick_timings();
  // 150 ms keepalives, so three arrive within half a second of idling.
  timings.keepalive_interval = 150ms;
  {
    FakeSpeechServer server;
    server.add_script({fake::wait_for_keepalive(3), fake::send_finished()});
    Session session(server.server_url(), timings);
    session.start();
    ASSERT_TRUE(session.result());
    const auto record = server.connection(0);
    ASSERT_EQ(record.count_keepalives(), 3u);
    // One per interval after the configuration, each the 20-byte object.
    auto previous = record.messages[0].at;
    for (std::size_t k = 1; k <= 3; ++k) {
      EXPECT_EQ(record.messages[k].payload, R"({"type":"keepalive"})");
      EXPECT_EQ(record.messages[k].payload.size(), 20u);
      // 120 ms leaves room for timing jitter under the 150 ms interval.
      EXPECT_GE(record.messages[k].at - previous, 120ms);
      previous = record.messages[k].at;
    }
  }
  {
    timings.keepalive_interval = 500ms;
    FakeSpeechServer server;
    server.add_script({fake::wait_for_end_of_audio(), fake::send_finished()});
    Session session(server.server_url(), timings);
    session.start();
    // With audio every 20 ms the connection is never idle for 500 ms, so no keepalive may go out.
    for (int k = 0; k < 60; ++k) {  // 1.2 s, a frame every 20 ms
      session.send_audio(chunk(1600));
      std::this_thread::sleep_for(20ms);
    }
    session.end_audio();
    ASSERT_TRUE(session.result());
    EXPECT_EQ(server.connection(0).count_keepalives(), 0u);
  }
}

struct EndingCase {
  const char* name;
  std::vector<fake::Step> steps;
  // none means the session succeeds without folding, so the result is false.
  std::optional<std::string> error;  // none: success, not folded
  std::vector<TranscriptUpdate> updates;
};

TEST_F(SttSessionTest, ServerMessagesEndTheSessionAsTheySay) {
  // An error ends the session before the tokens of its own message; an error object is quoted
  // compactly with sorted keys; an empty error falls back to error_message; error_code 0 and ""
  // are errors while null is not; a close gives its code in the text and in parentheses;
  // "finished" counts only as JSON true; marker tokens are stripped but still send an update.
  const EndingCase cases[] = {
      {"an error ends it before its tokens",
       {fake::send_text(R"({"error":"quota exceeded","tokens":[{"text":"a","is_final":true}]})")},
       "STT error: quota exceeded",
       {}},
      {"an error object is quoted as compact JSON",
       {fake::send_text(R"({"error": {"reason": "x", "code": 7}})")},
       R"(STT error: {"code":7,"reason":"x"})",
       {}},
      {"an empty error gives way to error_message",
       {fake::send_text(R"({"error":"","error_message":"bad audio"})")},
       "STT error: bad audio",
       {}},
      {"error_code 0", {fake::send_text(R"({"error_code":0})")}, "STT error_code: 0", {}},
      {"error_code empty", {fake::send_text(R"({"error_code":""})")}, R"(STT error_code: "")", {}},
      {"error_code null is no error",
       {fake::send_text(R"({"error_code":null,"tokens":[{"text":"a","is_final":true}]})"),
        fake::send_finished()},
       std::nullopt,
       {{"a", ""}}},
      {"a close frame gives its code twice",
       {fake::wait_for_messages(1), fake::close(4001, "token revoked")},
       "STT websocket closed: code=4001 token revoked (4001)",
       {}},
      {"a close while the configuration goes out still gives its code",
       {fake::close(4004, "blocked")},
       "STT websocket closed: code=4004 blocked (4004)",
       {}},
      {"a close without a body is 1005",
       {fake::wait_for_messages(1), fake::close_without_frame()},
       "STT websocket closed: code=1005 ",
       {}},
      {"a dropped connection ends unexpectedly",
       {fake::wait_for_messages(1), fake::drop_connection()},
       "STT websocket closed unexpectedly",
       {}},
      {"texts that are no JSON object, binary messages and pings are passed over",
       {fake::send_text("hello"), fake::send_text("[1,2]"), fake::send_text(""), fake::send_binary("xyz"),
        fake::send_ping(), fake::send_text(R"({"finished":"true"})"), fake::send_text(R"({"finished":1})"),
        fake::send_tokens({{.text = "살아있음"}}), fake::send_finished()},
       std::nullopt,
       {{"살아있음", ""}}},
      {"markers only and an empty array still send an update",
       {fake::send_tokens({{.text = "<end>"}, {.text = "<fin>", .is_final = std::nullopt}}),
        fake::send_text(R"({"tokens":[]})"), fake::send_finished()},
       std::nullopt,
       {{"", ""}, {"", ""}}},
      {"tokens, then the pending period, then the end, from one message",
       {fake::send_tokens({{.text = "끝.", .end_ms = 500},
                           {.text = " 다", .is_final = false},
                           {.text = "음", .is_final = false}},
                          false),
        fake::send_tokens({{.text = "좋아요.", .start_ms = 2000, .end_ms = 2500}}, true)},
       std::nullopt,
       {{"끝.", " 다음"}, {"좋아요", ""}, {".", ""}}},
  };
  FakeSpeechServer server;
  std::size_t index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.add_script(test::ConnectionScript(c.steps));
    // Reset so that the check below sees only this session: it is written when an update carries
    // words.
    dictation_state().LAST_VOICE_MS = 0;
    Session session(server.server_url());
    session.start();
    const auto r = session.result();
    if (c.error) {
      expect_error(r, *c.error);
      // These errors stand alone, with no cause chained beneath.
      EXPECT_TRUE(r.error().causes().empty());
    } else {
      ASSERT_TRUE(r) << r.error().full_text();
      EXPECT_FALSE(*r);
    }
    EXPECT_EQ(session.updates(), c.updates);
    const bool had_words = std::any_of(c.updates.begin(), c.updates.end(),
                                       [](const auto& u) { return !u.text.empty() || !u.partial.empty(); });
    EXPECT_EQ(dictation_state().LAST_VOICE_MS.load() != 0, had_words);
    // The client closes nothing of its own accord (it only answers a close).
    ASSERT_TRUE(server.wait_for_end(index));
    // The client answers a server's close with its own, so the cases with a close code skip this
    // check.
    if (!c.error || c.error->find("code=") == std::string::npos) {
      EXPECT_FALSE(client_sent_close(server.connection(index)));
    }
    ++index;
  }
}

TEST_F(SttSessionTest, AMessageLongerThanTheReaderTakesIsAReceiveError) {
  FakeSpeechServer server;
  // WS_MAX_MESSAGE letters plus the JSON around them is over the reader's limit.
  const std::string huge = R"({"tokens":[{"text":")" + std::string(net::WS_MAX_MESSAGE, 'a') + R"("}]})";
  server.add_script({fake::send_text(huge), fake::send_finished()});
  Session session(server.server_url());
  session.start();
  expect_error(session.result(), "STT websocket receive error", "exceeded the locally configured limit");
  EXPECT_TRUE(session.updates().empty());
}

TEST_F(SttSessionTest, FoldSendsTheEndOfAudioAndEndsFolded) {
  FakeSpeechServer server;
  // Confirmed by "finished".
  {
    // The server confirms only 100 ms after the end-of-audio marker, so the session must be
    // waiting for that confirmation.
    server.add_script({fake::wait_for_audio_bytes(3200), fake::wait_for_end_of_audio(), fake::sleep(100ms),
                       fake::send_finished()});
    Session session(server.server_url());
    session.start();
    session.send_audio(chunk(1600));
    // 100 samples are 200 bytes, below a frame, so this chunk stays in the session's buffer.
    session.send_audio(chunk(100));
    ASSERT_TRUE(server.wait_for(0, [](const auto& r) { return r.binary_bytes() >= 3200; }));
    while (session.audio_waiting() > 0) std::this_thread::sleep_for(1ms);
    session.hibernating = true;
    const auto r = session.result();
    ASSERT_TRUE(r) << r.error().full_text();
    // true means the session ended by folding.
    EXPECT_TRUE(*r);
    // The chunk still in the buffer goes out before the padding; later chunks stay queued.
    EXPECT_EQ(binary_sizes(server.connection(0)), (std::vector<std::size_t>{3200, 200, END_PADDING_BYTES}));
    EXPECT_NE(app_log(home).find("하이버네이션 — 연결 접기(무음 지속)"), std::string::npos);
  }
  // Unconfirmed: ends on the first tick after the confirm timeout; audio waits in the channel.
  {
    server.add_script({});
    Session session(server.server_url());
    // No confirmation ever comes, so the session ends on the first tick after the 400 ms confirm
    // timeout.
    session.hibernating = true;  // before the start: the first tick folds
    const auto hibernating_at = std::chrono::steady_clock::now();
    session.start();
    ASSERT_TRUE(server.wait_for(1, [](const auto& r) { return r.count_end_of_audio() == 1; }));
    // Sent after the fold began; the session no longer reads the channel, so the chunk stays
    // there.
    session.send_audio(chunk(160));
    const auto r = session.result();
    ASSERT_TRUE(r);
    EXPECT_TRUE(*r);
    EXPECT_GE(std::chrono::steady_clock::now() - hibernating_at, 400ms);
    EXPECT_EQ(session.audio_waiting(), 1u);
    EXPECT_EQ(binary_sizes(server.connection(1)), (std::vector<std::size_t>{END_PADDING_BYTES}));
    EXPECT_NE(app_log(home).find("하이버네이션 — 확정 응답 없이 접음"), std::string::npos);
  }
  // Hibernating after the end of audio: the padding and the marker go out again.
  {
    // The server waits for a second end-of-audio, which only the fold sends.
    server.add_script({fake::wait_for_end_of_audio(2), fake::send_finished()});
    Session session(server.server_url());
    session.start();
    // Closing the audio sends the padding and the marker once before hibernating is set.
    session.end_audio();
    ASSERT_TRUE(server.wait_for(2, [](const auto& r) { return r.count_end_of_audio() == 1; }));
    session.hibernating = true;
    const auto r = session.result();
    ASSERT_TRUE(r);
    EXPECT_TRUE(*r);
    EXPECT_EQ(binary_sizes(server.connection(2)),
              (std::vector<std::size_t>{END_PADDING_BYTES, END_PADDING_BYTES}));
  }
}

TEST_F(SttSessionTest, CancelledSessionDropsTheConnectionAndSendsNothingMore) {
  FakeSpeechServer server;
  // The second token comes 200 ms after the audio, by which time the session has been aborted.
  server.add_script({fake::send_tokens({{.text = "하나"}}), fake::wait_for_audio_bytes(3200),
                     fake::sleep(200ms), fake::send_tokens({{.text = "둘"}})});
  Session session(server.server_url());
  session.start();
  ASSERT_EQ(session.next_update(), (TranscriptUpdate{"하나", ""}));
  session.send_audio(chunk(1600));
  ASSERT_TRUE(server.wait_for(0, [](const auto& r) { return r.binary_bytes() >= 3200; }));
  session.abort();
  ASSERT_TRUE(server.wait_for_end(0));
  EXPECT_FALSE(client_sent_close(server.connection(0)));
  // Gives the server's second token time to arrive; an aborted session must pass nothing on.
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(session.updates().empty());
}

TEST_F(SttSessionTest, TlsWithTheTrustedAuthority) {
  FakeSpeechServer server({.tls = true});
  const net::TlsTrust test_ca{.ca_file = test::test_certificates().ca_cert};
  // Both name checks pass, and the endings read the same as over plain TCP: a dropped
  // connection (no close_notify) is the end of the stream, not a receive error.
  struct Case {
    const char* host;
    std::vector<fake::Step> steps;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"127.0.0.1", {fake::wait_for_messages(1), fake::send_finished()}, std::nullopt},
      {"localhost", {fake::wait_for_messages(1), fake::send_finished()}, std::nullopt},
      {"localhost",
       {fake::wait_for_messages(1), fake::close(4001, "unauthorized")},
       "STT websocket closed: code=4001 unauthorized (4001)"},
      {"localhost",
       {fake::wait_for_messages(1), fake::drop_connection()},
       "STT websocket closed unexpectedly"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    server.add_script(test::ConnectionScript(c.steps));
    // test_ca names the test CA file directly, so both the IP and the host name check against the
    // server's certificate.
    Session session(server.server_url(c.host), quick_timings(), test_ca);
    session.start();
    const auto r = session.result();
    if (c.error) {
      expect_error(r, *c.error);
    } else {
      ASSERT_TRUE(r) << r.error().full_text();
    }
    // Every case connected before its ending.
    EXPECT_TRUE(session.connected);
  }
}

TEST_F(SttSessionTest, TlsTrustsTheStoreSslCertFileNamesAsTheHttpClientDoes) {
  FakeSpeechServer server({.tls = true});
  server.add_script(test::ConnectionScript({fake::wait_for_messages(1), fake::send_finished()}));
  const test::ScopedVariable store("SSL_CERT_FILE", test::test_certificates().ca_cert.string());
  // No CA is passed; the trust comes from the store SSL_CERT_FILE names.
  Session session(server.server_url("localhost"), quick_timings(), {});
  session.start();
  const auto r = session.result();
  ASSERT_TRUE(r) << r.error().full_text();
}

TEST_F(SttSessionTest, ConnectionFailuresSayWhy) {
  const auto& certs = test::test_certificates();
  FakeSpeechServer plain;
  FakeSpeechServer untrusted({.tls = true, .certificate = certs.untrusted});
  FakeSpeechServer other_host({.tls = true, .certificate = certs.other_host});
  FakeSpeechServer trusted({.tls = true});
  // The three scripts are used in order by the three plain cases below.
  for (unsigned status : {401u, 403u, 500u}) plain.add_script(test::ConnectionScript::reject(status));

  const net::TlsTrust test_ca{.ca_file = certs.ca_cert};
  struct Case {
    std::string url;
    net::TlsTrust trust;
    std::string cause;
  };
  // The plain server rejects the upgrade; the untrusted and other_host servers fail certificate
  // checks; the trusted one fails without the CA; the last four fail on resolution, refusal,
  // scheme and an out-of-range port.
  const Case cases[] = {
      {plain.server_url(), {}, "HTTP error: 401 Unauthorized"},
      {plain.server_url(), {}, "HTTP error: 403 Forbidden"},
      {plain.server_url(), {}, "HTTP error: 500 Internal Server Error"},
      {untrusted.server_url(), test_ca,
       "TLS handshake failed: certificate verify failed (self-signed certificate)"},
      {other_host.server_url("localhost"), test_ca,
       "TLS handshake failed: certificate verify failed (hostname mismatch)"},
      {other_host.server_url("127.0.0.1"), test_ca,
       "TLS handshake failed: certificate verify failed (IP address mismatch)"},
      {trusted.server_url(),
       {},
       "TLS handshake failed: certificate verify failed (unable to get local issuer certificate)"},
      {"http://nonexistent.invalid", {}, "could not resolve to any address"},
      {"http://127.0.0.1:1", {}, "Connection refused"},
      {"ftp://127.0.0.1", {}, "unsupported URL scheme"},
      {"http://127.0.0.1:99999", {}, "invalid WebSocket URL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cause);
    Session session(c.url, quick_timings(), c.trust);
    session.start();
    // Every failure carries the same message, with the cause chained after it.
    expect_error(session.result(), "failed to connect to STT server",
                 "failed to connect to STT server: " + c.cause);
    EXPECT_FALSE(session.connected);
  }
  // The rejected upgrade still carried the token in its query, though no error text repeats it.
  EXPECT_EQ(plain.connection(0).target, std::string("/stt?token=") + kToken);
}

}  // namespace
}  // namespace vekora::dictation
