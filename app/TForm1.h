// The main window: top bar, ten software and ten hardware category buttons with their
// pictures, the company's references, and the dispatch of every button to its command.
#pragma once

#include "CommandFile.h"
#include "FixedSettings.h"
#include "Forms.h"
#include "Seams.h"
#include "ServerConfig.h"

#include <QStringList>
#include <QWidget>
#include <functional>

class QComboBox;
class QFrame;
class QLabel;
class QListWidget;
class QProgressBar;
class QToolButton;

namespace HelpZelvanni {

class ClickLabel;

class TForm1 : public QWidget {
    Q_OBJECT
public:
    // The update pass run by SB_Update's click; the full layout follows it in any case.
    using UpdatePass = std::function<void(TForm1&)>;
    // What "Exit" does; by default the application's quit, which takes effect in the loop.
    using EndRequest = std::function<void()>;

    // `programFolder` is the working directory read once at start; `forms` outlives the window.
    TForm1(const QString& programFolder, const ServerConfig& config, const Services& services,
           IForms& forms, QWidget* parent = nullptr);
    ~TForm1() override;

    void setUpdatePass(UpdatePass pass) { m_updatePass = std::move(pass); }
    void setEndRequest(EndRequest end) { m_endRequest = std::move(end); }

    const FixedSettings& settings() const { return m_settings; }
    const ServerConfig& serverConfig() const { return m_config; }
    const Services& services() const { return m_services; }
    // A file of the program folder.
    QString programFile(const QString& name) const { return m_settings.programFile(name); }

    // The activation pass; runs by itself once, on the window's first activation or right after
    // it is first shown, whichever comes first.
    void FormActivate();
    bool F_DatiPresenti() const;
    void F_Bottone(int a_Bottone, const QString& a_Riferimento);
    void F_comando(const QString& a_TipoInvio, const QString& a_CmdInvio, const QString& a_Par1,
                   const QString& a_Par2, const QString& a_Categoria, const QString& a_Riferimento);

    // Asks the application to end, as "Exit" does.
    void requestEnd();
    // The active-interventions window, as its button opens it.
    void openInterventions() { SB_T8Click(); }
    bool endRequested() const { return m_endRequested; }

    // "N richieste in attesa di invio" under the top bar while messages wait in the outbox; a
    // click on it runs `open`.
    void showWaitingRequests(int count);
    void setWaitingRequestsOpener(std::function<void()> open) { m_openOutbox = std::move(open); }
    QString waitingRequestsText() const;
    // Ctrl+Shift+D runs `open`: the "Diagnostica" window.
    void setDiagnosticsOpener(std::function<void()> open) { m_openDiagnostics = std::move(open); }

    // Height 720, progress bar hidden, the five panels shown, sized to the content.
    void showFullLayout();

    // What the update pass shows: its progress bar and the two hidden release lists.
    void setUpdateProgressRange(int minimum, int maximum);
    void showUpdateProgress(int position);
    void setUpdateProgressVisible(bool visible);
    void setNewReleaseLines(const QStringList& lines);
    void setCurrentReleaseLines(const QStringList& lines);
    bool fullLayout() const { return m_fullLayout; }

    const rParHelpZelvanni& references() const { return m_rPar; }
    int RecArr() const { return m_RecArr; }
    bool esegueVerAgg() const { return m_EsegueVerAgg; }
    const QString& emailOggetto() const { return m_EmailOggetto; }

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Controls, named as the objectName each carries.
    QFrame* PanelT1 = nullptr;
    ClickLabel* Image1 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QToolButton* SBRicerca = nullptr;
    QToolButton* SB_T7 = nullptr;
    QToolButton* SB_T8 = nullptr;
    QToolButton* SB_T6 = nullptr;
    QToolButton* SB_Update = nullptr;
    QListWidget* LB_NewRel = nullptr;
    QListWidget* LB_AttRel = nullptr;
    QToolButton* SB_T1 = nullptr;
    QToolButton* SB_T2 = nullptr;
    QToolButton* SB_T3 = nullptr;
    QToolButton* SB_T4 = nullptr;
    QToolButton* SB_T5 = nullptr;
    QFrame* PanelT2 = nullptr;
    QFrame* PanelT3 = nullptr;
    QFrame* PanelSW = nullptr;
    QFrame* Panel6 = nullptr;
    QFrame* PanelHW = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    ClickLabel* StaticText9 = nullptr;
    ClickLabel* LabelOutbox = nullptr; // waiting requests, shown only when there are some
    QToolButton* SB_S[10] = {};
    QToolButton* SB_SI[10] = {};
    QToolButton* SB_H[10] = {};
    QToolButton* SB_HI[10] = {};

    void FormCreate();
    CompanyDataFile companyDataFile() const;
    void buildTopBar();
    void buildColumns();
    void connectHandlers();
    void showCompactLayout();

    void SB_UpdateClick();
    void SB_T4Click();
    void SB_T5Click();
    void SB_T7Click();
    void SB_T8Click();
    void SBRicercaClick();
    void Image1Click();

    const ServerConfig m_config;
    const Services m_services;
    IForms& m_forms;
    const QString m_programFolder;
    FixedSettings m_settings;
    UpdatePass m_updatePass;
    EndRequest m_endRequest;
    std::function<void()> m_openOutbox;
    std::function<void()> m_openDiagnostics;

    bool m_EsegueVerAgg = false;
    QString m_EmailOggetto;
    rParHelpZelvanni m_rPar;
    int m_RecArr = -1;
    bool m_activated = false;
    bool m_shown = false;
    bool m_fullLayout = false;
    bool m_endRequested = false;
};

} // namespace HelpZelvanni
