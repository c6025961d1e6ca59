// The memory all sessions together may hold for what is in flight: client streams being
// received and answers being built or sent. Every such buffer is accounted in a lease before it
// is allocated, so a statement that would go over the budget is refused instead of taking the
// process down.
#pragma once

#include <atomic>
#include <cstddef>

namespace Kestova::CloudDb::Server {

class MemoryBudget {
public:
    explicit MemoryBudget(std::size_t limit) : m_limit(limit) {}
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;

    std::size_t limit() const { return m_limit; }
    std::size_t used() const { return m_used.load(std::memory_order_relaxed); }

    // Takes bytes from the budget when they are all free; never blocks.
    bool tryTake(std::size_t bytes);
    void give(std::size_t bytes);

private:
    const std::size_t m_limit;
    std::atomic<std::size_t> m_used{0};
};

// What one session holds of the budget; given back when the lease is reset or destroyed.
class MemoryLease {
public:
    explicit MemoryLease(MemoryBudget& budget) : m_budget(&budget) {}
    ~MemoryLease() { reset(); }
    MemoryLease(const MemoryLease&) = delete;
    MemoryLease& operator=(const MemoryLease&) = delete;

    std::size_t held() const { return m_held; }
    // Raises what is held to at least bytes; false (and nothing taken) when the budget lacks it.
    bool growTo(std::size_t bytes);
    // Lowers what is held to bytes at most.
    void shrinkTo(std::size_t bytes);
    void reset() { shrinkTo(0); }

private:
    MemoryBudget* m_budget;
    std::size_t m_held = 0;
};

} // namespace Kestova::CloudDb::Server
