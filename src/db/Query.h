#pragma once
#include "db/Database.h"
#include "db/Record.h"

#include <QObject>
#include <QPointer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace db {

namespace odbc {
class Connection;
}
class Field;
class Request;
class RequestContext;
class RowStore;

/// A `:name` parameter of a query. Only integers are supported: they are written into the statement
/// text as decimal literals (a real server rejects KILL with a bound parameter).
class Param
{
public:
    explicit Param(std::string name) : name_(std::move(name)) {}
    const std::string& name() const { return name_; }
    void setAsInteger(int32_t value) { value_ = value; }
    bool isNull() const { return !value_.has_value(); }
    std::optional<int32_t> value() const { return value_; }

private:
    std::string name_;
    std::optional<int32_t> value_;
};

/// A statement on a named Database. open() runs a select and stands on the first row; execSql()
/// runs a statement without rows. The rows are held compactly and can be walked either way.
///
/// openInBackground() and execSqlInBackground() do the same on a thread of their own, so that the
/// caller's thread goes on meanwhile. While an open runs, the rows read so far are part of the
/// query: rowsFetched() tells when more have been added, the first ones at once and then a few
/// times a second, and opened() when the list is complete. The handler of the calculated fields
/// then runs on that other thread; the fields it reads and writes by name are those of the row
/// being calculated there, whatever row the query stands on meanwhile.
class Query : public QObject
{
    Q_OBJECT
public:
    /// Called on the query's thread when a request run in the background has ended.
    using Done = std::function<void(const Request&)>;

    explicit Query(QObject* owner = nullptr);
    ~Query() override;

    const std::string& databaseName() const { return databaseName_; }
    void setDatabaseName(const std::string& name) { databaseName_ = name; }

    /// The statement as lines. Each change closes the query and rebuilds the parameters from the text.
    const std::vector<std::string>& sql() const { return sql_; }
    void clearSql();
    void addSql(const std::string& line);
    /// The text the server receives: every line followed by CR LF, with parameters as literals.
    std::string statementText() const;

    const std::vector<Param>& params() const { return params_; }
    /// Case ignored; throws db::Error for a name the statement does not have.
    Param& paramByName(const std::string& name);

    /// Called for each row read into the row store, after the calculated fields were emptied.
    std::function<void(Query&)> onCalcFields;

    bool active() const { return active_; }
    /// Runs the select and returns when every row is read; throws db::Error and stays closed on failure.
    void open();
    /// open() on a thread of its own; done follows on this thread whatever the outcome. A failed or
    /// cancelled open leaves the query closed, with no rows. What fails before anything is sent
    /// (no such database, a parameter without value, Params that cannot be used) throws here.
    void openInBackground(Done done);
    /// True while an openInBackground() has not ended.
    bool opening() const { return openJob_ != nullptr; }
    /// Closes the query; an open still running is stopped first (its done follows, cancelled).
    void close();
    void execSql();
    /// execSql() on a thread of its own; done follows on this thread whatever the outcome.
    void execSqlInBackground(Done done);
    /// The request running in the background, or nullptr.
    Request* request() const { return request_; }
    /// Ends the request running in the background now; its done follows, cancelled.
    void stopRequest();
    /// Rows read so far by the open running in the background, also those not yet in recordCount().
    int fetchedRows() const;

    const std::vector<Field*>& fields() const { return fields_; }
    /// Case ignored; throws db::Error naming the field when there is none.
    Field& fieldByName(const std::string& name) const;
    Field* findField(const std::string& name) const;

    // Rows.
    /// The rows of the open query, and while it opens those fetched so far.
    int recordCount() const;
    /// A row read where it lies, without moving the current record; empty outside recordCount().
    Record record(int row) const;
    bool isEmpty() const { return recordCount() == 0; }
    /// Current row, 0-based; -1 when closed or empty.
    int recNo() const { return recNo_; }
    void setRecNo(int row);
    void first();
    void last();
    void next();
    void prior();
    bool eof() const;
    bool bof() const;

    // For Field. A field enters its query's list when made and leaves it when destroyed; a query that
    // goes first detaches the fields it still has. Query and Field point at each other on purpose (a
    // field is declared on its query and found through it by name); nothing else calls these.
    void registerField(Field* f);
    void unregisterField(Field* f);
    /// True on the thread that calculates a row of this query, while it does.
    bool calculating() const;
    const RowStore* rows() const { return rows_.get(); }
    bool valueIsNull(const Field& f) const;
    int32_t valueAsInteger(const Field& f) const;
    std::string valueAsString(const Field& f) const;
    void setCalculatedValue(const Field& f, std::string_view text);

signals:
    /// openInBackground() has started: the query holds no rows yet.
    void openingStarted();
    /// Rows first..last have joined recordCount() while the query opens.
    void rowsFetched(int first, int last);
    /// The open has ended with the complete list.
    void opened();
    /// An open query has closed, or an open in the background ended without opening.
    void closed();
    void currentChanged(int row);

private:
    struct OpenJob;
    struct CalcRow;

    std::string joinedSql() const;
    void rebuildParams();
    std::string prefix() const;
    Database& findDatabase() const;
    static const CalcRow* calcRowOf(const Query* q);
    std::shared_ptr<OpenJob> prepareOpen();
    /// The open's steps on the query's thread: the query on its database's list, a use of its
    /// connection, the job's empty row store as the query's.
    Database::Loan beginOpen(Database& db, const OpenJob& job);
    static void runOpen(OpenJob& job, RequestContext& context);
    static void fetchAll(void* statementHandle, OpenJob& job, RequestContext& context);
    static void calculateRow(OpenJob& job, CalcRow& calc);
    void showFetchedRows(bool complete);
    void finishOpen(Database& db, std::unique_ptr<odbc::Connection> connection, bool succeeded);
    void openEnded();
    void execEnded();
    void discardRows();
    bool hasRow() const;
    void moveTo(int row);

    std::string databaseName_;
    Database* database_ = nullptr; // while open
    std::vector<std::string> sql_;
    std::vector<Param> params_;
    std::vector<Field*> fields_;
    std::shared_ptr<RowStore> rows_;             // shared with the thread that fetches them
    std::shared_ptr<const RowStore> retired_;    // the rows of the list last closed
    int shownRows_ = 0;              // the rows that recordCount() gives
    bool active_ = false;
    int recNo_ = -1;
    bool eof_ = true;
    bool bof_ = true;
    // The request in the background and what it belongs to.
    Request* request_ = nullptr;
    std::shared_ptr<OpenJob> openJob_;
    QPointer<Database> requestDatabase_;
    Done done_;
    std::chrono::steady_clock::time_point lastGrowth_;
};

/// Joins a query to a view. No setting but the data set.
class DataSource : public QObject
{
    Q_OBJECT
public:
    explicit DataSource(QObject* owner = nullptr) : QObject(owner) {}
    Query* dataSet() const { return dataSet_; }
    void setDataSet(Query* q) { dataSet_ = q; }

private:
    Query* dataSet_ = nullptr;
};

} // namespace db
