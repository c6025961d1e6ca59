// Cloud connection, session registry, proxy, dataset providers, datasets and query.
#pragma once

#include "CloudDbClasses.h"
#include "CloudDbMemTable.h"
#include "CloudDbPayloads.h"
#include "CloudDbTcpIp.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Kestova::CloudDb {

class TXCloudConnection;
class TXCloudDataset;

// How datasets reach a connection.
class IXCloudConnection {
public:
    virtual ~IXCloudConnection() = default;
    // Returns newly allocated metadata. `data` may receive rows sent along with it, which the
    // caller passes unchanged to GetData.
    virtual std::unique_ptr<TXCloudMetaData> GetMetaData(const TXCloudSqlCommand& command,
                                                         ChunkedBytes& data) = 0;
    // Fills `dataSet`, whose fields must already exist, from `data` when it is non-empty,
    // otherwise from a new request.
    virtual void GetData(const TXCloudSqlCommand& command, TXCloudCustomClientDataset& dataSet,
                         ChunkedBytes& data) = 0;
};

// Reads a data payload into an open, empty table whose fields exist.
class TXCloudDataProvider {
public:
    // Holds references only, so the reader and the table must outlive the provider.
    TXCloudDataProvider(TXCloudValueReader& reader, TXCloudCustomClientDataset& dataSet)
        : m_reader(reader), m_dataSet(dataSet) {}
    void ReadData();
    // Valid after ReadData: for each payload column, the local field index or -1.
    const std::vector<int>& ColumnMap() const { return m_columnMap; }

private:
    TXCloudValueReader& m_reader;
    TXCloudCustomClientDataset& m_dataSet;
    std::vector<int> m_columnMap;
};

class TXCloudProxyInterface {
public:
    // Each setter forwards straight to the owned transport; the connection calls them only in
    // Open, just before Connect.
    void SetHost(const std::string& v) { m_tcp.SetHost(v); }
    void SetPort(std::int32_t v) { m_tcp.SetPort(v); }
    void SetDatabaseName(const std::string& v) { m_tcp.SetDatabaseName(v); }
    void SetUserName(const std::string& v) { m_tcp.SetUserName(v); }
    void SetPassword(const std::string& v) { m_tcp.SetPassword(v); }
    void SetEncryptionType(TCloudDbTcpIpEncryptionType v) { m_tcp.SetEncryptionType(v); }
    void SetMinCompressSize(std::int32_t v) { m_tcp.SetMinCompressSize(v); }
    void SetTls(const TlsSettings& v) { m_tcp.SetTls(v); }

    // Throws with the transport disconnected if the database cannot be opened after the link is
    // up.
    void Connect();
    void Disconnect();
    void GetMetaData(const TXCloudSqlCommand& command, TXCloudMetaData& metaData,
                     ChunkedBytes& data);
    // Takes `data` (the rows that came with the metadata; empty: asks for them) and frees it
    // chunk by chunk while the rows fill the table.
    void GetData(const TXCloudSqlCommand& command, TXCloudCustomClientDataset& dataSet,
                 ChunkedBytes& data);

    // Exposed so the connection can set timeouts and drop the link directly when Close fails in
    // its destructor.
    TXCloudTcpIp& Transport() { return m_tcp; }

private:
    TXCloudTcpIp m_tcp;
};

// Process-wide list of live connections, in order of creation.
class TXCloudSession {
public:
    // One registry for the whole process, shared by all connections and datasets.
    static TXCloudSession& Instance();
    void AddConnection(TXCloudConnection* connection);
    void RemoveConnection(TXCloudConnection* connection);
    TXCloudConnection* FindConnection(std::string_view name) const;
    // Compares addresses only and never dereferences the pointer.
    bool Contains(const TXCloudConnection* connection) const;

private:
    // Connections may live on more than one thread (a background look-up beside a window).
    mutable std::mutex m_mutex;
    // Not owned. Each connection adds itself in its constructor and removes itself in its
    // destructor.
    std::vector<TXCloudConnection*> m_connections;
};

class TXCloudConnection : public IXCloudConnection {
public:
    TXCloudConnection();
    ~TXCloudConnection() override;
    // Copying is deleted because the session holds connections by address.
    TXCloudConnection(const TXCloudConnection&) = delete;
    TXCloudConnection& operator=(const TXCloudConnection&) = delete;

    bool Connected() const { return m_connected; }
    // Calls Open or Close only when the state actually changes.
    void SetConnected(bool value);
    void Open();
    void Close();
    void CheckActive() const;
    // Throws if connected; every setter calls it first.
    void CheckInactive() const;

    const std::string& ConnectionName() const { return m_connectionName; }
    const std::string& Host() const { return m_host; }
    std::int32_t Port() const { return m_port; }
    const std::string& DatabaseName() const { return m_databaseName; }
    const std::string& UserName() const { return m_userName; }
    const std::string& Password() const { return m_password; }
    TCloudDbTcpIpEncryptionType EncryptionType() const { return m_encryptionType; }
    std::int32_t MinCompressSize() const { return m_minCompressSize; }
    std::chrono::milliseconds ConnectTimeout() const { return m_connectTimeout; }
    std::chrono::milliseconds ReadTimeout() const { return m_readTimeout; }
    const TlsSettings& Tls() const { return m_tls; }

    void SetConnectionName(const std::string& v);
    void SetHost(const std::string& v);
    void SetPort(std::int32_t v);
    void SetDatabaseName(const std::string& v);
    void SetUserName(const std::string& v);
    void SetPassword(const std::string& v);
    void SetEncryptionType(TCloudDbTcpIpEncryptionType v);
    void SetMinCompressSize(std::int32_t v);
    void SetConnectTimeout(std::chrono::milliseconds v);
    void SetReadTimeout(std::chrono::milliseconds v);
    void SetTls(const TlsSettings& v);

    std::unique_ptr<TXCloudMetaData> GetMetaData(const TXCloudSqlCommand& command,
                                                 ChunkedBytes& data) override;
    void GetData(const TXCloudSqlCommand& command, TXCloudCustomClientDataset& dataSet,
                 ChunkedBytes& data) override;

    TXCloudProxyInterface& Proxy() { return *m_proxy; }

private:
    // Created in the constructor and never null afterwards.
    std::unique_ptr<TXCloudProxyInterface> m_proxy;
    bool m_connected = false;
    std::string m_connectionName;
    std::string m_host;
    // Zero counts as unset and makes Open fail.
    std::int32_t m_port = kDefaultPort;
    std::string m_databaseName;
    std::string m_userName;
    std::string m_password;
    // These defaults are copied to the proxy on each Open unless a setter changed them.
    TCloudDbTcpIpEncryptionType m_encryptionType =
        TCloudDbTcpIpEncryptionType::etEncryptAndCompress;
    std::int32_t m_minCompressSize = 2048;
    std::chrono::milliseconds m_connectTimeout = kDefaultConnectTimeout;
    std::chrono::milliseconds m_readTimeout = kDefaultReadTimeout;
    TlsSettings m_tls;
};

class TXCloudCustomDatasetProvider {
public:
    // The connection may be null; GetMetaData and OpenData then throw. The dataset must outlive
    // the provider.
    TXCloudCustomDatasetProvider(IXCloudConnection* connection, TXCloudDataset& dataSet)
        : m_connection(connection), m_dataSet(dataSet) {}
    virtual ~TXCloudCustomDatasetProvider() = default;

    static void AddFieldDefs(const TXCloudFieldMetaDataCollection& fields,
                             TXCloudCustomClientDataset& target);
    void BuildFieldDefs(const TXCloudMetaData& metaData);
    std::unique_ptr<TXCloudMetaData> GetMetaData(const TXCloudSqlCommand& command,
                                                 ChunkedBytes& data);
    void OpenData(const TXCloudMetaData& metaData, const TXCloudSqlCommand& command,
                  ChunkedBytes& data);
    void AssignData(TXCloudCustomClientDataset& source);

private:
    IXCloudConnection* m_connection;
    TXCloudDataset& m_dataSet;
};

// Adds nothing to its base; the type only names the table role.
class TXCloudTableProvider : public TXCloudCustomDatasetProvider {
    using TXCloudCustomDatasetProvider::TXCloudCustomDatasetProvider;
};
// Adds nothing to its base; the type only names the query role.
class TXCloudQueryProvider : public TXCloudCustomDatasetProvider {
    using TXCloudCustomDatasetProvider::TXCloudCustomDatasetProvider;
};

class TDataLink;

// Joins a dataset to its controls and detail links.
class TDataSource : public IDataSetObserver {
public:
    TDataSource() = default;
    ~TDataSource() override;
    TDataSource(const TDataSource&) = delete;
    TDataSource& operator=(const TDataSource&) = delete;

    TXCloudCustomClientDataset* DataSet() const { return m_dataSet; }
    virtual void SetDataSet(TXCloudCustomClientDataset* dataSet);

    void AddLink(TDataLink* link);
    void RemoveLink(TDataLink* link);

    void DataSetEvent(TXCloudCustomClientDataset& dataSet, TDataEvent event) override;
    void DataSetDestroyed(TXCloudCustomClientDataset& dataSet) override;

private:
    // Not owned. It is cleared by DataSetDestroyed, and SetDataSet moves the observer registration
    // to the new dataset.
    TXCloudCustomClientDataset* m_dataSet = nullptr;
    // Not owned and free of duplicates. Each link removes itself on destruction, and the source
    // clears the links' back-pointers in its own destructor.
    std::vector<TDataLink*> m_links;
};

class TDataLink {
public:
    virtual ~TDataLink();
    TDataSource* DataSource() const { return m_dataSource; }
    void SetDataSource(TDataSource* dataSource);
    virtual void DataEvent(TDataEvent event) = 0;
    // Clears the pointer without calling back, so the link destructor does not touch a freed
    // source.
    void DataSourceDestroyed() { m_dataSource = nullptr; }

private:
    TDataSource* m_dataSource = nullptr;
};

// The master-detail link of a query: re-opens its dataset when the master moves.
class TXCloudDataLink : public TDataLink {
public:
    // `detail` is the dataset that owns this link as a member, so the reference lives as long as
    // the link.
    explicit TXCloudDataLink(TXCloudDataset& detail) : m_detail(detail) {}
    TXCloudDataset& DetailDataSet() const { return m_detail; }
    void DataEvent(TDataEvent event) override;
    void RefreshDetail();

private:
    TXCloudDataset& m_detail;
};

// Base for server-backed datasets. Subclasses supply Execute, which SetActive(true) calls to load
// rows.
class TXCloudDataset : public TXCloudCustomClientDataset {
public:
    TXCloudDataset();
    ~TXCloudDataset() override;

    const std::string& ConnectionName() const { return m_connectionName; }
    // Does not clear the cached connection; GetConnection rechecks the name on every call.
    void SetConnectionName(const std::string& value) { m_connectionName = value; }

    TXCloudConnection* GetConnection();
    virtual void CheckConnection();
    // Called by SetActive(true) with m_openingData set; it must load rows and open the table.
    virtual void Execute() = 0;

    void SetActive(bool value) override;
    void Refresh() override;
    // The field-definition step, as asked for by a grid or a caller.
    void UpdateFieldDefs() { InitFieldDefs(); }

    TXCloudMetaData* MetaData() const { return m_metaData.get(); }
    // Rows that came with the metadata. Execute consumes them and clears the buffer.
    ChunkedBytes& PrefetchedData() { return m_prefetchedData; }
    bool Prepared() const { return m_prepared; }
    bool OpeningData() const { return m_openingData; }
    TXCloudDataLink& DataLink() { return m_dataLink; }

    // While properties are read from a stored form, opening is not applied.
    void BeginLoading() { m_loading = true; }
    // Virtual so a query can rebuild its parameters once loading ends.
    virtual void EndLoading() { m_loading = false; }
    bool Loading() const { return m_loading; }
    bool Destroying() const { return m_destroying; }

protected:
    void DoOnNewRecord() override;
    void InitFieldDefs() override;

    std::unique_ptr<TXCloudMetaData> m_metaData;
    ChunkedBytes m_prefetchedData;
    // Set by Prepare and cleared by Unprepare or an SQL change.
    bool m_prepared = false;
    // Set at the start of destruction so a master event cannot re-open a dying detail.
    bool m_destroying = false;

private:
    std::string m_connectionName;
    // Used only after TXCloudSession::Contains confirms it is still registered.
    TXCloudConnection* m_cachedConnection = nullptr;
    bool m_openingData = false;
    bool m_loading = false;
    // Initialised with *this; the destructor detaches it from its source before the members are
    // destroyed.
    TXCloudDataLink m_dataLink{*this};
};

enum class TParamType { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

struct TParam {
    std::string Name;
    // ftUnknown leaves the parameter out of the value table and out of the command's own
    // parameters.
    TFieldType DataType = TFieldType::ftUnknown;
    std::int32_t Size = 0;
    TParamType ParamType = TParamType::ptInput;
    TXCloudVariant Value;
};

class TParams {
public:
    int Count() const { return static_cast<int>(m_items.size()); }
    // at() throws std::out_of_range for a bad index.
    TParam& operator[](int i) { return m_items.at(static_cast<std::size_t>(i)); }
    const TParam& operator[](int i) const { return m_items.at(static_cast<std::size_t>(i)); }
    // Duplicate names are allowed; FindParam returns the first of them.
    TParam& Add(const std::string& name, TParamType type = TParamType::ptInput);
    TParam* FindParam(std::string_view name);
    TParam& ParamByName(std::string_view name);
    void Clear() { m_items.clear(); }
    auto begin() { return m_items.begin(); }
    auto end() { return m_items.end(); }
    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

private:
    std::vector<TParam> m_items;
};

class TXCloudQuery : public TXCloudDataset {
public:
    TXCloudQuery();
    ~TXCloudQuery() override;

    const std::vector<std::string>& SQL() const { return m_sql; }
    void SetSQL(const std::vector<std::string>& lines);
    // Text split at line breaks; read back as every line followed by CR LF.
    void SetSQLText(std::string_view text);
    std::string SQLText() const;

    TParams& Params() { return m_params; }
    void SetParams(const TParams& params) { m_params = params; }
    // The query's data source is the source its data link is attached to.
    TDataSource* DataSource() const { return DataLink().DataSource(); }
    void SetDataSource(TDataSource* source);

    void CheckConnection() override;
    void Execute() override;
    void Prepare();
    void Unprepare();
    void EndLoading() override;

    std::unique_ptr<TXCloudSqlCommand> BuildCommand();
    void RebuildParams();
    std::unique_ptr<TXCloudCustomClientDataset> ParamsToDataset();
    void ParseParams(TXCloudCustomClientDataset* values);
    void AddOwnParams(TXCloudSqlCommand& command);
    void AddMasterParams(TXCloudSqlCommand& command);

private:
    // Casts away const to reach the base accessor from the const DataSource(), and hides the base
    // DataLink inside this class.
    TXCloudDataLink& DataLink() const {
        return const_cast<TXCloudQuery*>(this)->TXCloudDataset::DataLink();
    }
    void SQLChanged();

    std::vector<std::string> m_sql;
    // Rebuilt from the SQL text on every SQL change and after loading, keeping the values of names
    // that stay.
    TParams m_params;
};

} // namespace Kestova::CloudDb
