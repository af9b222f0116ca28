#pragma once
// Tasks that run one at a time, in the order they were posted, on a pool
// shared with others: each task is handed to the pool when the one before it
// has finished, so a queue never holds more than one of the pool's threads.

#include <functional>
#include <memory>

namespace zx {

class SerialQueue {
public:
    using Task = std::function<void()>;

    // `runOnPool` starts a task on the pool and returns at once; a task it
    // drops (the program is quitting) stops the queue for good.
    explicit SerialQueue(std::function<void(Task)> runOnPool);

    // Safe from any thread.
    void post(Task task) const;

private:
    struct State;
    static void startNext(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;  // shared with the task on the pool
};

}  // namespace zx
