/*
 * Chains tasks through the pool: post appends and starts the chain only when it is idle, and each
 * pool job runs the front task, pops it and hands on the next.
 */
#include "serial_queue.h"

#include <deque>
#include <mutex>

namespace zx {

struct SerialQueue::State {
    std::function<void(Task)> runOnPool;
    std::mutex mutex;
    std::deque<Task> waiting;  // the first one is running while `running`
    bool running = false;
};

SerialQueue::SerialQueue(std::function<void(Task)> runOnPool) : state_(std::make_shared<State>()) {
    state_->runOnPool = std::move(runOnPool);
}

void SerialQueue::post(Task task) const {
    {
        std::lock_guard guard(state_->mutex);
        state_->waiting.push_back(std::move(task));
        if (state_->running) return;
        state_->running = true;
    }
    startNext(state_);
}

void SerialQueue::startNext(const std::shared_ptr<State>& state) {
    state->runOnPool([state] {
        Task task;
        {
            std::lock_guard guard(state->mutex);
            task = std::move(state->waiting.front());
        }
        task();
        {
            std::lock_guard guard(state->mutex);
            state->waiting.pop_front();
            if (state->waiting.empty()) {
                // Cleared under the same lock as the emptiness check, so a concurrent post is
                // either seen here or starts a new chain.
                state->running = false;
                return;
            }
        }
        startNext(state);
    });
}

}  // namespace zx
