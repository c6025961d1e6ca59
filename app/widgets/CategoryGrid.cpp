/*
 * Builds the absolutely positioned pieces shared by the windows: coloured frames, centred labels,
 * flat tool buttons and the category grid. buildColumns writes new buttons into the caller's
 * arrays through the references in Buttons; connectRows and applyCommands then read those arrays,
 * so buildColumns must run first. connectRows maps each row to a command number, and applyCommands
 * overwrites captions, hints and pictures from an ini-style command file. Artwork comes from a
 * compiled-in Qt resource that is registered once and decoded into a mutex-guarded cache, so
 * preloadArtwork can fill the cache on another thread while windows read from it.
 */
#include "CategoryGrid.h"

#include "IniFile.h"
#include "Picture.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QToolButton>
#include <mutex>
#include <tuple>

// Q_INIT_RESOURCE cannot be used inside a namespace, so it is wrapped in a global function that
// the namespaced code calls.
static void initArtwork() {
    Q_INIT_RESOURCE(artwork);
}

namespace HelpZelvanni::CategoryGrid {
namespace {

// The two columns plus the separator make the full width: 461 + 7 + 461 = 929, kWidth; ten rows of
// 56 give columns 560 high.
constexpr int kHeadingHeight = 28;
constexpr int kColumnHeadHeight = 35;
constexpr int kColumnWidth = 461;
constexpr int kSeparatorWidth = 7;
constexpr int kRowHeight = 56;
constexpr int kStripWidth = 77;

const QColor kYellow(0xFF, 0xFF, 0x00);
const QColor kGreen(0x00, 0x80, 0x00);

// A built-in hardware row: its button caption, the tooltip shared by the button and its picture,
// and the artwork name of its picture.
struct BuiltIn {
    const char* caption;
    const char* hint;
    const char* art;
};
// Hardware rows 1 to 8; rows 9 and 10 are blank until the command file names them.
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

// No panel of the style's own: a light wash under the mouse, a dark one while pressed. The
// caption and the picture stay where they are when pressed.
class FlatToolButton : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    // Draws its own background first, then lets the style draw only the icon and text.
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionToolButton option;
        initStyleOption(&option);
        if (isDown() || isChecked()) {
            // A translucent black overlay (alpha 40) while pressed or checked; otherwise a white
            // rounded wash (alpha 70) under the mouse when enabled.
            painter.fillRect(rect(), QColor(0, 0, 0, 40));
        } else if (isEnabled() && underMouse()) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(255, 255, 255, 70));
            painter.drawRoundedRect(QRectF(rect()), 3, 3);
        }
        // Clearing the sunken, on and mouse-over bits stops the style from drawing its own panel
        // and from shifting the content while pressed.
        option.state &= ~(QStyle::State_MouseOver | QStyle::State_Sunken | QStyle::State_On |
                          QStyle::State_Raised | QStyle::State_HasFocus);
        option.state |= QStyle::State_AutoRaise;
        painter.drawComplexControl(QStyle::CC_ToolButton, option);
    }
};

// call_once makes the resource registration happen exactly once, even when the warm-up thread and
// the GUI thread ask at the same moment.
void registerArtwork() {
    static std::once_flag once;
    std::call_once(once, initArtwork);
}

struct ArtworkCache {
    std::mutex mutex;
    QHash<QString, QImage> images;
};

ArtworkCache& artworkCache() {
    static ArtworkCache cache;
    return cache;
}

// Decodes outside the lock and only locks to insert; if two threads decode the same name, the
// later insert replaces an identical image. A missing resource gives a null image, which is cached
// like any other.
QImage decodeArtwork(const QString& name) {
    QImage image(QStringLiteral(":/artwork/%1.png").arg(name));
    ArtworkCache& cache = artworkCache();
    const std::lock_guard lock(cache.mutex);
    cache.images.insert(name, image);
    return image;
}

} // namespace

void preloadArtwork() {
    registerArtwork();
    // completeBaseName drops the ".png", so "logo.png" is cached under "logo", the key
    // artworkImage is asked for.
    const QDir folder(QStringLiteral(":/artwork"));
    for (const QFileInfo& file : folder.entryInfoList({QStringLiteral("*.png")}, QDir::Files))
        decodeArtwork(file.completeBaseName());
}

QImage artworkImage(const QString& name) {
    registerArtwork();
    {
        ArtworkCache& cache = artworkCache();
        const std::lock_guard lock(cache.mutex);
        // The lock is released before decoding, so a slow decode does not block other readers.
        if (const auto found = cache.images.constFind(name); found != cache.images.cend())
            return *found;
    }
    return decodeArtwork(name);
}

QPixmap artworkPixmap(const QString& name) {
    return QPixmap::fromImage(artworkImage(name));
}

QIcon artworkIcon(const QString& name) {
    return QIcon(artworkPixmap(name));
}

QFont pixelFont(int pixels, bool bold) {
    // Qt substitutes a similar family when Tahoma is not installed.
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

void setTextColour(QWidget* widget, const QColor& colour) {
    QPalette p = widget->palette();
    // ButtonText is set too because tool buttons draw their caption in that role, not in
    // WindowText.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText})
        p.setColor(role, colour);
    widget->setPalette(p);
}

QFrame* makePanel(QWidget* parent, const QString& name, const QRect& rect, const QColor& colour) {
    auto* panel = new QFrame(parent);
    panel->setObjectName(name);
    panel->setGeometry(rect);
    // A child widget paints its Window colour only with autoFillBackground on.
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
    label->setAutoFillBackground(true);
    QPalette p = label->palette();
    p.setColor(QPalette::Window, background);
    label->setPalette(p);
    setTextColour(label, Qt::white);
    return label;
}

QLabel* makeWhiteLabel(QWidget* parent, const QString& text, int pixels, int x, int y) {
    auto* label = new QLabel(text, parent);
    label->setFont(pixelFont(pixels, true));
    setTextColour(label, Qt::white);
    // The font is set before adjustSize so the size fits the bold text; the label is moved only
    // after it has its size.
    label->adjustSize();
    label->move(x, y);
    return label;
}

QToolButton* makeButton(QWidget* parent, const QString& name, const QRect& rect) {
    auto* button = new FlatToolButton(parent);
    button->setObjectName(name);
    button->setGeometry(rect);
    button->setAutoRaise(true);
    // Tab reaches it, a mouse click leaves the focus where it was.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

QToolButton* makeTopButton(QWidget* parent, const char* name, const QString& caption,
                           const char* glyph, const QRect& rect) {
    QToolButton* button = makeButton(parent, QLatin1String(name), rect);
    button->setText(caption);
    // A null glyph leaves a text-only button with the default style.
    if (glyph) {
        button->setIcon(artworkIcon(QLatin1String(glyph)));
        button->setIconSize(QSize(28, 28));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    }
    return button;
}

void showLogo(QLabel* image) {
    image->setObjectName(QStringLiteral("Image1"));
    image->setGeometry(2, 4, 60, 57);
    image->setScaledContents(true);
    image->setPixmap(artworkPixmap(QStringLiteral("logo")));
}

QComboBox* makeReferenceBox(QWidget* topBar, const QLabel* caption, QToolButton*& search) {
    auto* box = new QComboBox(topBar);
    box->setObjectName(QStringLiteral("ComboBox1"));
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    // The box starts 5 px right of the caption and the search button 2 px after the box's 126 px:
    // for a caption whose right edge is at 200, the box spans 205–330 and the button starts at
    // 333.
    const int x = caption->geometry().right() + 5;
    box->setGeometry(x, 32, 126, 24);
    search = makeButton(topBar, QStringLiteral("SBRicerca"), QRect(x + 128, 30, 30, 28));
    search->setIcon(artworkIcon(QStringLiteral("search")));
    search->setAccessibleName(QStringLiteral("Cerca riferimento"));
    // The accessible name is the caption with every ':' removed and the spaces trimmed.
    box->setAccessibleName(caption->text().remove(QLatin1Char(':')).trimmed());
    search->setIconSize(QSize(22, 22));
    return box;
}

void setPicture(QToolButton* picture, const QPixmap& pixmap) {
    picture->setIcon(QIcon(pixmap));
    // The icon area is 2 px smaller than the button in each direction; QIcon scales pixmaps down
    // to fit but never up, so small pictures stay at their own size.
    picture->setIconSize(picture->size() - QSize(2, 2));
}

Panels buildColumns(QWidget* window, int top, const QString& heading, const Buttons& buttons) {
    // The hardware heading and captions take the application's highlight colour, read once per
    // build.
    const QColor highlight = QApplication::palette().color(QPalette::Highlight);
    Panels panels;
    int y = top;
    // Starting from `top`, the sections stack as 28 px heading, then 35 px column headings, then
    // the columns at top + 63.
    panels.bar = makePanel(window, {}, QRect(0, y, kWidth, kHeadingHeight), kGrey);
    makeText(panels.bar, heading, QRect(0, 0, kWidth, kHeadingHeight), 16, kGrey);
    y += kHeadingHeight;
    panels.headings = makePanel(window, {}, QRect(0, y, kWidth, kColumnHeadHeight), kYellow);
    makeText(panels.headings, QStringLiteral("S O F T W A R E"),
             QRect(0, 0, kColumnWidth, kColumnHeadHeight), 28, kGreen);
    makeText(panels.headings, QStringLiteral("H A R D W A R E"),
             QRect(kColumnWidth + kSeparatorWidth, 0, kColumnWidth, kColumnHeadHeight), 28,
             highlight);
    y += kColumnHeadHeight;
    const int columnHeight = 10 * kRowHeight;
    const QColor face(0xF0, 0xF0, 0xF0);
    panels.software = makePanel(window, {}, QRect(0, y, kColumnWidth, columnHeight), face);
    panels.separator =
        makePanel(window, {}, QRect(kColumnWidth, y, kSeparatorWidth, columnHeight), kYellow);
    panels.hardware = makePanel(
        window, {}, QRect(kColumnWidth + kSeparatorWidth, y, kColumnWidth, columnHeight), face);

    for (int n = 1; n <= 10; ++n) {
        // Row n starts at (n − 1) × 56; row 3 starts at 112. The picture takes x 1–75 and the text
        // button starts at x 79, 380 px wide.
        const int rowY = (n - 1) * kRowHeight;
        const QRect pictureRect(1, rowY, kStripWidth - 2, kRowHeight);
        const QRect buttonRect(kStripWidth + 2, rowY, 380, kRowHeight);

        // References into the caller's arrays, so the assignments below fill them.
        QToolButton*& si = buttons.SI[n - 1];
        QToolButton*& s = buttons.S[n - 1];
        QToolButton*& hi = buttons.HI[n - 1];
        QToolButton*& h = buttons.H[n - 1];
        si = makeButton(panels.software, QStringLiteral("SB_SI%1").arg(n), pictureRect);
        s = makeButton(panels.software, QStringLiteral("SB_S%1").arg(n), buttonRect);
        // Until a command file names them, the buttons say what they are.
        s->setAccessibleName(QStringLiteral("Categoria software %1 (libera)").arg(n));
        s->setFont(pixelFont(32, false));
        setTextColour(s, kGreen);

        hi = makeButton(panels.hardware, QStringLiteral("SB_HI%1").arg(n), pictureRect);
        h = makeButton(panels.hardware, QStringLiteral("SB_H%1").arg(n), buttonRect);
        h->setAccessibleName(QStringLiteral("Categoria hardware %1 (libera)").arg(n));
        // The pictures repeat their text buttons for the mouse; the keyboard uses the text.
        for (QToolButton* twin : {si, hi}) {
            twin->setFocusPolicy(Qt::NoFocus);
            // Pictures get no focus and are tagged with a dynamic property so they can be told
            // apart from the text buttons.
            twin->setProperty("hz_mouseTwin", true);
        }
        h->setFont(pixelFont(32, false));
        setTextColour(h, highlight);
        // Rows 9 and 10 keep no text and their "(libera)" accessible name until applyCommands
        // gives them a caption.
        if (n <= 8) {
            const BuiltIn& b = kHardware[n - 1];
            h->setText(QLatin1String(b.caption));
            h->setAccessibleName(QString()); // the caption is the name
            h->setToolTip(QLatin1String(b.hint));
            hi->setToolTip(QLatin1String(b.hint));
            setPicture(hi, artworkPixmap(QLatin1String(b.art)));
        }
    }
    return panels;
}

void connectRows(QObject* context, const Buttons& buttons,
                 const std::function<void(int)>& onButton) {
    for (int n = 1; n <= 10; ++n) {
        QToolButton* s = buttons.S[n - 1];
        QToolButton* h = buttons.H[n - 1];
        // Command numbers follow the rows: software row n gives 20 + n (21..30) and hardware row n
        // gives 50 + n (51..60).
        QObject::connect(s, &QToolButton::clicked, context, [onButton, n] { onButton(20 + n); });
        QObject::connect(h, &QToolButton::clicked, context, [onButton, n] { onButton(50 + n); });
        // A picture click clicks its row's text button, so both reach the same handler.
        QObject::connect(buttons.SI[n - 1], &QToolButton::clicked, context, [s] { s->click(); });
        QObject::connect(buttons.HI[n - 1], &QToolButton::clicked, context, [h] { h->click(); });
    }
}

void applyCommands(const IniFile& commands, const QString& pictureFolder, const Buttons& buttons,
                   LogCategory log) {
    const QDir pictures(pictureFolder);
    // Each tuple holds the first section number, the text buttons and the picture buttons; the
    // sections match the numbers connectRows sends.
    for (const auto& [first, row, boxes] :
         {std::tuple{21, &buttons.S, &buttons.SI}, std::tuple{51, &buttons.H, &buttons.HI}}) {
        for (int i = 0; i < 10; ++i) {
            const QString name = QString::number(first + i);
            QToolButton* button = (*row)[i];
            const QString hint = commands.readString(name, QStringLiteral("Hint")).trimmed();
            const QString text =
                commands.readString(name, QStringLiteral("PulsanteTesto")).trimmed();
            const QString picture =
                commands.readString(name, QStringLiteral("PulsanteImmagine")).trimmed();
            // Empty or missing keys leave what buildColumns set, such as the built-in hardware
            // captions.
            if (!hint.isEmpty())
                button->setToolTip(hint);
            if (!text.isEmpty()) {
                button->setText(text);
                button->setAccessibleName(QString()); // the caption is the name
            }
            if (picture.isEmpty())
                continue;
            // A name from a downloaded file must not reach outside the picture folder.
            if (!isPlainFileName(picture)) {
                qCWarning(log) << "picture name refused:" << picture;
                continue;
            }
            const QString path = pictures.filePath(picture);
            // A picture that does not exist as a file is skipped without a log entry.
            if (QFileInfo(path).isFile())
                setPicture((*boxes)[i], loadPicture(path));
        }
    }
}

} // namespace HelpZelvanni::CategoryGrid
