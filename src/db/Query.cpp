#include "db/Query.h"

#include "db/Database.h"
#include "db/Error.h"
#include "db/Field.h"
#include "db/Odbc.h"
#include "db/RowStore.h"
#include "db/Session.h"
#include "db/Text.h"

#include <algorithm>
#include <cctype>
#include <cstring>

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
    const Field* field = nullptr;
    bool text = false;
    size_t width = 0; // bytes per row
    std::vector<char> data;
    std::vector<SQLLEN> indicators;
};

// Text columns are read as UTF-16: two bytes per unit, and a terminator.
constexpr size_t kMaxTextBytes = 64 * 1024;
constexpr size_t kFetchBufferBytes = 1024 * 1024;

} // namespace

Query::Query(QObject* owner) : QObject(owner) {}

Query::~Query()
{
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
    for (Field* f : fields_)
        if (f->fieldName().size() == name.size() && equalsIgnoreCase(f->fieldName(), name))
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

void Query::open()
{
    if (active_)
        return;
    Database& db = findDatabase();
    const std::string text = statementText();
    db.registerQuery(this);
    odbc::Connection* connection = nullptr;
    try {
        connection = &db.acquire();
    } catch (...) {
        db.unregisterQuery(this);
        throw;
    }
    try {
        odbc::Statement statement(*connection);
        odbc::runWithDeadline(statement, connection->queryTimeoutSeconds(), [&] {
            if (!statement.execDirect(text))
                throw Error(prefix() + "The statement returned no result set to open.");
            fetchAll(statement.get());
            statement.drainResults();
        });
    } catch (...) {
        discardRows();
        db.release(connection->dead());
        db.unregisterQuery(this);
        throw;
    }
    database_ = &db;
    active_ = true;
    recNo_ = rows_->rowCount() > 0 ? 0 : -1;
    bof_ = true;
    eof_ = rows_->rowCount() == 0;
    emit opened();
    emit currentChanged(recNo_);
}

void Query::discardRows()
{
    rows_.reset();
    calculating_ = false;
    recNo_ = -1;
    for (Field* f : fields_)
        f->setSlot(-1);
}

void Query::close()
{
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
    odbc::Connection& connection = db.acquire();
    try {
        odbc::Statement statement(connection);
        odbc::runWithDeadline(statement, connection.queryTimeoutSeconds(), [&] {
            statement.execDirect(text);
            statement.drainResults();
        });
    } catch (...) {
        db.release(connection.dead());
        throw;
    }
    db.release();
}

void Query::fetchAll(void* statementHandle)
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

    // Data fields take the first slots in their declared order, calculated fields the last ones.
    std::vector<bool> slotIsText;
    std::vector<ColumnBuffer> buffers;
    for (Field* f : fields_) {
        if (f->calculated())
            continue;
        auto it = std::find_if(columns.begin(), columns.end(),
                               [&](const ColumnInfo& c) { return equalsIgnoreCase(c.name, f->fieldName()); });
        if (it == columns.end())
            throw Error(prefix() + "Field '" + f->fieldName() +
                        "' has no column of that name in the result.");
        bool wantText = !f->isNumeric();
        if (wantText ? !isTextType(it->type) : !isIntegerType(it->type))
            throw Error(prefix() + "Field '" + f->fieldName() + "' is declared as " +
                        (wantText ? "text" : "a whole number") + " but its column holds " +
                        kindWord(it->type) + ".");
        ColumnBuffer b;
        b.column = static_cast<SQLUSMALLINT>(it - columns.begin() + 1);
        b.field = f;
        b.text = wantText;
        b.width = wantText
                      ? (it->size == 0 ? kMaxTextBytes
                                       : std::min<size_t>((it->size + 1) * sizeof(SQLWCHAR), kMaxTextBytes))
                      : sizeof(SQLINTEGER);
        f->setSlot(static_cast<int>(slotIsText.size()));
        slotIsText.push_back(wantText);
        buffers.push_back(std::move(b));
    }
    calcFields_.clear();
    for (Field* f : fields_)
        if (f->calculated()) {
            f->setSlot(static_cast<int>(slotIsText.size()));
            slotIsText.push_back(true);
            calcFields_.push_back(f);
        }
    calcValues_.assign(calcFields_.size(), {});
    calcWritten_.assign(calcFields_.size(), false);
    rows_ = std::make_unique<RowStore>(slotIsText);

    size_t rowBytes = sizeof(SQLUSMALLINT);
    for (const ColumnBuffer& b : buffers)
        rowBytes += b.width + sizeof(SQLLEN);
    const size_t blockRows = std::clamp<size_t>(kFetchBufferBytes / rowBytes, 64, 1024);
    SQLULEN fetched = 0;
    std::vector<SQLUSMALLINT> status(blockRows);
    odbc::check(
        SQLSetStmtAttr(h, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0),
        SQL_HANDLE_STMT, h, "Preparing the fetch");
    odbc::check(SQLSetStmtAttr(h, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(blockRows), 0),
                SQL_HANDLE_STMT, h, "Preparing the fetch");
    odbc::check(SQLSetStmtAttr(h, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_HANDLE_STMT, h,
                "Preparing the fetch");
    odbc::check(SQLSetStmtAttr(h, SQL_ATTR_ROW_STATUS_PTR, status.data(), 0), SQL_HANDLE_STMT, h,
                "Preparing the fetch");
    for (ColumnBuffer& b : buffers) {
        b.data.resize(b.width * blockRows);
        b.indicators.resize(blockRows);
        odbc::check(SQLBindCol(h, b.column, b.text ? SQL_C_WCHAR : SQL_C_SLONG, b.data.data(),
                               static_cast<SQLLEN>(b.width), b.indicators.data()),
                    SQL_HANDLE_STMT, h, "Binding the result");
    }

    std::string utf8;
    std::vector<char16_t> units(kMaxTextBytes / sizeof(char16_t));
    while (odbc::check(SQLFetchScroll(h, SQL_FETCH_NEXT, 0), SQL_HANDLE_STMT, h, "Reading the result",
                       true) != SQL_NO_DATA) {
        for (size_t r = 0; r < fetched; ++r) {
            if (status[r] == SQL_ROW_ERROR)
                throw odbc::diagnostics(SQL_HANDLE_STMT, h, "Reading the result");
            rows_->addRow();
            for (const ColumnBuffer& b : buffers) {
                SQLLEN ind = b.indicators[r];
                int slot = b.field->slot();
                if (ind == SQL_NULL_DATA) {
                    if (b.text)
                        rows_->appendText(slot, {}, true);
                    continue;
                }
                if (!b.text) {
                    SQLINTEGER v;
                    std::memcpy(&v, b.data.data() + r * b.width, sizeof v);
                    rows_->setInt(slot, v);
                    continue;
                }
                if (ind < 0 || static_cast<size_t>(ind) + sizeof(SQLWCHAR) > b.width)
                    throw Error(prefix() + "The value of field '" + b.field->fieldName() +
                                "' is longer than the " + std::to_string(b.width / sizeof(SQLWCHAR) - 1) +
                                " characters the engine reads.");
                // Read as UTF-16 and turned into UTF-8 here: cheaper than the driver's iconv.
                utf8.clear();
                size_t n = static_cast<size_t>(ind) / sizeof(SQLWCHAR);
                std::memcpy(units.data(), b.data.data() + r * b.width, n * sizeof(char16_t));
                size_t blanks = 0;
                while (n > 0 && units[n - 1] == u' ') {
                    --n;
                    ++blanks;
                }
                appendUtf8(units.data(), n, utf8);
                rows_->appendTrimmedText(slot, utf8, blanks);
            }
            calculateRow();
        }
    }
}

void Query::calculateRow()
{
    if (calcFields_.empty() && !onCalcFields)
        return;
    for (size_t i = 0; i < calcFields_.size(); ++i) {
        calcValues_[i].clear();
        calcWritten_[i] = false;
    }
    if (onCalcFields) {
        struct Calculating
        {
            Query& q;
            int savedRecNo;
            ~Calculating()
            {
                q.calculating_ = false;
                q.recNo_ = savedRecNo;
            }
        } guard{*this, recNo_};
        calculating_ = true;
        recNo_ = rows_->rowCount() - 1;
        onCalcFields(*this);
    }
    for (size_t i = 0; i < calcFields_.size(); ++i)
        rows_->appendText(calcFields_[i]->slot(), calcValues_[i], !calcWritten_[i]);
}

int Query::calcIndex(const Field& f) const
{
    for (size_t i = 0; i < calcFields_.size(); ++i)
        if (calcFields_[i] == &f)
            return static_cast<int>(i);
    return -1;
}

bool Query::hasRow() const
{
    return rows_ && recNo_ >= 0 && recNo_ < rows_->rowCount();
}

bool Query::valueIsNull(const Field& f) const
{
    if (f.slot() < 0 || !hasRow())
        return true;
    if (calculating_ && f.calculated()) {
        int i = calcIndex(f);
        return i < 0 || !calcWritten_[static_cast<size_t>(i)];
    }
    return rows_->isNull(recNo_, f.slot());
}

int32_t Query::valueAsInteger(const Field& f) const
{
    if (!f.isNumeric() || valueIsNull(f))
        return 0;
    return rows_->intAt(recNo_, f.slot());
}

std::string Query::valueAsString(const Field& f) const
{
    if (valueIsNull(f))
        return {};
    if (calculating_ && f.calculated())
        return calcValues_[static_cast<size_t>(calcIndex(f))];
    return rows_->textAt(recNo_, f.slot());
}

void Query::setCalculatedValue(const Field& f, const std::string& text)
{
    int i = calcIndex(f);
    if (i < 0)
        throw Error(prefix() + "Field '" + f.fieldName() + "' is not part of the row being calculated.");
    calcValues_[static_cast<size_t>(i)] = std::string(cutToCharacters(text, f.size()));
    calcWritten_[static_cast<size_t>(i)] = true;
}

int Query::recordCount() const
{
    return active_ && rows_ ? rows_->rowCount() : 0;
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
