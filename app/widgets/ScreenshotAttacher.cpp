/*
 * Adds a capture button and a paste action to an attachments panel and sends both down one path. A
 * picture, grabbed through IScreenCapture or taken from the clipboard, opens a modal
 * ScreenshotPreview. An accepted result is saved as a PNG in the capture's folder and appended to
 * the panel. Each saved path is kept in m_files and deleted by the destructor, which runs with the
 * panel because the attacher is its child.
 */
#include "ScreenshotAttacher.h"

#include "AttachmentsPanel.h"
#include "KitError.h"
#include "ScreenCapture.h"
#include "ScreenshotPreview.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QPushButton>

namespace HelpZelvanni {

ScreenshotAttacher::ScreenshotAttacher(AttachmentsPanel* panel, IScreenCapture& capture)
    : QObject(panel), m_panel(panel), m_capture(capture) {
    m_button = new QPushButton(QStringLiteral("Cattura &schermata"), panel);
    m_button->setObjectName(QStringLiteral("BCatturaSchermata"));
    m_button->setAutoDefault(false);
    m_button->setToolTip(QStringLiteral("Allega una schermata, con le parti riservate oscurate"));
    m_paste = new QAction(QStringLiteral("Incolla immagine"), panel);
    m_paste->setObjectName(QStringLiteral("IncollaImmagine"));
    m_paste->setShortcut(QKeySequence::Paste);
    panel->addPictureControls(m_button, m_paste);
    connect(m_button, &QPushButton::clicked, this, [this] { captureScreen(); });
    connect(m_paste, &QAction::triggered, this, [this] { pasteImage(); });
}

ScreenshotAttacher::~ScreenshotAttacher() {
    for (const QString& f : m_files)
        QFile::remove(f);
}

void ScreenshotAttacher::captureScreen() {
    // A null image means the user gave up or nothing was grabbed, so no preview opens.
    const QImage picture = m_capture.grab(m_panel->window());
    if (!picture.isNull())
        previewAndAttach(picture);
}

void ScreenshotAttacher::pasteImage() {
    const QMimeData* data = QApplication::clipboard()->mimeData();
    if (!data || !data->hasImage())
        return;
    const QImage picture = qvariant_cast<QImage>(data->imageData());
    if (!picture.isNull())
        previewAndAttach(picture);
}

QString ScreenshotAttacher::previewAndAttach(const QImage& picture) {
    ScreenshotPreview preview(picture, m_panel->window());
    // A cancelled preview writes no file and returns an empty string.
    if (preview.exec() != QDialog::Accepted)
        return {};
    const QDir folder(m_capture.folder());
    // clock is a public member, so a test can fix the time and know the file name in advance.
    const QString stamp = clock().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // With stamp S the first name is schermata-S.png, then schermata-S-2.png, then -3, skipping
    // names already on disk or already made here.
    QString path = folder.filePath(QStringLiteral("schermata-%1.png").arg(stamp));
    // Two pictures in the same second keep both files.
    for (int n = 2; QFile::exists(path) || m_files.contains(path); ++n)
        path = folder.filePath(QStringLiteral("schermata-%1-%2.png").arg(stamp).arg(n));
    // If the save fails, the path is never added to m_files, so the destructor removes only files
    // this object wrote.
    if (!preview.result().save(path, "PNG"))
        throw Kit::Error(QStringLiteral("Impossibile salvare la schermata in ") +
                         QDir::toNativeSeparators(path));
    m_files << path;
    // The panel gets the file only after it exists on disk.
    m_panel->appendFile(path);
    return path;
}

} // namespace HelpZelvanni
