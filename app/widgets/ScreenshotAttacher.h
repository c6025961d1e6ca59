// Screenshots and pasted pictures as attachments of a request form: "Cattura schermata" beside
// the attachments list, and a picture on the clipboard pasted into it (Ctrl+V or the context
// menu). Both go through "Anteprima schermata" and become a PNG file in the program's folder
// for screenshots, removed when the form closes (the message has gone out or was dropped).
#pragma once

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <functional>

class QAction;
class QImage;
class QPushButton;

namespace HelpZelvanni {

class AttachmentsPanel;
class IScreenCapture;

class ScreenshotAttacher : public QObject {
public:
    // Lives as long as `panel` (its child); `capture` outlives both.
    ScreenshotAttacher(AttachmentsPanel* panel, IScreenCapture& capture);
    ~ScreenshotAttacher() override;

    // "Cattura schermata": grab, preview, attach.
    void captureScreen();
    // Ctrl+V on the list: the clipboard's picture through the preview; nothing without one.
    void pasteImage();
    // Opens the preview on `picture` and attaches the result unless the user cancels; the file
    // name is schermata-AAAAMMGG-hhmmss.png at the clock's time. Returns the file, or empty.
    QString previewAndAttach(const QImage& picture);

    // The files this form made, removed with it.
    const QStringList& files() const { return m_files; }
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };

private:
    AttachmentsPanel* m_panel;
    IScreenCapture& m_capture;
    QPushButton* m_button = nullptr;
    QAction* m_paste = nullptr;
    QStringList m_files;
};

} // namespace HelpZelvanni
