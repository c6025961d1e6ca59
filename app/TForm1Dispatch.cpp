// What the main window's buttons do: F_Bottone reads a button's command from the command file
// and decides, F_comando carries it out (the shell, or a new request); the other handlers open
// the company data, the interventions, the offer request, the web page, or end the program.
#include "CategoryGrid.h"
#include "ClickLabel.h"
#include "CompanyDataFile.h"
#include "IniFile.h"
#include "ReferenceBox.h"
#include "TForm1.h"

#include <QComboBox>
#include <QFileInfo>
#include <QScopeGuard>
#include <QToolButton>

namespace HelpZelvanni {

using CommandFile::strToInt;

void TForm1::connectHandlers() {
    const auto onClick = [this](QToolButton* button, auto handler) {
        connect(button, &QToolButton::clicked, this, handler);
    };
    onClick(SB_T1, [this] { F_Bottone(1, QString()); });
    onClick(SB_T2, [this] { F_Bottone(2, QString()); });
    onClick(SB_T3, [this] { F_Bottone(3, QString()); });
    onClick(SB_T6, [this] { F_Bottone(6, QString()); });
    CategoryGrid::connectRows(this, CategoryGrid::Buttons{SB_S, SB_SI, SB_H, SB_HI},
                              [this](int button) { F_Bottone(button, QString()); });
    connect(StaticText9, &ClickLabel::clicked, this, [this] { SB_S[0]->click(); });
    connect(Image1, &ClickLabel::clicked, this, &TForm1::Image1Click);
    onClick(SBRicerca, [this] { SBRicercaClick(); });
    onClick(SB_T4, [this] { SB_T4Click(); });
    onClick(SB_T5, [this] { SB_T5Click(); });
    onClick(SB_T7, [this] { SB_T7Click(); });
    onClick(SB_T8, [this] { SB_T8Click(); });
    onClick(SB_Update, [this] { SB_UpdateClick(); });
}

void TForm1::F_Bottone(int a_Bottone, const QString& a_Riferimento) {
    const auto [tc, cmd, par1, categoria] =
        CommandFile::readCommand(IniFile(programFile(m_settings.m_Help_Comandi)), a_Bottone);

    if (tc == QLatin1String("E")) {
        if (!F_DatiPresenti()) {
            SB_T4->click();
            return;
        }
        F_comando(tc, cmd, par1, QString::number(a_Bottone), categoria, a_Riferimento);
        return;
    }
    if (tc == QLatin1String("I")) {
        F_comando(tc, cmd, par1, QString(), QString(), a_Riferimento);
        return;
    }
    // A local file: as given (relative to the working directory), else in the program folder.
    // Command files written on Windows separate folders with backslashes.
    const QString path = QString(cmd).replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!path.isEmpty() && QFileInfo(path).isFile()) {
        F_comando(tc, path, par1, QString(), QString(), a_Riferimento);
        return;
    }
    const QString inFolder = programFile(path);
    if (!path.isEmpty() && QFileInfo(inFolder).isFile())
        F_comando(tc, inFolder, par1, QString(), QString(), a_Riferimento);
}

void TForm1::F_comando(const QString& a_TipoInvio, const QString& a_CmdInvio, const QString& a_Par1,
                       const QString& a_Par2, const QString& a_Categoria,
                       const QString& a_Riferimento) {
    if (a_TipoInvio != QLatin1String("E")) {
        m_services.shell->open(a_CmdInvio);
        return;
    }
    m_EmailOggetto = QString(a_Par1).replace(QStringLiteral("%20"), QStringLiteral(" "));
    const RequestOutcome outcome =
        m_forms.newRequest(this, RequestArgs{strToInt(a_Par2), m_EmailOggetto, a_Categoria,
                                             a_Riferimento, a_CmdInvio, QStringLiteral("RA")});
    m_EmailOggetto = outcome.emailOggetto;
    if (!outcome.confirmed)
        return;
    // The next request starts from the contact data the user left on this one.
    companyDataFile().writeContact(*outcome.confirmed);
}

void TForm1::SB_UpdateClick() {
    // The full layout follows the pass however it ends.
    const auto fullLayout = qScopeGuard([this] { showFullLayout(); });
    if (m_updatePass)
        m_updatePass(*this);
}

void TForm1::SB_T4Click() {
    const CompanyData loaded = companyDataFile().read();
    const std::optional<CompanyData> saved = m_forms.companyData(this, loaded);
    if (!saved)
        return;
    companyDataFile().writeAll(*saved);
    m_services.messages->information(
        this, QStringLiteral("Confermato il programma esce per rendere  operativi i nuovi dati"));
    SB_T5->click();
}

void TForm1::SB_T5Click() {
    requestEnd();
}

void TForm1::SB_T7Click() {
    if (F_DatiPresenti())
        m_forms.offerRequest(this);
    else
        SB_T4->click();
}

void TForm1::SB_T8Click() {
    QString folder = m_settings.m_GetCurrentDir;
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    m_forms.interventions(this, folder + m_settings.m_AssDefault);
}

void TForm1::SBRicercaClick() {
    // Typed text chooses the item it spells out; any other text is no choice.
    const int i = chosenItem(ComboBox1);
    if (i < 0 || i >= m_rPar.A_Pulsante.size() || i >= m_rPar.A_Riferimento.size()) {
        m_services.messages->information(
            this, QStringLiteral("Riferiemento per apertura richiesta non trovata"));
        return;
    }
    F_Bottone(strToInt(m_rPar.A_Pulsante[i]), m_rPar.A_Riferimento[i]);
}

void TForm1::Image1Click() {
    F_comando(QStringLiteral("I"), m_config.webPage, QString(), QString(), QString(), QString());
}

} // namespace HelpZelvanni
