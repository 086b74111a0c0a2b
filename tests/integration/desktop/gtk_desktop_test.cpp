// The GTK desktop on the test display: real windows, web views with the embedded page, the
// page bridge, the main-thread queue.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "app/windows.hpp"
#include "bridge/app_context.hpp"
#include "bridge/assets.hpp"
#include "bridge/page_bridge.hpp"
#include "dictation/session/overlay.hpp"
#include "gtk_test_support.hpp"
#include "platform/desktop/desktop_app.hpp"
#include "platform/desktop/linux/main_queue.hpp"
#include "runtime/runtime.hpp"
#include "support/fake_desktop.hpp"
#include "support/test_page.hpp"

namespace vekora::test {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::Not;

// What the program would give the desktop, with commands and the opener under the test's control.
struct Harness {
  // A small runtime for the desktop. The shortcuts are fakes, so no real key grabs are involved.
  rt::Runtime runtime{2};
  FakeShortcuts shortcuts;
  // Guards opened, which the opener fills and the test reads.
  std::mutex mutex;
  // Replaced per test. While null, page commands are not handled, and the page sees "Command … not
  // found".
  std::function<bool(bridge::CommandCall)> commands;
  std::function<void(platform::Window&, platform::WindowEvent&)> window_events;
  std::vector<std::string> opened;
  std::shared_ptr<platform::DesktopApp> desktop;

  Harness() {
    auto content = std::make_shared<bridge::PageBridge>(bridge::PageBridgeOptions{
        bridge::TEST_PAGE_ASSETS,
        [this](bridge::CommandCall call) { return commands ? commands(std::move(call)) : false; },
        bridge::window_capability(), "0.9.15"});
    auto made = platform::create_desktop(
        platform::DesktopParts{runtime, shortcuts, content,
                               [this](platform::Window& w, platform::WindowEvent& e) {
                                 if (window_events) window_events(w, e);
                               },
                               [this](std::string_view url) -> Status {
                                 std::lock_guard lock(mutex);
                                 opened.emplace_back(url);
                                 return {};
                               },
                               nullptr, bridge::app_context().default_window_icon});
    // A constructor cannot use gtest assertions, so a failed desktop aborts by exception.
    if (!made) throw std::runtime_error(made.error().full_text());
    desktop = *made;
  }
};

// One desktop serves the whole process, made on first use.
Harness& harness() {
  static Harness h;
  return h;
}

class GtkDesktopTest : public ::testing::Test {
 protected:
  // Clears the hooks, since an earlier test's lambdas capture its locals by reference and must not
  // run after that test ends.
  void SetUp() override {
    auto& h = harness();
    h.commands = nullptr;
    h.window_events = nullptr;
    desktop = h.desktop;
  }
  // Frees the window labels for the next test.
  void TearDown() override { destroy_all_toplevels(); }

  // Builds the window and waits until its page has started the bridge.
  WebKitWebView* open(const platform::WindowOptions& options) {
    auto built = desktop->build_window(options);
    EXPECT_TRUE(built) << (built ? "" : built.error().full_text());
    WebKitWebView* view = web_view_of(toplevel_titled(options.title));
    EXPECT_NE(view, nullptr);
    if (view) {
      EXPECT_TRUE(page_until(view, "window.__VEKORA__ && document.readyState === 'complete'"));
    }
    return view;
  }

  // run_in_page returns JSON, so the text arrives as a quoted string and is parsed back into raw
  // text.
  std::string text_of(WebKitWebView* view, const std::string& id) {
    auto v = run_in_page(view, "return document.getElementById('" + id + "').textContent;");
    return v ? Json::parse(*v).get<std::string>() : "<script error>";
  }

  std::shared_ptr<platform::DesktopApp> desktop;
};

TEST_F(GtkDesktopTest, SettingsWindowHasItsTitleAndAFixedSizeThatFitsTheScreen) {
  WebKitWebView* view = open(settings_window_options());
  GtkWindow* window = toplevel_titled("베코라 설정");
  const unsigned long xid = xid_of(window);
  // Waits until the window manager has mapped and focused the window, so the sizes below are
  // final.
  ASSERT_TRUE(pump_until([&] { return is_viewable(xid) && active_window() == xid; }));
  EXPECT_EQ(wm_name(xid), "베코라 설정");
  auto window_handle = desktop->get_window("main");
  ASSERT_NE(window_handle, nullptr);
  EXPECT_EQ(*window_handle->is_visible(), true);
  // 800 px and the window manager's title bar are more than the test screen's 800: the window is
  // as tall as fits, and still of a fixed size.
  const auto monitors = desktop->monitors();
  ASSERT_TRUE(monitors && monitors->size() == 1);
  const int screen_height = static_cast<int>(monitors->front().size.height);
  int fitting = 0;
  // Outer height minus client height is the title bar. For example, with an 800 px screen and a 30
  // px title bar, fitting = min(800, 770) = 770. Polling continues until the client area reaches
  // 560×fitting.
  pump_until([&] {
    const auto size = window_handle->outer_size();
    const int decorations = size ? static_cast<int>(size->height) - client_size(xid).second : 0;
    fitting = std::min(800, screen_height - decorations);
    return size && client_size(xid) == std::make_pair(560, fitting);
  });
  EXPECT_EQ(client_size(xid), std::make_pair(560, fitting));
  EXPECT_LT(fitting, 800);
  // With the title bar, the window fills the screen height exactly.
  EXPECT_EQ(window_handle->outer_size()->height, static_cast<std::uint32_t>(screen_height));
  // Equal minimum and maximum hints are what make the size fixed for the window manager.
  auto hints = size_hints(xid);
  ASSERT_TRUE(hints);
  EXPECT_EQ(hints->min_width, 560);
  EXPECT_EQ(hints->max_width, 560);
  EXPECT_EQ(hints->min_height, fitting);
  EXPECT_EQ(hints->max_height, fitting);
  // The page came from the embedded files and reached the native side for the version.
  EXPECT_TRUE(page_until(view, "document.getElementById('version').textContent === '베코라 0.9.15'"));
  // The title comes back JSON-encoded, hence the quotes.
  EXPECT_EQ(*run_in_page(view, "return document.title;"), "\"베코라 설정\"");
  // A second window with the label "main" is refused while the first exists.
  EXPECT_FALSE(desktop->build_window(settings_window_options()));  // one window per label
}

TEST_F(GtkDesktopTest, PageCallsACommandAndHearsAnEventWithKoreanTextIntact) {
  auto& h = harness();
  std::vector<std::string> seen;
  // Records each command with the label of the calling window. Commands other than get_config
  // return false and so fail in the page.
  h.commands = [&](bridge::CommandCall call) {
    seen.push_back(call.command + "@" + call.window_label);
    if (call.command != "get_config") return false;
    // Answered later from a worker thread, as an asynchronous command would.
    std::thread([responder = call.responder] {
      // U+2028, quotes and backslashes can break text spliced into a script. They must reach the
      // page unchanged.
      responder.resolve(R"({"hotkey":"단축키","line":"a\u2028b \"q\""})");
    }).detach();
    return true;
  };
  WebKitWebView* view = open(settings_window_options());
  // The test page writes its get_config answer into the status element.
  ASSERT_TRUE(page_until(view, "document.getElementById('status').textContent.includes('단축키')"));
  EXPECT_EQ(Json::parse(text_of(view, "status")), Json({{"hotkey", "단축키"}, {"line", "a\u2028b \"q\""}}));
  EXPECT_EQ(seen, std::vector<std::string>{"get_config@main"});

  // The event is emitted from another thread, and the text has the same awkward characters as the
  // answer above.
  std::thread emitter(
      [&] { EXPECT_TRUE(desktop->emit("settings_changed", R"({"hotkey":"한글 ✓ — \\ \"끝\""})")); });
  emitter.join();
  ASSERT_TRUE(page_until(view, "document.getElementById('event').textContent !== ''"));
  EXPECT_EQ(Json::parse(text_of(view, "event")), Json({{"hotkey", "한글 ✓ — \\ \"끝\""}}));

  // A command nobody knows fails in the page with its name.
  auto failed = run_in_page(
      view, "try { await __VEKORA__.invoke('get_config '); return 'resolved'; } catch (e) { return e; }");
  // The unknown name includes its trailing space, shown as a double space in the message.
  EXPECT_EQ(failed, "\"Command get_config  not found\"");

  // Text the page holds need not be well-formed UTF-16; the call still arrives and is answered.
  h.commands = [&](bridge::CommandCall call) {
    call.responder.resolve(compact_json(std::get<Json>(call.payload)));
    return true;
  };
  // A lone surrogate cannot be UTF-8. It arrives, and comes back, as U+FFFD.
  auto echoed = run_in_page(view, "return await __VEKORA__.invoke('echo', { text: 'a\\ud800b' });");
  ASSERT_TRUE(echoed);
  EXPECT_EQ(Json::parse(*echoed), Json({{"text", "a\uFFFDb"}}));
}

TEST_F(GtkDesktopTest, PagesCanNotCallOperationsOutsideTheGrant) {
  WebKitWebView* view = open(settings_window_options());
  // Each of these operations is refused with "<operation> not allowed", while app.version below is
  // permitted.
  for (const char* op : {"vekora:updater:check", "vekora:global-shortcut:register", "vekora:window:close"}) {
    auto answer = run_in_page(view, std::string("try { await __VEKORA__.invoke('") + op +
                                        "'); return 'resolved'; } catch (e) { return e; }");
    EXPECT_EQ(answer, "\"" + std::string(op) + " not allowed\"");
  }
  EXPECT_EQ(run_in_page(view, "return await __VEKORA__.app.version();"), "\"0.9.15\"");
}

TEST_F(GtkDesktopTest, ThePageSchemeServesTheEmbeddedBytesAndNotFoundForOthers) {
  WebKitWebView* view = open(settings_window_options());
  const auto* script = bridge::find_asset(bridge::TEST_PAGE_ASSETS, "/assets/placeholder.js");
  ASSERT_NE(script, nullptr);
  // The query string does not change the lookup: the body length equals the embedded asset's size.
  auto served = run_in_page(view, R"(
    const r = await fetch('/assets/placeholder.js?v=1');
    const b = new Uint8Array(await r.arrayBuffer());
    return [r.status, r.headers.get('content-type'), b.length];)");
  EXPECT_EQ(served, "[200,\"text/javascript\"," + std::to_string(script->size) + "]");
  EXPECT_EQ(run_in_page(view, "return (await fetch('/missing.js')).status;"), "404");
  // The origin keeps local storage (the overlay stores its position there).
  EXPECT_EQ(
      run_in_page(
          view, "localStorage.setItem('overlay_pos', '[1,2]'); return localStorage.getItem('overlay_pos');"),
      "\"[1,2]\"");
}

TEST_F(GtkDesktopTest, PagesStayOnTheEmbeddedOriginAndBrowserLinksGoToTheOpener) {
  auto& h = harness();
  WebKitWebView* view = open(settings_window_options());
  // Neither navigation nor window.open to an outside address may leave the page or open a window.
  // Their results are judged after the clicks.
  run_in_page(view, "location.href = 'https://example.invalid/'; return 1;");
  run_in_page(view, "window.open('https://example.invalid/popup'); return 1;");
  // Real clicks: the toolkit tells the web view which button and modifiers were used.
  run_in_page(view, R"(
    document.body.innerHTML = '';
    for (const [href, target] of [['https://vekora.zendrocal.com/help', '_blank'], ['mailto:support@zendrocal.com', ''],
                                  ['https://example.invalid/plain', ''], ['https://example.invalid/handled', '_blank']]) {
      const a = document.createElement('a');
      a.href = href;
      a.textContent = href;
      if (target) a.target = target;
      a.style = 'display:block;height:40px;margin:0';
      document.body.appendChild(a);
    }
    document.body.lastChild.addEventListener('click', (e) => e.preventDefault());
    document.body.style.margin = '0';
    document.body.style.padding = '0';
    return 1;)");
  const unsigned long xid = xid_of(toplevel_titled("베코라 설정"));
  ASSERT_TRUE(pump_until([&] { return is_viewable(xid); }));
  // Gives the page time to lay out the new links before clicking.
  pump_for(200ms);
  click_at(xid, 20, 20);        // target _blank: the browser
  click_at(xid, 20, 60, true);  // Ctrl: the mail program
  click_at(xid, 20, 100);       // a plain click would navigate away: refused
  click_at(xid, 20, 140);       // handled by the page: nothing
  pump_for(700ms);
  // The page is still at its embedded origin after all the attempts to navigate away.
  EXPECT_EQ(*run_in_page(view, "return location.href;"), "\"vekora://localhost/index.html\"");
  EXPECT_EQ(toplevel_titled("베코라 설정") != nullptr, true);
  std::lock_guard lock(h.mutex);
  // Only the _blank link and the Ctrl-clicked link reached the opener. The window.open address did
  // not.
  EXPECT_EQ(h.opened,
            (std::vector<std::string>{"https://vekora.zendrocal.com/help", "mailto:support@zendrocal.com"}));
  // Empties the shared list for any later test.
  h.opened.clear();
}

TEST_F(GtkDesktopTest, OverlayMapsWithoutTakingTheFocus) {
  // A focused window of "the application the user dictates into".
  GtkWidget* other = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(other), "editor");
  gtk_window_set_default_size(GTK_WINDOW(other), 300, 200);
  gtk_widget_show_all(other);
  gtk_window_present(GTK_WINDOW(other));
  const unsigned long editor = xid_of(GTK_WINDOW(other));
  // Waits for the editor to hold focus, so that a focus change caused by the overlay would show.
  ASSERT_TRUE(pump_until([&] { return active_window() == editor; }));

  WebKitWebView* view = open(dictation::overlay_window_options());
  auto overlay = desktop->get_window("overlay");
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(*overlay->is_visible(), false);
  EXPECT_FALSE(gtk_widget_get_mapped(GTK_WIDGET(toplevel_titled("overlay"))));
  // 944 + 320 = 1264, inside the 1280 px screen, so the window manager has no reason to move it.
  ASSERT_TRUE(overlay->set_position({944, 24}));
  ASSERT_TRUE(overlay->show());
  const unsigned long xid = xid_of(toplevel_titled("overlay"));
  ASSERT_TRUE(pump_until([&] { return is_viewable(xid); }));
  pump_for(500ms);
  EXPECT_EQ(active_window(), editor);
  // A click on the overlay must not take the focus from the editor either.
  click_at(xid, 10, 10);  // not when clicked either
  pump_for(300ms);
  EXPECT_EQ(active_window(), editor);
  // A 32-bit visual carries an alpha channel.
  EXPECT_EQ(visual_depth(xid), 32);  // transparent
  EXPECT_THAT(net_wm_state(xid), Contains("_NET_WM_STATE_ABOVE"));
  EXPECT_THAT(net_wm_state(xid), Contains("_NET_WM_STATE_SKIP_TASKBAR"));
  // Undecorated: the frame is the client area itself.
  const auto outer = overlay->outer_size();
  ASSERT_TRUE(outer);
  EXPECT_EQ(*outer, (platform::PhysicalSize{320, 72}));
  const auto position = overlay->outer_position();
  ASSERT_TRUE(position);
  EXPECT_EQ(position->x, 944);
  EXPECT_EQ(position->y, 24);
  const auto monitor = overlay->current_monitor();
  ASSERT_TRUE(monitor && *monitor);
  EXPECT_EQ((*monitor)->size, (platform::PhysicalSize{1280, 800}));
  EXPECT_EQ((*monitor)->scale_factor, 1.0);
  // The overlay page runs in its own mode and reaches native for its state.
  EXPECT_TRUE(page_until(view, "document.getElementById('indicator') !== null"));
  // No command handler is installed, so the overlay's state request fails with the bridge's "not
  // found" text.
  EXPECT_TRUE(page_until(
      view, "document.getElementById('status').textContent === 'Command get_overlay_state not found'"));

  // Sanity check of the check: a focusable window does take the focus when it maps.
  platform::WindowOptions plain;
  plain.label = "plain";
  plain.title = "plain";
  plain.url = "index.html";
  // A plain window does take the focus when it maps, so the focus checks above could have failed.
  ASSERT_TRUE(desktop->build_window(plain));
  const unsigned long plain_xid = xid_of(toplevel_titled("plain"));
  EXPECT_TRUE(pump_until([&] { return active_window() == plain_xid; }));
}

TEST_F(GtkDesktopTest, PagesMoveAndResizeTheirOwnWindow) {
  WebKitWebView* view = open(dictation::overlay_window_options());
  auto overlay = desktop->get_window("overlay");
  ASSERT_TRUE(overlay->show());
  const unsigned long xid = xid_of(toplevel_titled("overlay"));
  ASSERT_TRUE(pump_until([&] { return is_viewable(xid); }));
  run_in_page(
      view,
      "window.__moves = []; await __VEKORA__.window.onMoved(e => window.__moves.push(e.payload)); return 1;");
  ASSERT_TRUE(overlay->set_position({100, 50}));
  EXPECT_TRUE(page_until(view, "window.__moves.some(p => p.x === 100 && p.y === 50)"));
  // The size set from the page is the client area, because the overlay has no decorations.
  EXPECT_EQ(run_in_page(view, "await __VEKORA__.window.setSize(300, 120); return 1;"), "1");
  EXPECT_TRUE(pump_until([&] { return client_size(xid) == std::make_pair(300, 120); }));
  EXPECT_EQ(run_in_page(view, "await __VEKORA__.window.hide(); return 1;"), "1");
  EXPECT_TRUE(pump_until([&] { return !is_viewable(xid); }));
}

TEST_F(GtkDesktopTest, ACloseRequestGoesToTheHandlerWhichMayKeepTheWindow) {
  auto& h = harness();
  std::vector<std::string> closes;
  // Decides whether the close request is handed to the program's handler or left unprevented.
  bool keep = true;
  h.window_events = [&](platform::Window& w, platform::WindowEvent& e) {
    if (e.kind != platform::WindowEvent::Kind::CloseRequested) return;
    closes.push_back(w.label());
    // The program's handler keeps the window: it is hidden, not destroyed, as checked below.
    if (keep) on_window_event(w, e);
  };
  open(settings_window_options());
  const unsigned long xid = xid_of(toplevel_titled("베코라 설정"));
  ASSERT_TRUE(pump_until([&] { return is_viewable(xid); }));
  // The window manager's close request, as a user clicking the close button would send.
  send_delete_request(xid);
  ASSERT_TRUE(pump_until([&] { return !is_viewable(xid); }));
  EXPECT_EQ(closes, std::vector<std::string>{"main"});
  auto window = desktop->get_window("main");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(*window->is_visible(), false);
  ASSERT_TRUE(window->show());  // the same window comes back
  ASSERT_TRUE(pump_until([&] { return is_viewable(xid); }));

  keep = false;  // not prevented: the window goes
  send_delete_request(xid);
  // Without the handler, the window is destroyed and its label is free again.
  ASSERT_TRUE(pump_until([&] { return desktop->get_window("main") == nullptr; }));
  // The handle held from before stays valid, but its operations now fail.
  EXPECT_FALSE(window->show());  // operations on a destroyed window fail
}

TEST_F(GtkDesktopTest, MainThreadCallsRunInPostingOrderFromManyThreads) {
  // 8 × 300 posts from racing threads. Order is checked only within each thread, because calls
  // from different threads may interleave.
  constexpr int threads = 8, per_thread = 300;
  std::mutex m;
  std::vector<std::vector<int>> order(threads);
  std::atomic<int> done{0}, off_main{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < threads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < per_thread; ++i) {
        // Each call captures its thread index and sequence number by value. Only the vector append
        // needs the lock.
        EXPECT_TRUE(desktop->run_on_main([&, t, i] {
          if (!desktop->is_main_thread()) ++off_main;
          std::lock_guard lock(m);
          order[t].push_back(i);
          ++done;
        }));
      }
    });
  }
  // The test thread is the main thread, and it runs the posted calls while pumping the main loop.
  ASSERT_TRUE(pump_until([&] { return done == threads * per_thread; }));
  for (auto& p : posters) p.join();
  EXPECT_EQ(off_main, 0);
  for (int t = 0; t < threads; ++t) {
    ASSERT_EQ(order[t].size(), static_cast<std::size_t>(per_thread));
    for (int i = 0; i < per_thread; ++i) ASSERT_EQ(order[t][i], i) << "thread " << t;
  }
  // The test body itself runs on the main thread.
  EXPECT_TRUE(desktop->is_main_thread());
}

TEST_F(GtkDesktopTest, WindowOperationsFromOtherThreadsWaitForTheMainThread) {
  open(dictation::overlay_window_options());
  auto overlay = desktop->get_window("overlay");
  std::atomic<bool> finished{false};
  Result<bool> visible = fail(Error("not run"));
  // show and is_visible from the worker block until the main thread runs them. Joining the worker
  // before pumping would deadlock.
  std::thread worker([&] {
    EXPECT_TRUE(overlay->show());
    visible = overlay->is_visible();
    finished = true;
  });
  ASSERT_TRUE(pump_until([&] { return finished.load(); }));
  worker.join();
  ASSERT_TRUE(visible);
  EXPECT_TRUE(*visible);
}

TEST(MainQueue, ACallerWaitingWhenTheQueueClosesGetsAnErrorInsteadOfWaitingForever) {
  auto queue = std::make_shared<platform::linux_desktop::MainQueue>();
  auto answer = std::make_shared<std::promise<Result<int>>>();
  auto answered = answer->get_future();
  std::atomic<bool> calling{false};
  // Detached: should it hang, the test fails instead of hanging with it.
  std::thread([queue, answer, &calling] {
    calling = true;
    answer->set_value(queue->call([]() -> Result<int> { return 1; }));
  }).detach();
  while (!calling) std::this_thread::yield();
  // Nothing runs the main loop, so the call is left waiting in the queue when close comes.
  std::this_thread::sleep_for(50ms);  // nobody runs the main loop: the call waits in the queue
  queue->close();
  ASSERT_EQ(answered.wait_for(5s), std::future_status::ready);
  auto r = answered.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "the main loop is not running");
}

TEST(GtkDesktopLoop, RunReturnsTheExitCodeAndThenRefusesWorkInsteadOfWaiting) {
  rt::Runtime runtime(1);
  FakeShortcuts shortcuts;
  auto content = std::make_shared<bridge::PageBridge>(
      bridge::PageBridgeOptions{bridge::TEST_PAGE_ASSETS, nullptr, bridge::window_capability(), "0.9.15"});
  // Every optional part is left empty: no command handler, window-event handler, opener or icon.
  auto desktop =
      platform::create_desktop({runtime, shortcuts, content, nullptr, nullptr, nullptr, std::nullopt});
  ASSERT_TRUE(desktop);
  auto app = *desktop;
  std::vector<std::string> steps;
  // A call posted before run has started runs after run's ready callback.
  EXPECT_TRUE(app->run_on_main([&] { steps.push_back("posted before run"); }));
  std::thread quitter;
  // run blocks in the main loop and returns the code passed to exit.
  const int code = app->run([&] {
    steps.push_back("ready");
    quitter = std::thread([app] { app->exit(3); });  // from another thread
  });
  // quitter is assigned inside the ready callback, so it can only be joined once run has returned.
  quitter.join();
  EXPECT_EQ(code, 3);
  EXPECT_EQ(steps, (std::vector<std::string>{"ready", "posted before run"}));
  // Once run has returned, posting is refused instead of being queued forever.
  EXPECT_FALSE(app->run_on_main([] {}));
  // From another thread, building a window or emitting an event fails at once with the same error
  // instead of waiting for a main loop that is gone.
  std::thread late([&] {
    auto built = app->build_window(dictation::overlay_window_options());
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().message(), "the main loop is not running");
    EXPECT_FALSE(app->emit("e", "null"));
  });
  late.join();
}

}  // namespace
}  // namespace vekora::test
