/*
 * Drives typing_worker through its transcript channel, with a recording keyboard in place of real
 * typing and a fake server for polishing. Each test then checks what was typed, which requests
 * were sent and what app.log and polish.log hold. Worker spawns the worker on its own runtime, and
 * finish closes the channel and joins it, so expectations are read after the worker has ended.
 * Gate, installed as the recorder's on_type hook, holds the typing thread inside a run so that a
 * test can queue updates or cancel in the meantime.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <regex>
#include <thread>

#include "dictation/typing/typing_worker.hpp"
#include "support/block_on.hpp"
#include "support/fake_http_server.hpp"
#include "support/recording_keyboard.hpp"
#include "support/temp_home.hpp"

namespace vekora::dictation {
namespace {

using namespace std::chrono_literals;
using test::FakeHttpServer;
using test::FakeResponse;
using Texts = std::vector<std::string>;

// Polishing enabled, with the prompt that appears as system_prompt in each request body.
const LlmConfig POLISH_ON{true, "맞춤법을 고쳐 줘"};

// A log file's entries without their "[time] " prefix.
std::string log_text(const test::TempHome& home, const char* name) {
  // Removes every stamp with its trailing blank, so logs with several entries compare as plain
  // text.
  static const std::regex stamp(R"(\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ\] )");
  return std::regex_replace(test::read_file(home.state() / "Vekora/logs" / name), stamp, "");
}

struct Worker {
  test::TempHome home;
  rt::Runtime runtime{2};
  test::RecordingPlatform rec;
  std::shared_ptr<std::atomic<bool>> finish_now = std::make_shared<std::atomic<bool>>(false);
  // Kept optional so that finish can destroy the only sender, which closes the channel the worker
  // reads.
  std::optional<rt::UnboundedSender<TranscriptUpdate>> sender;
  rt::JoinHandle<void> handle;

  Worker(std::string server_url, std::optional<LlmConfig> llm) {
    auto [tx, rx] = rt::unbounded_channel<TranscriptUpdate>();
    sender.emplace(std::move(tx));
    // The worker types through the recorder's platform, so the output lands in rec.record rather
    // than in any window.
    handle = runtime.spawn(typing_worker(runtime, std::move(server_url), "secret-token", std::move(llm),
                                         std::move(rx), finish_now, {rec.platform(), {}}));
  }

  void send(std::string text) { sender->send({std::move(text), "partial is never read"}); }

  // Closes final_text and waits for the worker's end.
  void finish() {
    sender.reset();
    // Both the block_on result and the join result must succeed, so a worker that ends in error or
    // cancellation fails the test.
    auto r = test::block_on(runtime, [](rt::JoinHandle<void> h) -> rt::Task<rt::JoinResult<void>> {
      co_return co_await h.join();
    }(handle));
    ASSERT_TRUE(r);
    ASSERT_TRUE(*r);
  }
};

// Blocks the first text operation until released.
struct Gate {
  std::mutex mutex;
  std::condition_variable cv;
  bool entered = false, open = false;
  // Runs on the typing thread: it marks the gate entered, wakes the waiting test and blocks until
  // release.
  void pass() {
    std::unique_lock lock(mutex);
    entered = true;
    cv.notify_all();
    cv.wait(lock, [&] { return open; });
  }
  void wait_entered() {
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return entered; });
  }
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    cv.notify_all();
  }
};

TEST(TypingWorker, APolishedBatchIsLoggedAndTyped) {
  FakeHttpServer server;
  server.on("/polish", FakeResponse::json(200, R"({"text":"  안녕하세요.\n반갑습니다. "})"));
  Worker w(server.url(), POLISH_ON);
  w.send("안녕하세요\n반갑습니다");
  w.finish();

  EXPECT_EQ(w.rec.record->all(), "안녕하세요.\n반갑습니다.");
  // Line feeds in both the sent batch and the answer become blanks in the log, and a success
  // writes nothing to app.log.
  EXPECT_EQ(log_text(w.home, "polish.log"), "IN : 안녕하세요 반갑습니다\nOUT: 안녕하세요. 반갑습니다.\n\n");
  EXPECT_EQ(log_text(w.home, "app.log"), "");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].body,
            R"({"system_prompt":"맞춤법을 고쳐 줘","text":"안녕하세요\n반갑습니다"})");
}

// The server's trimmed answer drops the second batch's leading blank, yet the blank is typed again
// before it. In polish.log the blank shows only on the IN line.
TEST(TypingWorker, APolishedBatchKeepsTheBlankThatSeparatesItFromTheLastOne) {
  FakeHttpServer server;
  server.on("/polish", [](const test::RecordedRequest& r) {
    const bool second = r.body.find("베코라") != std::string::npos;
    return FakeResponse::json(200, second ? R"({"text":"  베코라입니다. "})" : R"({"text":"안녕하세요."})");
  });
  Worker w(server.url(), POLISH_ON);
  w.send("안녕하세요.");
  // One batch at a time: the second is sent once the first has been typed.
  while (w.rec.record->runs() < 1) std::this_thread::sleep_for(1ms);
  w.send(" 베코라입니다.");
  w.finish();
  EXPECT_EQ(w.rec.record->all(), "안녕하세요. 베코라입니다.");
  EXPECT_EQ(log_text(w.home, "polish.log"),
            "IN : 안녕하세요.\nOUT: 안녕하세요.\n\nIN :  베코라입니다.\nOUT: 베코라입니다.\n\n");
}

TEST(TypingWorker, AFailedPolishTypesTheBatchUnchangedAndLogsWithoutTheToken) {
  FakeHttpServer server;
  server.on("/polish", FakeResponse::json(500, R"({"detail":"overloaded"})"));
  // The trailing slash on the address still reaches /polish. On failure the batch is typed byte
  // for byte, blanks included, and the error goes to both logs.
  Worker w(server.url() + "/", POLISH_ON);
  w.send(" 첫 줄\n둘째 줄 ");
  w.finish();

  EXPECT_EQ(w.rec.record->all(), " 첫 줄\n둘째 줄 ");
  const std::string error = R"(폴리시 서버 오류 500 Internal Server Error: {"detail":"overloaded"})";
  EXPECT_EQ(log_text(w.home, "app.log"), "서버 보정 실패: " + error + "\n");
  EXPECT_EQ(log_text(w.home, "polish.log"), "FAIL: " + error + "\nIN :  첫 줄 둘째 줄 \n\n");
  for (const char* name : {"app.log", "polish.log"}) {
    EXPECT_EQ(log_text(w.home, name).find("secret-token"), std::string::npos) << name;
  }
}

// A blank answer still logs an empty OUT line but types nothing.
TEST(TypingWorker, ABlankPolishTypesNothing) {
  FakeHttpServer server;
  server.on("/polish", FakeResponse::json(200, R"({"text":" \n "})"));
  Worker w(server.url(), POLISH_ON);
  w.send("음");
  w.finish();
  EXPECT_EQ(w.rec.record->runs(), 0);
  EXPECT_EQ(log_text(w.home, "polish.log"), "IN : 음\nOUT: \n\n");
}

TEST(TypingWorker, BlankAndEmptyBatches) {
  FakeHttpServer server;
  server.on("/polish", FakeResponse::json(200, R"({"text":"x"})"));
  {
    // Polishing on: a blank batch is dropped without a request.
    Worker w(server.url(), POLISH_ON);
    w.send(" \n\t ");
    w.finish();
    EXPECT_EQ(w.rec.record->runs(), 0);
    EXPECT_EQ(log_text(w.home, "polish.log"), "");
  }
  {
    // Polishing off (or disabled): the blanks are typed as they are.
    Worker w(server.url(), LlmConfig{false, "unused"});
    w.send(" \n\t ");
    w.finish();
    EXPECT_EQ(w.rec.record->all(), " \n\t ");
  }
  for (const auto& llm : {std::optional<LlmConfig>(), std::optional<LlmConfig>(POLISH_ON)}) {
    // An empty update alone causes nothing at all.
    Worker w(server.url(), llm);
    w.send("");
    w.finish();
    EXPECT_EQ(w.rec.record->runs(), 0);
    EXPECT_EQ(log_text(w.home, "polish.log") + log_text(w.home, "app.log"), "");
  }
  // No block contacted the server, including the one whose config has polishing switched off.
  EXPECT_TRUE(server.requests().empty());
}

// The gate holds the first run, so the three updates sent meanwhile become one batch, one request
// and one run. That batch's leading blank survives polishing.
TEST(TypingWorker, UpdatesQueuedDuringARunFormTheNextBatch) {
  FakeHttpServer server;
  server.on("/polish", [](const test::RecordedRequest& r) {
    return FakeResponse::json(200, r.body.find("하나") != std::string::npos ? R"({"text":"하나, 둘, 셋."})"
                                                                            : R"({"text":"처음."})");
  });
  Worker w(server.url(), POLISH_ON);
  Gate gate;
  w.rec.record->on_type = [&](const std::string&) {
    if (w.rec.record->runs() == 1) gate.pass();
  };
  w.send("처음");
  gate.wait_entered();
  w.send(" 하나");
  w.send(" 둘");
  w.send(" 셋");
  gate.release();
  w.finish();

  EXPECT_EQ(w.rec.record->runs(), 2);
  EXPECT_EQ(w.rec.record->all(), "처음. 하나, 둘, 셋.");  // the blank that led the batch stays
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].body, R"({"system_prompt":"맞춤법을 고쳐 줘","text":" 하나 둘 셋"})");
}

TEST(TypingWorker, TheEndOfFinalTextStillTypesWhatIsQueued) {
  // Polishing is off, so the address is never contacted. The three updates form the single text
  // "가나 다", typed as the pieces "가나" and " 다", with the blank leading the second piece.
  Worker w("http://127.0.0.1:1", std::nullopt);
  w.send("가");
  w.send("나 ");
  w.send("다");
  w.finish();  // closes the channel with the updates queued
  EXPECT_EQ(w.rec.record->texts(), (Texts{"가나", " 다"}));
  EXPECT_EQ(w.rec.record->runs(), 1);
}

TEST(TypingWorker, ATypingErrorIsLoggedAndTheWorkerGoesOn) {
  Worker w("http://127.0.0.1:1", std::nullopt);
  Gate gate;
  w.rec.record->on_type = [&](const std::string&) {
    if (w.rec.record->runs() == 1) gate.pass();
  };
  w.send("앞");
  gate.wait_entered();
  // The explicit length keeps the embedded NUL inside the string instead of ending it there.
  w.send(std::string("널\0문자", sizeof("널\0문자") - 1));
  w.send(" 이어서");
  gate.release();
  w.finish();
  // The NUL fails the second batch's first piece, so nothing of it is typed.
  EXPECT_EQ(w.rec.record->texts(), Texts{"앞"});
  // The update " 이어서" joined the failed batch and is lost with it. finish's assertions still show
  // the worker ended without error.
  EXPECT_EQ(log_text(w.home, "app.log"), "타이핑 주입 실패: the text contains a NUL character\n");

  Worker next("http://127.0.0.1:1", std::nullopt);
  next.send("뒤");
  next.finish();
  EXPECT_EQ(next.rec.record->texts(), Texts{"뒤"});
}

// Aborting while the piece "첫" is held makes the join report cancellation. The blocking job that
// had already started still types every piece once released.
TEST(TypingWorker, AStartedTypingJobRunsToItsEndWhenTheWorkerIsCancelled) {
  auto w = std::make_unique<Worker>("http://127.0.0.1:1", std::nullopt);
  // A second owner of the record, so it outlives the Worker reset below.
  auto record = w->rec.record;
  Gate gate;
  record->on_type = [&](const std::string& text) {
    if (text == "첫") gate.pass();
  };
  w->send("첫 둘 셋");
  gate.wait_entered();
  w->handle.abort();
  auto r = test::block_on(w->runtime, [](rt::JoinHandle<void> h) -> rt::Task<rt::JoinResult<void>> {
    co_return co_await h.join();
  }(w->handle));
  ASSERT_TRUE(r);
  ASSERT_FALSE(*r);
  EXPECT_TRUE(r->error().cancelled());
  gate.release();
  w.reset();  // the runtime's end waits for its blocking jobs
  EXPECT_EQ(record->all(), "첫 둘 셋");
  EXPECT_EQ(record->released, 1);
}

}  // namespace
}  // namespace vekora::dictation
