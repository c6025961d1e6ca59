// A scripted cloud database peer on 127.0.0.1, port 0: plays the handshake and the four
// commands with fixed answers, records what it received, and lets a test replace any answer
// with raw bytes (cut payloads, wrong tags, over-long lines, silence).
#pragma once

#include "CloudDbCrypt.h"
#include "CloudDbPayloads.h"
#include "CloudDbValues.h"

#include <asio.hpp>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace CloudDbTest {

using namespace Kestova::CloudDb;

// Sessions run one connection at a time on the server's own thread. Each session ends when a read
// fails or the peer closes, and then the next connection is accepted. The log and the captured
// streams are shared with the test thread under m_mutex.
class FakeServer {
public:
    // Lines and exact reads share buffer, so bytes read past a line end are kept for the stream
    // that follows.
    struct Conn {
        asio::ip::tcp::socket socket;
        std::string buffer;
        TCloudDbCrypt crypt{"TESTKEY42"};

        // Reads in chunks until a line feed arrives and returns the line without the LF or a
        // trailing CR. The rest stays in buffer. An end of stream makes read_some throw, which
        // ends the session.
        std::string ReadLine() {
            std::size_t lf;
            while ((lf = buffer.find('\n')) == std::string::npos) {
                char chunk[4096];
                const std::size_t n = socket.read_some(asio::buffer(chunk));
                buffer.append(chunk, n);
            }
            std::string line = buffer.substr(0, lf);
            buffer.erase(0, lf + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return line;
        }
        // Takes buffered bytes first and reads only the remainder from the socket.
        void ReadExact(char* out, std::size_t n) {
            const std::size_t fromBuf = std::min(n, buffer.size());
            std::memcpy(out, buffer.data(), fromBuf);
            buffer.erase(0, fromBuf);
            if (n > fromBuf)
                asio::read(socket, asio::buffer(out + fromBuf, n - fromBuf));
        }
        // Raw message of one stream, before the envelope is opened.
        Bytes ReadRawStream() {
            std::uint8_t len[4];
            ReadExact(reinterpret_cast<char*>(len), 4);
            Bytes msg(static_cast<std::size_t>(DecodeStreamLength(len)));
            if (!msg.empty())
                ReadExact(reinterpret_cast<char*>(msg.data()), msg.size());
            return msg;
        }
        Bytes ReadStream() {
            Bytes raw = ReadRawStream();
            return crypt.EncryptionType == TCloudDbTcpIpEncryptionType::etNone ? raw
                                                                               : crypt.Decode(raw);
        }
        void SendRaw(std::string_view bytes) { asio::write(socket, asio::buffer(bytes)); }
        void SendLine(std::string_view line) { SendRaw(std::string(line) + "\r\n"); }
        // Announces the stream with a STREAMREADY line, then wraps the payload in the envelope
        // unless the mode is etNone, then adds the length frame.
        void SendStream(const Bytes& payload) {
            SendLine("STREAMREADY");
            const Bytes msg = crypt.EncryptionType == TCloudDbTcpIpEncryptionType::etNone
                                  ? payload
                                  : crypt.Encode(payload);
            const Bytes framed = FrameStream(msg);
            asio::write(socket, asio::buffer(framed));
        }
    };

    // Returns true when it answered the command itself.
    using Override = std::function<bool(Conn&, const std::string& command, int index)>;

    // Sent first as the protocol version. Above 100, METADATA also sends DataPayload.
    std::string Greeting = "101";
    // Sent to the client at the end of the handshake, and used to build every connection's cipher.
    std::string KeyText = "TESTKEY42";
    TXCloudMetaData MetaData;
    Bytes DataPayload;
    // Runs after the command's request stream has been read and before the default answer;
    // returning true skips that answer. index counts commands from 0 within one session.
    Override Hook;
    // Called instead of the whole session when set (silence, garbage greeting).
    std::function<void(Conn&)> Raw;

    // Port 0 lets the system choose a free port, which Port() reports. The payload has columns
    // "ID" and "Nome" and two rows: 7 with "Sette", and 8 with a null name.
    FakeServer()
        : m_acceptor(m_io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
        MetaData.Fields = {{"id", TFieldType::ftInteger, 0, true},
                           {"nome", TFieldType::ftString, 10, false}};
        Bytes data;
        TXCloudValueWriter w(data);
        TXCloudDataPayloadWriter dw(w);
        dw.WriteColumns({"ID", "Nome"});
        for (int i : {7, 8}) {
            dw.BeginRow();
            dw.WriteCell(false, EncodeFieldValue(TFieldType::ftInteger, 0, std::int64_t{i}));
            if (i == 7)
                dw.WriteCell(false,
                             EncodeFieldValue(TFieldType::ftString, 10, std::string("Sette")));
            else
                dw.WriteNull(false);
        }
        dw.End();
        DataPayload = data;
    }
    ~FakeServer() { Stop(); }

    void Start() {
        m_thread = std::thread([this] { Loop(); });
    }
    // The order matters. First the flag is set. Then open sockets are shut down so a blocking read
    // throws. Then a throwaway connection wakes the blocking accept, so the thread can be joined.
    // Only after that is the acceptor closed.
    void Stop() {
        if (!m_thread.joinable())
            return;
        m_stop = true;
        asio::error_code ec;
        {
            std::lock_guard lock(m_mutex);
            for (auto* s : m_open)
                s->shutdown(asio::ip::tcp::socket::shutdown_both, ec);
        }
        // Wakes a blocking accept.
        asio::io_context io;
        asio::ip::tcp::socket wake(io);
        wake.connect(m_acceptor.local_endpoint(), ec);
        m_thread.join();
        m_acceptor.close(ec);
    }
    std::int32_t Port() const { return m_acceptor.local_endpoint().port(); }

    std::vector<std::string> Log() {
        std::lock_guard lock(m_mutex);
        return m_log;
    }
    // Counts entries that equal entry exactly, over a copy of the log.
    int Count(const std::string& entry) {
        int n = 0;
        for (const auto& e : Log())
            n += e == entry;
        return n;
    }
    std::vector<Bytes> Requests() {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    std::vector<Bytes> RawStreams() {
        std::lock_guard lock(m_mutex);
        return m_rawStreams;
    }
    // Waits until the log has at least n entries (the peer runs on its own thread).
    bool WaitLog(std::size_t n, int ms = 3000) {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::milliseconds(ms),
                             [&] { return m_log.size() >= n; });
    }

private:
    // Notifies waiters so that WaitLog rechecks its count.
    void Record(const std::string& entry) {
        std::lock_guard lock(m_mutex);
        m_log.push_back(entry);
        m_cv.notify_all();
    }
    // Only one connection is served at a time, so a second client waits until the first session
    // ends. m_open holds the socket of the local conn only while its session runs. Every session,
    // including one that threw, logs "<closed>".
    void Loop() {
        while (!m_stop) {
            asio::error_code ec;
            Conn conn{asio::ip::tcp::socket(m_io), {}, TCloudDbCrypt(KeyText)};
            m_acceptor.accept(conn.socket, ec);
            // The connection Stop makes to wake accept arrives here with m_stop set and ends the
            // loop.
            if (ec || m_stop)
                return;
            {
                std::lock_guard lock(m_mutex);
                m_open.push_back(&conn.socket);
            }
            try {
                Session(conn);
            } catch (const std::exception&) {
            }
            std::lock_guard lock(m_mutex);
            std::erase(m_open, &conn.socket);
            conn.socket.close(ec);
            m_log.push_back("<closed>");
            m_cv.notify_all();
        }
    }
    // Keeps both the bytes as received and the opened payload, so tests can check the envelope and
    // the content separately.
    Bytes Stream(Conn& c) {
        Bytes raw = c.ReadRawStream();
        Bytes payload = c.crypt.EncryptionType == TCloudDbTcpIpEncryptionType::etNone
                            ? raw
                            : c.crypt.Decode(raw);
        std::lock_guard lock(m_mutex);
        m_rawStreams.push_back(raw);
        m_requests.push_back(payload);
        return payload;
    }
    // The handshake order is: greeting out, then the client's version, mode and minimum
    // compression size as three lines in, then the key text out.
    void Session(Conn& c) {
        if (Raw) {
            Raw(c);
            return;
        }
        c.SendLine(Greeting);
        Record("version " + c.ReadLine());
        const std::string mode = c.ReadLine();
        const std::string min = c.ReadLine();
        Record("mode " + mode + " min " + min);
        // The cipher is rebuilt with the client's mode and threshold, so every stream after the
        // handshake uses what the client asked for.
        c.crypt = TCloudDbCrypt(KeyText);
        c.crypt.EncryptionType = static_cast<TCloudDbTcpIpEncryptionType>(std::stoi(mode));
        c.crypt.MinCompressSize = std::stoi(min);
        c.SendLine(KeyText);
        const int version = std::atoi(Greeting.c_str());
        for (int index = 0;; ++index) {
            const std::string cmd = c.ReadLine();
            Record(cmd);
            // These commands carry a request stream, which is read before the hook runs so that
            // the next ReadLine starts at the following command.
            if (cmd == "CONNECTDB" || cmd == "METADATA" || cmd == "SELECT")
                Stream(c);
            if (Hook && Hook(c, cmd, index))
                continue;
            if (cmd == "CONNECTDB" || cmd == "DISCONNECTDB") {
                c.SendLine("OK");
            } else if (cmd == "METADATA") {
                Bytes md;
                TXCloudValueWriter w(md);
                MetaData.WriteTo(w);
                c.SendStream(md);
                if (version > 100)
                    c.SendStream(DataPayload);
            } else if (cmd == "SELECT") {
                c.SendStream(DataPayload);
            } else {
                // An unknown command gets this line, and the session goes on reading commands.
                c.SendLine("Comando sconosciuto");
            }
        }
    }

    // m_io is declared before m_acceptor because members are initialised in declaration order and
    // the acceptor is built on m_io.
    asio::io_context m_io;
    asio::ip::tcp::acceptor m_acceptor;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::string> m_log;
    std::vector<Bytes> m_requests;
    std::vector<Bytes> m_rawStreams;
    std::vector<asio::ip::tcp::socket*> m_open;
};

} // namespace CloudDbTest
