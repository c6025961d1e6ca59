/*
 * Converts between the kit's font-style flags and QFont, and builds the one process-wide
 * KitSettings on its first use, sets its start values and sets its beep to the application beep.
 */
#include "KitSettings.h"

#include <QApplication>
#include <QPalette>

namespace Kit {

// Each of the four flags sets or clears its own attribute, so a flag missing from the set turns
// that attribute off; an empty set gives a plain font.
void applyFontStyle(QFont& font, FontStyles styles) {
    font.setBold(styles.testFlag(FontStyle::fsBold));
    font.setItalic(styles.testFlag(FontStyle::fsItalic));
    font.setUnderline(styles.testFlag(FontStyle::fsUnderline));
    font.setStrikeOut(styles.testFlag(FontStyle::fsStrikeOut));
}

FontStyles fontStyleOf(const QFont& font) {
    FontStyles s;
    s.setFlag(FontStyle::fsBold, font.bold());
    s.setFlag(FontStyle::fsItalic, font.italic());
    s.setFlag(FontStyle::fsUnderline, font.underline());
    s.setFlag(FontStyle::fsStrikeOut, font.strikeOut());
    return s;
}

void KitSettings::resetLinkSettings() {
    LinkStyleEnabled = true;
    // The system highlight colour, as the platform palette gives it.
    LinkColor = QCoreApplication::instance()
                    ? QApplication::palette().color(QPalette::Active, QPalette::Highlight)
                    : QColor(0, 0, 128);
    LinkStyle = {};
    LinkHoverStyle = FontStyle::fsUnderline;
    LinkCursor = Qt::PointingHandCursor;
}

void KitSettings::resetControlSettings() {
    FocusHighlightMode = 0;
    FocusColor = QColor(255, 255, 0);
    ReadOnlyColor = QColor(192, 192, 192);
    DefaultSearchType = 0;
    PassSearchType = false;
    RecordCTRLK = {};
}

KitSettings& settings() {
    // The static is built once, on the first call; both resets run before Beep is set, so the
    // start values never depend on the hook.
    static KitSettings s = [] {
        KitSettings k;
        k.resetLinkSettings();
        k.resetControlSettings();
        k.Beep = [] { QApplication::beep(); };
        return k;
    }();
    return s;
}

void messageBeep() {
    // With Beep emptied, the call makes no sound and raises no error.
    if (settings().Beep)
        settings().Beep();
}

} // namespace Kit
