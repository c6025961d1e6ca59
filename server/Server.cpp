/*
 * Runs the TCP listener: it accepts connections on their own strands, admits or refuses each one
 * against global and per-address limits, and starts a Session for it. The Registry is shared
 * through a shared_ptr with each session's end callback, so counts are given back on whatever
 * thread a session finishes. stop() is posted onto the I/O context; it closes the acceptor, the
 * signal set and the pause timer, then closes every live session. run() blocks until all I/O
 * threads run out of work, then joins the worker pool.
 */
#include "Server.h"

#include "LinkStream.h"
#include "ServerError.h"

#include <asio/post.hpp>
#include <asio/strand.hpp>

#include <csignal>
#include <iostream>
#include <thread>
#include <vector>

namespace Kestova::CloudDb::Server {

namespace {

// Links being told that the server is full; past this they are closed without a word, so a
// flood of refused links costs no more than this many sockets for the handshake time.
constexpr std::size_t kMaxRefusing = 64;
// Out of descriptors: waiting a moment lets time-outs free some instead of spinning.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);

} // namespace

// Who is connected, shared with the sessions: each gives back its place when it ends, on
// whatever thread that happens.
struct Server::Registry {
    // Guards every field below; admit, stop and the sessions' end callbacks all take it.
    std::mutex mutex;
    std::size_t clients = 0;
    // Refused links whose sessions are still open, sending the refusal; this count is capped at
    // kMaxRefusing.
    std::size_t refusing = 0;
    // Admitted links per peer address; an entry is erased when its count reaches zero.
    std::map<asio::ip::address, std::size_t> byAddress;
    // Weak references, so the registry never keeps an ended session alive; stop() locks them to
    // find the live ones.
    std::map<std::uint64_t, std::weak_ptr<Session>> sessions;
    std::uint64_t nextId = 0;
    // Set by stop(); admit then drops new sockets at once.
    bool stopping = false;
};

Server::Server(ServerOptions options)
    : m_options(std::move(options)), m_budget(m_options.maxMemoryBytes), m_acceptor(m_io),
      m_signals(m_io), m_acceptPause(m_io), m_workers(std::max(1u, m_options.workers)),
      m_sessionOptions(std::make_shared<SessionOptions>()),
      m_registry(std::make_shared<Registry>()) {
    SessionOptions& s = *m_sessionOptions;
    s.protocolVersion = m_options.protocolVersion;
    s.accounts = &m_options.accounts;
    s.maxStreamBytes = m_options.maxStreamBytes;
    s.maxResultBytes = m_options.maxResultBytes;
    s.handshakeTimeout = m_options.handshakeTimeout;
    s.idleTimeout = m_options.idleTimeout;
    s.budget = &m_budget;
    // With every worker busy on a large answer the budget is still kept.
    s.statementShare = m_options.maxMemoryBytes / std::max(1u, m_options.workers);
    s.workers = &m_workers;
    if (m_options.log) {
        s.log = [this](const std::string& text) { writeLog(text); };
    }
    // A certificate without a key, or a key without a certificate, is refused at startup instead
    // of serving plain TCP.
    if (m_options.tlsCertificate.empty() != m_options.tlsKey.empty()) {
        throw ServerError("Per TLS indicare sia il certificato (--tls-cert) sia la chiave "
                          "privata (--tls-key).");
    }
    if (!m_options.tlsCertificate.empty()) {
        s.tls = makeTlsContext(m_options.tlsCertificate, m_options.tlsKey);
    }
    try {
        // A name such as localhost is resolved; its first IPv4 address is preferred, as the
        // clients of the help desk are configured with IPv4 addresses.
        asio::ip::tcp::resolver resolver(m_io);
        const auto results = resolver.resolve(m_options.host, std::to_string(m_options.port),
                                              asio::ip::tcp::resolver::passive |
                                                  asio::ip::tcp::resolver::numeric_service);
        // Starts with the first result and replaces it with the first IPv4 address, if any, so an
        // IPv6-only name still binds.
        asio::ip::tcp::endpoint endpoint = results.begin()->endpoint();
        for (const auto& entry : results) {
            if (entry.endpoint().address().is_v4()) {
                endpoint = entry.endpoint();
                break;
            }
        }
        m_acceptor.open(endpoint.protocol());
        m_acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true));
        m_acceptor.bind(endpoint);
        m_acceptor.listen(asio::socket_base::max_listen_connections);
    } catch (const std::exception& e) {
        throw ServerError("Impossibile mettersi in ascolto su " + m_options.host + ":" +
                          std::to_string(m_options.port) + ": " + e.what());
    }
}

Server::~Server() {
    // Joins the worker pool, so destroying the server waits for statements still running on it.
    m_workers.join();
}

unsigned short Server::port() const {
    return m_acceptor.local_endpoint().port();
}

void Server::run() {
    m_signals.add(SIGINT);
    m_signals.add(SIGTERM);
    m_signals.async_wait([this](const asio::error_code& error, int) {
        if (!error) {
            stop();
        }
    });
    accept();
    // The I/O threads return once every session has ended after stop().
    std::vector<std::thread> threads;
    // Counting starts at 1 because the calling thread also runs the context below; an ioThreads
    // value of 0 or 1 uses only the caller.
    for (unsigned k = 1; k < std::max(1u, m_options.ioThreads); ++k) {
        threads.emplace_back([this] { m_io.run(); });
    }
    m_io.run();
    for (auto& thread : threads) {
        thread.join();
    }
    // Joined only after every I/O thread has returned, so no session can hand the pool new work
    // during the join.
    m_workers.join();
}

void Server::stop() {
    // Posted onto the I/O context so that the acceptor and timer are closed on an I/O thread, even
    // when stop() is called from elsewhere.
    asio::post(m_io, [this] {
        asio::error_code ignored;
        m_acceptor.close(ignored);
        m_signals.cancel(ignored);
        m_acceptPause.cancel();
        std::vector<std::shared_ptr<Session>> live;
        {
            const std::lock_guard lock(m_registry->mutex);
            m_registry->stopping = true;
            for (const auto& [id, weak] : m_registry->sessions) {
                if (auto session = weak.lock()) {
                    live.push_back(std::move(session));
                }
            }
        }
        // Sessions are closed after the lock is released, because each session's end callback
        // takes the same registry mutex.
        for (const auto& session : live) {
            session->close();
        }
    });
}

void Server::accept() {
    // Each accepted socket gets a new strand, so one session's handlers never run concurrently
    // with each other.
    m_acceptor.async_accept(asio::make_strand(m_io), [this](const asio::error_code& error,
                                                            asio::ip::tcp::socket socket) {
        // An aborted accept or a closed acceptor means stop() has run, so the accept loop ends
        // here.
        if (error == asio::error::operation_aborted || !m_acceptor.is_open()) {
            return;
        }
        if (error) {
            writeLog(std::string("accept non riuscita: ") + error.message());
            m_acceptPause.expires_after(kAcceptPause);
            // stop() cancels this timer, which then completes with an error and does not restart
            // accepting.
            m_acceptPause.async_wait([this](const asio::error_code& e) {
                if (!e) {
                    accept();
                }
            });
            return;
        }
        admit(std::move(socket));
        accept();
    });
}

void Server::admit(asio::ip::tcp::socket socket) {
    asio::error_code ignored;
    // Both errors are ignored on purpose: a peer that is already gone still reaches a session,
    // which then ends on its own.
    socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    const auto peer = socket.remote_endpoint(ignored);
    const asio::ip::address address = peer.address();
    const std::string where = address.to_string() + ":" + std::to_string(peer.port());

    std::string refusal;
    std::uint64_t id = 0;
    {
        const std::lock_guard lock(m_registry->mutex);
        if (m_registry->stopping) {
            return;
        }
        const auto counted = m_registry->byAddress.find(address);
        const std::size_t fromAddress =
            counted == m_registry->byAddress.end() ? 0 : counted->second;
        // The global limit is checked first, so a full server gives the general message even to an
        // address that is also over its own limit.
        if (m_registry->clients >= m_options.maxClients) {
            refusal = "Troppi client collegati al server: riprovare più tardi.";
        } else if (fromAddress >= m_options.maxClientsPerAddress) {
            refusal = "Troppi collegamenti al server da questo indirizzo (al massimo " +
                      std::to_string(m_options.maxClientsPerAddress) +
                      "): chiudere qualche programma o riprovare più tardi.";
        }
        if (refusal.empty()) {
            ++m_registry->clients;
            ++m_registry->byAddress[address];
        } else if (m_registry->refusing < kMaxRefusing) {
            ++m_registry->refusing;
        } else {
            writeLog("connessione da " + where + " chiusa: troppi rifiuti in corso");
            // The socket is closed when it goes out of scope here, without a session or a message.
            return;
        }
        // Refused links get an id too, because their sessions are registered and must be closeable
        // by stop().
        id = ++m_registry->nextId;
    }
    if (refusal.empty()) {
        if (m_options.log) {
            writeLog("connessione da " + where);
        }
    } else {
        writeLog("connessione da " + where + " rifiutata: " + refusal);
    }

    const bool refused = !refusal.empty();
    // Holds the registry by shared_ptr, so the callback stays valid even if it runs after the
    // Server is gone. The refused flag decides which counter it gives back.
    auto onEnd = [registry = m_registry, id, address, refused] {
        const std::lock_guard lock(registry->mutex);
        registry->sessions.erase(id);
        if (refused) {
            --registry->refusing;
            return;
        }
        --registry->clients;
        const auto it = registry->byAddress.find(address);
        if (it != registry->byAddress.end() && --it->second == 0) {
            registry->byAddress.erase(it);
        }
    };
    auto session = Session::create(std::move(socket), m_sessionOptions, where, std::move(refusal),
                                   std::move(onEnd));
    {
        const std::lock_guard lock(m_registry->mutex);
        m_registry->sessions.emplace(id, session);
    }
    session->start();
}

// Does nothing unless logging is enabled, so refusals and accept failures are silent when it is
// off. The mutex keeps lines from several I/O threads from interleaving.
void Server::writeLog(const std::string& text) {
    if (!m_options.log) {
        return;
    }
    const std::lock_guard lock(m_logMutex);
    std::cerr << "clouddb-server: " << text << std::endl;
}

} // namespace Kestova::CloudDb::Server
