// What the main window and the offer window share: the look of their top bar and the grid of ten
// software and ten hardware category buttons with their pictures, captioned by the command file.
#pragma once

#include "CommandFile.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <functional>

class QComboBox;
class QFrame;
class QIcon;
class QImage;
class QLabel;
class QObject;
class QPixmap;
class QRect;
class QToolButton;
class QWidget;

namespace HelpZelvanni {

class IniFile;

namespace CategoryGrid {

constexpr int kWidth = 929;
constexpr int kTopBarHeight = 65;

inline const QColor kGrey(0x80, 0x80, 0x80);

// A window's category buttons: SB_S1..SB_S10 and their pictures SB_SI1.., SB_H1.. and SB_HI1...
using Row = QToolButton* [10];
struct Buttons {
    Row& S;
    Row& SI;
    Row& H;
    Row& HI;
};

// The panels under the top bar, from top to bottom and left to right.
struct Panels {
    QFrame* bar = nullptr;
    QFrame* headings = nullptr;
    QFrame* software = nullptr;
    QFrame* separator = nullptr;
    QFrame* hardware = nullptr;
};

// Decodes every picture of the artwork, from any thread (the start-up's warm-up thread): the
// windows then only copy them. A picture not decoded yet is decoded where it is asked for.
void preloadArtwork();
// A picture of the artwork by name ("logo", "exit"...). The artwork lives in a static library:
// these register its resources before the first picture is read.
QImage artworkImage(const QString& name);
QPixmap artworkPixmap(const QString& name);
QIcon artworkIcon(const QString& name);

// Tahoma at a size in pixels (a look-alike where Tahoma is not installed).
QFont pixelFont(int pixels, bool bold);
// Text (and a tool button's caption) in `colour`. A palette rather than a style sheet: a sheet
// makes every control of the window go through the much slower sheet style at start.
void setTextColour(QWidget* widget, const QColor& colour);

QFrame* makePanel(QWidget* parent, const QString& name, const QRect& rect, const QColor& colour);
// Bold white text centred on a coloured ground.
QLabel* makeText(QWidget* parent, const QString& text, const QRect& rect, int pixels,
                 const QColor& background);
// Bold white text on the top bar, as large as it needs.
QLabel* makeWhiteLabel(QWidget* parent, const QString& text, int pixels, int x, int y);
// A flat tool button that lights up under the mouse and darkens while pressed.
QToolButton* makeButton(QWidget* parent, const QString& name, const QRect& rect);
// A top-bar button with its caption under a glyph of the artwork (none where `glyph` is null).
QToolButton* makeTopButton(QWidget* parent, const char* name, const QString& caption,
                           const char* glyph, const QRect& rect);
// The logo at the left end of the top bar, in `image` (named Image1).
void showLogo(QLabel* image);
// The editable reference box (ComboBox1) and its search button (SBRicerca), right of `caption`.
QComboBox* makeReferenceBox(QWidget* topBar, const QLabel* caption, QToolButton*& search);
// Shows a picture centred in a picture button, shrunk only when it does not fit.
void setPicture(QToolButton* picture, const QPixmap& pixmap);

// Builds the heading bar, the two column headings and the two columns of buttons from `top`
// down, with the built-in hardware captions, hints and pictures of rows 1 to 8.
Panels buildColumns(QWidget* window, int top, const QString& heading, const Buttons& buttons);
// A click on a row's button asks for its command (21..30 software, 51..60 hardware); a click
// on its picture acts as the button of its row.
void connectRows(QObject* context, const Buttons& buttons,
                 const std::function<void(int)>& onButton);

// Captions, hints and pictures of sections 21..30 and 51..60 of the command file, pictures
// taken from `pictureFolder`; names refused or unreadable are logged to `log`.
using CommandFile::LogCategory;
void applyCommands(const IniFile& commands, const QString& pictureFolder, const Buttons& buttons,
                   LogCategory log);

} // namespace CategoryGrid
} // namespace HelpZelvanni
