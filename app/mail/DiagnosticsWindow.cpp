/*
 * Builds a plain-text diagnostics report and shows it in a read-only dialog. diagnosticsText
 * assembles the report from the context's release, folder and server settings, followed by the
 * three sections of the run's record. The window calls it when it opens and on each Aggiorna
 * click, so the text shows the record as it stands at that moment. Copia and Salva both take the
 * text currently displayed rather than building a fresh one, so a saved file matches what the user
 * sees.
 */
#include "DiagnosticsWindow.h"

#include "FixedSettings.h"
#include "SmtpDelivery.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

namespace HelpZelvanni {

namespace {

// Gives the Italian yes or no used for the TLS flags in the report.
QString yesNo(bool value) {
    return value ? QStringLiteral("sì") : QStringLiteral("no");
}

// A section is its title, then the record's body, then a blank line. When the record has nothing
// for that section, an indented placeholder line stands in for the body, so the heading never
// appears alone.
QString section(const QString& title, const QString& body) {
    return title + QLatin1Char('\n') +
           (body.isEmpty() ? QStringLiteral("    (nulla in questa esecuzione)\n") : body) +
           QLatin1Char('\n');
}

// Every button gets an object name for lookup and an accessible name taken from its label. For
// example, "&Salva..." is read as "Salva" and "C&hiudi" as "Chiudi".
QPushButton* button(QWidget* parent, const char* name, const QString& text) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    // The name is read aloud: without the mnemonic marker and the dots.
    QString spoken = text;
    spoken.remove(QLatin1Char('&'));
    b->setAccessibleName(spoken.endsWith(QStringLiteral("...")) ? spoken.chopped(3) : spoken);
    return b;
}

} // namespace

QString diagnosticsText(const DiagnosticsContext& context, const Diagnostics& record,
                        const QDateTime& now) {
    const ServerConfig& s = context.servers;
    // The mail and update lines show the settings as newSmtpSettings and FixedSettings::forProgram
    // derive them from the server configuration: host, port, folder and user only.
    const rSMTP smtp = newSmtpSettings(s);
    const FixedSettings ftp = FixedSettings::forProgram(s, context.programFolder);
    QString out;
    out += QStringLiteral("Diagnostica di %1\n").arg(context.release);
    out += QStringLiteral("Cartella del programma: %1\n")
               .arg(QDir::toNativeSeparators(context.programFolder));
    out += QStringLiteral("Generata il %1\n\n")
               .arg(now.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
    out += QStringLiteral("Server (le password non sono mostrate)\n");
    out += QStringLiteral("    Posta (SMTP): %1:%2, utente %3, STARTTLS obbligatorio\n")
               .arg(smtp.Host)
               .arg(smtp.Porta)
               .arg(smtp.User);
    // The three-argument arg fills the remaining %3, %4 and %5 in a single pass.
    out += QStringLiteral("    Aggiornamento (FTP): %1:%2, cartella %3, utente %4, TLS %5\n")
               .arg(ftp.m_Host)
               .arg(ftp.ftpPort)
               .arg(ftp.m_DirFpt, ftp.m_Username, yesNo(ftp.ftpTls));
    out += QStringLiteral("    Database cloud: %1:%2, database %3, utente %4, TLS %5\n\n")
               .arg(s.cloudDbHost)
               .arg(s.cloudDbPort)
               .arg(kCloudDbName, kCloudDbUser, yesNo(s.cloudDbTls));
    // The limit is shown in whole MiB: shifting by 20 divides by 1048576 and truncates. So 8388608
    // bytes show as 8, and 1.5 MiB shows as 1.
    out += QStringLiteral("Registrate solo in memoria, per questa esecuzione, fino a %1 MiB: oltre "
                          "quel limite le righe più vecchie vengono scartate")
               .arg(record.maxBytes() >> 20);
    // The count of discarded lines is added only once at least one line has been dropped.
    if (const qint64 dropped = record.droppedLines(); dropped > 0)
        out += QStringLiteral(" (finora %1)").arg(dropped);
    out += QStringLiteral(". Le credenziali sono nascoste (****).\n\n");
    out += section(QStringLiteral("Invii di posta"), record.text(Diagnostics::Section::Mail));
    out +=
        section(QStringLiteral("Aggiornamenti (FTP)"), record.text(Diagnostics::Section::Update));
    out += section(QStringLiteral("Database cloud (comandi e risposte; i dati non sono mostrati)"),
                   record.text(Diagnostics::Section::CloudDb));
    return out;
}

DiagnosticsWindow::DiagnosticsWindow(DiagnosticsContext context, Diagnostics& record,
                                     const Services& services, QWidget* parent)
    : QDialog(parent), m_context(std::move(context)), m_record(record), m_services(services) {
    setObjectName(QStringLiteral("DiagnosticsWindow"));
    setWindowTitle(QStringLiteral("Diagnostica"));
    resize(820, 520);

    // The text is monospaced, read-only, and Tab moves focus instead of inserting a tab, so
    // keyboard users can leave the text to reach the buttons.
    Testo = new QPlainTextEdit(this);
    Testo->setObjectName(QStringLiteral("Testo"));
    Testo->setAccessibleName(QStringLiteral("Diagnostica"));
    Testo->setReadOnly(true);
    Testo->setTabChangesFocus(true);
    Testo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Testo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    BtnAggiorna = button(this, "BtnAggiorna", QStringLiteral("&Aggiorna"));
    BtnCopia = button(this, "BtnCopia", QStringLiteral("&Copia"));
    BtnSalva = button(this, "BtnSalva", QStringLiteral("&Salva..."));
    BtnChiudi = button(this, "BtnChiudi", QStringLiteral("C&hiudi"));
    auto* buttons = new QHBoxLayout;
    // Aggiorna, Copia and Salva sit on the left; the stretch pushes Chiudi to the right edge.
    for (QPushButton* b : {BtnAggiorna, BtnCopia, BtnSalva})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(BtnChiudi);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Testo);
    layout->addLayout(buttons);

    connect(BtnAggiorna, &QPushButton::clicked, this, &DiagnosticsWindow::refresh);
    connect(BtnCopia, &QPushButton::clicked, this, &DiagnosticsWindow::copy);
    connect(BtnSalva, &QPushButton::clicked, this, &DiagnosticsWindow::save);
    connect(BtnChiudi, &QPushButton::clicked, this, &QDialog::accept);
    // Fills the text here, so the window opens already showing the report.
    refresh();
}

QString DiagnosticsWindow::text() const {
    return Testo->toPlainText();
}

void DiagnosticsWindow::refresh() {
    Testo->setPlainText(diagnosticsText(m_context, m_record, QDateTime::currentDateTime()));
}

void DiagnosticsWindow::copy() {
    QApplication::clipboard()->setText(text());
}

void DiagnosticsWindow::save() {
    const QString suggested =
        QStringLiteral("diagnostica-%1.txt")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    const QString target = m_services.fileDialog->saveFile(
        this, suggested, QStringLiteral("Testo|*.txt|Tutti i file|*"));
    // An empty path means the user cancelled the dialog, and nothing is written.
    if (target.isEmpty())
        return;
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed or
    // short write leaves any existing file unchanged. A failed open, a short write and a failed
    // commit all end in the same message with the file's error text.
    QSaveFile file(target);
    const QByteArray bytes = text().toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        m_services.messages->information(
            this, QStringLiteral("La diagnostica non si può salvare in %1: %2")
                      .arg(QDir::toNativeSeparators(target), file.errorString()));
}

} // namespace HelpZelvanni
