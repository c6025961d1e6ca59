// "Richieste in uscita": the messages that wait in the outbox, with their date, subject, attempts
// and last error, and what the user can do with each: send now, delete (asked first), save the
// .eml elsewhere, or open it with the mail program.
#pragma once

#include "Outbox.h"
#include "Seams.h"

#include <QDialog>
#include <functional>

class QPushButton;
class QTableWidget;

namespace HelpZelvanni {

// The two questions this window asks the desktop; tests answer them instead.
class IOutboxChoices {
public:
    virtual ~IOutboxChoices() = default;
    virtual bool confirm(QWidget* parent, const QString& question) = 0;
    // The path to save to, starting from `suggested`; empty when cancelled.
    virtual QString saveAs(QWidget* parent, const QString& suggested) = 0;
};

IOutboxChoices& desktopOutboxChoices();

class OutboxWindow : public QDialog {
    Q_OBJECT
public:
    // `sendNow` asks for a delivery of the whole outbox; `refresh` shows its outcome.
    OutboxWindow(const QString& programFolder, const Services& services, IOutboxChoices& choices,
                 std::function<void()> sendNow, QWidget* parent = nullptr);

    void refresh();
    int rows() const;
    QStringList rowTexts(int row) const; // date, subject, attempts, last error
    void selectRow(int row);

    void sendNow();
    void deleteSelected();
    void saveSelected();
    void openSelected();
    // Shows the "Diagnostica" button, which runs `open`.
    void setDiagnosticsOpener(std::function<void()> open);

private:
    const OutboxEntry* selected() const;

    Outbox m_outbox;
    Services m_services;
    IOutboxChoices& m_choices;
    std::function<void()> m_sendNow;
    QList<OutboxEntry> m_entries;

    QTableWidget* Grid = nullptr;
    QPushButton* BtnInvia = nullptr;
    QPushButton* BtnElimina = nullptr;
    QPushButton* BtnSalva = nullptr;
    QPushButton* BtnApri = nullptr;
    QPushButton* BtnDiagnostica = nullptr;
    QPushButton* BtnChiudi = nullptr;
};

} // namespace HelpZelvanni
