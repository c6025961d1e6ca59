/*
 * Fills and queries the process-wide table of fourteen key-and-modifier entries, where an entry's
 * code is its array index plus one. keyTable builds the single instance on its first call and
 * fills it through Riempi. Codice maps a pressed key back to its code by a linear scan, and Testo
 * turns a code into the platform's shortcut text.
 */
#include "XVKey.h"

#include <QKeySequence>

namespace Kit {

void XVKey::Riempi() {
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    // The order fixes the codes: F2 is 1, F9 is 8, Ctrl+F9 is 9, F11 is 11, F12 is 12, Ctrl+F11 is
    // 13 and Ctrl+F12 is 14.
    m_entries = {{{Qt::Key_F2, none},
                  {Qt::Key_F3, none},
                  {Qt::Key_F4, none},
                  {Qt::Key_F5, none},
                  {Qt::Key_F6, none},
                  {Qt::Key_F7, none},
                  {Qt::Key_F8, none},
                  {Qt::Key_F9, none},
                  {Qt::Key_F9, ctrl},
                  {Qt::Key_F10, none},
                  {Qt::Key_F11, none},
                  {Qt::Key_F12, none},
                  {Qt::Key_F11, ctrl},
                  {Qt::Key_F12, ctrl}}};
}

int XVKey::Codice(int key, Qt::KeyboardModifiers modifiers) const {
    if (key == 0)
        return 0;
    for (int i = 0; i < kCount; ++i) {
        const auto& e = m_entries[static_cast<size_t>(i)];
        // Modifiers must match exactly, so Shift+F2 gives 0 rather than 1.
        if (e.key == key && e.modifiers == modifiers)
            return i + 1;
    }
    return 0;
}

QString XVKey::Testo(int codice) const {
    // Voce indexes with at(), so a code outside 1 to 14 throws std::out_of_range.
    const auto& e = Voce(codice);
    return QKeySequence(QKeyCombination(e.modifiers, static_cast<Qt::Key>(e.key)))
        .toString(QKeySequence::NativeText);
}

XVKey& keyTable() {
    // A function-local static is initialised once, on the first call, even when several threads
    // make that call.
    static XVKey table = [] {
        XVKey t;
        t.Riempi();
        return t;
    }();
    return table;
}

} // namespace Kit
