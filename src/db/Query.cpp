#include "db/Query.h"

#include "db/Database.h"
#include "db/Error.h"
#include "db/Field.h"
#include "db/Odbc.h"
#include "db/Request.h"
#include "db/RequestContext.h"
#include "db/RowStore.h"
#include "db/Session.h"
#include "db/Text.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <thread>

namespace db {

namespace {

bool identStart(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool identChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Walks a statement text and hands each stretch of plain text and each ":name" to the callbacks.
// Quotes, brackets and comments are plain text; "::" is plain text too.
template <typename Text, typename Param> void scanStatement(std::string_view s, Text onText, Param onParam)
{
    size_t plainStart = 0;
    size_t i = 0;
    auto skipTo = [&](std::string_view close, size_t from) {
        size_t at = s.find(close, from);
        i = at == std::string_view::npos ? s.size() : at + close.size();
    };
    while (i < s.size()) {
        char c = s[i];
        if (c == '\'' || c == '"')
            skipTo(std::string_view(&s[i], 1), i + 1);
        else if (c == '[') {
            // "]]" inside brackets stands for one "]".
            size_t from = i + 1;
            do {
                skipTo("]", from);
                from = i + 1;
            } while (i < s.size() && s[i] == ']');
        } else if (c == '-' && i + 1 < s.size() && s[i + 1] == '-')
            skipTo("\n", i + 2);
        else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*')
            skipTo("*/", i + 2);
        else if (c == ':' && i + 1 < s.size() && s[i + 1] == ':')
            i += 2;
        else if (c == ':' && i + 1 < s.size() && identStart(s[i + 1])) {
            onText(s.substr(plainStart, i - plainStart));
            size_t end = i + 1;
            while (end < s.size() && identChar(s[end]))
                ++end;
            onParam(s.substr(i + 1, end - i - 1));
            i = plainStart = end;
        } else
            ++i;
    }
    onText(s.substr(plainStart));
}

bool isIntegerType(SQLSMALLINT t)
{
    return t == SQL_TINYINT || t == SQL_SMALLINT || t == SQL_INTEGER || t == SQL_BIGINT;
}

bool isTextType(SQLSMALLINT t)
{
    return t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_WCHAR || t == SQL_WVARCHAR;
}

const char* kindWord(SQLSMALLINT t)
{
    if (isIntegerType(t))
        return "a whole number";
    if (isTextType(t))
        return "text";
    return "another type";
}

struct ColumnInfo
{
    std::string name;
    SQLSMALLINT type = 0;
    SQLULEN size = 0;
};

struct ColumnBuffer
{
    SQLUSMALLINT column = 0;
    std::string_view name; // the field's
    int slot = -1;
    bool text = false;
    size_t width = 0;           // bytes per row, even
    std::vector<char16_t> data; // UTF-16 text as the driver writes it, or a 4-byte integer
    std::vector<SQLLEN> indicators;
};

// The rows the next fetch asks for: as many as came in about a tenth of a second at the pace the
// last block came, growing at most eightfold a step, between one row and a whole block.
size_t nextBlockRows(size_t asked, size_t got, std::chrono::steady_clock::duration took, size_t most)
{
    if (got < asked)
        return asked; // the result's end, or a row in error: nothing to learn
    const double seconds = std::max(std::chrono::duration<double>(took).count(), 1e-6);
    const double paced = static_cast<double>(got) / seconds * 0.1;
    const double capped = std::min(paced, static_cast<double>(asked) * 8);
    return std::clamp<size_t>(static_cast<size_t>(capped), 1, most);
}

// Text columns are read as UTF-16: two bytes per unit, and a terminator.
constexpr size_t kMaxTextBytes = 64 * 1024;
// A block of rows small enough that the driver's writes into it are still in the cache when the
// rows are stored: a lock row takes some 3 KB here, most of it the blanks of fixed-width texts.
constexpr size_t kFetchBufferBytes = 256 * 1024;

} // namespace

Query::Query(QObject* owner) : QObject(owner) {}

Query::~Query()
{
    // The query's owner may already be going: whatever was to follow the request does not.
    done_ = nullptr;
    stopRequest();
    close();
    for (Field* f : fields_)
        f->detach();
}

void Query::clearSql()
{
    close();
    sql_.clear();
    rebuildParams();
}

void Query::addSql(const std::string& line)
{
    close();
    sql_.push_back(line);
    rebuildParams();
}

std::string Query::joinedSql() const
{
    std::string text;
    for (const std::string& line : sql_) {
        text += line;
        text += "\r\n";
    }
    return text;
}

void Query::rebuildParams()
{
    params_.clear();
    scanStatement(
        joinedSql(), [](std::string_view) {},
        [this](std::string_view name) {
            for (const Param& p : params_)
                if (equalsIgnoreCase(p.name(), name))
                    return;
            params_.emplace_back(std::string(name));
        });
}

std::string Query::statementText() const
{
    std::string out;
    scanStatement(
        joinedSql(), [&out](std::string_view text) { out += text; },
        [&](std::string_view name) {
            const Param* param = nullptr;
            for (const Param& p : params_)
                if (equalsIgnoreCase(p.name(), name))
                    param = &p;
            if (!param || param->isNull())
                throw Error("Parameter '" + std::string(name) + "' has no value.");
            // An integer written as a literal cannot change the statement around it.
            out += std::to_string(*param->value());
        });
    return out;
}

Param& Query::paramByName(const std::string& name)
{
    for (Param& p : params_)
        if (equalsIgnoreCase(p.name(), name))
            return p;
    throw Error(prefix() + "Parameter '" + name + "' not found.");
}

std::string Query::prefix() const
{
    return objectName().isEmpty() ? std::string() : objectName().toStdString() + ": ";
}

Field* Query::findField(const std::string& name) const
{
    // Handlers look fields up by name for every row, mostly spelt as declared: that is tried first.
    for (Field* f : fields_)
        if (f->fieldName() == name)
            return f;
    for (Field* f : fields_)
        if (equalsIgnoreCase(f->fieldName(), name))
            return f;
    return nullptr;
}

Field& Query::fieldByName(const std::string& name) const
{
    if (Field* f = findField(name))
        return *f;
    throw Error(prefix() + "Field '" + name + "' not found.");
}

void Query::registerField(Field* f)
{
    if (std::find(fields_.begin(), fields_.end(), f) == fields_.end())
        fields_.push_back(f);
}

void Query::unregisterField(Field* f)
{
    fields_.erase(std::remove(fields_.begin(), fields_.end(), f), fields_.end());
}

Database& Query::findDatabase() const
{
    Database* db = Session::defaultSession().findDatabase(databaseName_);
    if (!db)
        throw Error(prefix() + "No database named '" + databaseName_ + "'.");
    return *db;
}

// What an open hands to the thread that runs it: copies of everything it needs from the query, so
// that the worker reads nothing the query's own thread may change. The fields themselves are
// reached only through the calculation handler, inside RequestContext::whileWanted().
struct Query::OpenJob
{
    struct DataField
    {
        std::string name;
        bool text = false;
        int slot = -1;
    };
    Query* query = nullptr;
    std::string prefix;
    std::string text;
    std::vector<DataField> dataFields;
    std::vector<const Field*> calcFields;
    std::vector<int> calcSlots;
    std::vector<int> calcSizes;
    std::function<void(Query&)> onCalcFields;
    std::shared_ptr<RowStore> rows;
    std::shared_ptr<const RowStore> retired; // the last list's rows, freed where the work runs
    bool inBackground = false;
    std::optional<Database::Login> login;
};

// The row that this thread is calculating: reads of the query's fields see it, and the calculated
// fields are written into it, whatever row the query stands on for its other readers.
struct Query::CalcRow
{
    const Query* query = nullptr;
    const OpenJob* job = nullptr;
    int row = -1;
    std::vector<std::string> values;
    std::vector<bool> written;

    int indexOf(const Field& f) const
    {
        for (size_t i = 0; i < job->calcFields.size(); ++i)
            if (job->calcFields[i] == &f)
                return static_cast<int>(i);
        return -1;
    }
};

namespace {

thread_local const void* tCalcRow = nullptr;

// While a query's rows are appended, the grid may read them: no row is shown before it is complete,
// and the rows come in steps, at once for the first screen and then a few times a second.
constexpr int kFirstScreenRows = 200;
constexpr auto kGrowthInterval = std::chrono::milliseconds(250);

// Runs work as a request on another thread would run it, here and now, and returns the connection.
template <class Work>
std::unique_ptr<odbc::Connection> runHere(Database::Loan& loan, Work&& work, std::exception_ptr& failure)
{
    RequestContext context(std::move(loan.connection));
    try {
        if (loan.login)
            loan.login->perform(context.connection(), context);
        work(context);
    } catch (...) {
        failure = std::current_exception();
    }
    loan.login.reset();
    return context.takeConnection();
}

// Runs work on a new statement of the request's connection, under its deadline, as the statement
// that the request's cancel reaches.
template <class Work> void runWatched(RequestContext& context, Work&& work)
{
    context.checkWanted();
    context.setStep(RequestStep::Running);
    odbc::Statement statement(context.connection());
    context.watch(statement);
    struct Unwatch
    {
        RequestContext& c;
        ~Unwatch() { c.unwatch(); }
    } unwatch{context};
    odbc::runWithDeadline(statement, context.connection().queryTimeoutSeconds(), [&] { work(statement); });
}

// Runs a statement without rows on the request's connection, under its deadline.
void runStatement(RequestContext& context, const std::string& text)
{
    runWatched(context, [&](odbc::Statement& statement) {
        statement.execDirect(text);
        statement.drainResults();
    });
}

} // namespace

const Query::CalcRow* Query::calcRowOf(const Query* q)
{
    const auto* c = static_cast<const Query::CalcRow*>(tCalcRow);
    return c && c->query == q ? c : nullptr;
}

bool Query::calculating() const
{
    return calcRowOf(this) != nullptr;
}

std::shared_ptr<Query::OpenJob> Query::prepareOpen()
{
    auto job = std::make_shared<OpenJob>();
    job->query = this;
    job->prefix = prefix();
    job->text = statementText();
    job->onCalcFields = onCalcFields;
    // Data fields take the first slots in their declared order, calculated fields the last ones.
    std::vector<bool> slotIsText;
    for (Field* f : fields_)
        if (!f->calculated()) {
            f->setSlot(static_cast<int>(slotIsText.size()));
            job->dataFields.push_back({f->fieldName(), !f->isNumeric(), f->slot()});
            slotIsText.push_back(!f->isNumeric());
        }
    for (Field* f : fields_)
        if (f->calculated()) {
            f->setSlot(static_cast<int>(slotIsText.size()));
            job->calcFields.push_back(f);
            job->calcSlots.push_back(f->slot());
            job->calcSizes.push_back(f->size());
            slotIsText.push_back(true);
        }
    job->rows = std::make_shared<RowStore>(slotIsText);
    job->retired = std::move(retired_);
    return job;
}

Database::Loan Query::beginOpen(Database& db, const OpenJob& job)
{
    db.registerQuery(this);
    Database::Loan loan;
    try {
        loan = db.lend();
    } catch (...) {
        discardRows();
        db.unregisterQuery(this);
        throw;
    }
    rows_ = job.rows;
    shownRows_ = 0;
    recNo_ = -1;
    bof_ = eof_ = true;
    return loan;
}

void Query::open()
{
    if (active_ || openJob_)
        return;
    Database& db = findDatabase();
    std::shared_ptr<OpenJob> job = prepareOpen();
    Database::Loan loan = beginOpen(db, *job);
    std::exception_ptr failure;
    std::unique_ptr<odbc::Connection> connection = runHere(
        loan, [&job](RequestContext& context) { runOpen(*job, context); }, failure);
    finishOpen(db, std::move(connection), !failure);
    if (failure)
        std::rethrow_exception(failure);
}

void Query::openInBackground(Done done)
{
    if (active_ || request_)
        return;
    Database& db = findDatabase();
    std::shared_ptr<OpenJob> job = prepareOpen();
    Database::Loan loan = beginOpen(db, *job);
    job->login = std::move(loan.login);
    job->inBackground = true;
    openJob_ = job;
    requestDatabase_ = &db;
    done_ = std::move(done);
    request_ = new Request(
        std::move(loan.connection), [job](RequestContext& context) { runOpen(*job, context); }, this);
    connect(request_, &Request::progress, this, [this] { showFetchedRows(false); });
    connect(request_, &Request::done, this, &Query::openEnded);
    emit openingStarted();
}

void Query::runOpen(OpenJob& job, RequestContext& context)
{
    if (job.retired && job.inBackground) {
        // Giving a long list's memory back takes a while: a thread of its own does it while this one
        // logs in. It owns nothing but the list.
        std::thread([retired = std::move(job.retired)]() mutable { retired.reset(); }).detach();
    }
    job.retired.reset();
    if (job.login) {
        job.login->perform(context.connection(), context);
        job.login.reset();
    }
    runWatched(context, [&](odbc::Statement& statement) {
        if (!statement.execDirect(job.text))
            throw Error(job.prefix + "The statement returned no result set to open.");
        context.setStep(RequestStep::Fetching);
        fetchAll(statement.get(), job, context);
        statement.drainResults();
    });
}

void Query::showFetchedRows(bool complete)
{
    const int fetched = rows_ ? rows_->rowCount() : 0;
    if (fetched <= shownRows_)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (!complete && shownRows_ >= kFirstScreenRows && now - lastGrowth_ < kGrowthInterval)
        return;
    const int first = shownRows_;
    shownRows_ = fetched;
    lastGrowth_ = now;
    if (first == 0) {
        recNo_ = 0;
        bof_ = true;
        eof_ = false;
    }
    emit rowsFetched(first, fetched - 1);
    if (first == 0)
        emit currentChanged(0);
}

void Query::finishOpen(Database& db, std::unique_ptr<odbc::Connection> connection, bool succeeded)
{
    if (!succeeded) {
        discardRows();
        db.giveBack(std::move(connection), false);
        db.unregisterQuery(this);
        return;
    }
    db.giveBack(std::move(connection), true);
    database_ = &db;
    active_ = true;
    const int shownBefore = shownRows_;
    showFetchedRows(true);
    if (shownBefore == 0) {
        // A blocking open, or one whose rows all came at the end: it stands on its first row.
        recNo_ = shownRows_ > 0 ? 0 : -1;
        bof_ = true;
        eof_ = shownRows_ == 0;
    }
    emit opened();
    if (shownBefore == 0)
        emit currentChanged(recNo_);
}

void Query::openEnded()
{
    Request* r = request_;
    request_ = nullptr;
    openJob_.reset();
    Done done = std::move(done_);
    done_ = nullptr;
    QPointer<Database> db = requestDatabase_;
    requestDatabase_ = nullptr;
    const bool succeeded = r->outcome() == Request::Outcome::Succeeded;
    const bool wasShowing = shownRows_ > 0;
    if (db)
        finishOpen(*db, r->takeConnection(), succeeded);
    else
        discardRows();
    if (!succeeded) {
        emit closed();
        if (wasShowing)
            emit currentChanged(-1);
    }
    r->deleteLater(); // after done has run: deletion waits for this event loop's turn
    if (done)
        done(*r);
}

void Query::execSqlInBackground(Done done)
{
    if (request_)
        throw Error(prefix() + "A request is already running.");
    Database& db = findDatabase();
    std::string text = statementText();
    Database::Loan loan = db.lend();
    requestDatabase_ = &db;
    done_ = std::move(done);
    request_ = new Request(
        std::move(loan.connection),
        [text = std::move(text), login = std::move(loan.login)](RequestContext& context) mutable {
            if (login) {
                login->perform(context.connection(), context);
                login.reset();
            }
            runStatement(context, text);
        },
        this);
    connect(request_, &Request::done, this, &Query::execEnded);
}

void Query::execEnded()
{
    Request* r = request_;
    request_ = nullptr;
    Done done = std::move(done_);
    done_ = nullptr;
    QPointer<Database> db = requestDatabase_;
    requestDatabase_ = nullptr;
    if (db)
        db->giveBack(r->takeConnection(), false);
    r->deleteLater();
    if (done)
        done(*r);
}

void Query::stopRequest()
{
    if (!request_)
        return;
    request_->stop();
    if (openJob_)
        openEnded();
    else
        execEnded();
}

int Query::fetchedRows() const
{
    return rows_ ? rows_->rowCount() : 0;
}

void Query::discardRows()
{
    // Freeing a long list takes a while; the next open frees it on its own thread, before it logs in.
    if (rows_)
        retired_ = std::move(rows_);
    shownRows_ = 0;
    recNo_ = -1;
    for (Field* f : fields_)
        f->setSlot(-1);
}

void Query::close()
{
    if (openJob_) {
        stopRequest();
        return;
    }
    if (!active_)
        return;
    active_ = false;
    discardRows();
    Database* db = database_;
    database_ = nullptr;
    if (db) {
        db->unregisterQuery(this);
        db->release();
    }
    emit closed();
    emit currentChanged(-1);
}

void Query::execSql()
{
    Database& db = findDatabase();
    const std::string text = statementText();
    Database::Loan loan = db.lend();
    std::exception_ptr failure;
    std::unique_ptr<odbc::Connection> connection = runHere(
        loan, [&text](RequestContext& context) { runStatement(context, text); }, failure);
    db.giveBack(std::move(connection), false);
    if (failure)
        std::rethrow_exception(failure);
}

void Query::fetchAll(void* statementHandle, OpenJob& job, RequestContext& context)
{
    SQLHSTMT h = statementHandle;
    SQLSMALLINT count = 0;
    odbc::check(SQLNumResultCols(h, &count), SQL_HANDLE_STMT, h, "Reading the result");
    std::vector<ColumnInfo> columns(static_cast<size_t>(count));
    for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(count); ++i) {
        SQLWCHAR name[256];
        SQLSMALLINT nameLength = 0, digits = 0, nullable = 0;
        ColumnInfo& c = columns[i - 1];
        odbc::check(SQLDescribeColW(h, i, name, 256, &nameLength, &c.type, &c.size, &digits, &nullable),
                    SQL_HANDLE_STMT, h, "Describing the result");
        c.name = odbc::fromWide(name, static_cast<size_t>(std::min<SQLSMALLINT>(nameLength, 255)));
    }

    std::vector<ColumnBuffer> buffers;
    for (const OpenJob::DataField& f : job.dataFields) {
        auto it = std::find_if(columns.begin(), columns.end(),
                               [&](const ColumnInfo& c) { return equalsIgnoreCase(c.name, f.name); });
        if (it == columns.end())
            throw Error(job.prefix + "Field '" + f.name + "' has no column of that name in the result.");
        if (f.text ? !isTextType(it->type) : !isIntegerType(it->type))
            throw Error(job.prefix + "Field '" + f.name + "' is declared as " +
                        (f.text ? "text" : "a whole number") + " but its column holds " + kindWord(it->type) +
                        ".");
        ColumnBuffer b;
        b.column = static_cast<SQLUSMALLINT>(it - columns.begin() + 1);
        b.name = f.name;
        b.slot = f.slot;
        b.text = f.text;
        b.width = f.text
                      ? (it->size == 0 ? kMaxTextBytes
                                       : std::min<size_t>((it->size + 1) * sizeof(SQLWCHAR), kMaxTextBytes))
                      : sizeof(SQLINTEGER);
        buffers.push_back(std::move(b));
    }
    RowStore& rows = *job.rows;
    CalcRow calc;
    calc.query = job.query;
    calc.job = &job;
    calc.values.assign(job.calcFields.size(), {});
    calc.written.assign(job.calcFields.size(), false);

    size_t rowBytes = sizeof(SQLUSMALLINT);
    for (const ColumnBuffer& b : buffers)
        rowBytes += b.width + sizeof(SQLLEN);
    const size_t blockRows = std::clamp<size_t>(kFetchBufferBytes / rowBytes, 64, 1024);
    SQLULEN fetched = 0;
    std::vector<SQLUSMALLINT> status(blockRows);
    odbc::check(
        SQLSetStmtAttr(h, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0),
        SQL_HANDLE_STMT, h, "Preparing the fetch");
    // A fetch returns only when its block is full or the result ends, and rows held in a block that
    // fills slowly are rows nobody sees. So the first fetch takes one row, returning the moment the
    // first row has come, and each later block is sized to what the server sent in the last tenth of
    // a second: whole blocks from a server that streams, a row or a few from one that trickles.
    size_t want = 1;
    auto setBlockRows = [h](size_t n) {
        odbc::check(SQLSetStmtAttr(h, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(n), 0),
                    SQL_HANDLE_STMT, h, "Preparing the fetch");
    };
    setBlockRows(want);
    odbc::check(SQLSetStmtAttr(h, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_HANDLE_STMT, h,
                "Preparing the fetch");
    odbc::check(SQLSetStmtAttr(h, SQL_ATTR_ROW_STATUS_PTR, status.data(), 0), SQL_HANDLE_STMT, h,
                "Preparing the fetch");
    for (ColumnBuffer& b : buffers) {
        b.data.resize(b.width / sizeof(char16_t) * blockRows);
        b.indicators.resize(blockRows);
        odbc::check(SQLBindCol(h, b.column, b.text ? SQL_C_WCHAR : SQL_C_SLONG, b.data.data(),
                               static_cast<SQLLEN>(b.width), b.indicators.data()),
                    SQL_HANDLE_STMT, h, "Binding the result");
    }

    bool first = true;
    auto asked = std::chrono::steady_clock::now();
    while (odbc::check(SQLFetchScroll(h, SQL_FETCH_NEXT, 0), SQL_HANDLE_STMT, h, "Reading the result",
                       true) != SQL_NO_DATA) {
        const auto arrived = std::chrono::steady_clock::now();
        if (first) {
            context.noteFirstRow();
            first = false;
        }
        const size_t next = nextBlockRows(want, fetched, arrived - asked, blockRows);
        if (next != want) {
            want = next;
            setBlockRows(want);
        }
        // The block is stored and calculated while the request is wanted; a request given up stops
        // here, touching nothing of the query's.
        bool blockFailed = false;
        std::exception_ptr failure;
        const bool wanted = context.whileWanted([&] {
            try {
                for (size_t r = 0; r < fetched; ++r) {
                    if (status[r] == SQL_ROW_ERROR)
                        throw odbc::diagnostics(SQL_HANDLE_STMT, h, "Reading the result");
                    rows.addRow();
                    for (const ColumnBuffer& b : buffers) {
                        SQLLEN ind = b.indicators[r];
                        int slot = b.slot;
                        if (ind == SQL_NULL_DATA) {
                            if (b.text)
                                rows.appendText(slot, {}, true);
                            continue;
                        }
                        const char16_t* value = b.data.data() + r * (b.width / sizeof(char16_t));
                        if (!b.text) {
                            SQLINTEGER v;
                            std::memcpy(&v, value, sizeof v);
                            rows.setInt(slot, v);
                            continue;
                        }
                        if (ind < 0 || static_cast<size_t>(ind) + sizeof(SQLWCHAR) > b.width)
                            throw Error(job.prefix + "The value of field '" + std::string(b.name) +
                                        "' is longer than the " +
                                        std::to_string(b.width / sizeof(SQLWCHAR) - 1) +
                                        " characters the engine reads.");
                        // Read as UTF-16 and turned into UTF-8 by the store: cheaper than the driver's
                        // iconv.
                        rows.appendUtf16(slot, value, static_cast<size_t>(ind) / sizeof(SQLWCHAR));
                    }
                    calculateRow(job, calc);
                }
            } catch (...) {
                blockFailed = true;
                failure = std::current_exception();
            }
        });
        if (!wanted)
            throw Error(job.prefix + "The request was given up."); // nobody waits for the rest
        if (blockFailed)
            std::rethrow_exception(failure);
        rows.publish();
        asked = std::chrono::steady_clock::now();
    }
    rows.publish();
}

void Query::calculateRow(OpenJob& job, CalcRow& calc)
{
    if (job.calcFields.empty() && !job.onCalcFields)
        return;
    for (size_t i = 0; i < calc.values.size(); ++i) {
        calc.values[i].clear();
        calc.written[i] = false;
    }
    if (job.onCalcFields) {
        calc.row = job.rows->writtenRows() - 1;
        struct Scope
        {
            const void* saved;
            ~Scope() { tCalcRow = saved; }
        } scope{tCalcRow};
        tCalcRow = &calc;
        job.onCalcFields(*job.query);
    }
    for (size_t i = 0; i < calc.values.size(); ++i)
        job.rows->appendText(job.calcSlots[i], calc.values[i], !calc.written[i]);
}

bool Query::hasRow() const
{
    return rows_ && recNo_ >= 0 && recNo_ < shownRows_;
}

Record Query::record(int row) const
{
    if (!rows_ || row < 0 || row >= recordCount())
        return {};
    return Record(rows_.get(), row);
}

bool Query::valueIsNull(const Field& f) const
{
    if (const CalcRow* calc = calcRowOf(this)) {
        if (f.calculated()) {
            const int i = calc->indexOf(f);
            return i < 0 || !calc->written[static_cast<size_t>(i)];
        }
        return Record(calc->job->rows.get(), calc->row).isNull(f);
    }
    return hasRow() ? record(recNo_).isNull(f) : true;
}

int32_t Query::valueAsInteger(const Field& f) const
{
    if (const CalcRow* calc = calcRowOf(this))
        return f.calculated() ? 0 : Record(calc->job->rows.get(), calc->row).asInteger(f);
    return hasRow() ? record(recNo_).asInteger(f) : 0;
}

std::string Query::valueAsString(const Field& f) const
{
    if (const CalcRow* calc = calcRowOf(this)) {
        if (f.calculated()) {
            const int i = calc->indexOf(f);
            return i < 0 ? std::string() : calc->values[static_cast<size_t>(i)];
        }
        return Record(calc->job->rows.get(), calc->row).asString(f);
    }
    return hasRow() ? record(recNo_).asString(f) : std::string();
}

void Query::setCalculatedValue(const Field& f, std::string_view text)
{
    // The row being calculated belongs to the thread calculating it; only the handler writes it.
    auto* calc = const_cast<CalcRow*>(calcRowOf(this));
    const int i = calc ? calc->indexOf(f) : -1;
    if (i < 0)
        throw Error(prefix() + "Field '" + f.fieldName() + "' is not part of the row being calculated.");
    calc->values[static_cast<size_t>(i)].assign(
        cutToCharacters(text, calc->job->calcSizes[static_cast<size_t>(i)]));
    calc->written[static_cast<size_t>(i)] = true;
}

int Query::recordCount() const
{
    return (active_ || openJob_) && rows_ ? shownRows_ : 0;
}

void Query::moveTo(int row)
{
    if (row == recNo_)
        return;
    recNo_ = row;
    emit currentChanged(recNo_);
}

void Query::setRecNo(int row)
{
    int n = recordCount();
    if (n == 0)
        return;
    bof_ = eof_ = false;
    moveTo(std::clamp(row, 0, n - 1));
}

void Query::first()
{
    int n = recordCount();
    bof_ = true;
    eof_ = n == 0;
    if (n > 0)
        moveTo(0);
}

void Query::last()
{
    int n = recordCount();
    eof_ = true;
    bof_ = n == 0;
    if (n > 0)
        moveTo(n - 1);
}

void Query::next()
{
    int n = recordCount();
    bof_ = n == 0;
    if (recNo_ + 1 < n) {
        eof_ = false;
        moveTo(recNo_ + 1);
    } else
        eof_ = true;
}

void Query::prior()
{
    int n = recordCount();
    eof_ = n == 0;
    if (recNo_ > 0) {
        bof_ = false;
        moveTo(recNo_ - 1);
    } else
        bof_ = true;
}

bool Query::eof() const
{
    return recordCount() == 0 || eof_;
}

bool Query::bof() const
{
    return recordCount() == 0 || bof_;
}

} // namespace db
