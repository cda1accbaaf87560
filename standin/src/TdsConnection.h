#pragma once
// One client connection: PRELOGIN with the TLS handshake it settles on, LOGIN7, then batches and
// RPCs until the client leaves or the connection is killed. Once logged in, a reader thread takes
// packets off the socket while the connection's own thread runs statements, so an ATTENTION reaches
// a statement that is still streaming rows.

#include "Encryption.h"
#include "FaultMode.h"
#include "Server.h"
#include "Socket.h"
#include "TdsChannel.h"
#include "TdsMessageReader.h"
#include "TdsPacketWriter.h"
#include "TdsTokenWriter.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace standin {

class Engine;
class TdsResultSink;
class TlsContext;
class TlsSession;
struct IntegratedResult;
struct RpcRequest;

/// What every connection shares with the server that accepted it. The callbacks may be empty.
struct TdsServerContext
{
    Engine* engine = nullptr;
    std::string user;
    std::string password;
    std::string serverName;
    std::string keytab; // for Kerberos logins; empty: the GSSAPI library's default
    std::function<void(const LoginRecord&)> recordLogin;
    std::function<void(const RequestRecord&)> recordRequest;
    std::function<void()> connectionFinished;
    FaultMode fault; // none unless a test or a rehearsal asks for one
    Encryption encryption = Encryption::None;
    const TlsContext* tls = nullptr; // the certificate; none means no encryption whatever the mode
};

class TdsConnection
{
public:
    /// `id` names the connection in what the server records of it (LoginRecord::connection).
    TdsConnection(Socket socket, const TdsServerContext& context, int id = 0);
    TdsConnection(const TdsConnection&) = delete;
    TdsConnection& operator=(const TdsConnection&) = delete;

    /// Serves the connection to its end; runs on the connection's own thread.
    void run();
    /// Closes the connection from any thread (KILL, server stop); run() then ends by itself.
    void close() noexcept;

    /// The session's spid once logged in, else 0.
    int spid() const { return spid_.load(); }
    /// True once run() has released the session.
    bool finished() const { return finished_.load(); }
    int id() const { return id_; }

private:
    void readLoop();
    bool nextMessage(TdsMessage& message);
    bool stopRequested() const;
    void acknowledgeAttention();
    void ignoreUntilClosed();
    void pauseUnlessStopped(std::chrono::milliseconds time);
    /// Blocks until the client hangs up or the server closes the connection; ATTENTION changes nothing.
    void waitUntilGone();
    TdsResultSink makeSink(bool inProcedure);

    bool open(TdsMessage& login);
    std::unique_ptr<TlsSession> handshake();
    void serve(TdsMessage& message);
    bool login(TdsMessage& message);
    /// The SSPI exchange of a Windows login; false (the client told, or gone) unless it proved a login.
    bool integratedLogin(const std::vector<uint8_t>& first, LoginRecord& record, IntegratedResult& identity);
    void failLogin(LoginRecord& record, int number, int severity, const std::string& text);
    void handle(const TdsMessage& message);
    void handleBatch(const TdsMessage& message);
    void handleRpc(const TdsMessage& message);
    void handleTransaction(const TdsMessage& message);
    void execute(const std::string& sql, ResultSink& sink);
    void procedureError(const Message& msg);
    void endProcedure(TdsResultSink& sink, int ordinal, const std::string& handleName,
                      std::optional<int32_t> handle);
    bool wide() const;
    void recordLogin(LoginRecord record) const;
    void recordRequest(const std::string& kind, const std::string& text) const;

    const int id_;
    Socket socket_;
    TdsChannel channel_;
    const TdsServerContext& context_;
    TdsMessageReader reader_;
    TdsPacketWriter packets_;
    TdsTokenWriter tokens_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<TdsMessage> queue_;
    size_t queuedBytes_ = 0;  // payload bytes in queue_, bounded by kMaxQueuedBytes
    bool peerClosed_ = false; // the client ended its side: serve what it sent, then stop
    std::atomic<int> attentions_{0};
    std::atomic<bool> closed_{false};

    std::atomic<int> spid_{0};
    std::atomic<bool> finished_{false};
    uint32_t tdsVersion_ = 0;
    std::string encryption_ = "clear"; // as the login record tells it
    std::string database_;
    struct Prepared
    {
        std::string statement;
        std::vector<std::string> parameterNames;
    };
    std::map<int32_t, Prepared> prepared_;
    int32_t nextHandle_ = 1;
    uint64_t nextTransaction_ = 1;
};

} // namespace standin
