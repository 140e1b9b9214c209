/*
 * Sends the bench's message through an spdlog asynchronous logger that owns its thread pool
 * privately instead of using spdlog's global one.
 */
#include "spdlog_reference.h"

#include <spdlog/async.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include "workload.h"

namespace kelm::bench {

struct SpdlogReference::State {
  // Held here because the logger keeps only a weak reference to its pool.
  std::shared_ptr<spdlog::details::thread_pool> pool;
  std::shared_ptr<spdlog::async_logger> logger;
};

SpdlogReference::SpdlogReference() : state_(std::make_unique<State>()) {
  state_->pool = std::make_shared<spdlog::details::thread_pool>(8192, 1);
  state_->logger = std::make_shared<spdlog::async_logger>(
      "bench", std::make_shared<spdlog::sinks::null_sink_mt>(), state_->pool,
      spdlog::async_overflow_policy::overrun_oldest);
}

SpdlogReference::~SpdlogReference() {
  // Released first, so that no logger is left when the pool goes away.
  state_->logger.reset();
  state_->pool.reset();  // joins the worker
}

void SpdlogReference::Log() {
  state_->logger->info("Infected object {} in archive {} ({} bytes).", kInsertFileUtf8,
                       kInsertArchiveUtf8, kInsertBytes);
}

}  // namespace kelm::bench
