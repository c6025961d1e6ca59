// The offer-request window: the main window's grid of category buttons, configured from the same
// command file, and the company's references; each opens a new-request form as an offer
// addressed to the offer mailbox.
#pragma once

#include "CommandFile.h"
#include "FixedSettings.h"
#include "Seams.h"
#include "ServerConfig.h"

#include <QDialog>
#include <QStringList>

class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace HelpZelvanni {

class TFSend_Offerta : public QDialog {
public:
    // The offer window keeps its own reference lists, separate from the main window's.
    using rParHelpZelvanni = HelpZelvanni::rParHelpZelvanni;

    // Files are read from `programFolder`; the default offer mailbox comes from `servers`.
    TFSend_Offerta(const QString& programFolder, const ServerConfig& servers,
                   const Services& services, QWidget* parent = nullptr);

    // Runs by itself when the window is first shown.
    void FormActivate();
    // Opens an offer request for a button number, with an optional preset reference.
    void F_Bottone(int a_Bottone, const QString& a_Riferimento);
    void SBRicercaClick();

    const QString& emailOggetto() const { return m_EmailOggetto; }
    int RecArr() const { return m_RecArr; }
    const rParHelpZelvanni& references() const { return m_rPar; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* Image1 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QToolButton* SBRicerca = nullptr;
    QToolButton* SB_T5 = nullptr; // "Exit"
    QPushButton* BExit = nullptr; // hidden "EXIT", closes with OK
    QToolButton* SB_S[10] = {};
    QToolButton* SB_SI[10] = {};
    QToolButton* SB_H[10] = {};
    QToolButton* SB_HI[10] = {};

    ServerConfig m_servers;
    // The command file's and the company-data file's names, and the program folder.
    FixedSettings m_settings;
    Services m_services;
    QString m_EmailOggetto;
    rParHelpZelvanni m_rPar;
    int m_RecArr = -1;
    bool m_activated = false;
};

} // namespace HelpZelvanni
