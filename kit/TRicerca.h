// The search descriptor that every kit edit owns, and the source of rows behind a search.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class QObject;

namespace Kit {

// What the search form lists: the field names of a search and its rows (one text per field).
class IRicercaDataBase {
public:
    virtual ~IRicercaDataBase() = default;
    virtual QStringList Campi(const QString& descrittore) const = 0;
    virtual QList<QStringList> Righe(const QString& descrittore, const QString& where) const = 0;
};

enum class TTipoRicerca { trNessuna, trPosizione, trLookUp };

class TRicerca {
public:
    IRicercaDataBase* DataBase = nullptr;
    int Colonna = 0;
    QString Descrittore;
    TTipoRicerca Tipo = TTipoRicerca::trNessuna;
    QString CampoRicerca;
    std::function<void(QObject* sender)> SUClick;
    // When assigned, the search form offers a button for a new record.
    std::function<void(QObject* sender, bool& aggiorna)> SUNuovo;
    QStringList AssocCampi;

    // Copies the settings of another descriptor (the owner stays this one's).
    void Assign(const TRicerca& other) { *this = other; }
    bool attiva() const { return Tipo != TTipoRicerca::trNessuna; }
};

} // namespace Kit
