/*
 * Sets up the Qt application. Qt's own texts are shown in Italian when that translation loads. An
 * event filter hands activation back after a top-level window or dialog hides. notify turns any
 * exception that escapes event handling into an error for the user. showError passes the text to
 * the sink set by setErrorSink when there is one, else to a critical message box over the active
 * window. errorBoxText first adds a full stop to a message that ends in a letter or digit.
 */
#include "Application.h"

#include "KitLog.h"

#include <QLibraryInfo>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <exception>

namespace Kit {

namespace {

// Hands the activation back after a window is hidden; see Application's constructor.
class ActivationReturn : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type kind = event->type();
        // Only show and hide events of top-level windows and dialogs count; other widgets pass
        // untouched, and returning false never blocks the event.
        if ((kind != QEvent::Hide && kind != QEvent::Show) || !watched->isWidgetType())
            return false;
        auto* window = static_cast<QWidget*>(watched);
        const Qt::WindowType type = window->windowType();
        if (!window->isWindow() || (type != Qt::Window && type != Qt::Dialog))
            return false;
        if (kind == QEvent::Show) {
            ++m_shown; // a window shown meanwhile takes the activation itself
            return false;
        }
        QPointer<QWidget> owner =
            window->parentWidget() ? window->parentWidget()->window() : nullptr;
        // After the hiding has run its course, and only if nothing took the activation since.
        QTimer::singleShot(0, this, [this, owner, shown = m_shown] {
            // The captured counter differs if any window was shown after the hiding, and a
            // non-null active window means the activation already landed.
            if (m_shown != shown || QApplication::activeWindow() != nullptr)
                return;
            // A modal widget that is still open comes before the hidden window's owner.
            QWidget* next = QApplication::activeModalWidget();
            if (next == nullptr)
                next = owner;
            if (next != nullptr && next->isVisible() && !next->isMinimized())
                next->activateWindow();
        });
        return false;
    }

private:
    quint64 m_shown = 0;
};

} // namespace

QString errorBoxText(const QString& message) {
    // "Salvato" becomes "Salvato."; "Fatto!" and an empty message stay as they are.
    if (!message.isEmpty() && message.back().isLetterOrNumber())
        return message + QLatin1Char('.');
    return message;
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    // The users read Italian whatever the system language: Qt's own texts follow the program's.
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // The flag is true only when the file loaded and the translator was installed.
    m_qtTextsInItalian = m_qtTranslator.load(QStringLiteral("qtbase_it"), folder) &&
                         installTranslator(&m_qtTranslator);
    if (!m_qtTextsInItalian)
        qCWarning(lcKit) << "qtbase_it not found in" << folder
                         << "- Qt's own texts stay in English";
    installEventFilter(new ActivationReturn(this));
}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        showError(QString::fromUtf8(e.what()));
    } catch (...) {
        showError(QStringLiteral("Errore sconosciuto"));
    }
    // The event counts as handled once the error has been shown.
    return true;
}

void Application::setErrorSink(ErrorSink sink) {
    m_sink = std::move(sink);
}

void Application::showError(const QString& message) {
    const QString text = errorBoxText(message);
    if (m_sink) {
        m_sink(text);
        return;
    }
    QMessageBox::critical(activeWindow(), applicationName(), text);
}

Application* Application::instance() {
    // The result is null when the application object is not an Application, or when there is none.
    return dynamic_cast<Application*>(QCoreApplication::instance());
}

} // namespace Kit
