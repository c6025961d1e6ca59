/*
 * Data module for the active-interventions window: the cloud connection, the interventions query
 * and the data source the grid reads. The constructor sets up the connection from ServerConfig
 * plus a fixed database and user, with encryption, compression, TLS and a diagnostics observer. It
 * gives the query the stored statement and points the data source at the query. getInterventi puts
 * the VAT number into the "@pivacli@" placeholder as a quoted literal and opens the query. Callers
 * open the connection before calling it.
 */
#include "TFDM_QN7Zelvanni.h"

#include "CloudDbTrace.h"
#include "ServerConfig.h"

#include <exception>

namespace HelpZelvanni {

using namespace Kestova::CloudDb;

namespace {
// The placeholder sits in the join on Clienti, where it is compared with partitaiva.
const std::string kPlaceholder = "@pivacli@";
const std::string kConnectionName = "QN7";
} // namespace

// The first six columns are for display, cut by the server; e.g. a 60-character title becomes its
// first 46 characters plus " ...", 50 in all. The last seven are the raw fields, read by name and
// hidden in the grid. The next-activity column takes each request's earliest from_time among
// activities with stato 2. The customer matches on VAT number and on characters 2 to 9 of
// request_user_qn7.
const std::vector<std::string>& TFDM_QN7Zelvanni::storedStatement() {
    // Kept line by line exactly as the help desk's server expects it; a line too long for the
    // page is written in two literals.
    // NOLINTBEGIN(bugprone-suspicious-missing-comma)
    static const std::vector<std::string> lines = {
        "SELECT",
        " i.id AS \"ID Intervento\"",
        " , CASE WHEN LEN(i.title) > 50 THEN CONCAT(LEFT(i.title, 46), ' ...') ELSE "
        "SUBSTRING(i.title, 1, 50) END AS \"Titolo\"",
        " , CASE WHEN LEN(t.dstecnico) > 20 THEN CONCAT(LEFT(t.dstecnico, 16), ' ...') ELSE "
        "SUBSTRING(t.dstecnico, 1, 20) END AS \"Assegnato a\"",
        " , CASE WHEN LEN(s.dsstato) > 20 THEN CONCAT(LEFT(s.dsstato, 16), ' ...') ELSE "
        "SUBSTRING(s.dsstato, 1, 20) END AS \"Stato\"",
        " , CASE WHEN LEN(a.proxatt) > 35 THEN CONCAT(LEFT(a.proxatt, 31), ' ...') ELSE "
        "SUBSTRING(a.proxatt, 1, 35) END AS \"Prossima Attivita` (Tecnico)\"",
        " , LEFT(REPLACE(CONVERT(VARCHAR(256), i.sr_cust_datiprogetto), CHAR(13)+CHAR(10), ' - "
        "'), 128) AS \"Dati Progetto\"",
        " , i.id",
        " , i.title",
        " , i.description",
        " , i.sr_cust_datiprogetto",
        " , i.sr_cust_commissione",
        " , t.dstecnico",
        " , s.dsstato",
        "FROM GATInterventi i",
        "LEFT JOIN (",
        "  SELECT a.service_req_id_qn7, CONCAT(LEFT(CONVERT(VARCHAR, a.from_time, 113), 17), ' (', "
        "t.dstecnico, ')') AS proxatt",
        "  FROM GATattivita a",
        "  JOIN GATTecnici t ON t.idtecnico = a.idtecnico",
        "  JOIN (SELECT service_req_id_qn7, MIN(from_time) AS minft FROM GATAttivita WHERE stato = "
        "2 GROUP BY service_req_id_qn7) x ON x.minft = a.from_time AND x.service_req_id_qn7 = "
        "a.service_req_id_qn7",
        "  WHERE a.stato = 2",
        ") a ON a.service_req_id_qn7 = i.id",
        "JOIN Clienti c ON c.partitaiva = @pivacli@ AND c.idconto = "
        "SUBSTRING(i.request_user_qn7, 2, 8) AND c.idstato < 10",
        "JOIN GATStati s ON s.idstato = i.status AND s.flattivo = 1 and s.flapp >=0",
        "JOIN GATTecnici t ON t.idtecnico = i.sr_cust_tecnico",
        "ORDER BY i.id DESC",
    };
    // NOLINTEND(bugprone-suspicious-missing-comma)
    return lines;
}

// Works on the UTF-8 bytes of the text and doubles each single quote, e.g. O'Neil becomes
// 'O''Neil'. A UTF-8 multibyte character never contains the quote byte, so such characters pass
// through unchanged.
std::string TFDM_QN7Zelvanni::sqlLiteral(const QString& text) {
    std::string literal = "'";
    for (char c : text.toStdString()) {
        literal += c;
        if (c == '\'')
            literal += '\'';
    }
    literal += '\'';
    return literal;
}

// The fixed name "QN7" is overridden by readActive for its own look-ups.
TFDM_QN7Zelvanni::TFDM_QN7Zelvanni(const ServerConfig& servers) {
    CDBConnection.SetConnectionName(kConnectionName);
    CDBConnection.SetHost(servers.cloudDbHost.toStdString());
    CDBConnection.SetPort(servers.cloudDbPort);
    CDBConnection.SetDatabaseName(kCloudDbName.toStdString());
    CDBConnection.SetUserName(kCloudDbUser.toStdString());
    CDBConnection.SetPassword("%91!~~Rm");
    CDBConnection.SetEncryptionType(TCloudDbTcpIpEncryptionType::etEncryptAndCompress);
    CDBConnection.SetMinCompressSize(2048);
    CDBConnection.SetTls({servers.cloudDbTls, servers.cloudDbCaFile.toStdString()});
    // Each entry's title names the database and the user, so traces from different links can be
    // told apart.
    CDBConnection.Proxy().Transport().SetObserver(
        cloudDbTrace(QStringLiteral("database %1, utente %2").arg(kCloudDbName, kCloudDbUser)));

    CDBQryInterventi.SetConnectionName(kConnectionName);
    CDBQryInterventi.SetSQL(storedStatement());
    CDBDs.SetDataSet(&CDBQryInterventi);
}

TFDM_QN7Zelvanni::~TFDM_QN7Zelvanni() {
    // The grid's source goes first, so no view hears of a table being torn down.
    CDBDs.SetDataSet(nullptr);
}

QString TFDM_QN7Zelvanni::getInterventi(const QString& partitaIva) {
    QString result;
    try {
        // Closing first lets the SQL text be replaced and the query reopened on a later call.
        if (CDBQryInterventi.Active())
            CDBQryInterventi.Close();
        std::string sql = CDBQryInterventi.SQLText();
        // Only the first occurrence is replaced; the stored statement has just one.
        if (const auto at = sql.find(kPlaceholder); at != std::string::npos)
            sql.replace(at, kPlaceholder.size(), sqlLiteral(partitaIva));
        CDBQryInterventi.SetSQLText(sql);
        CDBQryInterventi.Open();
        // No rows is not an exception, but it is reported as text so the window can show it as its
        // caption.
        if (CDBQryInterventi.RecordCount() == 0)
            result = QStringLiteral("Nessun Intervento Trovato");
    } catch (const std::exception& e) {
        // Any std::exception raised while closing, substituting or opening becomes the returned
        // text, so callers tell success from failure only by an empty string.
        result = QString::fromUtf8(e.what());
    }
    return result;
}

} // namespace HelpZelvanni
