/*
 * Reads a company's active interventions from the help desk's cloud database, and opens the
 * communication form for one of them. listJob captures copies of the servers, the timeouts and the
 * VAT number into a job that can run later. readActive builds a fresh data module on a connection
 * name of its own, runs the interventions query and turns each row into an ActiveIntervention.
 * openCommunication shows one of those records in a TFSend_Incident and runs that form modally.
 */
#include "CloudActiveInterventions.h"

#include "TFDM_QN7Zelvanni.h"
#include "TFSend_Incident.h"

#include <atomic>
#include <stdexcept>

namespace HelpZelvanni {

namespace {

QString field(Kestova::CloudDb::TXCloudQuery& q, const char* name) {
    return QString::fromStdString(q.FieldByName(name).AsString());
}

QString memoText(QString text) {
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// An open query with no rows gives an empty list, not an error, even though getInterventi reports
// that case with a message. Any other message from getInterventi is thrown as a runtime_error.
std::vector<ActiveIntervention> readActive(const ServerConfig& servers,
                                           std::chrono::milliseconds connectTimeout,
                                           std::chrono::milliseconds readTimeout,
                                           const QString& vatNumber) {
    // Each look-up has a connection name of its own, so its query never runs on the
    // interventions window's connection, which may be open at the same time.
    static std::atomic<int> counter{0};
    // The counter is atomic, so jobs started on different threads still get distinct names, e.g.
    // "QN7-lookup-1" and then "QN7-lookup-2".
    const std::string name = "QN7-lookup-" + std::to_string(++counter);
    TFDM_QN7Zelvanni dm(servers);
    // The connection and the query are renamed to the same value, just as the constructor gave
    // both the same name.
    dm.CDBConnection.SetConnectionName(name);
    dm.CDBQryInterventi.SetConnectionName(name);
    dm.CDBConnection.SetConnectTimeout(connectTimeout);
    dm.CDBConnection.SetReadTimeout(readTimeout);
    dm.CDBConnection.Open();
    const QString failure = dm.getInterventi(vatNumber);
    std::vector<ActiveIntervention> out;
    auto& q = dm.CDBQryInterventi;
    // This check comes before the failure text, because a query that opened with no rows also
    // returns the "Nessun Intervento Trovato" message.
    if (q.Active() && q.RecordCount() == 0)
        return out;
    if (!failure.isEmpty())
        throw std::runtime_error(failure.toStdString());
    // Rows keep the query's order, newest id first. The description and project data have CR LF
    // turned into LF so the memo boxes show one line per break.
    for (q.First(); !q.Eof(); q.Next())
        out.push_back(ActiveIntervention{field(q, "id"), field(q, "title"), field(q, "dstecnico"),
                                         field(q, "dsstato"), memoText(field(q, "description")),
                                         memoText(field(q, "sr_cust_datiprogetto")),
                                         field(q, "sr_cust_commissione"), field(q, "Titolo")});
    try {
        dm.CDBConnection.Close();
    } catch (const std::exception&) {
        // The rows are in: a link that does not close cleanly is dropped with the module.
    }
    return out;
}

} // namespace

CloudActiveInterventions::CloudActiveInterventions(InterventionsContext context)
    : m_context(std::move(context)) {}

IActiveInterventions::Job CloudActiveInterventions::listJob(const QString& vatNumber) const {
    // Everything is captured by value and this is not captured, so the job does not depend on this
    // object once it has been built.
    return [servers = m_context.servers, c = connectTimeout, r = readTimeout, vatNumber] {
        return readActive(servers, c, r, vatNumber);
    };
}

void CloudActiveInterventions::openCommunication(QWidget* parent, const ActiveIntervention& i) {
    // The form lives on the stack; exec blocks until the user closes it.
    TFSend_Incident form(m_context, parent);
    form.showIntervention(i);
    form.initform();
    form.exec();
}

} // namespace HelpZelvanni
