// The function-key table: fourteen keys with an exact modifier state, numbered 1 to 14.
// The kit searches on codes 8 and 9 and names the special functions 1 to 4 by codes 11 to 14.
#pragma once

#include <QString>
#include <Qt>
#include <array>

namespace Kit {

struct XVKeyEntry {
    int key = 0;
    Qt::KeyboardModifiers modifiers;
};

class XVKey {
public:
    static constexpr int kCount = 14;
    static constexpr int kRicerca = 8;
    static constexpr int kRicercaAlternativa = 9;
    static constexpr int kFunzioneSpeciale1 = 11;

    // Fills the table with its start contents.
    void Riempi();

    // Code 1 to 14 of the entry with exactly this key and modifier state; 0 for key 0 or no match.
    int Codice(int key, Qt::KeyboardModifiers modifiers) const;
    const XVKeyEntry& Voce(int codice) const {
        return m_entries.at(static_cast<size_t>(codice - 1));
    }
    void setVoce(int codice, XVKeyEntry entry) {
        m_entries.at(static_cast<size_t>(codice - 1)) = entry;
    }

    // The shortcut text of an entry ("F11", "Ctrl+F11").
    QString Testo(int codice) const;

private:
    std::array<XVKeyEntry, kCount> m_entries{};
};

// The process-wide table, filled on first use.
XVKey& keyTable();

} // namespace Kit
