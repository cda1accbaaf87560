/*
 * Serves one client connection from the opening exchange to the closing of its session. The
 * connection's own thread negotiates encryption, checks the login and answers requests one after
 * another, while a second thread reads the stream, queues messages and counts ATTENTIONs, so that
 * a running result can be stopped. The two share the queue and its byte count under mutex_ and
 * wake each other through wake_. Batches and the supported procedure calls reach the engine
 * through execute(), and their results come back through a TdsResultSink into tokens_ and
 * packets_; endMessage() has to close each reply.
 */
#include "TdsConnection.h"

#include "Engine.h"
#include "FaultSink.h"
#include "IntegratedLogin.h"
#include "TdsByteReader.h"
#include "TdsLogin.h"
#include "TdsPacket.h"
#include "TdsResultSink.h"
#include "TdsRpc.h"
#include "TlsSession.h"
#include "Ucs2.h"

#include <algorithm>
#include <pthread.h>
#include <thread>

namespace standin {

namespace {

std::string lower(std::string s)
{
    // The cast to unsigned char matters for bytes above 127, as in UTF-8 names: where char is
    // signed they would reach tolower as negative values, which it does not accept.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

Message makeMessage(int number, int severity, std::string text, int state = 1)
{
    Message m;
    m.number = number;
    m.severity = static_cast<uint8_t>(severity);
    m.state = static_cast<uint8_t>(state);
    m.text = std::move(text);
    return m;
}

// "master.dbo.sp_executesql", "sys.sp_executesql" and "SP_EXECUTESQL" all name the same procedure.
std::string procedureKey(const std::string& name)
{
    std::string key = lower(name);
    // "[sys].[SP_Execute]" is "[sys].[sp_execute]" by now; the part after the last dot is
    // "[sp_execute]", and dropping the brackets leaves "sp_execute", the form handleRpc() compares
    // with.
    const size_t dot = key.rfind('.');
    if (dot != std::string::npos)
        key = key.substr(dot + 1);
    key.erase(std::remove(key.begin(), key.end(), '['), key.end());
    key.erase(std::remove(key.begin(), key.end(), ']'), key.end());
    return key;
}

} // namespace

// Tokens are written for TDS 7.4 until login() sets the version the client asked for.
TdsConnection::TdsConnection(Socket socket, const TdsServerContext& context, int id)
    : id_(id), socket_(std::move(socket)), channel_(socket_), context_(context), reader_(channel_),
      packets_(channel_), tokens_(packets_, tds::kTds74)
{
}

void TdsConnection::close() noexcept
{
    // The socket first: the thread that serves the connection stops a result it sees closed_ in,
    // and ends it with a DONE as for any stop. Shut down before, the DONE goes nowhere; after, it
    // could reach the client, which would take the rows it had for the whole result.
    socket_.shutdown();
    closed_ = true;
    // closed_ is set without the lock, but taking the lock before the notify means that a waiter
    // has either seen the flag or is already asleep. Otherwise the wake-up could fall between its
    // check and its sleep and be lost.
    std::lock_guard lock(mutex_);
    wake_.notify_all();
}

void TdsConnection::run()
{
    // Until the login has come, the connection's own thread reads: the stream changes from TDS
    // packets to TLS records at points only it knows.
    const bool silent = context_.fault.kind == FaultMode::Kind::Silent;
    TdsMessage first;
    bool opened = false;
    try {
        opened = !silent && open(first);
    } catch (const std::exception&) {
        // A client that breaks the opening exchange ends this connection only.
    }
    // In silent mode the reader runs without any opening exchange, so that the client's bytes are
    // still taken off the socket. After a failed opening neither thread has anything to do.
    std::thread reader;
    if (silent || opened)
        reader = std::thread([this] {
            pthread_setname_np(pthread_self(), "standin read");
            readLoop();
        });
    try {
        if (silent)
            ignoreUntilClosed();
        else if (opened)
            serve(first);
    } catch (const std::exception&) {
        // A broken stream or a failing engine ends this connection only; the server goes on.
    }
    // This has to come before the join: shutting down the socket ends a blocked read, and closed_
    // ends a wait for room in the queue. Otherwise the join could wait for as long as the client
    // stays.
    close();
    if (reader.joinable())
        reader.join();
    // login() stores the spid once the engine has opened the session, so only a connection that
    // got that far has one to close.
    const int spid = spid_.load();
    if (spid > 0) {
        try {
            context_.engine->closeSession(spid);
        } catch (const std::exception&) {
            // The session is gone from the server's point of view whatever the catalog says.
        }
    }
    // Set after the reader has been joined and the engine asked to close the session, so neither
    // is still under way when the owner is told.
    finished_ = true;
    if (context_.connectionFinished)
        context_.connectionFinished();
}

// On success message holds what the client sent after the encryption was settled, which should be
// its login; serve() checks the type. False ends the connection without serving anything.
bool TdsConnection::open(TdsMessage& message)
{
    if (!reader_.read(message))
        return false;
    // Without a TLS context the configured encryption counts as None, so a handshake is not
    // offered that could not be carried out.
    const Encryption mode = context_.tls ? context_.encryption : Encryption::None;
    if (message.type != tds::kPrelogin) // a TDS 7.0 client: it cannot encrypt
        return mode != Encryption::Force;
    const EncryptionAnswer answer = answerEncryption(mode, preloginEncryption(message.payload));
    const std::vector<uint8_t> reply = preloginReply(answer.reply);
    packets_.write(reply.data(), reply.size());
    packets_.endMessage();
    switch (answer.then) {
    case EncryptionAnswer::Then::Close:
        return false;
    case EncryptionAnswer::Then::Clear:
        break;
    case EncryptionAnswer::Then::LoginOnly:
    case EncryptionAnswer::Then::Full: {
        std::unique_ptr<TlsSession> session = handshake();
        if (!session)
            return false;
        // The channel has to change mode before the read below, because the login packet itself
        // already comes as TLS records in both cases.
        if (answer.then == EncryptionAnswer::Then::Full) {
            encryption_ = "full";
            channel_.encryptAll(std::move(session));
        } else {
            encryption_ = "login-only";
            channel_.encryptLoginPacket(std::move(session));
        }
        break;
    }
    }
    return reader_.read(message);
}

// Returns the session once both sides are done, or null when the stream ends, a message of another
// type comes in, TLS fails or the last flight could not be sent.
std::unique_ptr<TlsSession> TdsConnection::handshake()
{
    // Each flight of the handshake travels as the payload of PRELOGIN packets, both ways.
    auto session = std::make_unique<TlsSession>(*context_.tls);
    std::vector<uint8_t> out;
    auto send = [&] {
        out.clear();
        session->takeOutput(out);
        if (out.empty())
            return;
        packets_.setType(tds::kPrelogin);
        packets_.write(out.data(), out.size());
        packets_.endMessage();
        // Back to the reply type at once: the handshake's packets are the only ones this class
        // marks as PRELOGIN.
        packets_.setType(tds::kReply);
    };
    TdsMessage flight;
    try {
        for (;;) {
            if (!reader_.read(flight) || flight.type != tds::kPrelogin)
                return nullptr;
            session->receive(flight.payload.data(), flight.payload.size());
            const bool done = session->handshake();
            // Sent even when the handshake has just completed, since the server's last flight may
            // still be waiting in the session and the client cannot finish without it.
            send();
            if (done)
                return packets_.failed() ? nullptr : std::move(session);
        }
    } catch (const TlsError&) {
        send(); // the alert that tells the client why
        return nullptr;
    }
}

namespace {

// Requests the client sends ahead of our answers wait here. A client that keeps sending without
// reading the replies would otherwise grow the queue for as long as the send timeout lets it.
constexpr size_t kMaxQueuedBytes = 64u << 20;

} // namespace

void TdsConnection::readLoop()
{
    TdsMessage message;
    while (reader_.read(message)) {
        std::unique_lock lock(mutex_);
        // An ATTENTION is counted instead of queued, so it overtakes the waiting requests and
        // stopRequested() sees it while a result is still being sent.
        if (message.type == tds::kAttention) {
            ++attentions_;
        } else {
            // The limit is checked against what already waits, not the new message: with 63 MiB
            // queued, a message of 10 MiB is still taken and the queue grows to 73 MiB. An empty
            // queue takes a message of any size, so one large request cannot block forever. While
            // this waits nothing more is read, an ATTENTION included.
            wake_.wait(lock, [this] { return closed_ || queue_.empty() || queuedBytes_ < kMaxQueuedBytes; });
            if (closed_)
                break;
            // Counted before the move, which leaves the payload without its size.
            queuedBytes_ += message.payload.size();
            queue_.push_back(std::move(message));
        }
        wake_.notify_all();
    }
    // The loop's lock is out of scope here, so mutex_ can be taken again. The queue is left alone:
    // nextMessage() hands out what remains before it reports the end.
    std::lock_guard lock(mutex_);
    peerClosed_ = true;
    wake_.notify_all();
}

bool TdsConnection::nextMessage(TdsMessage& message)
{
    // Hands out the next request, acknowledging on the way any ATTENTION that found no request to
    // stop. closed_ is tested first and drops whatever is queued, while peerClosed_ lets the queue
    // run dry.
    for (;;) {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return closed_ || peerClosed_ || !queue_.empty() || attentions_ > 0; });
        if (closed_)
            return false;
        if (!queue_.empty()) {
            message = std::move(queue_.front());
            queue_.pop_front();
            // This makes room, so the notify below may release a reader that is waiting at the
            // limit.
            queuedBytes_ -= message.payload.size();
            wake_.notify_all();
            return true;
        }
        if (attentions_ == 0)
            return false; // the client has ended its side and everything it sent was served
        // Released before the acknowledgement is written: a slow send would otherwise hold up the
        // reader and close(), which both need mutex_.
        lock.unlock();
        // An ATTENTION that came after the reply was complete still wants its acknowledgement.
        acknowledgeAttention();
    }
}

// Must not take mutex_: pauseUnlessStopped() calls it as a wait condition with the lock already
// held, and the sinks call it while a result is under way.
bool TdsConnection::stopRequested() const
{
    return closed_.load() || attentions_.load() > 0;
}

void TdsConnection::acknowledgeAttention()
{
    // Reset to zero, not counted down, so several ATTENTIONs that have come in by now share this
    // one DONE.
    attentions_ = 0;
    tokens_.done(tds::kDone, tds::kDoneAttention, 0, 0);
    packets_.endMessage();
}

void TdsConnection::ignoreUntilClosed()
{
    // Drops everything the client sends, ATTENTIONs included, and answers nothing until one side
    // closes.
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return closed_ || peerClosed_ || !queue_.empty() || attentions_ > 0; });
        // If the client leaves with messages still queued, this round clears them and the next one
        // returns.
        if (closed_ || (peerClosed_ && queue_.empty()))
            return;
        queue_.clear();
        queuedBytes_ = 0;
        attentions_ = 0;
        wake_.notify_all();
    }
}

// An ATTENTION does not end this wait, unlike the one in pauseUnlessStopped(); only the end of the
// connection does.
void TdsConnection::waitUntilGone()
{
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return closed_ || peerClosed_; });
}

void TdsConnection::pauseUnlessStopped(std::chrono::milliseconds time)
{
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, time, [this] { return stopRequested(); });
}

TdsResultSink TdsConnection::makeSink(bool inProcedure)
{
    // The callbacks capture the connection and not the sink, so they stay valid when the sink is
    // returned by value. The last one keeps database_ in step with the session.
    TdsResultSink sink(
        tokens_, packets_, context_.serverName, inProcedure, [this] { return stopRequested(); },
        [this](const std::string& db) { database_ = db; });
    if (!context_.fault.none())
        sink.setFault(
            context_.fault, [this](std::chrono::milliseconds t) { pauseUnlessStopped(t); },
            [this] { waitUntilGone(); });
    return sink;
}

void TdsConnection::recordLogin(LoginRecord record) const
{
    record.connection = id_;
    if (context_.recordLogin)
        context_.recordLogin(record);
}

void TdsConnection::recordRequest(const std::string& kind, const std::string& text) const
{
    if (context_.recordRequest)
        context_.recordRequest(RequestRecord{spid_.load(), kind, text, id_});
}

// Tells whether requests open with the ALL_HEADERS block, which came with TDS 7.2. The answer
// holds only after login() has set tdsVersion_.
bool TdsConnection::wide() const
{
    return tdsVersion_ >= tds::kTds72;
}

void TdsConnection::serve(TdsMessage& message)
{
    if (message.type != tds::kLogin7 || !login(message))
        return;
    while (!packets_.failed() && nextMessage(message)) {
        // By now the client has logged in and sent a request, so it sees a good login followed by
        // a connection that drops without an answer.
        if (context_.fault.kind == FaultMode::Kind::DropAfterLogin)
            return;
        // The damaged packet is the first of the reply to a batch or an RPC, as the rest of the faults.
        const bool statement = message.type == tds::kSqlBatch || message.type == tds::kRpc;
        switch (statement ? context_.fault.kind : FaultMode::Kind::None) {
        case FaultMode::Kind::BadLength:
            packets_.damageNextPacket(TdsPacketWriter::Damage::OverstatedLength);
            break;
        case FaultMode::Kind::Truncated:
            packets_.damageNextPacket(TdsPacketWriter::Damage::CutShort);
            break;
        default:
            break;
        }
        handle(message);
    }
}

bool TdsConnection::login(TdsMessage& message)
{
    Login7 request;
    try {
        request = parseLogin7(message.payload);
    } catch (const TdsProtocolError&) {
        // Cleared on this path too, since a login that does not parse may still carry the
        // password.
        std::fill(message.payload.begin(), message.payload.end(), 0);
        return false;
    }
    // The payload holds the password, merely obfuscated.
    std::fill(message.payload.begin(), message.payload.end(), 0);

    LoginRecord record;
    record.user = request.userName;
    record.database = request.database;
    record.hostName = request.hostName;
    record.appName = request.appName;
    record.serverName = request.serverName;
    record.clientInterface = request.clientInterface;
    record.packetSize = request.packetSize;
    record.tdsVersion = request.tdsVersion;
    record.encryption = encryption_;
    record.tlsVersion = channel_.tlsVersion();
    // A client that asks for a newer version is held to 7.4. The token writer has to know the
    // version before the first token of the reply, a refusal included.
    tdsVersion_ = std::min(request.tdsVersion, tds::kTds74);
    tokens_.setVersion(tdsVersion_);

    IntegratedResult identity;
    if (!request.sspi.empty()) {
        wipe(request.password);
        if (!integratedLogin(request.sspi, record, identity))
            return false;
    } else {
        // A Windows login's name cannot log in with a password of SQL Server's own.
        const bool sqlName = !isDomainLoginName(request.userName);
        // The password has to match exactly, the name in any case.
        const bool serverLogin = sqlName && request.password == context_.password &&
                                 lower(request.userName) == lower(context_.user);
        // A login the scenario declares, which may lack VIEW SERVER STATE.
        const std::optional<bool> scenarioGrant =
            serverLogin || !sqlName ? std::nullopt
                                    : context_.engine->scenarioLogin(request.userName, request.password);
        // Compared without regard to the name, so the record can tell a right password under a
        // wrong name from a wrong password. It has to happen before the wipe on the next line.
        record.passwordMatched = request.password == context_.password || scenarioGrant.has_value();
        wipe(request.password);
        if (!serverLogin && !scenarioGrant) {
            failLogin(record, 18456, 14, "Login failed for user '" + request.userName + "'.");
            return false;
        }
        identity.loginName = request.userName;
        // serverLogin is tested first because scenarioGrant is left empty for the server's own
        // login. For any other login the check above has made sure that it holds a value.
        identity.viewServerState = serverLogin || *scenarioGrant;
    }
    std::string database = request.database.empty() ? "master" : request.database;
    if (!context_.engine->databaseExists(database)) {
        // SQL Server names the database first and then fails the login as a whole.
        tokens_.message(makeMessage(4060, 11,
                                    "Cannot open database \"" + database +
                                        "\" requested by the login. The login failed."),
                        context_.serverName);
        failLogin(record, 18456, 14, "Login failed for user '" + identity.loginName + "'.");
        return false;
    }
    database = context_.engine->canonicalDatabaseName(database);

    SessionInfo info;
    info.hostName = request.hostName;
    info.programName = request.appName;
    info.loginName = identity.loginName;
    info.ntDomain = identity.ntDomain;
    info.ntUserName = identity.ntUser;
    info.database = database;
    info.hostProcess = static_cast<int>(request.clientPid);
    info.viewServerState = identity.viewServerState;
    // TEXTSIZE as SQL Server starts a session: for an ODBC client 0x7FFFFFFF, unlimited from TDS 7.3;
    // for any other the default of 4 KB.
    info.textSize = !request.odbc ? 4096 : tdsVersion_ >= tds::kTds73 ? -1 : 2147483647;
    // Opened only after the last check, so a refused login leaves no session in the engine. Once
    // spid_ is set, run() closes the session however the connection ends.
    const int spid = context_.engine->openSession(info);
    spid_ = spid;
    database_ = database;
    packets_.setSpid(static_cast<uint16_t>(spid));

    // Zero leaves the choice to the server and gives the default; any other request is brought
    // into the allowed range.
    const uint32_t packetSize =
        request.packetSize == 0 ? tds::kDefaultPacketSize
                                : std::clamp(request.packetSize, tds::kMinPacketSize, tds::kMaxPacketSize);
    if (!identity.finalToken.empty())
        tokens_.sspi(identity.finalToken);
    tokens_.envChange(tds::kEnvDatabase, database, "master");
    tokens_.message(makeMessage(5701, 0, "Changed database context to '" + database + "'.", 2),
                    context_.serverName);
    tokens_.envChangeCollation();
    tokens_.envChange(tds::kEnvLanguage, "us_english", "");
    tokens_.message(makeMessage(5703, 0, "Changed language setting to us_english.", 1), context_.serverName);
    tokens_.loginAck(tdsVersion_);
    tokens_.envChange(tds::kEnvPacketSize, std::to_string(packetSize),
                      std::to_string(tds::kDefaultPacketSize));
    tokens_.done(tds::kDone, tds::kDoneFinal, 0, 0);
    // Recorded before the reply's last packet goes out: a client that has logged in finds its login
    // in the record.
    record.succeeded = true;
    record.spid = spid;
    recordLogin(record);
    packets_.endMessage();
    // Changed only after the reply is out: the client learns the new size from that reply, which
    // still travels in packets of the old one.
    packets_.setPacketSize(packetSize);
    return !packets_.failed();
}

bool TdsConnection::integratedLogin(const std::vector<uint8_t>& first, LoginRecord& record,
                                    IntegratedResult& identity)
{
    IntegratedSettings settings;
    settings.keytab = context_.keytab;
    settings.computerName = context_.serverName;
    // The domain the server belongs to: its own login's, else the demo's. A client takes it for
    // information only; the domain it logs in to is the one it names.
    settings.serverDomain = isDomainLoginName(context_.user)
                                ? context_.user.substr(0, context_.user.find('\\'))
                                : std::string("TOLVI");
    // Looks up the server's own login first, which has VIEW SERVER STATE, then the scenario's. A
    // name without a domain is not found, even if the scenario declares it for password logins.
    settings.findLogin = [this](const std::string& name) -> std::optional<DomainLogin> {
        if (isDomainLoginName(context_.user) && lower(name) == lower(context_.user))
            return DomainLogin{context_.user, context_.password, true};
        if (!isDomainLoginName(name))
            return std::nullopt;
        if (const std::optional<ScenarioLogin> l = context_.engine->findScenarioLogin(name))
            return DomainLogin{l->name, l->password, l->viewServerState};
        return std::nullopt;
    };
    const SspiRoundTrip roundTrip =
        [this](const std::vector<uint8_t>& blob) -> std::optional<std::vector<uint8_t>> {
        // Sends one token and waits for the client's. The answer comes from the queue, because the
        // reader thread owns the stream by this time; a failed send, a closed connection or a
        // message of another type gives nullopt and ends the exchange.
        tokens_.sspi(blob);
        packets_.endMessage();
        TdsMessage answer;
        if (packets_.failed() || !nextMessage(answer) || answer.type != tds::kSspi)
            return std::nullopt;
        return std::move(answer.payload);
    };
    identity = authenticateIntegrated(first, settings, roundTrip);
    // Copied before the outcome is looked at, so a refused login is recorded with its mechanism,
    // name and reason as well.
    record.authentication = identity.mechanism;
    record.user = identity.loginName;
    record.refusal = identity.reason;
    switch (identity.outcome) {
    case IntegratedResult::Outcome::Accepted:
        record.passwordMatched = true;
        return true;
    case IntegratedResult::Outcome::Untrusted:
        failLogin(record, 18452, 14,
                  "Login failed. The login is from an untrusted domain and cannot be used with Integrated "
                  "authentication.");
        return false;
    case IntegratedResult::Outcome::UnknownLogin:
        failLogin(record, 18456, 14, "Login failed for user '" + identity.loginName + "'.");
        return false;
    case IntegratedResult::Outcome::Gone:
        break;
    }
    // The outcome Gone is recorded but gets no reply, whereas failLogin() both answers and records
    // the refusals above.
    recordLogin(record);
    return false;
}

void TdsConnection::failLogin(LoginRecord& record, int number, int severity, const std::string& text)
{
    tokens_.message(makeMessage(number, severity, text), context_.serverName);
    tokens_.done(tds::kDone, tds::kDoneError, 0, 0);
    // Recorded before the reply is ended, so that a client that has read its refusal finds it in
    // the record.
    recordLogin(record);
    packets_.endMessage();
}

void TdsConnection::handle(const TdsMessage& message)
{
    try {
        switch (message.type) {
        case tds::kSqlBatch:
            handleBatch(message);
            return;
        case tds::kRpc:
            handleRpc(message);
            return;
        case tds::kTransactionManager:
            handleTransaction(message);
            return;
        default:
            // Bulk load, SSPI and the like are not spoken here; the client gets told and the
            // connection goes, as a server does on a stream it cannot follow.
            tokens_.message(
                makeMessage(4002, 16, "The incoming tabular data stream (TDS) protocol stream is incorrect."),
                context_.serverName);
            tokens_.done(tds::kDone, tds::kDoneError, 0, 0);
            packets_.endMessage();
            // close() shuts the socket down, so the error has to be sent first. After it
            // nextMessage() returns false and serve() ends.
            close();
            return;
        }
    } catch (const TdsProtocolError& e) {
        // A malformed payload leaves the connection open, unlike an unknown type: the message was
        // read whole, so the next one starts at its own boundary. The handlers parse the payload
        // before they write, so no partial reply stands ahead of this error.
        tokens_.message(
            makeMessage(8009, 16,
                        std::string("The incoming tabular data stream (TDS) remote procedure call (RPC) "
                                    "protocol stream is incorrect. ") +
                            e.what()),
            context_.serverName);
        tokens_.done(tds::kDone, tds::kDoneError, 0, 0);
        packets_.endMessage();
    }
}

void TdsConnection::execute(const std::string& sql, ResultSink& sink)
{
    // Stays empty unless the fault changes results; then the wrapper stands between the engine and
    // the real sink for this one call.
    std::optional<FaultSink> altered;
    if (context_.fault.altersResults())
        altered.emplace(sink, context_.fault.kind);
    try {
        context_.engine->execute(spid_.load(), sql, altered ? static_cast<ResultSink&>(*altered) : sink);
    } catch (const std::exception& e) {
        // A failing engine becomes an error in the reply, sent past the fault wrapper. Let
        // through, the exception would reach run() and end the connection.
        sink.message(makeMessage(50000, 16, e.what()));
        sink.done(false, 0, true);
    }
}

void TdsConnection::handleBatch(const TdsMessage& message)
{
    TdsByteReader r(message.payload);
    if (wide())
        r.skipAllHeaders();
    // The rest of the payload is UTF-16, two bytes a unit: 20 bytes left give 10 units, and an odd
    // last byte is ignored.
    const std::string text = r.ucs2(r.remaining() / 2);
    recordRequest("batch", text);
    context_.engine->noteEvent(spid_.load(), InputEvent{"Language Event", 0, text});

    TdsResultSink sink = makeSink(false);
    execute(text, sink);
    // The exchange reads and clears the count in one step. An ATTENTION is either answered with
    // this reply or still counted for nextMessage() to acknowledge; with a separate read and
    // reset, one that came in between would be lost.
    sink.finishBatch(attentions_.exchange(0) > 0);
    packets_.endMessage();
}

void TdsConnection::procedureError(const Message& msg)
{
    tokens_.message(msg, context_.serverName);
    tokens_.done(tds::kDoneProc, tds::kDoneError, 0, 0);
    packets_.endMessage();
}

void TdsConnection::endProcedure(TdsResultSink& sink, int ordinal, const std::string& handleName,
                                 std::optional<int32_t> handle)
{
    // A stopped call ends with the acknowledgement alone: the client gets no return status and no
    // handle, even if sp_prepare has stored one.
    if (attentions_.exchange(0) > 0) {
        sink.finishBatch(true);
        packets_.endMessage();
        return;
    }
    sink.finishProcedure();
    // The status is 0 even after an error, which shows only in the flag of the closing DONEPROC. A
    // negative ordinal means that there is no output value to send.
    tokens_.returnStatus(0);
    if (ordinal >= 0)
        tokens_.returnValueInt(static_cast<uint16_t>(ordinal), handleName, handle);
    tokens_.done(tds::kDoneProc, sink.errorSeen() ? tds::kDoneError : tds::kDoneFinal, 0, 0);
    packets_.endMessage();
}

void TdsConnection::handleRpc(const TdsMessage& message)
{
    const RpcRequest rpc = parseRpc(message.payload, wide());
    const std::string key = procedureKey(rpc.procName);
    const int spid = spid_.load();
    context_.engine->noteEvent(spid,
                               InputEvent{"RPC Event", static_cast<int>(rpc.params.size()), rpc.procName});

    TdsResultSink sink = makeSink(true);
    // Pairs each value with its name: the client's own, or the declaration's at that position.
    auto bindings = [&rpc](size_t first, const std::vector<std::string>& declared) {
        // With first = 2, as for sp_executesql, an unnamed params[2] takes declared[0] and
        // params[3] takes declared[1]. A value with neither a name of its own nor a declared one
        // is left out.
        std::vector<std::pair<std::string, std::string>> out;
        for (size_t i = first; i < rpc.params.size(); ++i) {
            std::string name = rpc.params[i].name;
            if (name.empty() && i - first < declared.size())
                name = declared[i - first];
            if (!name.empty())
                out.emplace_back(name, rpc.params[i].literal);
        }
        return out;
    };
    auto missing = [&](const std::string& parameter) {
        procedureError(makeMessage(201, 16,
                                   "Procedure or function '" + key + "' expects parameter '" + parameter +
                                       "', which was not supplied.",
                                   4));
    };
    auto textParam = [&rpc](size_t i) -> std::string {
        return i < rpc.params.size() && rpc.params[i].text ? *rpc.params[i].text : std::string();
    };

    if (key == "sp_executesql") {
        if (rpc.params.empty() || !rpc.params[0].text)
            return missing("@statement");
        const std::string statement = *rpc.params[0].text;
        recordRequest("sp_executesql", statement);
        execute(substituteParameters(statement, bindings(2, declaredParameterNames(textParam(1)))), sink);
        return endProcedure(sink, -1, {}, std::nullopt);
    }
    if (key == "sp_prepare" || key == "sp_prepexec") {
        // Parameter 0 is the handle to be returned, 1 the declarations and 2 the statement, so the
        // values of sp_prepexec start at 3.
        if (rpc.params.size() < 3 || !rpc.params[2].text)
            return missing("@stmt");
        Prepared prepared{*rpc.params[2].text, declaredParameterNames(textParam(1))};
        const int32_t handle = nextHandle_++;
        recordRequest(key, prepared.statement);
        if (key == "sp_prepexec")
            execute(substituteParameters(prepared.statement, bindings(3, prepared.parameterNames)), sink);
        // Moved only after the run, which still reads the statement and its names. A statement
        // whose execution reported an error is kept too, and the client gets its handle.
        prepared_[handle] = std::move(prepared);
        return endProcedure(sink, 0, rpc.params[0].name, handle);
    }
    if (key == "sp_execute" || key == "sp_unprepare") {
        if (rpc.params.empty() || !rpc.params[0].integer)
            return missing("@handle");
        const auto handle = static_cast<int32_t>(*rpc.params[0].integer);
        const auto it = prepared_.find(handle);
        if (it == prepared_.end()) {
            recordRequest(key, {});
            return procedureError(makeMessage(
                8179, 16, "Could not find prepared statement with handle " + std::to_string(handle) + ".",
                4));
        }
        // Recorded before the branches below, since sp_unprepare erases the entry that it refers
        // to.
        recordRequest(key, it->second.statement);
        if (key == "sp_execute")
            execute(substituteParameters(it->second.statement, bindings(1, it->second.parameterNames)), sink);
        else
            prepared_.erase(it);
        return endProcedure(sink, -1, {}, std::nullopt);
    }
    // Every other procedure name is recorded and then refused as not found, whatever its
    // parameters.
    recordRequest("rpc", rpc.procName);
    procedureError(makeMessage(2812, 16, "Could not find stored procedure '" + rpc.procName + "'.", 62));
}

void TdsConnection::handleTransaction(const TdsMessage& message)
{
    TdsByteReader r(message.payload);
    if (wide())
        r.skipAllHeaders();
    const uint16_t request = r.u16();
    std::vector<uint8_t> descriptor(8);
    // The number goes out as eight bytes, lowest first: 258 becomes 2, 1 and six zeros.
    for (size_t i = 0; i < 8; ++i)
        descriptor[i] = static_cast<uint8_t>(nextTransaction_ >> (8 * i));
    // The catalog has no transactions; the client is told what it expects to hear.
    if (request == 5) { // begin
        tokens_.envChangeTransaction(tds::kEnvBeginTransaction, descriptor, {});
    } else if (request == 7 || request == 8) { // commit, rollback
        tokens_.envChangeTransaction(request == 7 ? tds::kEnvCommitTransaction : tds::kEnvRollbackTransaction,
                                     {}, descriptor);
        // The number moves on only when a transaction ends, so a commit or rollback names the same
        // descriptor as the begin before it. A request of any other kind gets just the DONE.
        ++nextTransaction_;
    }
    tokens_.done(tds::kDone, tds::kDoneFinal, 0, 0);
    packets_.endMessage();
}

} // namespace standin
