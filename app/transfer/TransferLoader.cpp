// Finds and opens the transfer module beside the program (as installed, and in the build tree);
// test builds also look where the build wrote it, since the tests run from folders of their own.
#include "Transfers.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>
#include <QStringList>
#include <mutex>

namespace HelpZelvanni {
namespace {

QStringList candidates() {
    QStringList paths;
    if (QCoreApplication::instance())
        paths << QCoreApplication::applicationDirPath() + QLatin1Char('/') +
                     QStringLiteral(HZ_TRANSFER_MODULE_NAME);
#ifdef HZ_TRANSFER_MODULE_BUILT
    paths << QStringLiteral(HZ_TRANSFER_MODULE_BUILT);
#endif
    return paths;
}

Transfers* load(QString& failure) {
    for (const QString& path : candidates()) {
        if (!QFileInfo::exists(path))
            continue;
        // Never unloaded: handles and threads of libcurl may outlive any one transfer.
        auto* library = new QLibrary(path);
        library->setLoadHints(QLibrary::PreventUnloadHint);
        const auto entry = reinterpret_cast<HzTransfersEntry>(library->resolve(HZ_TRANSFERS_ENTRY));
        if (entry)
            return entry();
        failure = library->errorString();
        delete library;
        return nullptr;
    }
    failure = QStringLiteral("%1 non trovato").arg(QStringLiteral(HZ_TRANSFER_MODULE_NAME));
    return nullptr;
}

} // namespace

Transfers& transfers() {
    static std::once_flag once;
    static Transfers* module = nullptr;
    static QString failure;
    std::call_once(once, [] { module = load(failure); });
    if (!module)
        throw Kit::Error(QStringLiteral("Il componente per le connessioni di rete non si apre: "
                                        "reinstallare il programma. Dettaglio: ") +
                         failure);
    return *module;
}

} // namespace HelpZelvanni
