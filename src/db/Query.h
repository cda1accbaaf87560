#pragma once
#include "db/Database.h"
#include "db/Param.h"
#include "db/PointerList.h"
#include "db/Record.h"
#include "db/StatementText.h"

#include <QObject>
#include <array>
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
class OpenRun;
class Request;
class RowStore;

/// A statement on a named Database. open() runs a select and stands on the first row; execSql()
/// runs a statement without rows. The rows are held compactly and can be walked either way.
///
/// openInBackground() does the same on a worker (Database::runInBackground), so that the caller's
/// thread goes on meanwhile. While an open runs, the rows read so far are part of the
/// query: rowsFetched() tells when more have been added, the first ones at once and then a few
/// times a second, and opened() when the list is complete.
///
/// The handler of the calculated fields runs for each row as it is stored, on the thread that
/// stores it, and is handed a query of that thread's own that stands on that row (CalculatedRow):
/// the fields it reads and writes by name are those of the row being stored.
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
    const std::vector<std::string>& sql() const { return statement_.lines(); }
    void clearSql();
    void addSql(const std::string& line);
    /// The text the server receives: every line followed by CR LF, with parameters as literals.
    std::string statementText() const;

    const std::vector<Param>& params() const { return statement_.params(); }
    /// Case ignored; throws db::Error for a name the statement does not have.
    Param& paramByName(const std::string& name);

    /// Called for each row read into the row store, after the calculated fields were emptied.
    std::function<void(Query&)> onCalcFields;

    bool active() const { return active_; }
    /// Runs the select and returns when every row is read; throws db::Error and stays closed on failure.
    void open();
    /// open() on a worker; done follows once on this thread whatever the outcome, also when the open
    /// is stopped or the query closed meanwhile. A failed or cancelled open leaves the query closed,
    /// with no rows. What fails before anything is sent
    /// (no such database, a parameter without value, Params that cannot be used) throws here.
    void openInBackground(Done done);
    /// True while an openInBackground() has not ended.
    bool opening() const { return openRun_ != nullptr; }
    /// Closes the query; an open still running is stopped first (its done follows, cancelled).
    void close();
    void execSql();
    /// The open running in the background, or nullptr.
    Request* request() const { return request_; }
    /// Ends the open running in the background now; its done follows, cancelled.
    void stopRequest();
    /// Rows read so far by the open running in the background, also those not yet in recordCount().
    int fetchedRows() const;

    const std::vector<Field*>& fields() const { return fields_.items(); }
    /// Case ignored; throws db::Error naming the field when there is none.
    Field& fieldByName(std::string_view name) const
    {
        // A field a calculated-fields handler has asked for before is found here, without a call.
        if (calculating_ && !name.empty()) {
            const CalculationLookup& found = calculationLookups_[calculationLookupSlot(name)];
            if (found.field && found.name == name)
                return *found.field;
        }
        return searchedFieldByName(name);
    }
    Field* findField(std::string_view name) const;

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
    /// True while the query stands for a row being calculated (CalculatedRow's query).
    bool calculating() const { return calculating_; }
    const RowStore* rows() const { return rows_.get(); }
    /// The same rows for a reader on another thread, which keeps them while it reads, whatever the
    /// query does meanwhile.
    std::shared_ptr<const RowStore> sharedRows() const { return rows_; }
    // For CalculatedRow: the query stands on that row of the store, its calculated fields empty,
    // until endCalculation(); then calculatedTexts() holds what the handler wrote.
    void beginCalculation(const RowStore& rows, int row);
    void endCalculation() noexcept;
    const std::vector<std::optional<std::string>>& calculatedTexts() const { return calculation_.texts; }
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
    std::string prefix() const;
    Database& findDatabase() const;
    std::shared_ptr<OpenRun> prepareOpen();
    /// The open's steps on the query's thread: the query on its database's list while start takes a
    /// use of its connection, the run's empty row store as the query's.
    void beginOpen(Database& db, const OpenRun& run, const std::function<void()>& start);
    void showFetchedRows(bool complete);
    /// The open has ended and its connection is back (its use kept when it succeeded).
    void finishOpen(Database& db, bool succeeded);
    void openEnded(Database& db, const Request& r);
    void discardRows();
    bool hasRow() const;
    void moveTo(int row);
    /// The row that field reads see: the one being calculated, else the current one.
    Record readRow() const;
    int calculatedIndex(const Field& f) const;
    const std::optional<std::string>* calculatedText(const Field& f) const;

    std::string databaseName_;
    Database* database_ = nullptr; // while open
    StatementText statement_;
    PointerList<Field> fields_;
    PointerList<const Field> calculatedFields_; // those of fields_ that are calculated, in order
    std::shared_ptr<RowStore> rows_;            // shared with the thread that fetches them
    std::shared_ptr<RowStore> retired_;         // the rows of the list last closed
    int shownRows_ = 0;                         // the rows that recordCount() gives
    bool active_ = false;
    int recNo_ = -1;
    bool eof_ = true;
    bool bof_ = true;
    // The open in the background (its database's, until its end) and what follows it.
    Request* request_ = nullptr;
    std::shared_ptr<OpenRun> openRun_;
    Done done_;
    std::chrono::steady_clock::time_point lastGrowth_;
    // The row being calculated, while calculating_.
    struct Calculation
    {
        const RowStore* rows = nullptr;
        int row = -1;
        std::vector<std::optional<std::string>> texts; // in the order of the calculated fields
    };
    Calculation calculation_;
    bool calculating_ = false;
    // Fields found by their exact name while a row is calculated: a handler asks for the same few
    // names for every row. Placed by the name's length and last letter, each checked against the
    // name asked for; emptied whenever a field comes or goes.
    struct CalculationLookup
    {
        Field* field = nullptr;
        std::string_view name; // the field's own, which never changes
    };
    static constexpr size_t kCalculationLookups = 16;
    static size_t calculationLookupSlot(std::string_view name)
    {
        return (name.size() * 7 + static_cast<unsigned char>(name.back())) % kCalculationLookups;
    }
    Field& searchedFieldByName(std::string_view name) const;
    mutable std::array<CalculationLookup, kCalculationLookups> calculationLookups_{};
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
