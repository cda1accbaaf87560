/*
 * Wraps the ODBC calls for environments, connections and statements, and turns their failures into
 * db::Error. An environment supplies the driver, a connection logs in with a string built from the
 * settings, and a statement runs text on that connection. Each level passes its shared handle to
 * the one below, so a statement can still hold the connection's handle after the Connection object
 * has gone. Return codes go through one check, which reads the diagnostics from the handle that
 * the failed call was made on. Connection and statement also share a socket object, whose
 * shut-down state tells a cancelled login from a failed one.
 */
#include "db/Odbc.h"

#include "db/ConnectionParams.h"
#include "db/ConnectionSocket.h"
#include "db/LoginHint.h"

#include <QString>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>

namespace db::odbc {

namespace {

struct DiagRecord
{
    std::string state;
    long native = 0;
    std::string text;
};

// Collects the records of the last call on this handle, in the driver's order. ODBC numbers
// records from 1, and the limit stops the loop after 63 even if the driver never reports an end.
std::vector<DiagRecord> readDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle)
{
    std::vector<DiagRecord> records;
    for (SQLSMALLINT i = 1; i < 64; ++i) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        // First pass asks for the length, second reads the whole text.
        SQLRETURN rc = SQLGetDiagRecW(handleType, handle, i, state, &native, nullptr, 0, &length);
        if (rc == SQL_NO_DATA || !SQL_SUCCEEDED(rc))
            break;
        // The reported length leaves out the terminating NUL, hence one unit more. The clamp below
        // keeps the read inside the buffer if the second call reports a longer text than the
        // first.
        std::vector<SQLWCHAR> text(static_cast<size_t>(length) + 1);
        rc = SQLGetDiagRecW(handleType, handle, i, state, &native, text.data(),
                            static_cast<SQLSMALLINT>(text.size()), &length);
        if (!SQL_SUCCEEDED(rc))
            break;
        size_t units = std::min(static_cast<size_t>(length), text.size() - 1);
        records.push_back(
            {fromWide(state, 5), static_cast<long>(native), stripPrefixes(fromWide(text.data(), units))});
    }
    return records;
}

// FreeTDS numbers its own client-side messages from 20000 up; below that the number is the server's.
bool isServerError(const DiagRecord& r)
{
    return r.native > 0 && r.native < 20000 && r.state.rfind("01", 0) != 0;
}

bool isWarning(const DiagRecord& r)
{
    return r.state.rfind("01", 0) == 0;
}

} // namespace

// A connection must be disconnected before it is freed, since ODBC refuses to free a connected
// handle. The connected flag keeps this from following an earlier disconnect.
Handle::~Handle()
{
    if (!handle_)
        return;
    if (type_ == SQL_HANDLE_DBC && connected)
        SQLDisconnect(handle_);
    SQLFreeHandle(type_, handle_);
}

// "[FreeTDS][SQL Server]Login failed" becomes "Login failed". A '[' that is never closed ends the
// loop and stays in the text.
std::string stripPrefixes(std::string_view message)
{
    while (!message.empty() && message.front() == '[') {
        size_t close = message.find(']');
        if (close == std::string_view::npos)
            break;
        message.remove_prefix(close + 1);
    }
    return std::string(message);
}

// The result ends in a NUL that its size includes: "ab" gives 3 units, so callers pass size() - 1
// as the length. The QString in between is wiped because passwords come this way too.
std::vector<SQLWCHAR> toWide(std::string_view utf8)
{
    QString s = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    std::vector<SQLWCHAR> out(static_cast<size_t>(s.size()) + 1, 0);
    std::memcpy(out.data(), s.utf16(), static_cast<size_t>(s.size()) * sizeof(SQLWCHAR));
    if (!s.isEmpty())
        wipe(s.data(), static_cast<size_t>(s.size()) * sizeof(QChar));
    return out;
}

// Stops at the first NUL or after the given number of units, whichever comes first, so a fixed
// buffer may be passed with its full capacity.
std::string fromWide(const SQLWCHAR* text, size_t units)
{
    size_t n = 0;
    while (n < units && text[n] != 0)
        ++n;
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(text), static_cast<qsizetype>(n))
        .toStdString();
}

// Writing through a volatile pointer keeps the compiler from dropping the stores as useless when
// the buffer is about to be freed.
void wipe(void* data, size_t bytes) noexcept
{
    volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
    while (bytes--)
        *p++ = 0;
}

// Must run before another call on the same handle, because the next ODBC call replaces its
// records. With no records at all, the error is made from the description of the step alone.
Error diagnostics(SQLSMALLINT handleType, SQLHANDLE handle, std::string_view what)
{
    std::vector<DiagRecord> records = readDiagnostics(handleType, handle);
    if (records.empty())
        return Error(std::string(what) + " failed.");
    // The server's own error wins; else the driver's first error, with the driver's explanation
    // (e.g. why the socket could not be opened) after it.
    // Every error the server sent counts (a login to a missing database fails twice: 18456 and 4060).
    const DiagRecord* firstServerError = nullptr;
    std::string serverText;
    // For 18456 followed by 4060 the message holds both texts on two lines, while the SQLSTATE and
    // number are those of 18456, the first.
    for (const DiagRecord& r : records)
        if (isServerError(r)) {
            if (!firstServerError)
                firstServerError = &r;
            else
                serverText += "\n";
            serverText += r.text;
        }
    if (firstServerError)
        return Error(serverText, firstServerError->state, firstServerError->native);
    const DiagRecord* primary = nullptr;
    for (const DiagRecord& r : records)
        if (!isWarning(r)) {
            primary = &r;
            break;
        }
    // If there are only warnings, the first one serves as the error, so a failed call still yields
    // a message.
    if (!primary)
        primary = &records.front();
    std::string text = primary->text;
    for (const DiagRecord& r : records)
        if (&r != primary && isWarning(r) && !r.text.empty())
            text += "\n" + r.text;
    return Error(text, primary->state, primary->native);
}

// The handle must be the one that holds the diagnostics, which for a failed allocation is the
// parent, as no new handle exists yet. SQL_SUCCESS_WITH_INFO passes as success, and its warnings
// are not read.
SQLRETURN check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, std::string_view what,
                bool noDataIsSuccess)
{
    if (SQL_SUCCEEDED(rc))
        return rc;
    if (rc == SQL_NO_DATA && noDataIsSuccess)
        return rc;
    // An invalid handle has no diagnostics to read, so the message is made here.
    if (rc == SQL_INVALID_HANDLE)
        throw Error(std::string(what) + ": invalid ODBC handle.");
    throw diagnostics(handleType, handle, what);
}

Environment::Environment()
{
    SQLHANDLE h = SQL_NULL_HANDLE;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h)))
        throw Error("The ODBC driver manager could not allocate an environment.");
    // The handle gets its owner before the next check, so it is freed if setting the version
    // throws.
    handle_ = std::make_shared<Handle>(SQL_HANDLE_ENV, h, nullptr);
    check(SQLSetEnvAttr(h, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
          SQL_HANDLE_ENV, h, "Setting the ODBC version");
}

// Returns a value for DRIVER=: the registered name when the driver manager lists one, else the
// first library path that exists. The comparison is exact, so a driver registered under another
// spelling is passed over.
std::string Environment::freetdsDriver() const
{
    SQLCHAR name[256];
    SQLCHAR attributes[1024];
    SQLSMALLINT nameLength = 0;
    SQLSMALLINT attributesLength = 0;
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    while (SQL_SUCCEEDED(SQLDrivers(handle_->get(), direction, name, sizeof name, &nameLength, attributes,
                                    sizeof attributes, &attributesLength))) {
        direction = SQL_FETCH_NEXT;
        if (std::string_view(reinterpret_cast<const char*>(name)) == "FreeTDS")
            return "FreeTDS";
    }
    static constexpr std::array<const char*, 4> kPaths = {
        "/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so",
        "/usr/lib/aarch64-linux-gnu/odbc/libtdsodbc.so",
        "/usr/lib64/libtdsodbc.so",
        "/usr/local/lib/libtdsodbc.so",
    };
    for (const char* path : kPaths) {
        // The error_code overload keeps exists() from throwing, so an unreadable directory simply
        // counts as not found.
        std::error_code ec;
        if (std::filesystem::exists(path, ec))
            return path;
    }
    throw Error("The FreeTDS ODBC driver is not installed (package tdsodbc).");
}

namespace {

// Counts UTF-16 units rather than characters: 'Ž' counts as 1 and an emoji outside the basic plane
// as 2.
size_t utf16Units(std::string_view utf8)
{
    return static_cast<size_t>(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).size());
}

bool readAsClosingBrace(std::string_view utf8)
{
    QString s = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    // U+017D & 0xFF is 0x7D, which is '}'. The test runs on units, so each half of a surrogate
    // pair is checked by itself.
    bool found = std::any_of(s.utf16(), s.utf16() + s.size(), [](char16_t u) { return (u & 0xFF) == u'}'; });
    if (!s.isEmpty())
        wipe(s.data(), static_cast<size_t>(s.size()) * sizeof(QChar));
    return found;
}

bool validUtf8(std::string_view s)
{
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte's high bits give the sequence length, and 0 marks a byte that cannot start
        // one. C3 A9 passes: C3 >> 5 is 6, so the length is 2, and A9 >> 6 is 2 as a continuation
        // byte must be. A9 alone fails with length 0, and C3 at the end fails because the sequence
        // would run past the text.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (len == 0 || i + len > s.size())
            return false;
        for (size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 0x2)
                return false;
        i += len;
    }
    return true;
}

void append(std::vector<SQLWCHAR>& out, std::string_view utf8)
{
    std::vector<SQLWCHAR> w = toWide(utf8);
    // Leaves out the terminator of each piece, so that the pieces join into one string;
    // connectionString() adds the single final NUL.
    out.insert(out.end(), w.begin(), w.end() - 1);
    wipe(w.data(), w.size() * sizeof(SQLWCHAR));
}

// A text goes into the connection string as {text}. The driver manager ends such a value at the first
// '}' not followed by another, undoing "}}"; FreeTDS 1.3 ends it at the first "};" and undoes nothing.
// A text without '}' is therefore read the same by both, whatever else it holds. The driver manager
// (unixODBC 2.3) reads the wide string through a copy narrowed to the low byte of each UTF-16 unit,
// so 'Ž' (U+017D) is a '}' to it: a text holding any unit whose low byte is '}' cannot be written so
// that both read it unchanged, and would let the driver manager see keywords of its own inside it
// (another DRIVER to load), so it is refused.
void appendText(std::vector<SQLWCHAR>& out, std::string_view keyword, std::string_view text,
                std::string_view setting)
{
    // An empty setting leaves its keyword out altogether; a login without a user name therefore
    // sends no UID.
    if (text.empty())
        return;
    // The message names the setting but not its value, so a refused password does not end up in an
    // error text.
    auto refuse = [&](std::string_view why) {
        throw Error("The " + std::string(setting) + " " + std::string(why) +
                    "; the connection was not attempted.");
    };
    if (text.find('\0') != std::string_view::npos)
        refuse("contains a NUL character, which cannot be sent");
    // Must come before the checks that convert the text: QString replaces malformed bytes with
    // U+FFFD, and the server would then get a different text from the one given.
    if (!validUtf8(text))
        refuse("is not valid UTF-8 text");
    if (readAsClosingBrace(text))
        refuse("contains '}' or a character that the ODBC driver manager reads as '}' (such as 'Ž'), "
               "so it cannot be sent unchanged");
    // 128 units pass and 129 are refused. All the checks stand before the first append, so a
    // refused text adds nothing to the string.
    if (utf16Units(text) > 128)
        refuse("is longer than 128 characters, the most the FreeTDS driver sends (it would cut it)");
    append(out, keyword);
    append(out, "={");
    append(out, text);
    append(out, "};");
}

} // namespace

// Returns the error unchanged when there is no hint; otherwise the hint follows on a new line, and
// the SQLSTATE and number stay, so callers can still test them.
Error withLoginHint(const Error& error, const DriverSettings& settings)
{
    LoginFailure failure;
    failure.user = settings.user;
    failure.nativeError = error.nativeError();
    failure.sqlState = error.sqlState();
    if (settings.user.empty()) {
        // A section's host is the driver's to read, an instance's port the SQL Browser's.
        if (settings.section.empty() && settings.instance.empty())
            failure.servicePrincipal =
                servicePrincipalName(settings.host, settings.port.value_or(kDefaultPort));
        // The probe may have to wait for the realm, so it runs only for the one failure whose hint
        // depends on its answer.
        if (error.nativeError() == 0 && error.sqlState() == "08001")
            failure.kerberos = probeKerberos(failure.servicePrincipal);
    }
    const std::string hint = loginHint(failure);
    if (hint.empty())
        return error;
    return Error(std::string(error.what()) + "\n" + hint, error.sqlState(), error.nativeError());
}

// Host "sql1" with port 1433 gives "DRIVER={FreeTDS};SERVER={sql1};PORT=1433;TDS_Version=7.4;" and
// so on. Throws when a text setting is refused. The result holds the password in clear, so the
// caller has to wipe it after use.
std::vector<SQLWCHAR> connectionString(const std::string& driver, const DriverSettings& s)
{
    std::vector<SQLWCHAR> out;
    out.reserve(512);
    append(out, "DRIVER={" + driver + "};");
    if (!s.section.empty()) {
        // The section's host, port, TDS version and encryption stand: nothing here overrides them.
        appendText(out, "SERVERNAME", s.section, "server name");
        append(out, "ClientCharset=UTF-8;");
    } else {
        std::string server = s.instance.empty() ? s.host : s.host + "\\" + s.instance;
        append(out, "SERVER={" + server + "};");
        if (s.port)
            append(out, "PORT=" + std::to_string(*s.port) + ";");
        append(out, "TDS_Version=7.4;ClientCharset=UTF-8;Encryption=request;");
    }
    // Zero or less sends no packet size and leaves the choice to the driver.
    if (s.packetSize > 0)
        append(out, "PacketSize=" + std::to_string(s.packetSize) + ";");
    appendText(out, "DATABASE", s.database, "database name");
    appendText(out, "WSID", s.workstation, "host name");
    appendText(out, "APP", s.appName, "application name");
    appendText(out, "UID", s.user, "user name");
    appendText(out, "PWD", s.password, "password");
    out.push_back(0);
    return out;
}

Connection::Connection(const Environment& env)
{
    SQLHANDLE h = SQL_NULL_HANDLE;
    check(SQLAllocHandle(SQL_HANDLE_DBC, env.handle()->get(), &h), SQL_HANDLE_ENV, env.handle()->get(),
          "Allocating a connection");
    handle_ = std::make_shared<Handle>(SQL_HANDLE_DBC, h, env.handle());
    socket_ = std::make_shared<ConnectionSocket>();
}

Connection::~Connection()
{
    // The handle may outlive this owner in a statement; the socket's claim ends here all the same.
    if (socket_)
        socket_->release();
}

void Connection::connect(const std::string& driver, const DriverSettings& settings)
{
    SQLHDBC h = handle_->get();
    check(SQLSetConnectAttr(h, SQL_ATTR_LOGIN_TIMEOUT,
                            reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(settings.loginTimeoutSeconds)),
                            0),
          SQL_HANDLE_DBC, h, "Setting the login timeout");
    std::vector<SQLWCHAR> text = connectionString(driver, settings);
    // A named instance without a port passes an empty optional, because its port is not known
    // before the login.
    std::optional<uint16_t> serverPort = settings.port;
    if (!serverPort && settings.instance.empty())
        serverPort = kDefaultPort;
    // The login has to be announced before the driver opens its socket, and each way out below
    // ends it with either release() or endLogin().
    socket_->beginLogin(serverPort);
    const SQLRETURN rc = SQLDriverConnectW(h, nullptr, text.data(), static_cast<SQLSMALLINT>(text.size() - 1),
                                           nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    // Wiped before the result is looked at, so the password is cleared on the failing path as
    // well.
    wipe(text.data(), text.size() * sizeof(SQLWCHAR));
    if (!SQL_SUCCEEDED(rc)) {
        socket_->release();
        // A socket that was shut down means the login was cancelled; the driver's own diagnostics
        // would report that as a network failure.
        if (socket_->shutDown())
            throw loginCancelledError();
        throw withLoginHint(diagnostics(SQL_HANDLE_DBC, h, "Connecting"), settings);
    }
    socket_->endLogin();
    // Set only after a successful login, as this flag decides whether disconnect() and the
    // handle's destructor call SQLDisconnect.
    handle_->connected = true;
    queryTimeout_ = settings.queryTimeoutSeconds;
}

// A connection that is closed or whose socket was shut down is dead without asking the driver. If
// the driver cannot answer, the connection counts as alive.
bool Connection::dead() const noexcept
{
    if (!connected() || (socket_ && socket_->shutDown()))
        return true;
    SQLUINTEGER dead = SQL_CD_FALSE;
    if (!SQL_SUCCEEDED(SQLGetConnectAttr(handle_->get(), SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)))
        return false;
    return dead == SQL_CD_TRUE;
}

// May be called repeatedly: clearing the flag stops a second SQLDisconnect here or in the handle's
// destructor. The socket's claim is given up first, before the driver closes the connection.
void Connection::disconnect() noexcept
{
    if (socket_)
        socket_->release();
    if (handle_ && handle_->connected) {
        SQLDisconnect(handle_->get());
        handle_->connected = false;
    }
}

Statement::Statement(const Connection& connection)
{
    SQLHANDLE h = SQL_NULL_HANDLE;
    SQLHANDLE dbc = connection.handle()->get();
    check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h), SQL_HANDLE_DBC, dbc, "Allocating a statement");
    // Passes on the connection's shared handle, since a statement handle is valid only while its
    // connection handle exists.
    handle_ = std::make_shared<Handle>(SQL_HANDLE_STMT, h, connection.handle());
    socket_ = connection.socket();
    // The timeout is taken over when the statement is created. Zero or less sets nothing and
    // leaves the driver's default.
    if (connection.queryTimeoutSeconds() > 0)
        check(SQLSetStmtAttr(
                  h, SQL_ATTR_QUERY_TIMEOUT,
                  reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(connection.queryTimeoutSeconds())), 0),
              SQL_HANDLE_STMT, h, "Setting the query timeout");
}

// Returns true when the first result has columns, even if it holds no rows; an UPDATE has 0
// columns and gives false.
bool Statement::execDirect(const std::string& text)
{
    std::vector<SQLWCHAR> w = toWide(text);
    SQLHSTMT h = get();
    // A statement without rows (KILL, SET, USE) may answer SQL_NO_DATA: that is success.
    if (check(SQLExecDirectW(h, w.data(), static_cast<SQLINTEGER>(w.size() - 1)), SQL_HANDLE_STMT, h,
              "Executing", true) == SQL_NO_DATA)
        return false;
    SQLSMALLINT columns = 0;
    check(SQLNumResultCols(h, &columns), SQL_HANDLE_STMT, h, "Reading the result");
    return columns > 0;
}

// Steps through the remaining results without reading their rows. A later statement of the batch
// may fail only at this point, and its error is thrown from here.
void Statement::drainResults()
{
    SQLHSTMT h = get();
    while (check(SQLMoreResults(h), SQL_HANDLE_STMT, h, "Reading the results", true) != SQL_NO_DATA) {
    }
}

// HYT00 is ODBC's own state for an expired timeout, so callers can test the SQLSTATE as they would
// for a driver error.
Error timeoutError()
{
    return Error("Timeout expired", "HYT00");
}

// HY008 is the ODBC state for a cancelled operation; the native number stays 0, as the server
// reported nothing.
Error loginCancelledError()
{
    return Error("The login was cancelled.", "HY008");
}

} // namespace db::odbc
