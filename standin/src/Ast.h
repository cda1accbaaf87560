#pragma once
// The parsed form of the T-SQL subset the stand-in runs.

#include "Engine.h"
#include "Lexer.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace standin {

struct TypeSpec
{
    SqlType type = SqlType::Int;
    int length = 0;
    bool lengthGiven = false;
    std::string name; // as written, lower case ("smallint", "char")
};

enum class ExprKind
{
    Literal,  // token says which: Integer, Float, String, NString, Binary, or Name "null"
    Column,   // parts: [db.][schema.][table.]column
    Variable, // @x or @@x
    Unary,    // op: "-", "+", "~"
    Binary,   // op: "+", "-", "*", "/", "%", "&", "|", "^"
    Function, // name(args); star for count(*)
    Convert,  // convert(type, arg[, style]) and cast(arg as type)
    Case,     // CASE [operand] WHEN .. THEN .. [ELSE ..] END
    // Search conditions:
    Compare, // op: "=", "<>", "<", ">", "<=", ">="
    And,
    Or,
    Not,
    IsNull,  // negated: IS NOT NULL
    Like,    // negated: NOT LIKE; args[0] LIKE args[1] [ESCAPE args[2]]
    In,      // args[0] IN (args[1..])
    Between, // args[0] BETWEEN args[1] AND args[2]
};

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

struct Expr
{
    ExprKind kind = ExprKind::Literal;
    Token token; // the first token, for messages and literal values
    std::string op;
    std::vector<std::string> parts; // Column
    std::string name;               // Function (lower case)
    bool star = false;              // count(*)
    bool distinct = false;          // count(distinct x)
    bool negated = false;
    TypeSpec typeSpec;         // Convert
    std::vector<ExprPtr> args; // operands, function arguments; Case: [operand], when, then, ..., [else]
    bool caseHasOperand = false;
    bool caseHasElse = false;
};

struct SelectItem
{
    ExprPtr expr;                           // null for * and t.*
    std::vector<std::string> starQualifier; // t.* -> {"t"}
    std::string alias;
    bool hasAlias = false;
    Token token;
};

enum class JoinKind
{
    Comma,
    Inner,
    Left,
    Right,
    Cross,
};

struct TableRef
{
    std::vector<std::string> parts; // [db.][schema.]table; an empty schema ("db..t") stays ""
    std::string alias;
    Token token;
    JoinKind join = JoinKind::Comma;
    ExprPtr on;
    bool function = false;     // a table-valued function: name(args)
    std::vector<ExprPtr> args; // its arguments
    std::string written() const; // "a.b.c" as the user named it, for messages
};

struct OrderItem
{
    ExprPtr expr;
    bool descending = false;
};

struct SelectStmt
{
    bool distinct = false;
    std::optional<int64_t> top;
    std::vector<SelectItem> items;
    std::vector<TableRef> from;
    ExprPtr where;
    std::vector<ExprPtr> groupBy;
    ExprPtr having;
    std::vector<OrderItem> orderBy;
};

struct InsertStmt
{
    TableRef table;
    std::vector<Token> columns;
    std::vector<std::vector<ExprPtr>> rows;
    std::unique_ptr<SelectStmt> select;
};

struct UpdateStmt
{
    TableRef table;
    std::vector<std::pair<Token, ExprPtr>> assignments;
    ExprPtr where;
};

struct DeleteStmt
{
    TableRef table;
    ExprPtr where;
};

enum class StmtKind
{
    Select,
    Insert,
    Update,
    Delete,
    Set,
    Use,
    Kill,
    BeginTran,
    Commit,
    Rollback,
    Print,
    Exec,
    Dbcc,
};

struct Statement
{
    StmtKind kind = StmtKind::Select;
    int line = 1;
    Token first;
    std::unique_ptr<SelectStmt> select;
    std::unique_ptr<InsertStmt> insert;
    std::unique_ptr<UpdateStmt> update;
    std::unique_ptr<DeleteStmt> remove;
    // SET: the option words in lower case and the value as written; USE: the database name;
    // EXEC: the procedure's name.
    std::vector<std::string> setOptions;
    std::string setValue;
    std::string name;
    Token nameToken;
    // KILL: the literal session id; statusOnly for WITH STATUSONLY. DBCC: the command in lower case in
    // name, its session id in killSpid (ownSession for @@SPID), noInfoMessages for WITH NO_INFOMSGS.
    int64_t killSpid = 0;
    bool statusOnly = false;
    bool ownSession = false;
    bool noInfoMessages = false;
    ExprPtr printExpr;
};

} // namespace standin
