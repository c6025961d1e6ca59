// Data module of the active-interventions window: the cloud connection to the help desk's
// database, the interventions query and the data source the grid is bound to.
#pragma once

#include "CloudDb.h"
#include "CloudDbDataSource.h"

#include <QString>
#include <string>

namespace HelpZelvanni {

struct ServerConfig;

class TFDM_QN7Zelvanni {
public:
    // Host, port and TLS of the connection come from the program's Server.ini.
    explicit TFDM_QN7Zelvanni(const ServerConfig& servers);
    ~TFDM_QN7Zelvanni();
    TFDM_QN7Zelvanni(const TFDM_QN7Zelvanni&) = delete;
    TFDM_QN7Zelvanni& operator=(const TFDM_QN7Zelvanni&) = delete;

    // Runs the query for the company's VAT number: empty when rows came, "Nessun Intervento
    // Trovato" when none, otherwise the message of the failure.
    QString getInterventi(const QString& partitaIva);

    // The statement as stored, with its "@pivacli@" placeholder.
    static const std::vector<std::string>& storedStatement();
    // The VAT number as an SQL string literal: in single quotes, every quote inside doubled.
    static std::string sqlLiteral(const QString& text);

    Kestova::CloudDb::TXCloudConnection CDBConnection;
    Kestova::CloudDb::TXCloudQuery CDBQryInterventi;
    Kestova::CloudDb::TXCloudDataSource CDBDs;
};

} // namespace HelpZelvanni
