// Letting the default GLib main context run while a test waits for something.
#pragma once

#include <chrono>
#include <functional>

namespace vekora::test {

// Dispatches the default main context's sources until done() holds or limit has passed;
// whether done() held. Call it on the thread that owns that context (the test's main thread).
bool iterate_main_context_until(const std::function<bool()>& done, std::chrono::milliseconds limit);

}  // namespace vekora::test
