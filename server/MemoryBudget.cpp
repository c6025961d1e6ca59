/*
 * Accounts shared memory atomically: tryTake reserves bytes against the fixed limit in a
 * compare-and-swap loop, give returns them, and a lease takes or gives only the difference to its
 * new size.
 */
#include "MemoryBudget.h"

namespace Kestova::CloudDb::Server {

bool MemoryBudget::tryTake(std::size_t bytes) {
    std::size_t used = m_used.load(std::memory_order_relaxed);
    do {
        // Written this way so that used + bytes cannot overflow. With limit 100, used 60 and bytes
        // 50: 60 > 50, so the request is refused.
        if (bytes > m_limit || used > m_limit - bytes) {
            return false;
        }
    } while (!m_used.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
    return true;
}

void MemoryBudget::give(std::size_t bytes) {
    m_used.fetch_sub(bytes, std::memory_order_relaxed);
}

bool MemoryLease::growTo(std::size_t bytes) {
    if (bytes <= m_held) {
        return true;
    }
    // Only the difference is taken: held 100 growing to 150 takes 50.
    if (!m_budget->tryTake(bytes - m_held)) {
        return false;
    }
    m_held = bytes;
    return true;
}

void MemoryLease::shrinkTo(std::size_t bytes) {
    if (bytes < m_held) {
        m_budget->give(m_held - bytes);
        m_held = bytes;
    }
}

} // namespace Kestova::CloudDb::Server
