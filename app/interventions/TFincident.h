// The active-interventions window: the company's open interventions read from the help desk's
// database, newest first, and the way into a further communication about one of them.
#pragma once

#include "InterventionsContext.h"
#include "TFDM_QN7Zelvanni.h"

#include <QDialog>
#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QTableView;
class QToolButton;

namespace Kit {
class TXZRKPanel;
}

namespace HelpZelvanni {

class TFincident : public QDialog {
public:
    explicit TFincident(const InterventionsContext& context, QWidget* parent = nullptr);
    ~TFincident() override;

    // Creates the data module, opens its connection (a failure propagates) and loads the
    // company's interventions named by `IdAzienda` in the company-data file `maininipath`.
    void initForm(const QString& maininipath);

    void CBInterventiChange();
    void CBInterventiKeyUp();
    void DBGridCellClick();
    void DBGridDblClick();
    void SBRicercaClick();
    void SB_T5Click();
    void FormClose();

    TFDM_QN7Zelvanni* dataModule() const { return dm.get(); }

    // Runs on the data module just created, before its connection opens (time-outs in tests).
    std::function<void(TFDM_QN7Zelvanni&)> onDataModuleCreated;

protected:
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* Image1 = nullptr;
    Kit::TXZRKPanel* pCercaInt = nullptr;
    QLabel* LIncident = nullptr;
    QComboBox* CBInterventi = nullptr;
    QToolButton* SBRicerca = nullptr;
    QLabel* LNota = nullptr;
    QToolButton* SB_T5 = nullptr;
    QToolButton* SBExit = nullptr;
    Kit::TXZRKPanel* pGrid = nullptr;
    QTableView* DBGrid = nullptr;
    Kit::TXZRKPanel* pHelp = nullptr;

    int selectedItemIndex() const;
    QString currentId();

    InterventionsContext m_context;
    std::unique_ptr<TFDM_QN7Zelvanni> dm;
    bool m_closed = false;
};

// How the program opens the window: creates it, runs its initForm with `maininipath` and shows
// it modally. When the connection cannot be opened the failure propagates (to the error box)
// and nothing is shown.
void showInterventions(QWidget* parent, const QString& maininipath,
                       const InterventionsContext& context);

} // namespace HelpZelvanni
