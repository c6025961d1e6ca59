// The framework's dialogs that the kit opens: the search form "Ricerca", the mini-help popup and
// the calendar "Calendario". Only what the kit asks of them is built.
#pragma once

#include "TRicerca.h"

#include <QDate>
#include <QDialog>
#include <QFrame>

class QCalendarWidget;
class QLabel;
class QLineEdit;
class QTableWidget;

namespace Kit {

class TFRicerca : public QDialog {
public:
    // `tipo` is 0, 1 or -1 (the form's own choice); `start` is the starting value of the filter.
    TFRicerca(QWidget* owner, const TRicerca& ricerca, const QString& campo, int tipo,
              const QString& where, const QString& start);

    int tipo() const { return m_tipo; }
    const QString& where() const { return m_where; }
    QLineEdit* filtro() const { return m_filter; }
    QTableWidget* griglia() const { return m_grid; }

    // Runs the form modally. On a choice: true, `value` is the result field of the chosen row
    // and `ret` holds one "field=value" line per field of that row.
    static bool Esegui(QWidget* owner, const TRicerca& ricerca, const QString& campo, int tipo,
                       QStringList& ret, const QString& where, const QString& start,
                       QString& value);

private:
    void riempi();

    TRicerca m_ricerca;
    QString m_where;
    int m_tipo;
    QStringList m_fields;
    QList<QStringList> m_rows;
    QLineEdit* m_filter;
    QTableWidget* m_grid;
};

// A small popup with a field's help text, just below its owner, in the hint colour.
class TFKMiniHelp : public QFrame {
public:
    TFKMiniHelp(QWidget* owner, const QString& testo, int helpContext);

    QString testo() const;
    int helpContext() const { return m_helpContext; }

    // Shows a popup for the owner; it closes itself when it loses the mouse grab.
    static TFKMiniHelp* Mostra(QWidget* owner, const QString& testo, int helpContext);

private:
    QLabel* m_label;
    int m_helpContext;
};

class TfkdlgData : public QDialog {
public:
    TfkdlgData(QWidget* owner, const QDate& data);

    QCalendarWidget* calendario() const { return m_calendar; }

    // Runs the dialog just below the owner; true with the chosen date when confirmed.
    static bool Esegui(QWidget* owner, QDate& data);

private:
    QCalendarWidget* m_calendar;
};

// Places a top-level window just below a control, kept on the screen.
void placeBelow(QWidget* window, QWidget* owner);

} // namespace Kit
