// The application object: the one place where an exception that escapes an event handler is
// caught and shown in the error box, since Qt does not let exceptions cross its event loop.
#pragma once

#include <QApplication>
#include <QTranslator>
#include <functional>

namespace Kit {

// The text of the error box: a full stop is added when the message ends in a letter or digit.
QString errorBoxText(const QString& message);

class Application : public QApplication {
public:
    // Receives the text of an error that escaped an event handler; shows the error box by default.
    using ErrorSink = std::function<void(const QString& text)>;

    // Also, when a window closes and leaves no window active (no window manager gives the
    // activation back: kiosk sessions, remote desktops), activates the dialog still waiting for
    // an answer, or else the window the closed one belonged to, so the keyboard keeps working.
    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // Replaces the error display (tests record the text instead of showing a box).
    void setErrorSink(ErrorSink sink);
    // Shows an error as the application's default handler does.
    void showError(const QString& message);

    static Application* instance();

    // Whether Qt's own texts (standard buttons, file dialog, context menus) come in Italian.
    bool qtTextsInItalian() const { return m_qtTextsInItalian; }

private:
    ErrorSink m_sink;
    QTranslator m_qtTranslator;
    bool m_qtTextsInItalian = false;
};

} // namespace Kit
