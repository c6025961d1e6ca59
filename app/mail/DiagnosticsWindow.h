// "Diagnostica": what this run said to the help desk's servers, for the user to hand to the help
// desk by any channel. The program's release, folder and server settings (never a password),
// then the mail attempts, the update passes and the cloud database links of the run's record.
// Read-only; "Copia" puts the whole text on the clipboard, "Salva..." writes it as one UTF-8
// file where the user chooses. Nothing is written unless the user asks.
#pragma once

#include "Diagnostics.h"
#include "Seams.h"
#include "ServerConfig.h"

#include <QDateTime>
#include <QDialog>

class QPlainTextEdit;
class QPushButton;

namespace HelpZelvanni {

struct DiagnosticsContext {
    QString release; // "Help_Zelvanni 5.0"
    QString programFolder;
    ServerConfig servers;
};

// The whole text as the window shows it, as of `now`.
QString diagnosticsText(const DiagnosticsContext& context, const Diagnostics& record,
                        const QDateTime& now);

class DiagnosticsWindow : public QDialog {
    Q_OBJECT
public:
    DiagnosticsWindow(DiagnosticsContext context, Diagnostics& record, const Services& services,
                      QWidget* parent = nullptr);

    QString text() const;
    // Reads the record again (the window may stay open while a send runs).
    void refresh();
    void copy();
    void save();

private:
    DiagnosticsContext m_context;
    Diagnostics& m_record;
    Services m_services;

    QPlainTextEdit* Testo = nullptr;
    QPushButton* BtnAggiorna = nullptr;
    QPushButton* BtnCopia = nullptr;
    QPushButton* BtnSalva = nullptr;
    QPushButton* BtnChiudi = nullptr;
};

} // namespace HelpZelvanni
