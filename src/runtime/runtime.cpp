/*
 * Runs a pool of threads on one io context, kept alive by a work guard until shutdown, which
 * releases the guard, stops the context, joins every thread and then shuts the blocking pool.
 */
#include "runtime/runtime.hpp"

#include <algorithm>

namespace vekora::rt {

namespace detail {

std::string describe_exception(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return "unknown exception";
  }
}

bool is_cancellation(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const boost::system::system_error& ex) {
    return ex.code() == asio::error::operation_aborted;
  } catch (...) {
    return false;
  }
}

}  // namespace detail

Runtime::Runtime(unsigned workers) : work_(io_.get_executor()) {
  // hardware_concurrency may report 0, so at least two workers run.
  if (workers == 0) workers = std::max(2u, std::thread::hardware_concurrency());
  workers_.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() { shutdown(); }

void Runtime::shutdown() {
  // Makes the destructor's call harmless after an explicit shutdown.
  if (stopped_) return;
  stopped_ = true;
  work_.reset();
  io_.stop();
  for (auto& t : workers_) t.join();
  blocking_.shutdown();
}

}  // namespace vekora::rt
