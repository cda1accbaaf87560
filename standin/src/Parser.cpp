#include "Parser.h"

#include "Catalog.h"
#include "SqlTypes.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace standin {

namespace {

// T-SQL's reserved keywords; a plain name spelled like one of them is never an identifier.
constexpr std::string_view kReserved[] = {"add",
                                          "all",
                                          "alter",
                                          "and",
                                          "any",
                                          "as",
                                          "asc",
                                          "authorization",
                                          "backup",
                                          "begin",
                                          "between",
                                          "break",
                                          "browse",
                                          "bulk",
                                          "by",
                                          "cascade",
                                          "case",
                                          "check",
                                          "checkpoint",
                                          "close",
                                          "clustered",
                                          "coalesce",
                                          "collate",
                                          "column",
                                          "commit",
                                          "compute",
                                          "constraint",
                                          "contains",
                                          "containstable",
                                          "continue",
                                          "convert",
                                          "create",
                                          "cross",
                                          "current",
                                          "current_date",
                                          "current_time",
                                          "current_timestamp",
                                          "current_user",
                                          "cursor",
                                          "database",
                                          "dbcc",
                                          "deallocate",
                                          "declare",
                                          "default",
                                          "delete",
                                          "deny",
                                          "desc",
                                          "disk",
                                          "distinct",
                                          "distributed",
                                          "double",
                                          "drop",
                                          "dump",
                                          "else",
                                          "end",
                                          "errlvl",
                                          "escape",
                                          "except",
                                          "exec",
                                          "execute",
                                          "exists",
                                          "exit",
                                          "external",
                                          "fetch",
                                          "file",
                                          "fillfactor",
                                          "for",
                                          "foreign",
                                          "freetext",
                                          "freetexttable",
                                          "from",
                                          "full",
                                          "function",
                                          "goto",
                                          "grant",
                                          "group",
                                          "having",
                                          "holdlock",
                                          "identity",
                                          "identity_insert",
                                          "identitycol",
                                          "if",
                                          "in",
                                          "index",
                                          "inner",
                                          "insert",
                                          "intersect",
                                          "into",
                                          "is",
                                          "join",
                                          "key",
                                          "kill",
                                          "left",
                                          "like",
                                          "lineno",
                                          "load",
                                          "merge",
                                          "national",
                                          "nocheck",
                                          "nonclustered",
                                          "not",
                                          "null",
                                          "nullif",
                                          "of",
                                          "off",
                                          "offsets",
                                          "on",
                                          "open",
                                          "opendatasource",
                                          "openquery",
                                          "openrowset",
                                          "openxml",
                                          "option",
                                          "or",
                                          "order",
                                          "outer",
                                          "over",
                                          "percent",
                                          "pivot",
                                          "plan",
                                          "precision",
                                          "primary",
                                          "print",
                                          "proc",
                                          "procedure",
                                          "public",
                                          "raiserror",
                                          "read",
                                          "readtext",
                                          "reconfigure",
                                          "references",
                                          "replication",
                                          "restore",
                                          "restrict",
                                          "return",
                                          "revert",
                                          "revoke",
                                          "right",
                                          "rollback",
                                          "rowcount",
                                          "rowguidcol",
                                          "rule",
                                          "save",
                                          "schema",
                                          "securityaudit",
                                          "select",
                                          "semantickeyphrasetable",
                                          "semanticsimilaritydetailstable",
                                          "semanticsimilaritytable",
                                          "session_user",
                                          "set",
                                          "setuser",
                                          "shutdown",
                                          "some",
                                          "statistics",
                                          "system_user",
                                          "table",
                                          "tablesample",
                                          "textsize",
                                          "then",
                                          "to",
                                          "top",
                                          "tran",
                                          "transaction",
                                          "trigger",
                                          "truncate",
                                          "try_convert",
                                          "tsequal",
                                          "union",
                                          "unique",
                                          "unpivot",
                                          "update",
                                          "updatetext",
                                          "use",
                                          "user",
                                          "values",
                                          "varying",
                                          "view",
                                          "waitfor",
                                          "when",
                                          "where",
                                          "while",
                                          "with",
                                          "within",
                                          "writetext",
                                          "cast"};

// Counts active guards, not parentheses. A value expression uses two levels, expr() and unary(),
// and each parenthesis adds two more, so PRINT with 63 nested parentheses reaches exactly 128 and
// one more fails.
constexpr int kMaxDepth = 128;

// The lambda takes unsigned char because std::tolower is undefined for negative values, which
// bytes of multi-byte characters can be where char is signed.
std::string lower(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

class Parser
{
public:
    explicit Parser(std::vector<Token> tokens) : t_(std::move(tokens)) {}

    // Reads statements until the End token; an empty batch, or one of semicolons alone, gives an
    // empty list.
    std::vector<Statement> batch()
    {
        std::vector<Statement> out;
        bool firstStatement = true;
        while (cur().kind != TokenKind::End) {
            if (acceptSymbol(";"))
                continue;
            // The flag permits a procedure call without EXEC and is dropped after one statement.
            // Semicolons in front of the first statement do not use it up.
            out.push_back(statement(firstStatement));
            firstStatement = false;
            // The semicolon is optional when the next word starts a statement: "select 1 select 2"
            // gives two statements, while "select 1 a b" fails at b, because a was already taken
            // as the alias.
            if (!acceptSymbol(";") && cur().kind != TokenKind::End && !atStatementStart())
                fail(cur());
        }
        return out;
    }

private:
    // ---- token helpers ----
    const Token& cur() const { return t_[pos_]; }
    // Clamped to the last token, so looking past the end sees End instead of reading outside the
    // vector.
    const Token& ahead(size_t k) const { return t_[std::min(pos_ + k, t_.size() - 1)]; }
    // The position never moves past End, which is why cur() needs no bounds check. The returned
    // reference stays valid after the step, as the vector itself is not changed.
    const Token& take()
    {
        const Token& t = t_[pos_];
        if (t.kind != TokenKind::End)
            ++pos_;
        return t;
    }

    // Only a plain name can match a keyword. [select] and "select" have the kind QuotedName and
    // stay identifiers.
    static bool isWord(const Token& t, std::string_view w)
    {
        return t.kind == TokenKind::Name && sameName(t.value, w);
    }
    static bool isSym(const Token& t, std::string_view s)
    {
        return t.kind == TokenKind::Symbol && t.value == s;
    }
    bool at(std::string_view w) const { return isWord(cur(), w); }
    bool atSymbol(std::string_view s) const { return isSym(cur(), s); }
    // Consumes the word if it is the current one and otherwise leaves the position alone, so calls
    // can be chained as alternatives or used for optional words.
    bool accept(std::string_view w)
    {
        if (!at(w))
            return false;
        take();
        return true;
    }
    bool acceptSymbol(std::string_view s)
    {
        if (!atSymbol(s))
            return false;
        take();
        return true;
    }
    // For words the grammar demands at this point; the error is reported at the token found in
    // their place.
    void expect(std::string_view w)
    {
        if (!accept(w))
            fail(cur());
    }
    void expectSymbol(std::string_view s)
    {
        if (!acceptSymbol(s))
            fail(cur());
    }

    // Decides where a statement ends when no semicolon follows, and whether an EXEC has arguments.
    // The words mirror the branches of statement(): a new statement kind needs its word here too,
    // or it cannot follow another one without a semicolon.
    bool atStatementStart() const
    {
        static constexpr std::array<std::string_view, 14> starts = {
            "select", "insert", "update",   "delete", "set",  "use",     "kill",
            "begin",  "commit", "rollback", "print",  "exec", "execute", "dbcc"};
        return std::any_of(starts.begin(), starts.end(), [&](std::string_view w) { return at(w); });
    }

    // Raises the syntax error for a token and does not return, which callers rely on after it.
    // Reserved words get error 156, other tokens 102.
    [[noreturn]] void fail(const Token& at) const
    {
        const Token* t = &at;
        // At the end of the batch there is no text to show, so the last real token is named:
        // "select 1 +" reports an error near '+'.
        if (t->kind == TokenKind::End && pos_ > 0)
            t = &t_[pos_ - 1];
        if (t->kind == TokenKind::End)
            throw sqlError(102, 15, "Incorrect syntax near ''.", t->line);
        // Strings and quoted names are shown without their delimiters, so N'abc' appears in the
        // message as abc.
        bool nameLike =
            t->kind == TokenKind::String || t->kind == TokenKind::NString || t->kind == TokenKind::QuotedName;
        std::string shown = nameLike ? t->value : t->text;
        if (t->kind == TokenKind::Name && isReservedWord(t->value))
            throw sqlError(156, 15, "Incorrect syntax near the keyword '" + shown + "'.", t->line);
        throw sqlError(102, 15, "Incorrect syntax near '" + shown + "'.", t->line);
    }

    // Bounds the recursion so that deeply nested input ends in error 191 instead of exhausting the
    // stack. The destructor gives the level back on normal return and when a syntax error unwinds
    // through the method, so a second attempt after backtracking starts from the right depth.
    struct DepthGuard
    {
        explicit DepthGuard(Parser& p) : parser(p)
        {
            if (++parser.depth_ > kMaxDepth)
                throw sqlError(
                    191, 15,
                    "Some part of your SQL statement is nested too deeply. Rewrite the query or break it "
                    "up into smaller queries.",
                    parser.cur().line);
        }
        ~DepthGuard() { --parser.depth_; }
        // A copy would lower the count a second time when destroyed.
        DepthGuard(const DepthGuard&) = delete;
        DepthGuard& operator=(const DepthGuard&) = delete;
        Parser& parser;
    };

    // A quoted name always qualifies, a plain one only when it is not reserved. This is what stops
    // an optional alias from swallowing words such as where or set.
    bool atIdentifier() const
    {
        const Token& t = cur();
        return t.kind == TokenKind::QuotedName || (t.kind == TokenKind::Name && !isReservedWord(t.value));
    }

    // Returns the name without brackets or quotes.
    std::string identifier()
    {
        if (!atIdentifier())
            fail(cur());
        return take().value;
    }

    // ---- statements ----
    Statement statement(bool first)
    {
        // Dispatches on the first word. Branches using accept() have consumed it before the rule
        // runs.
        Statement s;
        s.first = cur();
        s.line = cur().line;
        // Tested without consuming, because select() expects the word itself; INSERT ... SELECT
        // calls it in the same position.
        if (at("select")) {
            s.kind = StmtKind::Select;
            s.select = select();
        } else if (accept("insert")) {
            s.kind = StmtKind::Insert;
            s.insert = insert();
        } else if (accept("update")) {
            s.kind = StmtKind::Update;
            s.update = update();
        } else if (accept("delete")) {
            s.kind = StmtKind::Delete;
            s.remove = remove();
        } else if (accept("set")) {
            s.kind = StmtKind::Set;
            setStatement(s);
        } else if (accept("use")) {
            s.kind = StmtKind::Use;
            s.nameToken = cur();
            s.name = identifier();
        } else if (accept("kill")) {
            s.kind = StmtKind::Kill;
            kill(s);
        } else if (accept("dbcc")) {
            s.kind = StmtKind::Dbcc;
            dbcc(s);
        } else if (accept("begin")) {
            // BEGIN is taken only as the start of a transaction; BEGIN followed by another word is
            // a syntax error.
            if (!accept("tran") && !accept("transaction"))
                fail(cur());
            s.kind = StmtKind::BeginTran;
            // A transaction name is allowed and discarded, here and after COMMIT or ROLLBACK.
            if (atIdentifier())
                take();
        } else if (at("commit") || at("rollback")) {
            // The kind must be read before take() moves on from the word. TRAN, TRANSACTION and
            // WORK are all optional after it.
            s.kind = at("commit") ? StmtKind::Commit : StmtKind::Rollback;
            take();
            if (!accept("tran") && !accept("transaction"))
                accept("work");
            if (atIdentifier())
                take();
        } else if (accept("print")) {
            s.kind = StmtKind::Print;
            s.printExpr = expr();
        } else if (accept("exec") || accept("execute")) {
            s.kind = StmtKind::Exec;
            exec(s);
        } else if (first && atIdentifier()) {
            // The first statement of a batch may call a procedure without EXEC.
            s.kind = StmtKind::Exec;
            exec(s);
        } else {
            fail(cur());
        }
        return s;
    }

    // Keeps only the procedure's name. Arguments are parsed to find where the statement ends and
    // to report syntax errors, but their expressions are thrown away.
    void exec(Statement& s)
    {
        s.nameToken = cur();
        std::vector<std::string> parts = multipartName(false);
        std::string written;
        // Puts the parts together again with empty ones kept, so master..sp_who comes out as
        // written, though without any quoting.
        for (size_t i = 0; i < parts.size(); ++i)
            written += (i ? "." : "") + parts[i];
        s.name = written;
        // A call without arguments ends here; without this test the loop would demand an
        // expression.
        if (cur().kind == TokenKind::End || atSymbol(";") || atStatementStart())
            return;
        do {
            // Skips the "@name =" of a named argument, leaving its value to expr(). The look ahead
            // distinguishes it from a variable passed as the value.
            if (cur().kind == TokenKind::Variable && isSym(ahead(1), "=")) {
                take();
                take();
            }
            expr();
            accept("output");
            accept("out");
        } while (acceptSymbol(","));
    }

    // DBCC name [( integer | @@SPID )] [WITH NO_INFOMSGS]: the one form the stand-in answers (INPUTBUFFER) and
    // the bare name of any other, which the runner refuses as SQL Server refuses a DBCC it lacks.
    void dbcc(Statement& s)
    {
        s.nameToken = cur();
        // A quoted name is refused, but a reserved word would pass, since only the token kind is
        // checked.
        if (cur().kind != TokenKind::Name)
            fail(cur());
        s.name = lower(take().value);
        if (acceptSymbol("(")) {
            bool negative = false;
            // The minus is consumed only in front of an integer, so -@@spid fails at the minus
            // sign.
            if (atSymbol("-") && ahead(1).kind == TokenKind::Integer) {
                negative = true;
                take();
            }
            // The session's own number is not known while parsing, so the flag is set instead of
            // killSpid.
            if (cur().kind == TokenKind::Variable && lower(cur().text) == "@@spid") {
                take();
                s.ownSession = true;
            } else if (cur().kind == TokenKind::Integer) {
                s.killSpid = clampedInteger(take().text, negative);
            } else {
                fail(cur());
            }
            expectSymbol(")");
        }
        if (accept("with")) {
            if (!isWord(cur(), "no_infomsgs"))
                fail(cur());
            take();
            s.noInfoMessages = true;
        }
    }

    // An integer literal that the statement reports on itself when out of range; clamped so that its
    // text can say which.
    static int64_t clampedInteger(const std::string& digits, bool negative)
    {
        int64_t v = 0;
        for (char c : digits) {
            v = v * 10 + (c - '0');
            // Stopping here keeps the next multiplication far from overflow while the value is
            // still plainly out of range for a spid: 123456789012345 stops as 123456789012.
            if (v > 99999999999LL)
                break;
        }
        return negative ? -v : v;
    }

    // Reads KILL's number, with the minus as a token of its own, and the optional WITH STATUSONLY.
    // A range error is not raised here; the statement carries the number, clamped if very long.
    void kill(Statement& s)
    {
        s.nameToken = cur();
        bool negative = false;
        if (atSymbol("-") && ahead(1).kind == TokenKind::Integer) {
            negative = true;
            take();
        }
        if (cur().kind != TokenKind::Integer)
            fail(cur());
        s.killSpid = clampedInteger(take().text, negative);
        if (accept("with")) {
            if (!isWord(cur(), "statusonly"))
                fail(cur());
            take();
            s.statusOnly = true;
        }
    }

    // Handles three options whose syntax has several words first, then the general form: one or
    // more option names followed by a single value. Names are stored in lower case.
    void setStatement(Statement& s)
    {
        // DECLARE is not among the statements parsed here, so a variable can only be an undeclared
        // one.
        if (cur().kind == TokenKind::Variable)
            throw sqlError(137, 15, "Must declare the scalar variable \"" + cur().text + "\".", cur().line);
        if (cur().kind != TokenKind::Name)
            fail(cur());
        std::string option = lower(cur().value);
        if (option == "transaction") {
            take();
            expect("isolation");
            expect("level");
            // Only the fact that an isolation level was set is kept. The level's words are checked
            // below, but neither they nor a value are stored.
            s.setOptions = {"transaction isolation level"};
            if (accept("read")) {
                if (!accept("committed") && !accept("uncommitted"))
                    fail(cur());
            } else if (accept("repeatable")) {
                expect("read");
            } else if (!accept("snapshot") && !accept("serializable")) {
                fail(cur());
            }
            return;
        }
        if (option == "statistics") {
            take();
            // Which statistic was named is checked and then dropped; the statement records just
            // "statistics" and on or off.
            if (!accept("io") && !accept("time") && !accept("profile") && !accept("xml"))
                fail(cur());
            s.setOptions = {"statistics"};
            onOff(s);
            return;
        }
        if (option == "identity_insert") {
            take();
            // The table name must be valid syntax but is not kept.
            multipartName(false);
            s.setOptions = {"identity_insert"};
            onOff(s);
            return;
        }
        // "set ansi_nulls, quoted_identifier on" stores two options and the one value "on" for
        // both. Only the token kind is tested, so reserved words such as rowcount are accepted as
        // option names.
        for (;;) {
            if (cur().kind != TokenKind::Name)
                fail(cur());
            s.setOptions.push_back(lower(take().value));
            if (!acceptSymbol(","))
                break;
        }
        const Token& v = cur();
        // on and off are reserved words, so the test for ordinary names further down would refuse
        // them.
        if (isWord(v, "on") || isWord(v, "off")) {
            s.setValue = lower(take().value);
        } else if (isSym(v, "-") && ahead(1).kind == TokenKind::Integer) {
            // The sign and the digits are two tokens and are joined again: -5 is stored as "-5".
            take();
            s.setValue = "-" + take().text;
        } else if (v.kind == TokenKind::Integer || v.kind == TokenKind::String ||
                   v.kind == TokenKind::NString || v.kind == TokenKind::Binary ||
                   (v.kind == TokenKind::Name && !isReservedWord(v.value)) ||
                   v.kind == TokenKind::QuotedName) {
            // The value is stored without quotes and, unlike on and off, in the case it was
            // written.
            s.setValue = take().value;
        } else {
            fail(v);
        }
    }

    void onOff(Statement& s)
    {
        if (!at("on") && !at("off"))
            fail(cur());
        s.setValue = lower(take().value);
    }

    // [db.][schema.]name, with empty parts allowed in the middle ("master..sysprocesses").
    std::vector<std::string> multipartName(bool allowStar)
    {
        // For master..sysprocesses the first dot is followed by another, which adds an empty part,
        // and the second leads to the name: the result is "master", "", "sysprocesses". A trailing
        // dot fails, because identifier() then finds no name.
        std::vector<std::string> parts;
        parts.push_back(identifier());
        while (atSymbol(".")) {
            take();
            if (atSymbol(".")) {
                parts.push_back("");
                continue;
            }
            // The star ends the name and comes back as its last part, which is how selectItem()
            // recognises t.*.
            if (allowStar && atSymbol("*")) {
                parts.push_back("*");
                take();
                return parts;
            }
            parts.push_back(identifier());
        }
        // Four parts is the most a name may have here; tableName() narrows that to three.
        if (parts.size() > 4)
            fail(cur());
        return parts;
    }

    // Reads database, schema and table, and keeps the first token so that later errors can point
    // at it.
    TableRef tableName()
    {
        TableRef r;
        r.token = cur();
        r.parts = multipartName(false);
        // A last part can only be empty when it was written as an empty quoted name, such as [].
        if (r.parts.size() > 3 || r.parts.back().empty())
            fail(r.token);
        return r;
    }

    // Reads what may follow a table: an alias, with or without AS, then hints. Without AS,
    // reserved words are not taken, so "update t set" leaves set for update().
    void tableAlias(TableRef& r)
    {
        if (accept("as")) {
            r.alias = identifier();
        } else if (atIdentifier() && !isJoinWord()) {
            r.alias = take().value;
        }
        // Table hints such as WITH (NOLOCK) change nothing here.
        if (at("with") && isSym(ahead(1), "(")) {
            // The opening parenthesis was checked together with WITH, so both can be taken
            // blindly. Hints are plain words separated by commas and are not stored; reserved ones
            // such as holdlock pass too.
            take();
            take();
            do {
                if (cur().kind != TokenKind::Name)
                    fail(cur());
                take();
            } while (acceptSymbol(","));
            expectSymbol(")");
        }
    }

    bool isJoinWord() const
    {
        return at("inner") || at("left") || at("right") || at("cross") || at("join") || at("full") ||
               at("outer");
    }

    // Reads the clauses in their fixed order, each optional after the item list. A clause out of
    // place is not consumed, and batch() then reports it as the start of no statement.
    std::unique_ptr<SelectStmt> select()
    {
        DepthGuard guard(*this);
        expect("select");
        auto s = std::make_unique<SelectStmt>();
        if (accept("distinct"))
            s->distinct = true;
        else
            accept("all");
        if (accept("top")) {
            // Remembered so that a closing parenthesis is demanded exactly when there was an
            // opening one.
            bool paren = acceptSymbol("(");
            if (cur().kind != TokenKind::Integer)
                fail(cur());
            // Eighteen digits fit into a 64-bit integer, so std::stoll cannot throw for a longer
            // literal.
            s->top = std::stoll(take().text.substr(0, 18));
            if (paren)
                expectSymbol(")");
            // TOP n PERCENT is refused here; otherwise the number would be taken for a row count.
            if (at("percent"))
                fail(cur());
        }
        do {
            s->items.push_back(selectItem());
        } while (acceptSymbol(","));
        if (accept("from")) {
            // The first table gets the kind Comma as well, as it has no join of its own.
            s->from.push_back(tableSource(JoinKind::Comma));
            // Appends the tables from left to right in one flat list; each entry says how it joins
            // what stands before it. There is no branch for FULL, so that word ends the list and
            // surfaces in batch() as a syntax error.
            for (;;) {
                if (acceptSymbol(",")) {
                    s->from.push_back(tableSource(JoinKind::Comma));
                } else if (accept("cross")) {
                    expect("join");
                    s->from.push_back(tableSource(JoinKind::Cross));
                } else if (at("inner") || at("join")) {
                    // Plain JOIN means INNER JOIN, so the first word may be missing but the second
                    // may not.
                    accept("inner");
                    expect("join");
                    s->from.push_back(joined(JoinKind::Inner));
                } else if (at("left") || at("right")) {
                    // The side has to be noted before take() consumes the word.
                    JoinKind k = at("left") ? JoinKind::Left : JoinKind::Right;
                    take();
                    accept("outer");
                    expect("join");
                    s->from.push_back(joined(k));
                } else {
                    break;
                }
            }
        }
        if (accept("where"))
            s->where = condition();
        if (accept("group")) {
            // GROUP and BY are separate tokens, as are ORDER and BY below, so both pairs are read
            // in two steps.
            expect("by");
            do {
                s->groupBy.push_back(expr());
            } while (acceptSymbol(","));
        }
        if (accept("having"))
            s->having = condition();
        if (accept("order")) {
            expect("by");
            do {
                OrderItem o;
                o.expr = expr();
                if (accept("desc"))
                    o.descending = true;
                else
                    accept("asc");
                s->orderBy.push_back(std::move(o));
            } while (acceptSymbol(","));
        }
        return s;
    }

    TableRef tableSource(JoinKind kind)
    {
        if (atSymbol("("))
            fail(cur());
        TableRef r = tableName();
        r.join = kind;
        // A table-valued function: name(arguments).
        if (acceptSymbol("(")) {
            r.function = true;
            if (!atSymbol(")"))
                do {
                    r.args.push_back(expr());
                } while (acceptSymbol(","));
            expectSymbol(")");
        }
        tableAlias(r);
        return r;
    }

    // For joins that require ON: the condition comes after the alias and hints, so they must be
    // read first.
    TableRef joined(JoinKind kind)
    {
        TableRef r = tableSource(kind);
        expect("on");
        r.on = condition();
        return r;
    }

    // Tries the forms in an order that matters: a lone star, alias = expression, a qualified star,
    // and last an expression with an optional alias.
    SelectItem selectItem()
    {
        SelectItem item;
        item.token = cur();
        // A lone star leaves both expr and starQualifier unset.
        if (acceptSymbol("*"))
            return item;
        // alias = expression
        if ((cur().kind == TokenKind::QuotedName || cur().kind == TokenKind::String ||
             (cur().kind == TokenKind::Name && !isReservedWord(cur().value))) &&
            isSym(ahead(1), "=")) {
            // "total = a + b" becomes the expression a + b with the alias total. A value
            // expression cannot contain a comparison, so the equals sign has no other meaning
            // here.
            item.alias = take().value;
            item.hasAlias = true;
            take();
            item.expr = expr();
            return item;
        }
        // t.* and db.schema.t.*
        if (atIdentifier()) {
            // Whether a name ends in a star shows only after reading it, so the name is read on
            // trial. For t.* the qualifier is "t"; otherwise the position goes back and expr()
            // reads the name again, as a column or a function call.
            size_t save = pos_;
            std::vector<std::string> parts = multipartName(true);
            if (parts.back() == "*") {
                parts.pop_back();
                item.starQualifier = parts;
                return item;
            }
            pos_ = save;
        }
        item.expr = expr();
        if (accept("as")) {
            // After AS both kinds of string may serve as alias; without AS, only the one without
            // the N prefix.
            if (cur().kind == TokenKind::String || cur().kind == TokenKind::NString)
                item.alias = take().value;
            else
                item.alias = identifier();
            item.hasAlias = true;
        } else if (atIdentifier() || cur().kind == TokenKind::String) {
            item.alias = take().value;
            item.hasAlias = true;
        }
        return item;
    }

    // Accepts VALUES with one or more rows, a SELECT, or DEFAULT VALUES. The number of values is
    // not compared with the columns at this stage.
    std::unique_ptr<InsertStmt> insert()
    {
        auto s = std::make_unique<InsertStmt>();
        accept("into");
        s->table = tableName();
        if (acceptSymbol("(")) {
            do {
                if (!atIdentifier())
                    fail(cur());
                // Whole tokens are kept, not just names, so that a later error can give the
                // column's line.
                s->columns.push_back(take());
            } while (acceptSymbol(","));
            expectSymbol(")");
        }
        if (accept("values")) {
            // "values (1, 2), (3, 4)" gives two rows of two expressions. An empty pair of
            // parentheses fails in expr().
            do {
                expectSymbol("(");
                std::vector<ExprPtr> row;
                do {
                    row.push_back(expr());
                } while (acceptSymbol(","));
                expectSymbol(")");
                s->rows.push_back(std::move(row));
            } while (acceptSymbol(","));
        } else if (at("select")) {
            s->select = select();
        } else if (accept("default")) {
            expect("values");
            // DEFAULT VALUES is represented as one row without expressions, which keeps it apart
            // from INSERT ... SELECT, where rows stays empty.
            s->rows.emplace_back();
        } else {
            fail(cur());
        }
        return s;
    }

    // Reads the target with its alias and hints, the assignments and an optional WHERE; a FROM
    // clause is not read.
    std::unique_ptr<UpdateStmt> update()
    {
        auto s = std::make_unique<UpdateStmt>();
        s->table = tableName();
        tableAlias(s->table);
        expect("set");
        do {
            Token col = cur();
            // A qualified target such as t.price is accepted, but only its last part is kept as
            // the value. The token's text and line remain those of the first part.
            std::vector<std::string> parts = multipartName(false);
            col.value = parts.back();
            expectSymbol("=");
            s->assignments.emplace_back(col, expr());
        } while (acceptSymbol(","));
        if (accept("where"))
            s->where = condition();
        return s;
    }

    // FROM is optional, so "delete t" and "delete from t" give the same statement.
    std::unique_ptr<DeleteStmt> remove()
    {
        auto s = std::make_unique<DeleteStmt>();
        accept("from");
        s->table = tableName();
        tableAlias(s->table);
        if (accept("where"))
            s->where = condition();
        return s;
    }

    // ---- search conditions ----
    ExprPtr condition()
    {
        // OR binds loosest, so each operand is a complete AND chain: "a = 1 or b = 2 and c = 3"
        // becomes Or(a = 1, And(b = 2, c = 3)).
        DepthGuard guard(*this);
        ExprPtr left = conjunction();
        // Each further OR wraps the tree so far as its left side, giving Or(Or(x, y), z). The
        // chain is read in a loop, so its length does not count towards the nesting limit.
        while (at("or")) {
            auto e = std::make_unique<Expr>();
            e->kind = ExprKind::Or;
            e->token = take();
            e->args.push_back(std::move(left));
            e->args.push_back(conjunction());
            left = std::move(e);
        }
        return left;
    }

    // Works as condition() does, one level tighter. It takes no guard because the negation() below
    // it does.
    ExprPtr conjunction()
    {
        ExprPtr left = negation();
        while (at("and")) {
            auto e = std::make_unique<Expr>();
            e->kind = ExprKind::And;
            e->token = take();
            e->args.push_back(std::move(left));
            e->args.push_back(negation());
            left = std::move(e);
        }
        return left;
    }

    // NOT covers just the next predicate: "not a = 1 and b = 2" becomes And(Not(a = 1), b = 2).
    // Repeated NOTs recurse, hence the guard.
    ExprPtr negation()
    {
        DepthGuard guard(*this);
        if (at("not")) {
            auto e = std::make_unique<Expr>();
            e->kind = ExprKind::Not;
            e->token = take();
            e->args.push_back(negation());
            return e;
        }
        return predicate();
    }

    ExprPtr predicate()
    {
        if (atSymbol("(")) {
            // Either a parenthesised condition or an expression that starts with a parenthesis:
            // try the expression first, then the condition; report the error that got further.
            size_t save = pos_;
            // "(a + b) > 3" succeeds on this attempt. For "(a = 1 or b = 2)" the expression breaks
            // off at the equals sign with error 102, and the text is read again as a condition.
            try {
                ExprPtr left = expr();
                if (atComparison())
                    return comparison(std::move(left));
            } catch (const SqlError& e) {
                // Only the two general syntax errors can mean that the guess was wrong. Others,
                // such as an undefined type or too deep nesting, end the parse at once.
                if (e.message.number != 102 && e.message.number != 156)
                    throw;
                furthest(e);
            }
            // Also reached without an error, when the expression was complete but no comparison
            // followed it.
            pos_ = save;
            try {
                take();
                ExprPtr inner = condition();
                expectSymbol(")");
                return inner;
            } catch (const SqlError& e) {
                if (e.message.number != 102 && e.message.number != 156)
                    throw;
                furthest(e);
                // Throws the stored error, which can be the first attempt's if that one read more
                // tokens.
                throw *furthest_;
            }
        }
        // EXISTS takes a subquery, which is not supported in conditions, so the error names the
        // word itself.
        if (at("exists"))
            fail(cur());
        ExprPtr left = expr();
        // A value alone is not a condition in T-SQL: "where a" fails at whatever follows a.
        if (!atComparison())
            fail(cur());
        return comparison(std::move(left));
    }

    // Must be called while the position still stands where the error arose, before it is set back.
    // On a tie the later error replaces the earlier one.
    void furthest(const SqlError& e)
    {
        if (!furthest_ || pos_ >= furthestPos_) {
            furthest_ = e;
            furthestPos_ = pos_;
        }
    }

    // NOT counts as an operator here because it can follow a value, as in NOT LIKE, NOT IN and NOT
    // BETWEEN; comparison() checks which one it is.
    bool atComparison() const
    {
        static constexpr std::array<std::string_view, 10> ops = {"=",  "<>", "!=", "<", ">",
                                                                 "<=", ">=", "!<", "!>"};
        if (cur().kind == TokenKind::Symbol)
            return std::find(ops.begin(), ops.end(), cur().value) != ops.end();
        return at("is") || at("like") || at("in") || at("between") || at("not");
    }

    // Builds the node for a left operand already read, which becomes the first argument in each
    // form. The token kept is the operator's, or NOT when that comes first.
    ExprPtr comparison(ExprPtr left)
    {
        auto e = std::make_unique<Expr>();
        e->token = cur();
        if (cur().kind == TokenKind::Symbol) {
            // Alternative spellings are folded together, so the tree only holds =, <>, <, >, <=
            // and >=. For example, !< is stored as >=.
            std::string op = take().value;
            if (op == "!=")
                op = "<>";
            else if (op == "!<")
                op = ">=";
            else if (op == "!>")
                op = "<=";
            e->kind = ExprKind::Compare;
            e->op = op;
            e->args.push_back(std::move(left));
            e->args.push_back(expr());
            return e;
        }
        // IS has to be handled before the general NOT, because its NOT comes after the word: IS
        // NOT NULL.
        if (accept("is")) {
            e->kind = ExprKind::IsNull;
            e->negated = accept("not");
            expect("null");
            e->args.push_back(std::move(left));
            return e;
        }
        e->negated = accept("not");
        e->args.push_back(std::move(left));
        // The arguments are the value, the pattern and, only if ESCAPE was written, the escape
        // character.
        if (accept("like")) {
            e->kind = ExprKind::Like;
            e->args.push_back(expr());
            if (accept("escape"))
                e->args.push_back(expr());
        } else if (accept("in")) {
            e->kind = ExprKind::In;
            expectSymbol("(");
            // IN takes a list of expressions only. The first argument is the tested value and the
            // list follows it, so "x in (1, 2)" has three arguments.
            if (at("select"))
                fail(cur());
            do {
                e->args.push_back(expr());
            } while (acceptSymbol(","));
            expectSymbol(")");
        } else if (accept("between")) {
            // The arguments are value, lower bound and upper bound. expr() stops at AND, so the
            // word still stands there to separate the bounds and is not taken for a logical
            // operator.
            e->kind = ExprKind::Between;
            e->args.push_back(expr());
            expect("and");
            e->args.push_back(expr());
        } else {
            fail(cur());
        }
        return e;
    }

    // ---- value expressions ----
    ExprPtr expr()
    {
        // Additive and bitwise operators share one level and group from the left: "1 - 2 - 3" is
        // (1 - 2) - 3, which is -4. In "2 + 3 * 4" term() has already joined 3 * 4.
        DepthGuard guard(*this);
        ExprPtr left = term();
        while (atSymbol("+") || atSymbol("-") || atSymbol("&") || atSymbol("|") || atSymbol("^")) {
            auto e = std::make_unique<Expr>();
            e->kind = ExprKind::Binary;
            e->token = take();
            e->op = e->token.value;
            e->args.push_back(std::move(left));
            e->args.push_back(term());
            left = std::move(e);
        }
        return left;
    }

    // Multiplicative operators also group from the left, so "8 / 4 / 2" is 1, not 4.
    ExprPtr term()
    {
        ExprPtr left = unary();
        while (atSymbol("*") || atSymbol("/") || atSymbol("%")) {
            auto e = std::make_unique<Expr>();
            e->kind = ExprKind::Binary;
            e->token = take();
            e->op = e->token.value;
            e->args.push_back(std::move(left));
            e->args.push_back(unary());
            left = std::move(e);
        }
        return left;
    }

    // Signs bind tighter than multiplication: "-2 * 3" is (-2) * 3. They recurse, so "- - 1" nests
    // two Unary nodes and is covered by the guard.
    ExprPtr unary()
    {
        DepthGuard guard(*this);
        if (atSymbol("-") || atSymbol("+") || atSymbol("~")) {
            auto e = std::make_unique<Expr>();
            e->kind = ExprKind::Unary;
            e->token = take();
            e->op = e->token.value;
            e->args.push_back(unary());
            return e;
        }
        return primary();
    }

    // Reads a single operand. Names are tested from the special to the general: null, constructs
    // with their own syntax, functions without parentheses, function calls, and at last columns.
    ExprPtr primary()
    {
        auto e = std::make_unique<Expr>();
        e->token = cur();
        const Token& t = cur();
        switch (t.kind) {
        case TokenKind::Integer:
        case TokenKind::Float:
        case TokenKind::String:
        case TokenKind::NString:
        case TokenKind::Binary:
            // The literal is not converted here; the node's token keeps its kind and value.
            e->kind = ExprKind::Literal;
            take();
            return e;
        case TokenKind::Variable:
            e->kind = ExprKind::Variable;
            take();
            return e;
        case TokenKind::Symbol:
            if (t.value == "(") {
                take();
                // A subquery used as a value is refused.
                if (at("select"))
                    fail(cur());
                ExprPtr inner = expr();
                expectSymbol(")");
                // Parentheses leave no node of their own, since the shape of the tree already
                // expresses the grouping.
                return inner;
            }
            // fail() does not return, so this case does not run on into the next.
            fail(t);
        case TokenKind::End:
            fail(t);
        case TokenKind::QuotedName:
        case TokenKind::Name:
            break;
        }
        if (t.kind == TokenKind::Name) {
            // null is reserved, so it has to be recognised before the refusal of reserved words
            // below.
            if (at("null")) {
                e->kind = ExprKind::Literal;
                take();
                return e;
            }
            if (at("case"))
                return caseExpr();
            if (at("convert") || at("try_convert"))
                return convertExpr();
            if (at("cast"))
                return castExpr();
            // Niladic functions written without parentheses.
            if (at("current_timestamp") || at("current_user") || at("session_user") || at("system_user") ||
                at("user")) {
                e->kind = ExprKind::Function;
                e->name = lower(take().value);
                return e;
            }
            // Four reserved words are also function names. They count as such only with a
            // parenthesis after them; a bare left is refused like any other reserved word.
            bool callable =
                !isReservedWord(t.value) || at("left") || at("right") || at("coalesce") || at("nullif");
            if (callable && isSym(ahead(1), "("))
                return functionCall();
            if (isReservedWord(t.value))
                fail(t);
        }
        e->kind = ExprKind::Column;
        // The name may be qualified, as in t.price. Later code gets the parts, with empty middle
        // ones kept.
        e->parts = multipartName(false);
        if (e->parts.back().empty())
            fail(cur());
        return e;
    }

    // Called only when a parenthesis follows the name, which is stored in lower case. The name is
    // not checked against a list of known functions at this point.
    ExprPtr functionCall()
    {
        auto e = std::make_unique<Expr>();
        e->kind = ExprKind::Function;
        e->token = cur();
        e->name = lower(take().value);
        expectSymbol("(");
        if (acceptSymbol(")"))
            return e;
        // count(*) sets star and has no arguments, which sets it apart from an empty pair of
        // parentheses. The star is accepted for any function name.
        if (atSymbol("*")) {
            take();
            e->star = true;
            expectSymbol(")");
            return e;
        }
        if (accept("distinct"))
            e->distinct = true;
        else
            accept("all");
        do {
            e->args.push_back(expr());
        } while (acceptSymbol(","));
        expectSymbol(")");
        return e;
    }

    TypeSpec typeSpec()
    {
        if (cur().kind != TokenKind::Name && cur().kind != TokenKind::QuotedName)
            fail(cur());
        const Token& name = take();
        TypeSpec spec;
        spec.name = lower(name.value);
        struct Known
        {
            std::string_view name;
            SqlType type;
            int defaultLength;
        };
        static constexpr std::array<Known, 17> known = {{{"tinyint", SqlType::TinyInt, 0},
                                                         {"smallint", SqlType::SmallInt, 0},
                                                         {"int", SqlType::Int, 0},
                                                         {"integer", SqlType::Int, 0},
                                                         {"bigint", SqlType::BigInt, 0},
                                                         {"bit", SqlType::Bit, 0},
                                                         {"float", SqlType::Float, 0},
                                                         {"real", SqlType::Float, 0},
                                                         {"char", SqlType::Char, 30},
                                                         {"varchar", SqlType::VarChar, 30},
                                                         {"nchar", SqlType::NChar, 30},
                                                         {"nvarchar", SqlType::NVarChar, 30},
                                                         {"sysname", SqlType::NVarChar, 128},
                                                         {"binary", SqlType::Binary, 30},
                                                         {"varbinary", SqlType::VarBinary, 30},
                                                         {"datetime", SqlType::DateTime, 0},
                                                         {"uniqueidentifier", SqlType::UniqueIdentifier, 0}}};
        auto it =
            std::find_if(known.begin(), known.end(), [&](const Known& k) { return k.name == spec.name; });
        if (it == known.end())
            throw sqlError(243, 16, "Type " + name.value + " is not a defined system type.", name.line);
        spec.type = it->type;
        spec.length = it->defaultLength;
        if (spec.name == "float" && atSymbol("(")) {
            take();
            if (cur().kind != TokenKind::Integer)
                fail(cur());
            take();
            expectSymbol(")");
            return spec;
        }
        if (it->defaultLength > 0 && spec.name != "sysname" && acceptSymbol("(")) {
            if (at("max")) {
                const Token& max = take();
                if (spec.type != SqlType::VarChar && spec.type != SqlType::NVarChar &&
                    spec.type != SqlType::VarBinary)
                    throw sqlError(131, 15,
                                   "The size (max) given to the type '" + spec.name +
                                       "' exceeds the maximum allowed for any data type (" +
                                       std::to_string(maxText(spec.type)) + ").",
                                   max.line);
                spec.length = kMaxLength;
            } else {
                if (cur().kind != TokenKind::Integer)
                    fail(cur());
                const Token& n = take();
                long long len = n.text.size() > 6 ? 9999999 : std::stoll(n.text);
                int limit = maxText(spec.type);
                if (len < 1 || len > limit)
                    throw sqlError(len < 1 ? 1001 : 131, 15,
                                   len < 1
                                       ? "Line " + std::to_string(n.line) +
                                             ": Length or precision specification " + n.text + " is invalid."
                                       : "The size (" + n.text + ") given to the type '" + spec.name +
                                             "' exceeds the maximum allowed for any data type (" +
                                             std::to_string(limit) + ").",
                                   n.line);
                spec.length = static_cast<int>(len);
            }
            spec.lengthGiven = true;
            expectSymbol(")");
        }
        return spec;
    }

    // Serves CONVERT and TRY_CONVERT, which differ only in the token kept in the node. The type
    // comes first, then the value and an optional style as the second argument.
    ExprPtr convertExpr()
    {
        auto e = std::make_unique<Expr>();
        e->kind = ExprKind::Convert;
        e->token = take();
        expectSymbol("(");
        e->typeSpec = typeSpec();
        expectSymbol(",");
        e->args.push_back(expr());
        if (acceptSymbol(","))
            e->args.push_back(expr());
        expectSymbol(")");
        return e;
    }

    // Yields the same kind of node as CONVERT, though the value is written before the type; there
    // is never a style argument.
    ExprPtr castExpr()
    {
        auto e = std::make_unique<Expr>();
        e->kind = ExprKind::Convert;
        e->token = take();
        expectSymbol("(");
        e->args.push_back(expr());
        expect("as");
        e->typeSpec = typeSpec();
        expectSymbol(")");
        return e;
    }

    // All parts go into one argument list: the operand if there is one, the WHEN and THEN pairs,
    // then the ELSE value. "case x when 1 then 'a' else 'b' end" gives x, 1, 'a', 'b', and the two
    // flags tell how to read the ends of the list.
    ExprPtr caseExpr()
    {
        auto e = std::make_unique<Expr>();
        e->kind = ExprKind::Case;
        e->token = take();
        if (!at("when")) {
            e->caseHasOperand = true;
            e->args.push_back(expr());
        }
        // At least one WHEN is required, with or without an operand.
        if (!at("when"))
            fail(cur());
        while (accept("when")) {
            // With an operand, WHEN holds a value to compare it with; without one it holds a full
            // condition.
            e->args.push_back(e->caseHasOperand ? expr() : condition());
            expect("then");
            e->args.push_back(expr());
        }
        if (accept("else")) {
            e->caseHasElse = true;
            e->args.push_back(expr());
        }
        expect("end");
        return e;
    }

    // Must not be empty and must close with End, as tokenize() guarantees. It is not modified
    // after construction, so references to tokens remain valid.
    std::vector<Token> t_;
    // Goes forward through take() and back only where a trial reading is undone, in selectItem()
    // and predicate().
    size_t pos_ = 0;
    int depth_ = 0;
    // The syntax error that got furthest among the failed attempts of predicate(), and the
    // position where it arose.
    std::optional<SqlError> furthest_;
    size_t furthestPos_ = 0;
};

} // namespace

// Lowers the word first because the list is in lower case. The list is not in strict alphabetical
// order, so the search is linear, not binary.
bool isReservedWord(std::string_view word)
{
    std::string w = lower(word);
    return std::find(std::begin(kReserved), std::end(kReserved), w) != std::end(kReserved);
}

// Joins the parts with dots and keeps empty ones, so "master", "", "sysprocesses" gives
// master..sysprocesses. Brackets and quotes do not come back.
std::string TableRef::written() const
{
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i)
        out += (i ? "." : "") + parts[i];
    return out;
}

// The whole text is tokenized before the first statement is parsed, so an unclosed string at the
// end fails the batch even if earlier statements are correct.
std::vector<Statement> parseBatch(std::string_view batch)
{
    return Parser(tokenize(batch)).batch();
}

} // namespace standin
