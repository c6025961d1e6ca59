// The real clouddb-server as a child process on a free port, and a bare protocol client built
// on the client library's wire layer, so tests can also send what a good client never would.
#pragma once

#include "CloudDbClasses.h"
#include "CloudDbCrypt.h"
#include "CloudDbPayloads.h"

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// posix_spawn takes the environment explicitly; passing environ lets the server inherit this
// process's variables.
extern char** environ;

namespace ServerTest {

using namespace Kestova::CloudDb;

// Root of the source tree from HZ_SOURCE_DIR; throws when it is unset instead of building paths
// from an empty root.
inline std::filesystem::path sourceDir() {
    const char* root = std::getenv("HZ_SOURCE_DIR");
    if (root == nullptr) {
        throw std::runtime_error("HZ_SOURCE_DIR is not set");
    }
    return root;
}

// The interventions statement as the window stores it, one line each, for the demo company.
inline std::vector<std::string> interventionsStatement() {
    // Reads the statement one line at a time; a missing file simply gives no lines.
    std::ifstream in(sourceDir() / "tests/server/data/interventi.sql");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        // Drops a trailing CR so files saved with CRLF endings give the same lines.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Replaces only the first "@pivacli@" on each line; 9 is that marker's length.
        if (const auto at = line.find("@pivacli@"); at != std::string::npos)
            line.replace(at, 9, "'01234567890'");
        lines.push_back(line);
    }
    return lines;
}

// A folder of its own under the system's temporary folder, removed with the object.
class TempDir {
public:
    // mkdtemp replaces the XXXXXX in place with a unique suffix and creates the folder, so the
    // string's buffer must be writable.
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "hzsrv-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        m_path = pattern;
    }
    // Errors are ignored so the destructor never throws.
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

class ServerProcess {
public:
    // Starts the server with the arguments and waits for its "LISTENING <port>" line; its
    // standard error goes to errorFile when one is given.
    explicit ServerProcess(const std::vector<std::string>& args,
                           const std::filesystem::path& errorFile = {}) {
        // Pipe that carries the server's standard output to this process, where the start line is
        // read.
        int out[2];
        if (::pipe(out) != 0) {
            throw std::runtime_error("pipe failed");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // In the child the pipe's write end becomes standard output and the read end is closed, so
        // only this process holds the read end.
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        if (!errorFile.empty()) {
            // Standard error is opened in the child, truncating any earlier file.
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
        // argv[0] is the server's path, followed by the caller's arguments and the closing null
        // pointer that posix_spawn needs.
        std::vector<std::string> all = {HZ_SERVER_EXE};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        const int rc = posix_spawn(&m_pid, HZ_SERVER_EXE, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (rc != 0) {
            ::close(out[0]);
            throw std::runtime_error("cannot start the server");
        }
        std::string line;
        char c = 0;
        // Reads one byte at a time up to the first newline or end of file, so nothing after the
        // start line is consumed.
        while (::read(out[0], &c, 1) == 1 && c != '\n') {
            line += c;
        }
        ::close(out[0]);
        // Anything other than a "LISTENING " line stops the child and reports the line it did
        // print.
        if (line.rfind("LISTENING ", 0) != 0) {
            stop();
            throw std::runtime_error("server did not start: \"" + line + "\"");
        }
        // substr(10) skips "LISTENING "; "LISTENING 40123" gives port 40123.
        m_port = static_cast<unsigned short>(std::stoi(line.substr(10)));
    }
    ~ServerProcess() { stop(); }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    unsigned short port() const { return m_port; }
    pid_t pid() const { return m_pid; }

    // Sends SIGTERM and returns the exit status (-1 when it had to be killed).
    int stop() {
        // A pid of 0 means the server was already stopped, so stopping again returns the saved
        // status.
        if (m_pid <= 0) {
            return m_status;
        }
        ::kill(m_pid, SIGTERM);
        int status = 0;
        // Polls every 50 ms, up to 100 times (about five seconds), before falling back to SIGKILL.
        for (int k = 0; k < 100; ++k) {
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = 0;
                // The exit code when the server exited by itself; -1 when a signal ended it.
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                return m_status;
            }
            ::usleep(50000);
        }
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &status, 0);
        m_pid = 0;
        m_status = -1;
        return m_status;
    }

private:
    pid_t m_pid = 0;
    unsigned short m_port = 0;
    int m_status = -1;
};

// One link to the server; every read gives up after ten seconds so a fault cannot hang a test.
class Client {
public:
    // Connects over loopback; no_delay sends each short line at once instead of holding it back.
    explicit Client(unsigned short port) : m_socket(m_io) {
        m_socket.connect({asio::ip::make_address("127.0.0.1"), port});
        m_socket.set_option(asio::ip::tcp::no_delay(true));
        // SO_RCVTIMEO makes a blocking read fail after ten seconds instead of waiting forever.
        timeval timeout{10, 0};
        ::setsockopt(m_socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }

    // Greeting, the three lines, the key; returns the greeting.
    std::string handshake(TCloudDbTcpIpEncryptionType mode, int minCompress = 2048,
                          const std::string& clientVersion = "101") {
        // Handshake order: read the greeting, send version, encryption mode and minimum
        // compression size, then read the key line that builds the crypt object; sendStream and
        // decode need that object, so they must come after handshake.
        const std::string greeting = readLine();
        sendLine(clientVersion);
        sendLine(std::to_string(static_cast<int>(mode)));
        sendLine(std::to_string(minCompress));
        m_crypt.emplace(readLine());
        m_crypt->EncryptionType = mode;
        m_crypt->MinCompressSize = minCompress;
        return greeting;
    }

    void sendRaw(const std::string& bytes) { asio::write(m_socket, asio::buffer(bytes)); }
    void sendLine(const std::string& text) { sendRaw(FormatLine(text)); }

    // The raw bytes of one line, without LF; nothing when the server closed the link.
    std::optional<std::string> readRawLine() {
        // Reads one byte at a time so nothing after the LF is consumed; a read error or end of
        // file gives nullopt only when no byte of the line has arrived yet, and throws otherwise.
        std::string line;
        char c = 0;
        while (true) {
            asio::error_code error;
            const std::size_t n = asio::read(m_socket, asio::buffer(&c, 1), error);
            if (error || n == 0) {
                if (line.empty()) {
                    return std::nullopt;
                }
                throw std::runtime_error("link closed inside a line");
            }
            if (c == '\n') {
                return line;
            }
            line += c;
        }
    }
    std::string readLine() {
        const auto raw = readRawLine();
        if (!raw) {
            throw std::runtime_error("link closed");
        }
        // The raw line goes through ParseReceivedLine before it is returned.
        return ParseReceivedLine(*raw);
    }
    // If the server sends a line instead of closing, that line is consumed and lost.
    bool closedByServer() { return !readRawLine().has_value(); }

    void sendStream(const Bytes& payload) {
        // With etNone the payload is sent as it is; otherwise it is encoded first, then framed
        // with its length.
        const Bytes message = m_crypt->EncryptionType == TCloudDbTcpIpEncryptionType::etNone
                                  ? payload
                                  : m_crypt->Encode(payload);
        const Bytes framed = FrameStream(message);
        asio::write(m_socket, asio::buffer(framed));
    }
    // The message of one stream as it travelled (envelope and all).
    Bytes readRawStream() {
        // Reads the 4-byte length header, then exactly that many bytes of message.
        std::uint8_t header[4];
        asio::read(m_socket, asio::buffer(header));
        const std::int32_t length = DecodeStreamLength(header);
        // Lengths below 0 or above 2^28 (268435456 bytes) are refused before any buffer is
        // allocated.
        if (length < 0 || length > (1 << 28)) {
            throw std::runtime_error("bad stream length");
        }
        Bytes message(static_cast<std::size_t>(length));
        asio::read(m_socket, asio::buffer(message));
        return message;
    }
    Bytes decode(const Bytes& message) const {
        return m_crypt->EncryptionType == TCloudDbTcpIpEncryptionType::etNone
                   ? message
                   : m_crypt->Decode(message);
    }
    // Expects STREAMREADY (else throws with the line) and returns the decoded payload.
    Bytes readStream() {
        // Any status other than STREAMREADY is thrown as a database error carrying the line, and
        // no stream is read.
        const std::string status = readLine();
        if (status != "STREAMREADY") {
            throw EXCloudDatabaseException(status);
        }
        return decode(readRawStream());
    }

    void connectDb(const std::string& user = "help_zelvanni",
                   const std::string& password = "%91!~~Rm",
                   const std::string& database = "Help_Zelvanni") {
        // Sends the CONNECTDB line, then the credentials as one stream; the server's reply is left
        // for the caller to read.
        sendLine("CONNECTDB");
        Bytes payload;
        TXCloudValueWriter writer(payload);
        TXCloudCredentials{user, password, database}.WriteTo(writer);
        sendStream(payload);
    }

    void sendCommand(const std::string& word, const std::string& sql,
                     std::vector<TXCloudParameter> parameters = {}) {
        // Builds the command's payload before sending the command word, so the word and its stream
        // go out back to back.
        TXCloudSqlCommand command;
        command.SQL = sql;
        command.Parameters = std::move(parameters);
        Bytes payload;
        command.WriteToStream(payload);
        sendLine(word);
        sendStream(payload);
    }

private:
    asio::io_context m_io;
    asio::ip::tcp::socket m_socket;
    std::optional<TCloudDbCrypt> m_crypt;
};

struct Table {
    std::vector<std::string> columns;
    std::vector<std::vector<TXCloudVariant>> rows;
};

inline TXCloudMetaData readMetaData(const Bytes& payload) {
    TXCloudMetaData metaData;
    TXCloudValueReader reader(payload);
    TXCloudMetaDataProvider(reader, metaData).ReadMetaData();
    return metaData;
}

// Reads a data payload against the fields, checking every cell's byte count on the way.
inline Table readData(const Bytes& payload, const TXCloudFieldMetaDataCollection& fields) {
    // The row reader has no column types of its own, so the fields' metadata decides how each cell
    // is decoded; cells are read in field order.
    Table table;
    TXCloudValueReader reader(payload);
    TXCloudDataPayloadReader data(reader);
    table.columns = data.ReadColumns();
    EXPECT_EQ(table.columns.size(), fields.size());
    while (data.NextRow()) {
        std::vector<TXCloudVariant> row;
        for (const auto& field : fields) {
            const auto cell = data.ReadCell();
            EXPECT_EQ(cell.IsBlob, IsBlobType(field.DataType)) << field.Name;
            // An empty cell becomes null whatever the type, so an empty memo also reads as null.
            if (cell.Data.empty()) {
                row.emplace_back(std::monostate{});
            } else if (field.DataType == TFieldType::ftMemo) {
                // Memo bytes are converted from ANSI to UTF-8.
                row.emplace_back(AnsiToUtf8(std::string_view(
                    reinterpret_cast<const char*>(cell.Data.data()), cell.Data.size())));
            } else if (IsBlobType(field.DataType)) {
                EXPECT_EQ(cell.Data.size() % 2, 0u) << field.Name;
                // Other blob cells are UTF-16 little-endian: bytes 0x41 0x00 give u'A'; an odd
                // byte count is reported.
                std::u16string units(cell.Data.size() / 2, u'\0');
                for (std::size_t k = 0; k < units.size(); ++k) {
                    units[k] =
                        static_cast<char16_t>(cell.Data[2 * k] | (cell.Data[2 * k + 1] << 8));
                }
                row.emplace_back(Utf16ToUtf8(units));
            } else {
                // Fixed-size fields must carry exactly FieldDataSize bytes before they are
                // decoded.
                EXPECT_EQ(cell.Data.size(),
                          static_cast<std::size_t>(FieldDataSize(field.DataType, field.Size)))
                    << field.Name;
                row.push_back(DecodeFieldValue(field.DataType, field.Size, cell.Data));
            }
        }
        table.rows.push_back(std::move(row));
    }
    // After the last row the whole payload must have been read.
    EXPECT_EQ(reader.Remaining(), 0u);
    return table;
}

} // namespace ServerTest
