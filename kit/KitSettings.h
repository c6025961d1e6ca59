// The process-wide settings of the control kit: link look, focus highlight, read-only colour,
// search switches, the maintenance record and the host events. They hold their start values from
// the first use; the start-up sequence sets them again and no form of this program changes them.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QVariant>
#include <Qt>
#include <functional>

class QWidget;

namespace Kit {

enum class FontStyle { fsBold = 0x1, fsItalic = 0x2, fsUnderline = 0x4, fsStrikeOut = 0x8 };
Q_DECLARE_FLAGS(FontStyles, FontStyle)
Q_DECLARE_OPERATORS_FOR_FLAGS(FontStyles)

// Replaces the whole style of a font (bold included) by the given set.
void applyFontStyle(QFont& font, FontStyles styles);
FontStyles fontStyleOf(const QFont& font);

// The record of a maintenance in progress: the value of the field and a busy flag.
struct TkRecordCTRLK {
    QVariant Id;
    bool Flag = false;
};

struct KitSettings {
    bool LinkStyleEnabled = true;
    QColor LinkColor;
    FontStyles LinkStyle;
    FontStyles LinkHoverStyle = FontStyle::fsUnderline;
    Qt::CursorShape LinkCursor = Qt::PointingHandCursor;
    int FocusHighlightMode = 0;
    QColor FocusColor = QColor(255, 255, 0);
    QColor ReadOnlyColor = QColor(192, 192, 192);
    int DefaultSearchType = 0;
    bool PassSearchType = false;
    TkRecordCTRLK RecordCTRLK;

    std::function<void(QWidget* sender, const QString& hint)> OnShowKHint;
    std::function<void(bool ricerca, bool manutenzione, bool aiuto, bool navigazione)>
        OnKeysAvailable;
    std::function<void(const QString& codice, const QString& voce)> OnSceltaMenu;

    // The message beep; tests put a recorder here to observe it.
    std::function<void()> Beep;

    // The start values of the link settings (step of the kit unit).
    void resetLinkSettings();
    // The start values of every other setting (step of the data-aware kit unit).
    void resetControlSettings();
};

// The one process-wide instance, with its start values on first use.
KitSettings& settings();

// Sounds the message beep through the settings' hook.
void messageBeep();

} // namespace Kit
