// The start-up's warm-up thread runs before the application object exists; whatever it does with
// Qt objects, Qt must keep the program's first thread as its main thread.
#include "Startup.h"

#include <QCoreApplication>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <chrono>
#include <future>
#include <gtest/gtest.h>

namespace {

QStringList messages;

void keep(QtMsgType, const QMessageLogContext&, const QString& message) {
    messages << message;
}

} // namespace

TEST(WarmUp, qtObjectsOnTheThreadLeaveTheFirstThreadAsQtsMainThread) {
    qInstallMessageHandler(keep);
    std::promise<bool> onItsOwnThread;
    std::future<bool> made = onItsOwnThread.get_future();
    {
        Kit::WarmUp warmUp([&onItsOwnThread] {
            const QObject probe;
            onItsOwnThread.set_value(probe.thread() == QThread::currentThread());
        });
        ASSERT_EQ(made.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        EXPECT_TRUE(made.get());

        int argc = 1;
        char name[] = "kit_warmup_test";
        char* argv[] = {name, nullptr};
        const QCoreApplication app(argc, argv);
        EXPECT_EQ(app.thread(), QThread::currentThread());
        EXPECT_FALSE(messages.join(QLatin1Char('\n')).contains(QLatin1String("main() thread")))
            << messages.join(QLatin1Char('\n')).toStdString();
    }
    qInstallMessageHandler(nullptr);
}
