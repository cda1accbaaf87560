#pragma once
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace db {

class Database;
class Field;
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
class Query : public QObject
{
    Q_OBJECT
public:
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
    void open();
    void close();
    void execSql();

    const std::vector<Field*>& fields() const { return fields_; }
    /// Case ignored; throws db::Error naming the field when there is none.
    Field& fieldByName(const std::string& name) const;
    Field* findField(const std::string& name) const;

    // Rows.
    int recordCount() const;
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
    bool calculating() const { return calculating_; }
    const RowStore* rows() const { return rows_.get(); }
    RowStore* rows() { return rows_.get(); }
    bool valueIsNull(const Field& f) const;
    int32_t valueAsInteger(const Field& f) const;
    std::string valueAsString(const Field& f) const;
    void setCalculatedValue(const Field& f, const std::string& text);

signals:
    void opened();
    void closed();
    void currentChanged(int row);

private:
    std::string joinedSql() const;
    void rebuildParams();
    std::string prefix() const;
    Database& findDatabase() const;
    void discardRows();
    void fetchAll(void* statementHandle);
    void calculateRow();
    int calcIndex(const Field& f) const;
    bool hasRow() const;
    void moveTo(int row);

    std::string databaseName_;
    Database* database_ = nullptr; // while open
    std::vector<std::string> sql_;
    std::vector<Param> params_;
    std::vector<Field*> fields_;
    std::unique_ptr<RowStore> rows_;
    bool active_ = false;
    bool calculating_ = false;
    int recNo_ = -1;
    bool eof_ = true;
    bool bof_ = true;
    std::vector<Field*> calcFields_;
    std::vector<std::string> calcValues_; // the row being calculated
    std::vector<bool> calcWritten_;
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
