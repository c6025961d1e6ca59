// Runs a long network exchange off the user-interface thread while the window keeps painting.
// The user still cannot act on the window: user input is held back until the call ends.
#pragma once

#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <exception>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

namespace HelpZelvanni {

template <class F>
auto runWhilePainting(F&& work) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    std::atomic<bool> done{false};
    std::exception_ptr failure;
    std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> result{};

    std::thread worker([&] {
        try {
            if constexpr (std::is_void_v<R>)
                work();
            else
                result.emplace(work());
        } catch (...) {
            failure = std::current_exception();
        }
        done.store(true);
    });

    QEventLoop loop;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done.load())
            loop.quit();
    });
    poll.start();
    if (!done.load())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();

    if (failure)
        std::rethrow_exception(failure);
    if constexpr (!std::is_void_v<R>)
        return std::move(*result);
}

} // namespace HelpZelvanni
