/*
 * Connects datasets to a remote database over TCP and fills in-memory tables with query results.
 * Each TXCloudConnection registers itself with the process-wide TXCloudSession. On Open it copies
 * its checked settings into its TXCloudProxyInterface, which drives the TXCloudTcpIp transport. A
 * TXCloudQuery first asks for metadata in Prepare, and that reply may also carry rows, which are
 * kept in m_prefetchedData. Execute then builds a command from the SQL and parameters, and a
 * dataset provider loads the rows into a temporary table whose contents replace the query's own.
 * TDataSource and TDataLink pass dataset events along, so a detail query re-opens when its master
 * scrolls or changes dataset.
 */
#include "CloudDb.h"

#include <algorithm>

namespace Kestova::CloudDb {

// ---- Reading rows -------------------------------------------------------------------------

void TXCloudDataProvider::ReadData() {
    // The payload gives the column names first and then the rows, each row holding one cell per
    // column in header order.
    TXCloudDataPayloadReader payload(m_reader);
    const auto columns = payload.ReadColumns();
    // The map is rebuilt on every call, so a second ReadData on the same provider never keeps
    // entries from an earlier header.
    m_columnMap.clear();
    for (const auto& name : columns) {
        TField* f = m_dataSet.FindField(name);
        // Each payload column maps to a local field index, or to -1 when the table has no such
        // field. For example, a header (id, extra, name) against fields name=0 and id=1 gives the
        // map {1, -1, 0}.
        m_columnMap.push_back(f ? f->Index() : -1);
    }
    while (payload.NextRow()) {
        m_dataSet.Append();
        try {
            // A cell is read for every map entry, including -1 entries, so the reader stays
            // aligned with the next column even when a value is thrown away.
            for (const int target : m_columnMap) {
                const auto cell = payload.ReadCell();
                // An empty cell leaves the field as Append left it. A cell for an unmapped column
                // is discarded here, after it has been read.
                if (cell.Data.empty() || target < 0)
                    continue;
                TField& field = m_dataSet.Fields(target);
                // The flag must agree with the field: a non-blob field is never filled as a
                // blob, and a blob never takes fixed-size bytes.
                if (cell.IsBlob != field.IsBlob())
                    throw EXCloudDatabaseException(
                        "Il valore ricevuto per la colonna " + field.FieldName() +
                        (cell.IsBlob ? " è un blob, ma il campo non lo è."
                                     : " non è un blob, ma il campo lo è."));
                // Blob data may have any length. Fixed-size data must match DataSize exactly: a
                // 4-byte field rejects an 8-byte cell with an error that gives both sizes.
                if (cell.IsBlob)
                    field.LoadFromBytes(cell.Data);
                else if (cell.Data.size() != static_cast<std::size_t>(field.DataSize()))
                    throw EXCloudDatabaseException(
                        "Il valore ricevuto per la colonna " + field.FieldName() + " è di " +
                        std::to_string(cell.Data.size()) + " byte invece di " +
                        std::to_string(field.DataSize()) + ".");
                else
                    field.SetData(cell.Data);
            }
        } catch (...) {
            // Any error cancels only the half-filled appended row and then continues to the
            // caller. Rows posted before it stay in the table.
            m_dataSet.Cancel();
            throw;
        }
        // A row is posted only after every one of its cells has been read and checked.
        m_dataSet.Post();
    }
    // Runs once, after the last row, for the whole batch rather than once per row.
    m_dataSet.MergeChangeLog();
}

// ---- Proxy ---------------------------------------------------------------------------------

void TXCloudProxyInterface::Connect() {
    // If OpenDatabase fails, the freshly opened link is dropped again, so a failed Connect never
    // leaves a half-open transport.
    m_tcp.Connect();
    try {
        m_tcp.OpenDatabase();
    } catch (...) {
        m_tcp.Disconnect();
        throw;
    }
}

// The database is closed before the link. If CloseDatabase throws, Disconnect is not reached, and
// TXCloudConnection's destructor then drops the transport itself.
void TXCloudProxyInterface::Disconnect() {
    m_tcp.CloseDatabase();
    m_tcp.Disconnect();
}

// The command is serialized as the request. RequestMetaData fills `reply` with the metadata and
// may also fill `data` with rows that came with it, which the caller keeps for GetData.
void TXCloudProxyInterface::GetMetaData(const TXCloudSqlCommand& command, TXCloudMetaData& metaData,
                                        ChunkedBytes& data) {
    Bytes request;
    command.WriteToStream(request);
    Bytes reply;
    m_tcp.RequestMetaData(request, reply, data);
    TXCloudValueReader reader(reply);
    // The metadata is parsed from the reply into the caller's object; TableName was already set by
    // the caller.
    TXCloudMetaDataProvider(reader, metaData).ReadMetaData();
}

void TXCloudProxyInterface::GetData(const TXCloudSqlCommand& command,
                                    TXCloudCustomClientDataset& dataSet, ChunkedBytes& data) {
    // The rows move into the table: the payload is taken from the caller and each chunk is freed
    // once read.
    ChunkedBytes payload;
    // Non-empty `data` means the rows arrived with the metadata, so no second request is sent. The
    // swap also leaves the caller's buffer empty.
    if (!data.empty()) {
        std::swap(payload, data);
    } else {
        Bytes request;
        command.WriteToStream(request);
        m_tcp.RequestSelect(request, payload);
    }
    TXCloudValueReader reader(payload);
    TXCloudDataProvider provider(reader, dataSet);
    provider.ReadData();
}

// ---- Session -------------------------------------------------------------------------------

TXCloudSession& TXCloudSession::Instance() {
    // A function-local static is built on first use, and since C++11 its initialization is
    // thread-safe.
    static TXCloudSession session;
    return session;
}

// Nothing checks for duplicates here; each connection adds itself exactly once, in its
// constructor.
void TXCloudSession::AddConnection(TXCloudConnection* connection) {
    const std::lock_guard lock(m_mutex);
    m_connections.push_back(connection);
}

// Removes only the first match, and a pointer not in the list is ignored.
void TXCloudSession::RemoveConnection(TXCloudConnection* connection) {
    const std::lock_guard lock(m_mutex);
    auto it = std::find(m_connections.begin(), m_connections.end(), connection);
    if (it != m_connections.end())
        m_connections.erase(it);
}

// Searches in creation order, so the earliest connection whose name matches wins. Returns nullptr
// when none matches.
TXCloudConnection* TXCloudSession::FindConnection(std::string_view name) const {
    const std::lock_guard lock(m_mutex);
    for (auto* c : m_connections)
        if (SameTextAscii(c->ConnectionName(), name))
            return c;
    return nullptr;
}

// Lets a dataset check a cached pointer against the registry without dereferencing it.
bool TXCloudSession::Contains(const TXCloudConnection* connection) const {
    const std::lock_guard lock(m_mutex);
    return std::find(m_connections.begin(), m_connections.end(), connection) != m_connections.end();
}

// ---- Connection ----------------------------------------------------------------------------

TXCloudConnection::TXCloudConnection() : m_proxy(std::make_unique<TXCloudProxyInterface>()) {
    // The connection registers by address, which is why the class cannot be copied.
    TXCloudSession::Instance().AddConnection(this);
}

TXCloudConnection::~TXCloudConnection() {
    // A destructor must not throw: a failed DISCONNECTDB here only drops the link.
    try {
        Close();
    } catch (...) {
        m_proxy->Transport().Disconnect();
    }
    // Once it is unregistered, datasets holding this pointer fail the Contains check and look the
    // name up again.
    TXCloudSession::Instance().RemoveConnection(this);
}

void TXCloudConnection::SetConnected(bool value) {
    // Setting the same state again does nothing, so no second Open or Close is sent.
    if (value == m_connected)
        return;
    if (value)
        Open();
    else
        Close();
}

void TXCloudConnection::Open() {
    if (m_connected)
        return;
    // Properties are checked in this fixed order and the first missing one is named. For example,
    // an empty Host together with a zero Port reports Host.
    const std::pair<const char*, bool> mandatory[] = {
        {"ConnectionName", m_connectionName.empty()},
        {"Host", m_host.empty()},
        {"Port", m_port == 0},
        {"DatabaseName", m_databaseName.empty()},
        {"UserName", m_userName.empty()},
        {"Password", m_password.empty()},
    };
    for (const auto& [name, missing] : mandatory)
        if (missing)
            throw EXCloudDatabaseException(Format(Msg::kPropertyNotSet, name));
    // Settings reach the proxy only here, which is why every setter below refuses to run while
    // connected.
    auto& p = *m_proxy;
    p.SetHost(m_host);
    p.SetPort(m_port);
    p.SetDatabaseName(m_databaseName);
    p.SetUserName(m_userName);
    p.SetPassword(m_password);
    p.SetEncryptionType(m_encryptionType);
    p.SetMinCompressSize(m_minCompressSize);
    p.SetTls(m_tls);
    p.Transport().SetConnectTimeout(m_connectTimeout);
    p.Transport().SetReadTimeout(m_readTimeout);
    p.Connect();
    // Set only after Connect succeeds, so a failure leaves the connection closed and Open can be
    // tried again.
    m_connected = true;
}

void TXCloudConnection::Close() {
    if (!m_connected)
        return;
    // If the proxy's Disconnect throws, m_connected stays true.
    m_proxy->Disconnect();
    m_connected = false;
}

void TXCloudConnection::CheckActive() const {
    if (!m_connected)
        throw EXCloudDatabaseException(Format(Msg::kConnectionClosed, m_connectionName));
}

void TXCloudConnection::CheckInactive() const {
    if (m_connected)
        throw EXCloudDatabaseException(Format(Msg::kConnectionOpen, m_connectionName));
}

void TXCloudConnection::SetConnectionName(const std::string& v) {
    // The proxy took its copy of the settings at Open, so a change made while connected would not
    // reach the open link; CheckInactive throws instead.
    CheckInactive();
    m_connectionName = v;
}
void TXCloudConnection::SetHost(const std::string& v) {
    CheckInactive();
    m_host = v;
}
void TXCloudConnection::SetPort(std::int32_t v) {
    CheckInactive();
    m_port = v;
}
void TXCloudConnection::SetDatabaseName(const std::string& v) {
    CheckInactive();
    m_databaseName = v;
}
void TXCloudConnection::SetUserName(const std::string& v) {
    CheckInactive();
    m_userName = v;
}
void TXCloudConnection::SetPassword(const std::string& v) {
    CheckInactive();
    m_password = v;
}
void TXCloudConnection::SetEncryptionType(TCloudDbTcpIpEncryptionType v) {
    CheckInactive();
    m_encryptionType = v;
}
void TXCloudConnection::SetMinCompressSize(std::int32_t v) {
    CheckInactive();
    m_minCompressSize = v;
}
void TXCloudConnection::SetConnectTimeout(std::chrono::milliseconds v) {
    CheckInactive();
    m_connectTimeout = v;
}
void TXCloudConnection::SetReadTimeout(std::chrono::milliseconds v) {
    CheckInactive();
    m_readTimeout = v;
}
void TXCloudConnection::SetTls(const TlsSettings& v) {
    CheckInactive();
    m_tls = v;
}

std::unique_ptr<TXCloudMetaData> TXCloudConnection::GetMetaData(const TXCloudSqlCommand& command,
                                                                ChunkedBytes& data) {
    auto metaData = std::make_unique<TXCloudMetaData>();
    // The table name comes from the command; the proxy's reader fills in the rest of the metadata.
    metaData->TableName = command.TableName;
    m_proxy->GetMetaData(command, *metaData, data);
    return metaData;
}

void TXCloudConnection::GetData(const TXCloudSqlCommand& command,
                                TXCloudCustomClientDataset& dataSet, ChunkedBytes& data) {
    m_proxy->GetData(command, dataSet, data);
}

// ---- Dataset providers ---------------------------------------------------------------------

void TXCloudCustomDatasetProvider::AddFieldDefs(const TXCloudFieldMetaDataCollection& fields,
                                                TXCloudCustomClientDataset& target) {
    for (const auto& f : fields)
        target.AddFieldDef(f.Name, f.DataType, f.Size, f.Required);
}

void TXCloudCustomDatasetProvider::BuildFieldDefs(const TXCloudMetaData& metaData) {
    // Existing definitions are cleared first, so a rebuild replaces the old ones rather than
    // adding to them.
    m_dataSet.FieldDefs().clear();
    AddFieldDefs(metaData.Fields, m_dataSet);
}

std::unique_ptr<TXCloudMetaData>
TXCloudCustomDatasetProvider::GetMetaData(const TXCloudSqlCommand& command, ChunkedBytes& data) {
    // With no connection, the error names the connection the dataset asked for.
    if (!m_connection)
        throw EXCloudDatabaseException(Format(Msg::kConnectionClosed, m_dataSet.ConnectionName()));
    return m_connection->GetMetaData(command, data);
}

void TXCloudCustomDatasetProvider::OpenData(const TXCloudMetaData& metaData,
                                            const TXCloudSqlCommand& command, ChunkedBytes& data) {
    if (!m_connection)
        throw EXCloudDatabaseException(Format(Msg::kConnectionClosed, m_dataSet.ConnectionName()));
    // Rows load into a temporary table built from the metadata. The dataset's current rows are
    // replaced only after the whole load succeeds, and an exception leaves m_dataSet untouched.
    TXCloudCustomClientDataset temp;
    AddFieldDefs(metaData.Fields, temp);
    temp.CreateDataSet();
    m_connection->GetData(command, temp, data);
    AssignData(temp);
}

void TXCloudCustomDatasetProvider::AssignData(TXCloudCustomClientDataset& source) {
    // The dataset is closed, takes over the loaded data, and then merges its change log.
    m_dataSet.Close();
    m_dataSet.AssignData(source);
    m_dataSet.MergeChangeLog();
}

// ---- Data source and links -----------------------------------------------------------------

TDataSource::~TDataSource() {
    // Tells each link to forget this source, so a link destroyed later does not call RemoveLink on
    // a freed object.
    if (m_dataSet)
        m_dataSet->RemoveObserver(this);
    for (auto* l : m_links)
        l->DataSourceDestroyed();
}

void TDataSource::SetDataSet(TXCloudCustomClientDataset* dataSet) {
    // Re-setting the same dataset changes nothing and sends no event.
    if (dataSet == m_dataSet)
        return;
    if (m_dataSet)
        m_dataSet->RemoveObserver(this);
    m_dataSet = dataSet;
    if (m_dataSet)
        m_dataSet->AddObserver(this);
    // The links are iterated over a copy, so a link that adds or removes links while handling the
    // event cannot invalidate the loop.
    const auto links = m_links;
    for (auto* l : links)
        l->DataEvent(TDataEvent::deDataSetChange);
}

void TDataSource::AddLink(TDataLink* link) {
    // A link already present is not added twice.
    if (std::find(m_links.begin(), m_links.end(), link) == m_links.end())
        m_links.push_back(link);
}

void TDataSource::RemoveLink(TDataLink* link) {
    // std::erase removes every occurrence of the link.
    std::erase(m_links, link);
}

void TDataSource::DataSetEvent(TXCloudCustomClientDataset&, TDataEvent event) {
    const auto links = m_links;
    for (auto* l : links)
        l->DataEvent(event);
}

void TDataSource::DataSetDestroyed(TXCloudCustomClientDataset& dataSet) {
    // Only the dataset this source points at is cleared; the notice from any other dataset is
    // ignored.
    if (m_dataSet == &dataSet)
        m_dataSet = nullptr;
}

TDataLink::~TDataLink() {
    // Detaching here keeps the source's list free of pointers to destroyed links.
    if (m_dataSource)
        m_dataSource->RemoveLink(this);
}

void TDataLink::SetDataSource(TDataSource* dataSource) {
    // Moving to another source first leaves the old one, so a link is held in at most one source's
    // list.
    if (m_dataSource == dataSource)
        return;
    if (m_dataSource)
        m_dataSource->RemoveLink(this);
    m_dataSource = dataSource;
    if (m_dataSource)
        m_dataSource->AddLink(this);
}

void TXCloudDataLink::DataEvent(TDataEvent event) {
    // Only a dataset change or a scroll re-opens the detail; all other events are ignored.
    if (event == TDataEvent::deDataSetChange || event == TDataEvent::deScroll)
        RefreshDetail();
}

void TXCloudDataLink::RefreshDetail() {
    // A closed master has no values to give; the detail keeps its rows until it moves again.
    auto* master = DataSource() ? DataSource()->DataSet() : nullptr;
    // The detail refreshes only when the detail is open and not being destroyed, and the master
    // exists, is open and is browsing. A master that is still being edited does not trigger a
    // reload.
    if (!m_detail.Active() || m_detail.Destroying() || !master || !master->Active() ||
        master->State() != TDataSetState::dsBrowse)
        return;
    // Controls are disabled around the Close/Open pair and re-enabled on both the success path and
    // the exception path, so an error never leaves them disabled.
    m_detail.DisableControls();
    try {
        m_detail.Close();
        m_detail.Open();
    } catch (...) {
        m_detail.EnableControls();
        throw;
    }
    m_detail.EnableControls();
}

// ---- Dataset -------------------------------------------------------------------------------

TXCloudDataset::TXCloudDataset() {
    CachedUpdates = true;
}

TXCloudDataset::~TXCloudDataset() {
    // The flag is set first so RefreshDetail skips this dataset. Detaching the link removes it
    // from the master's source.
    m_destroying = true;
    m_dataLink.SetDataSource(nullptr);
}

TXCloudConnection* TXCloudDataset::GetConnection() {
    auto& session = TXCloudSession::Instance();
    // The cache is trusted only while the registry still holds it, so a destroyed connection
    // is never returned.
    if (m_cachedConnection && session.Contains(m_cachedConnection) &&
        SameTextAscii(m_cachedConnection->ConnectionName(), m_connectionName))
        return m_cachedConnection;
    // The cache is refreshed on every miss and may become nullptr.
    m_cachedConnection = session.FindConnection(m_connectionName);
    return m_cachedConnection;
}

void TXCloudDataset::CheckConnection() {
    // With no connection found nothing is thrown; only a connection that exists but is closed
    // throws.
    if (auto* c = GetConnection())
        c->CheckActive();
}

void TXCloudDataset::SetActive(bool value) {
    // While loading, activation in either direction is ignored.
    if (m_loading)
        return;
    // Closing goes straight to the base class. So does a SetActive(true) reached from within
    // Execute, which therefore does not run Execute again.
    if (!value || m_openingData) {
        TXCloudCustomClientDataset::SetActive(value);
        return;
    }
    if (Active())
        return;
    // The flag is cleared on both the normal path and the exception path, so a failed Execute does
    // not block later opens.
    m_openingData = true;
    try {
        Execute();
    } catch (...) {
        m_openingData = false;
        throw;
    }
    m_openingData = false;
}

void TXCloudDataset::Refresh() {
    // Always throws; a dataset is reloaded by closing and opening it instead.
    throw EXCloudDatabaseException(Msg::kNoRefresh);
}

void TXCloudDataset::DoOnNewRecord() {
    using FT = TFieldType;
    // Each new record starts with typed defaults: "" for strings, 0 for integers, false for
    // booleans and 0.0 for floats. A fixed-char field makes the new record fail, and other types
    // are left as they are.
    for (int i = 0; i < FieldCount(); ++i) {
        TField& f = Fields(i);
        switch (f.DataType()) {
        case FT::ftString:
        case FT::ftWideString:
            f.SetValue(std::string());
            break;
        case FT::ftSmallint:
        case FT::ftInteger:
        case FT::ftWord:
        case FT::ftLargeint:
        case FT::ftLongWord:
        case FT::ftShortint:
            f.SetValue(std::int64_t{0});
            break;
        case FT::ftBoolean:
            f.SetValue(false);
            break;
        case FT::ftFloat:
        case FT::ftCurrency:
        case FT::ftExtended:
        case FT::ftSingle:
            f.SetValue(0.0);
            break;
        case FT::ftFixedChar:
            throw EXCloudDatabaseException(Format(Msg::kUnsupportedColumn, f.FieldName()));
        default:
            break;
        }
    }
    // The base handler runs after the defaults, so it sees the fields already filled.
    TXCloudCustomClientDataset::DoOnNewRecord();
}

void TXCloudDataset::InitFieldDefs() {
    // For a query this also prepares, which can fetch the metadata used on the next line. Without
    // metadata, the field definitions are left as they are.
    CheckConnection();
    if (m_metaData)
        TXCloudTableProvider(GetConnection(), *this).BuildFieldDefs(*m_metaData);
}

// ---- Parameters ----------------------------------------------------------------------------

TParam& TParams::Add(const std::string& name, TParamType type) {
    // No duplicate check is made. The returned reference points into the vector, so a later Add
    // can invalidate it.
    TParam p;
    p.Name = name;
    p.ParamType = type;
    m_items.push_back(std::move(p));
    return m_items.back();
}

TParam* TParams::FindParam(std::string_view name) {
    // The first parameter whose name matches wins.
    for (auto& p : m_items)
        if (SameTextAscii(p.Name, name))
            return &p;
    return nullptr;
}

TParam& TParams::ParamByName(std::string_view name) {
    if (auto* p = FindParam(name))
        return *p;
    throw EDatabaseError("Parameter '" + std::string(name) + "' not found");
}

// ---- Query ---------------------------------------------------------------------------------

TXCloudQuery::TXCloudQuery() {
    // Rows come from the server and are not meant to be edited locally.
    ReadOnly = true;
}

TXCloudQuery::~TXCloudQuery() {
    m_destroying = true;
}

void TXCloudQuery::SetSQL(const std::vector<std::string>& lines) {
    // Every change to the SQL drops the prepared metadata and re-parses the parameters.
    m_sql = lines;
    SQLChanged();
}

// Accepts CR, LF or CRLF as breaks. For example, "a\r\nb\nc" gives ["a","b","c"], "a\n\nb" gives
// ["a","","b"], and a trailing break adds no empty last line.
void TXCloudQuery::SetSQLText(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, end - start));
        // A CR directly followed by LF counts as a single break.
        if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
            ++end;
        start = end + 1;
    }
    SetSQL(lines);
}

std::string TXCloudQuery::SQLText() const {
    std::string text;
    // Every line, including the last, is followed by CRLF, so the lines ["a","b"] read back as
    // "a\r\nb\r\n".
    for (const auto& l : m_sql) {
        text += l;
        text += "\r\n";
    }
    return text;
}

void TXCloudQuery::SetDataSource(TDataSource* source) {
    if (source == DataSource())
        return;
    // The query's link joins the source's list; from then on master events can re-open this query.
    TXCloudDataset::DataLink().SetDataSource(source);
}

void TXCloudQuery::SQLChanged() {
    m_prepared = false;
    RebuildParams();
}

void TXCloudQuery::EndLoading() {
    TXCloudDataset::EndLoading();
    // Parameters are rebuilt here because RebuildParams does nothing while loading.
    RebuildParams();
}

void TXCloudQuery::CheckConnection() {
    TXCloudDataset::CheckConnection();
    // Checking the connection also prepares the query the first time, so metadata is ready for
    // field definitions.
    if (!m_prepared)
        Prepare();
}

void TXCloudQuery::Execute() {
    TXCloudConnection* c = GetConnection();
    // With no connection found, Execute returns silently and the dataset stays closed.
    if (!c)
        return;
    if (!c->Connected())
        throw EXCloudDatabaseException(Format(Msg::kConnectionClosed, ConnectionName()));
    try {
        if (!m_prepared)
            Prepare();
        auto command = BuildCommand();
        // Passes the metadata from Prepare and any rows that came with it; GetData takes those
        // rows instead of asking again.
        TXCloudQueryProvider(c, *this).OpenData(*m_metaData, *command, m_prefetchedData);
    } catch (...) {
        // The prefetched buffer is cleared on both paths, so a later Execute never reuses rows
        // from an earlier request.
        m_prefetchedData.clear();
        throw;
    }
    m_prefetchedData.clear();
}

void TXCloudQuery::Prepare() {
    TXCloudConnection* c = GetConnection();
    if (!c)
        return;
    // Unprepare runs before the request, so a failed metadata call leaves the query unprepared and
    // the next Execute tries again.
    Unprepare();
    auto command = BuildCommand();
    m_prefetchedData.clear();
    m_metaData = TXCloudQueryProvider(c, *this).GetMetaData(*command, m_prefetchedData);
    m_prepared = true;
}

void TXCloudQuery::Unprepare() {
    m_metaData.reset();
    m_prepared = false;
}

std::unique_ptr<TXCloudSqlCommand> TXCloudQuery::BuildCommand() {
    auto command = std::make_unique<TXCloudSqlCommand>();
    command->SQL = SQLText();
    // Only one of these two adds parameters: own values when there is no data source, otherwise
    // values from the master.
    AddOwnParams(*command);
    AddMasterParams(*command);
    return command;
}

void TXCloudQuery::AddOwnParams(TXCloudSqlCommand& command) {
    // With a master, the parameters take their values from the master's current record instead.
    if (DataSource())
        return;
    auto values = ParamsToDataset();
    // An inactive table means no parameter has a known type, so the command gets no parameters.
    if (!values->Active())
        return;
    for (int i = 0; i < values->FieldCount(); ++i)
        command.AddParameter(values->Fields(i).FieldName(), values->Fields(i));
}

void TXCloudQuery::AddMasterParams(TXCloudSqlCommand& command) {
    TDataSource* source = DataSource();
    if (!source)
        return;
    if (!source->DataSet())
        throw EXCloudDatabaseException(Msg::kNoParamDataset);
    // Each parsed parameter reads the master field of the same name, so a name that appears twice
    // in the SQL is added twice.
    for (const auto& p : m_params)
        command.AddParameter(p.Name, source->DataSet()->FieldByName(p.Name));
}

std::unique_ptr<TXCloudCustomClientDataset> TXCloudQuery::ParamsToDataset() {
    using FT = TFieldType;
    auto table = std::make_unique<TXCloudCustomClientDataset>();
    // Parameters of unknown type get no column. Only string and char types keep their size; every
    // other type uses 0.
    for (const auto& p : m_params) {
        if (p.DataType == FT::ftUnknown)
            continue;
        // A name used twice gives one column: the table cannot hold two of the same name.
        bool seen = false;
        for (const auto& d : table->FieldDefs())
            seen = seen || SameTextAscii(d.Name, p.Name);
        if (seen)
            continue;
        const bool sized = p.DataType == FT::ftString || p.DataType == FT::ftFixedChar ||
                           p.DataType == FT::ftWideString || p.DataType == FT::ftFixedWideChar;
        table->AddFieldDef(p.Name, p.DataType, sized ? p.Size : 0, false);
    }
    // With no columns, the table is returned without being created and stays inactive, which
    // callers check.
    if (table->FieldDefs().empty())
        return table;
    table->CreateDataSet();
    table->LogChanges = false;
    table->Append();
    // Only the first parameter of a name sets the column. For example, params (id=5, id=7) give
    // one column id holding 5.
    std::vector<bool> filled(static_cast<std::size_t>(table->FieldCount()), false);
    for (const auto& p : m_params) {
        if (p.DataType == FT::ftUnknown)
            continue;
        TField& f = table->FieldByName(p.Name);
        if (!filled[static_cast<std::size_t>(f.Index())]) {
            filled[static_cast<std::size_t>(f.Index())] = true;
            f.SetValue(p.Value);
        }
    }
    table->Post();
    return table;
}

void TXCloudQuery::ParseParams(TXCloudCustomClientDataset* values) {
    for (const auto& sqlLine : m_sql) {
        std::string_view line = sqlLine;
        // Each colon starts a name that ends at a space, a comma, a ')' or the end of the line.
        // For example, "where a = :id and b = :n)" gives id and n.
        for (auto colon = line.find(':'); colon != std::string_view::npos; colon = line.find(':')) {
            line = line.substr(colon + 1);
            const auto stop = line.find_first_of(" ,)");
            const std::string name(line.substr(0, stop));
            TParam& p = m_params.Add(name, TParamType::ptInput);
            // Type, size and value come back from the previous parameter table, so values survive
            // an SQL edit when the name is kept.
            if (values && values->Active()) {
                if (TField* f = values->FindField(name)) {
                    p.DataType = f->DataType();
                    p.Size = f->Size();
                    p.Value = f->Value();
                }
            }
        }
    }
}

void TXCloudQuery::RebuildParams() {
    // Skipped while loading; EndLoading calls this again.
    if (Loading())
        return;
    // The current values are kept as a table before the list is cleared, then handed to
    // ParseParams to restore them.
    auto kept = ParamsToDataset();
    m_params.Clear();
    ParseParams(kept.get());
}

} // namespace Kestova::CloudDb
