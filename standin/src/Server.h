#pragma once
// The stand-in's TDS side: listens on loopback (or elsewhere, with a password), speaks TDS 7.1-7.4
// to FreeTDS and other clients, and runs what they send on the Engine.

#include "Encryption.h"
#include "Engine.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace standin {

struct ServerOptions
{
    std::string host = "127.0.0.1";
    uint16_t port = 0;             // 0: an ephemeral port, see Server::port()
    std::string scenario = "demo"; // "demo", "empty" or a scenario file
    int64_t locks = 0;             // --locks N
    LockSpread spread;             // --spread S,H,T,C
    std::string user = "sa";
    std::string password; // never logged or recorded
    bool workload = true; // run the demo workload's timer (tests usually turn it off)
    std::string fault;    // fault mode, e.g. "slow-rows:500", empty for none (see FaultMode.h)
    Encryption encryption = Encryption::Login;
    /// The certificate (PEM, with its chain) and its key; both empty: one is made at start-up,
    /// self-signed for localhost and 127.0.0.1.
    std::string certificateFile;
    std::string keyFile;
    /// The keytab holding the service's key (MSSQLSvc/<host>:<port>) for Kerberos logins; empty for
    /// the GSSAPI library's default (KRB5_KTNAME, else the system's keytab).
    std::string keytab;
    /// A connection whose client has taken nothing for this long while a reply waits to go out is
    /// dropped. Statements run one at a time while their rows stream out, so a client that stops
    /// reading without leaving would otherwise hold every other session up for as long as it likes.
    int sendTimeoutMs = 30'000;
};

/// What the server saw of one login. The password itself is never kept.
struct LoginRecord
{
    std::string user;
    std::string database;
    std::string hostName;
    std::string appName;
    std::string serverName;
    std::string clientInterface;
    uint32_t packetSize = 0;
    uint32_t tdsVersion = 0; // as the client asked, e.g. 0x74000004
    bool passwordMatched = false;
    bool succeeded = false;
    int spid = 0;
    std::string encryption; // how the login came: "clear", "login-only" or "full"
    std::string tlsVersion; // e.g. "TLSv1.2"; empty in the clear
    /// "SQL" for a login with a password in LOGIN7; "NTLMv2", "NTLMv1" or "Kerberos" for a Windows
    /// login, whose `user` is the account the exchange named (DOMAIN\user).
    std::string authentication = "SQL";
    std::string refusal; // why a Windows login was refused, in the server's words (or GSSAPI's)
    /// The TDS connection the login came on: 1, 2, ... in the order the server accepted them. Unlike
    /// a spid, which the next login takes once its session has ended, never given to another.
    int connection = 0;
};

/// One request as the server received it: a batch's exact text, or an RPC with its statement text.
struct RequestRecord
{
    int spid = 0;
    std::string kind;   // "batch", "sp_executesql", "sp_prepexec", "sp_execute", "sp_unprepare", "rpc"
    std::string text;   // the batch text, or the RPC's statement text, UTF-8
    int connection = 0; // the TDS connection it came on, as LoginRecord::connection
};

class Server
{
public:
    /// Binds and starts serving on background threads. Throws std::runtime_error when the address
    /// cannot be bound, is not loopback while no password is set, the fault mode is unknown, or
    /// the certificate cannot be made or read.
    explicit Server(ServerOptions options);
    ~Server(); // stops: closes every connection and joins every thread
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    uint16_t port() const;
    const std::string& host() const;
    /// The certificate the server presents, in PEM form; empty when it does not encrypt.
    std::string certificatePem() const;

    std::vector<LoginRecord> logins() const;
    std::vector<RequestRecord> requests() const;
    void clearRecords();

    /// Number of TDS connections open right now.
    int liveConnections() const;
    /// Spids of the live TDS connections.
    std::vector<int> liveSpids() const;
    /// Waits until at most `count` TDS connections are open (a killed or abandoned one has been
    /// released, its session gone from sysprocesses); false when timeoutMs passed first. At most:
    /// it returns at once while fewer are open, so it cannot tell that a connection has come.
    bool waitForLiveConnections(int count, int timeoutMs) const;
    /// Waits until the server has accepted `count` TDS connections since it started, whether or not
    /// they are still open: their clients have connected, and so have begun their logins. False when
    /// timeoutMs passed first.
    bool waitForAcceptedConnections(int count, int timeoutMs) const;
    /// The live TDS connection whose session has `spid` (LoginRecord::connection), or 0 when none has.
    int connectionOfSpid(int spid) const;
    /// Waits until the TDS connection `connection` has ended and released its session (its spid free
    /// for the next login); false when timeoutMs passed first.
    bool waitForConnectionEnded(int connection, int timeoutMs) const;

    /// Runs T-SQL directly on the catalog, outside any TDS session (staging for tests). Throws
    /// std::runtime_error with SQL Server's text when the statement fails.
    void exec(const std::string& tsql);

    /// A session that logs in without a TDS connection: it takes the lowest free spid, as the next login
    /// would, or `spid` when that is given and free (a test gives the spid that a session has left to a
    /// stranger this way). Returns its spid; throws std::runtime_error when `spid` is taken.
    int openScriptedSession(const SessionInfo& info, int spid = 0);
    /// Applies the scenario's next stage (see Scenario.h); false when none is left. Throws
    /// std::runtime_error when a directive of it fails.
    bool nextStage();

    /// Stops accepting and closes every connection; the destructor calls it.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace standin
