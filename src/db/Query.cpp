/*
 * Runs a statement on a connection borrowed from the named database and keeps a cursor over the
 * rows it returns. Both kinds of open go through prepareOpen, beginOpen and finishOpen. They
 * differ in that open() waits for the worker, while the background open is finished by openEnded.
 * The worker appends to a shared row store, and shownRows_ marks how much of it the query's own
 * thread has announced, so the cursor and recordCount() go by that and not by the store's size.
 * Field reads pass through readRow, which gives way to the row being calculated while a
 * calculation is on.
 */
#include "db/Query.h"

#include "db/CalculatedRow.h"
#include "db/Database.h"
#include "db/Error.h"
#include "db/Field.h"
#include "db/Odbc.h"
#include "db/OpenRun.h"
#include "db/Request.h"
#include "db/RequestContext.h"
#include "db/RequestWorker.h"
#include "db/ResultFetcher.h"
#include "db/RowStore.h"
#include "db/Session.h"
#include "db/StatementRun.h"
#include "db/Text.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace db {

namespace {

// While a query's rows are appended, the grid may read them: no row is shown before it is complete,
// and the rows come in steps, at once for the first screen and then a few times a second.
constexpr int kFirstScreenRows = 200;
constexpr auto kGrowthInterval = std::chrono::milliseconds(250);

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
    statement_.clear();
}

void Query::addSql(const std::string& line)
{
    // An open still running is only asked to stop here, but it holds its own copy of the text, so
    // changing the lines cannot alter what it sends.
    close();
    statement_.addLine(line);
}

std::string Query::statementText() const
{
    return statement_.text();
}

Param& Query::paramByName(const std::string& name)
{
    if (Param* p = statement_.findParam(name))
        return *p;
    throw Error(prefix() + "Parameter '" + name + "' not found.");
}

std::string Query::prefix() const
{
    return objectName().isEmpty() ? std::string() : objectName().toStdString() + ": ";
}

Field* Query::findField(std::string_view name) const
{
    // Only the thread calculating a row looks at the lookups of a calculation.
    CalculationLookup* memo = nullptr;
    // The slot is computed from the last character, so an empty name must not get that far. "Name"
    // gives (4 * 7 + 101) % 16 = 1. Names that share a slot replace each other, which costs a
    // search but never returns the wrong field.
    if (calculating_ && !name.empty()) {
        memo = &calculationLookups_[calculationLookupSlot(name)];
        if (memo->field && memo->name == name)
            return memo->field;
    }
    // Handlers look fields up by name for every row, mostly spelt as declared: that is tried first.
    for (Field* f : fields_) {
        const std::string& n = f->fieldName();
        // Length and first letter rule out most fields before the full comparison. The empty test
        // keeps the first letter of an empty name from being read.
        if (n.size() == name.size() && (n.empty() || n[0] == name[0]) && n == name) {
            // The view kept is of the field's own name, since the caller's text may be gone by the
            // next row.
            if (memo)
                *memo = {f, n};
            return f;
        }
    }
    // A second pass, so that an exact spelling wins over an earlier field that differs only in
    // case. These matches are not remembered, so a handler that spells a name differently pays for
    // both passes on every row.
    for (Field* f : fields_)
        if (equalsIgnoreCase(f->fieldName(), name))
            return f;
    return nullptr;
}

Field& Query::searchedFieldByName(std::string_view name) const
{
    if (Field* f = findField(name))
        return *f;
    throw Error(prefix() + "Field '" + std::string(name) + "' not found.");
}

void Query::registerField(Field* f)
{
    calculationLookups_.fill({});
    // A field added twice is left alone. Whether it is calculated is settled here for
    // calculatedFields_ but asked again in prepareOpen, so the answer must not change in between.
    if (fields_.add(f) && f->calculated())
        calculatedFields_.add(f);
}

void Query::unregisterField(Field* f)
{
    // A remembered entry holds both a pointer to the field and a view of its name, and both would
    // dangle once the field is destroyed.
    calculationLookups_.fill({});
    fields_.remove(f);
    calculatedFields_.remove(f);
}

Database& Query::findDatabase() const
{
    Database* db = Session::defaultSession().findDatabase(databaseName_);
    if (!db)
        throw Error(prefix() + "No database named '" + databaseName_ + "'.");
    return *db;
}

// Fields declared as number A, calculated B, text C get the slots A 0, C 1, B 2, and slotIsText
// becomes false, true, true: a calculated field is always stored as text. The declared list is
// built last because it copies the slots the first two loops assign.
std::shared_ptr<OpenRun> Query::prepareOpen()
{
    // Data fields take the first slots in their declared order, calculated fields the last ones.
    std::vector<ResultFetcher::Column> columns;
    std::vector<CalculatedRow::Declared> declared;
    std::vector<bool> slotIsText;
    for (Field* f : fields_)
        if (!f->calculated()) {
            f->setSlot(static_cast<int>(slotIsText.size()));
            columns.push_back({f->fieldName(), !f->isNumeric(), f->slot()});
            slotIsText.push_back(!f->isNumeric());
        }
    for (Field* f : fields_)
        if (f->calculated()) {
            f->setSlot(static_cast<int>(slotIsText.size()));
            slotIsText.push_back(true);
        }
    for (Field* f : fields_)
        declared.push_back({f->fieldName(), f->kind(), f->size(), f->slot()});
    return std::make_shared<OpenRun>(
        statementText(), ResultFetcher(std::move(columns), prefix()),
        CalculatedRow(objectName().toStdString(), std::move(declared), onCalcFields),
        std::make_shared<RowStore>(slotIsText), prefix());
}

// If start throws, the registration and the slots set by prepareOpen are undone and the query is
// closed as before. The run's store becomes the query's only after start has succeeded.
void Query::beginOpen(Database& db, const OpenRun& run, const std::function<void()>& start)
{
    db.registerQuery(this);
    try {
        start();
    } catch (...) {
        discardRows();
        db.unregisterQuery(this);
        throw;
    }
    rows_ = run.rows();
    shownRows_ = 0;
    recNo_ = -1;
    bof_ = eof_ = true;
}

void Query::open()
{
    if (active_ || openRun_)
        return;
    Database& db = findDatabase();
    std::shared_ptr<OpenRun> run = prepareOpen();
    run->setRetired(std::move(retired_));
    Database::Loan loan;
    beginOpen(db, *run, [&] { loan = db.lend(); });
    // The worker's error comes back in the result instead of being thrown, so the connection can
    // be returned and the query settled before the caller sees the exception.
    RequestWorker::Result result = RequestWorker::run(
        std::move(loan.connection),
        Database::afterLogin(std::move(loan.login), [run](RequestContext& context) { run->run(context); }));
    const bool succeeded = !result.failure;
    db.giveBack(std::move(result.connection), succeeded);
    finishOpen(db, succeeded);
    if (result.failure)
        std::rethrow_exception(result.failure);
}

void Query::openInBackground(Done done)
{
    if (active_ || request_)
        return;
    Database& db = findDatabase();
    std::shared_ptr<OpenRun> run = prepareOpen();
    run->setRetired(std::move(retired_));
    beginOpen(db, *run, [&] {
        request_ = db.runInBackground([run](RequestContext& context) { run->run(context); },
                                      [this, &db](const Request& r) { openEnded(db, r); },
                                      Database::Use::KeptIfSucceeded);
    });
    // Set only once the start has succeeded: if beginOpen throws, opening() stays false and done
    // is never called.
    openRun_ = std::move(run);
    done_ = std::move(done);
    connect(request_, &Request::progress, this, [this] { showFetchedRows(false); });
    emit openingStarted();
}

void Query::showFetchedRows(bool complete)
{
    const int fetched = rows_ ? rows_->rowCount() : 0;
    if (fetched <= shownRows_)
        return;
    const auto now = std::chrono::steady_clock::now();
    // With 50 rows shown, a step to 120 is announced at once; from 200 on, a step waits until 250
    // ms have passed since the last. Rows held back are not lost, as a later progress signal or
    // the final call with complete set takes them in.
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

void Query::finishOpen(Database& db, bool succeeded)
{
    if (!succeeded) {
        discardRows();
        db.unregisterQuery(this);
        return;
    }
    database_ = &db;
    // Must come before showFetchedRows: openEnded has already reset openRun_, so without it
    // recordCount() would give 0 to the handlers of rowsFetched.
    active_ = true;
    const int shownBefore = shownRows_;
    showFetchedRows(true);
    // Rows shown earlier mean the user may have moved already, so the current row is then left
    // where it is.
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

void Query::openEnded(Database& db, const Request& r)
{
    // The database has given the connection back, its use kept for an open that succeeded.
    request_ = nullptr;
    openRun_.reset();
    // Moved out before any signal is emitted, so that a handler which starts another open can set
    // a new done_ without this one overwriting or calling it.
    Done done = std::move(done_);
    done_ = nullptr;
    const bool succeeded = r.outcome() == Request::Outcome::Succeeded;
    // Read before finishOpen, which resets shownRows_ to 0 when the open failed.
    const bool wasShowing = shownRows_ > 0;
    finishOpen(db, succeeded);
    if (!succeeded) {
        emit closed();
        if (wasShowing)
            emit currentChanged(-1);
    }
    if (done)
        done(r);
}

void Query::stopRequest()
{
    if (request_)
        request_->stop(); // its end comes through openEnded
}

int Query::fetchedRows() const
{
    return rows_ ? rows_->rowCount() : 0;
}

void Query::discardRows()
{
    // The next open frees the list on its own thread.
    if (rows_)
        retired_ = std::move(rows_);
    shownRows_ = 0;
    recNo_ = -1;
    for (Field* f : fields_)
        f->setSlot(-1);
}

void Query::close()
{
    // Rows, slots and registration stay until the stopped request ends and openEnded clears them,
    // so opening() can still be true when this returns.
    if (openRun_) {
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
        // Ends the use of the connection that was kept when the open succeeded.
        db->release();
    }
    emit closed();
    emit currentChanged(-1);
}

void Query::execSql()
{
    // The database and the text are obtained before the connection is borrowed, so an error in
    // either leaves nothing to give back.
    Database& db = findDatabase();
    const std::string text = statementText();
    Database::Loan loan = db.lend();
    RequestWorker::Result result =
        RequestWorker::run(std::move(loan.connection),
                           Database::afterLogin(std::move(loan.login), [text](RequestContext& context) {
                               runStatement(context, text);
                           }));
    // No rows stay open afterwards, so the use of the connection is not kept even on success.
    db.giveBack(std::move(result.connection), false);
    if (result.failure)
        std::rethrow_exception(result.failure);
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

void Query::beginCalculation(const RowStore& rows, int row)
{
    calculation_.rows = &rows;
    calculation_.row = row;
    calculation_.texts.resize(calculatedFields_.size());
    // Emptied one by one, so that a field the handler skips does not show the previous row's text.
    for (std::optional<std::string>& text : calculation_.texts)
        text.reset();
    calculating_ = true;
}

void Query::endCalculation() noexcept
{
    calculating_ = false;
}

// The position also indexes calculation_.texts, which follows the same order. A data field, or a
// field of another query, gives -1.
int Query::calculatedIndex(const Field& f) const
{
    const auto it = std::find(calculatedFields_.begin(), calculatedFields_.end(), &f);
    return it == calculatedFields_.end() ? -1 : static_cast<int>(it - calculatedFields_.begin());
}

const std::optional<std::string>* Query::calculatedText(const Field& f) const
{
    const int i = calculatedIndex(f);
    return i < 0 ? nullptr : &calculation_.texts[static_cast<size_t>(i)];
}

Record Query::readRow() const
{
    if (calculating_)
        return Record(calculation_.rows, calculation_.row);
    return hasRow() ? record(recNo_) : Record();
}

bool Query::valueIsNull(const Field& f) const
{
    // The value being calculated is not in the store yet, so it is read from the texts written so
    // far; one not yet written counts as null.
    if (calculating_ && f.calculated()) {
        const std::optional<std::string>* text = calculatedText(f);
        return !text || !*text;
    }
    return readRow().isNull(f);
}

int32_t Query::valueAsInteger(const Field& f) const
{
    // A calculated field gives 0 here even after the handler has written "12" to it; its text is
    // available through valueAsString.
    if (calculating_ && f.calculated())
        return 0;
    return readRow().asInteger(f);
}

std::string Query::valueAsString(const Field& f) const
{
    if (calculating_ && f.calculated()) {
        const std::optional<std::string>* text = calculatedText(f);
        return text && *text ? **text : std::string();
    }
    return readRow().asString(f);
}

void Query::setCalculatedValue(const Field& f, std::string_view text)
{
    const int i = calculating_ ? calculatedIndex(f) : -1;
    if (i < 0)
        throw Error(prefix() + "Field '" + f.fieldName() + "' is not part of the row being calculated.");
    // Most texts are no longer in bytes than the field is in characters: those need no counting.
    calculation_.texts[static_cast<size_t>(i)].emplace(
        text.size() <= static_cast<size_t>(std::max(f.size(), 0)) ? text : cutToCharacters(text, f.size()));
}

int Query::recordCount() const
{
    return (active_ || openRun_) && rows_ ? shownRows_ : 0;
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
    // Both flags are cleared even when the row lands on an end. With 5 rows, 9 becomes row 4 and
    // eof() is still false.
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

// Arriving on the last row does not set eof_; only a further step does. With 3 rows, next() from
// row 1 goes to row 2, and the call after that stays there and sets eof_, so a loop until eof()
// visits the last row too.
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
    // The count is asked first because discardRows leaves the flags as they were, and a closed
    // query must report both ends.
    return recordCount() == 0 || eof_;
}

bool Query::bof() const
{
    return recordCount() == 0 || bof_;
}

} // namespace db
