#include "TFSend_Offerta.h"

#include "IniFile.h"
#include "KitError.h"
#include "Picture.h"
#include "TFSend_Mail.h"
#include "TKCustomEdit.h"
#include "TKLabel.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QToolButton>
#include <tuple>

Q_LOGGING_CATEGORY(lcOfferForm, "hz.forms.offer")

// The artwork lives in the program's library: its resources are registered by name.
static void initArtwork() {
    Q_INIT_RESOURCE(artwork);
}

namespace HelpZelvanni {
namespace {

constexpr int kWidth = 929;
constexpr int kTopBarHeight = 65;
constexpr int kHeadingHeight = 28;
constexpr int kColumnHeadHeight = 35;
constexpr int kColumnWidth = 461;
constexpr int kSeparatorWidth = 7;
constexpr int kRowHeight = 56;
constexpr int kStripWidth = 77;

const QColor kGrey(0x80, 0x80, 0x80);
const QColor kYellow(0xFF, 0xFF, 0x00);
const QColor kGreen(0x00, 0x80, 0x00);
const QString kDati = QStringLiteral("Dati");

struct BuiltIn {
    const char* caption;
    const char* hint;
    const char* art;
};
// Hardware rows 1 to 8 until the command file says otherwise; rows 9 and 10 are blank.
constexpr BuiltIn kHardware[8] = {
    {"PC-NOTEBOOK", "Pc, Notebook, Portatili, Tablet, Postazione lavoro", "pc"},
    {"STAMPANTI", "Copiatrici, Stampanti, multifunzioni, plotter, fax, etichettatrice", "printer"},
    {"BACKUP-COPIA", "Copie locali, Copie interne, Nas, Cloud Backup", "backup"},
    {"SICUREZZA", "Firewall, Antivirus, Vpn, Prevenzione perdita dati DLP , Smart Working",
     "security"},
    {"RETE DATI", "Wi-fi, Switch, Router, Fonia, Centralini telefonici", "network"},
    {"SERVER", "Server locale , Server cloud", "server"},
    {"TERMINALI PAL.", "Terminali, lettori Barcode", "terminal"},
    {"REG CASSE RT.", "Registratori di cassa telematici", "register"},
};

QFont pixelFont(int pixels, bool bold) {
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

QFrame* makePanel(QWidget* parent, const QRect& rect, const QColor& colour) {
    auto* panel = new QFrame(parent);
    panel->setGeometry(rect);
    panel->setAutoFillBackground(true);
    QPalette p = panel->palette();
    p.setColor(QPalette::Window, colour);
    panel->setPalette(p);
    return panel;
}

QLabel* makeText(QWidget* parent, const QString& text, const QRect& rect, int pixels,
                 const QColor& background) {
    auto* label = new QLabel(text, parent);
    label->setGeometry(rect);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(pixelFont(pixels, true));
    label->setStyleSheet(QStringLiteral("color: white; background: %1;").arg(background.name()));
    return label;
}

QToolButton* makeButton(QWidget* parent, const QString& name, const QRect& rect) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setGeometry(rect);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

void setPicture(QToolButton* picture, const QPixmap& pixmap) {
    picture->setIcon(QIcon(pixmap));
    picture->setIconSize(picture->size() - QSize(2, 2));
}

// A decimal integer, or the conversion error the user sees in the error box.
int strToInt(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok)
        throw Kit::Error(QStringLiteral("'%1' non è un valore intero valido").arg(text));
    return value;
}

} // namespace

TFSend_Offerta::TFSend_Offerta(const QString& programFolder, const ServerConfig& servers,
                               const Services& services, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      _GetCurrentDir(programFolder), m_servers(servers), m_services(services) {
    initArtwork();
    setObjectName(QStringLiteral("FSend_Offerta"));
    setWindowTitle(QString());
    setFont(pixelFont(11, false));
    setStyleSheet(QStringLiteral(
        "QToolButton { border: none; background: transparent; }"
        "QToolButton:hover { background: rgba(255, 255, 255, 70); border-radius: 3px; }"
        "QToolButton:pressed { background: rgba(0, 0, 0, 40); }"));

    // Header: logo, reference search, title, Exit.
    QFrame* header = makePanel(this, QRect(0, 0, kWidth, kTopBarHeight), kGrey);
    Image1 = new QLabel(header);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(2, 4, 60, 57);
    Image1->setScaledContents(true);
    Image1->setPixmap(QPixmap(QStringLiteral(":/artwork/logo.png")));
    const auto whiteLabel = [&](const QString& text, int pixels, int x, int y) {
        auto* label = new QLabel(text, header);
        label->setFont(pixelFont(pixels, true));
        label->setStyleSheet(QStringLiteral("color: white;"));
        label->adjustSize();
        label->move(x, y);
        return label;
    };
    whiteLabel(QStringLiteral("apertura offerta per "), 16, 68, 6);
    QLabel* riferimento = whiteLabel(QStringLiteral("riferimento:"), 16, 68, 35);
    ComboBox1 = new QComboBox(header);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setEditable(true);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    const int comboX = riferimento->geometry().right() + 5;
    ComboBox1->setGeometry(comboX, 32, 126, 24);
    SBRicerca = makeButton(header, QStringLiteral("SBRicerca"), QRect(comboX + 128, 30, 30, 28));
    SBRicerca->setIcon(QIcon(QStringLiteral(":/artwork/search.png")));
    SBRicerca->setIconSize(QSize(22, 22));
    QLabel* title = whiteLabel(QStringLiteral("Richiesta Offerta"), 30, 0, 14);
    title->move(comboX + 190, (kTopBarHeight - title->height()) / 2);

    SB_T5 = makeButton(header, QStringLiteral("SB_T5"), QRect(kWidth - 82, 4, 80, 57));
    SB_T5->setText(QStringLiteral("Exit"));
    SB_T5->setIcon(QIcon(QStringLiteral(":/artwork/exit.png")));
    SB_T5->setIconSize(QSize(28, 28));
    SB_T5->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    SB_T5->setStyleSheet(QStringLiteral("color: white;"));
    BExit = new QPushButton(QStringLiteral("EXIT"), header);
    BExit->setObjectName(QStringLiteral("BExit"));
    BExit->setAutoDefault(false);
    BExit->hide();

    // The bar, the two headings and the two columns of category buttons.
    const QColor highlight = QApplication::palette().color(QPalette::Highlight);
    int y = kTopBarHeight;
    QFrame* bar = makePanel(this, QRect(0, y, kWidth, kHeadingHeight), kGrey);
    makeText(bar, QStringLiteral("per tipologia:"), QRect(0, 0, kWidth, kHeadingHeight), 16, kGrey);
    y += kHeadingHeight;
    QFrame* headings = makePanel(this, QRect(0, y, kWidth, kColumnHeadHeight), kYellow);
    makeText(headings, QStringLiteral("S O F T W A R E"),
             QRect(0, 0, kColumnWidth, kColumnHeadHeight), 28, kGreen);
    makeText(headings, QStringLiteral("H A R D W A R E"),
             QRect(kColumnWidth + kSeparatorWidth, 0, kColumnWidth, kColumnHeadHeight), 28,
             highlight);
    y += kColumnHeadHeight;
    const int columnHeight = 10 * kRowHeight;
    const QColor face(0xF0, 0xF0, 0xF0);
    QFrame* software = makePanel(this, QRect(0, y, kColumnWidth, columnHeight), face);
    makePanel(this, QRect(kColumnWidth, y, kSeparatorWidth, columnHeight), kYellow);
    QFrame* hardware =
        makePanel(this, QRect(kColumnWidth + kSeparatorWidth, y, kColumnWidth, columnHeight), face);
    for (int n = 1; n <= 10; ++n) {
        const int rowY = (n - 1) * kRowHeight;
        const QRect pictureRect(1, rowY, kStripWidth - 2, kRowHeight);
        const QRect buttonRect(kStripWidth + 2, rowY, 380, kRowHeight);
        SB_SI[n - 1] = makeButton(software, QStringLiteral("SB_SI%1").arg(n), pictureRect);
        SB_S[n - 1] = makeButton(software, QStringLiteral("SB_S%1").arg(n), buttonRect);
        SB_S[n - 1]->setFont(pixelFont(32, false));
        SB_S[n - 1]->setStyleSheet(QStringLiteral("color: %1;").arg(kGreen.name()));
        SB_HI[n - 1] = makeButton(hardware, QStringLiteral("SB_HI%1").arg(n), pictureRect);
        SB_H[n - 1] = makeButton(hardware, QStringLiteral("SB_H%1").arg(n), buttonRect);
        SB_H[n - 1]->setFont(pixelFont(32, false));
        SB_H[n - 1]->setStyleSheet(QStringLiteral("color: %1;").arg(highlight.name()));
        if (n <= 8) {
            const BuiltIn& b = kHardware[n - 1];
            SB_H[n - 1]->setText(QLatin1String(b.caption));
            SB_H[n - 1]->setToolTip(QLatin1String(b.hint));
            SB_HI[n - 1]->setToolTip(QLatin1String(b.hint));
            setPicture(SB_HI[n - 1],
                       QPixmap(QStringLiteral(":/artwork/%1.png").arg(QLatin1String(b.art))));
        }
        connect(SB_S[n - 1], &QToolButton::clicked, this, [this, n] { F_Bottone(20 + n, {}); });
        connect(SB_H[n - 1], &QToolButton::clicked, this, [this, n] { F_Bottone(50 + n, {}); });
        connect(SB_SI[n - 1], &QToolButton::clicked, this, [this, n] { SB_S[n - 1]->click(); });
        connect(SB_HI[n - 1], &QToolButton::clicked, this, [this, n] { SB_H[n - 1]->click(); });
    }
    setFixedSize(kWidth, y + columnHeight);

    connect(SBRicerca, &QToolButton::clicked, this, [this] { SBRicercaClick(); });
    connect(SB_T5, &QToolButton::clicked, BExit, &QPushButton::click);
    connect(BExit, &QPushButton::clicked, this, &QDialog::accept);
}

QString TFSend_Offerta::file(const QString& name) const {
    return QDir(_GetCurrentDir).filePath(name);
}

void TFSend_Offerta::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A request form or a message box closed over the window gives the focus back: no new pass.
    if (!m_activated)
        FormActivate();
}

void TFSend_Offerta::FormActivate() {
    m_activated = true;
    const IniFile commands(file(_Help_Comandi));
    const QDir pictures(file(QStringLiteral("Immagini")));
    for (const auto& [first, last, buttons, boxes] :
         {std::tuple{21, 30, SB_S, SB_SI}, std::tuple{51, 60, SB_H, SB_HI}}) {
        for (int section = first; section <= last; ++section) {
            const QString name = QString::number(section);
            QToolButton* button = buttons[section - first];
            const QString hint = commands.readString(name, QStringLiteral("Hint")).trimmed();
            const QString text =
                commands.readString(name, QStringLiteral("PulsanteTesto")).trimmed();
            const QString picture =
                commands.readString(name, QStringLiteral("PulsanteImmagine")).trimmed();
            if (!hint.isEmpty())
                button->setToolTip(hint);
            if (!text.isEmpty())
                button->setText(text);
            if (picture.isEmpty())
                continue;
            // A name from a downloaded file must not reach outside the picture folder.
            if (!isPlainFileName(picture)) {
                qCWarning(lcOfferForm) << "picture name refused:" << picture;
                continue;
            }
            const QString path = pictures.filePath(picture);
            if (QFileInfo(path).isFile())
                setPicture(boxes[section - first], loadPicture(path));
        }
    }

    const QString company =
        IniFile(file(_AssDefault)).readString(kDati, QStringLiteral("IdAzienda")).trimmed();
    m_RecArr = -1;
    if (!company.isEmpty() && isPlainFileName(company + QStringLiteral(".ini"))) {
        const IniFile perCompany(file(company + QStringLiteral(".ini")));
        m_rPar.A_Riferimento =
            splitDelimited(perCompany.readString(kDati, QStringLiteral("RIF_ALL")));
        m_rPar.A_Pulsante = splitDelimited(perCompany.readString(kDati, QStringLiteral("PUL_ALL")));
        m_RecArr = static_cast<int>(m_rPar.A_Pulsante.size()) - 1;
    } else if (!company.isEmpty()) {
        qCWarning(lcOfferForm) << "company code refused as a file name:" << company;
    }
    ComboBox1->clear();
    for (int i = 0; i <= m_RecArr; ++i)
        ComboBox1->addItem(m_rPar.A_Riferimento.value(i).trimmed());
    ComboBox1->setCurrentIndex(-1);
}

void TFSend_Offerta::SBRicercaClick() {
    // Text typed that is not one of the items counts as no choice.
    int i = ComboBox1->currentIndex();
    if (i >= 0 && ComboBox1->itemText(i) != ComboBox1->currentText())
        i = -1;
    if (i < 0 || i > m_RecArr) {
        m_services.messages->information(
            this, QStringLiteral("Riferiemento per apertura richiesta non trovata"));
        return;
    }
    F_Bottone(strToInt(m_rPar.A_Pulsante.value(i)), m_rPar.A_Riferimento.value(i));
}

void TFSend_Offerta::F_Bottone(int _Bottone, const QString& _Riferimento) {
    QString tc, par1, categoria, offerMailbox;
    {
        const IniFile commands(file(_Help_Comandi));
        const QString section = QString::number(_Bottone);
        tc = commands.readString(section, QStringLiteral("TC"));
        par1 = commands.readString(section, QStringLiteral("Par1"));
        categoria = commands.readString(section, QStringLiteral("Categoria"));
        offerMailbox = commands.readString(QStringLiteral("7"), QStringLiteral("Par1"));
    }
    if (offerMailbox.isEmpty())
        offerMailbox = m_servers.offerMailbox;
    if (tc != QLatin1String("E"))
        return; // only e-mail commands lead to an offer
    m_EmailOggetto = par1.replace(QStringLiteral("%20"), QStringLiteral(" "));

    TFSend_Mail form(_GetCurrentDir, m_servers, m_services, this);
    m_EmailOggetto = form.initform(_Bottone, m_EmailOggetto, categoria, _Riferimento, offerMailbox,
                                   QStringLiteral("OF"));
    form.Button2->setText(QStringLiteral("INVIO OFFERTA"));
    form.KLabel7->setText(QStringLiteral("Titolo Offeta:"));
    form.KLabel13->setText(QStringLiteral("Descrizione Offeta:"));
    if (form.exec() != QDialog::Accepted)
        return;
    IniFile ini(file(_AssDefault));
    ini.writeString(kDati, QStringLiteral("IndicazioniOrari"), form.KEdit3->text());
    ini.writeString(kDati, QStringLiteral("RichiestoDa"), form.KEdit4->text());
    ini.writeString(kDati, QStringLiteral("Telefono"), form.KEdit5->text());
    ini.writeString(kDati, QStringLiteral("Email"), form.KEmail->text());
}

} // namespace HelpZelvanni
