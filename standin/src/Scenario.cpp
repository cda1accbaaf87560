/*
 * Fills the catalog and the scripted sessions, first with built-in databases, objects and system
 * tasks, then from a line-based text file. The file is cut into stages: loadScenarioFile applies
 * the first at once and returns the rest, which the caller hands to applyScenarioStage when their
 * turn comes. Lines take effect from top to bottom, so a database must come before its objects and
 * a session before its locks. A line travels with its "path:number", so an error found while a
 * later stage runs still names its place. Lock rows are held back and inserted in groups.
 */
#include "Scenario.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>

namespace standin {

namespace {

// The position in this array is the mode's numeric code: "S" is 3, "X" is 5 and "RangeX-X" is 21.
// lockModeCode and lockModeName both rely on it, so an entry put in the middle or moved would
// renumber those after it.
const char* const kLockModes[] = {
    "NULL",      "Sch-S",     "Sch-M",     "S",        "U",        "X",        "IS",       "IU",
    "IX",        "SIU",       "SIX",       "UIX",      "BU",       "RangeS-S", "RangeS-U", "RangeIn-Null",
    "RangeIn-S", "RangeIn-U", "RangeIn-X", "RangeX-S", "RangeX-U", "RangeX-X"};

// The codes have a gap (there is no 4), hence a map and not an array like the lock modes. Keys are
// in upper case because the lookup passes its word through upper() first.
const std::map<std::string, int>& resourceTypes()
{
    static const std::map<std::string, int> types = {{"NUL", 1},  {"DB", 2},  {"FIL", 3},  {"TAB", 5},
                                                     {"PAG", 6},  {"KEY", 7}, {"EXT", 8},  {"RID", 9},
                                                     {"APP", 10}, {"MD", 11}, {"HBT", 12}, {"AU", 13}};
    return types;
}

// Changes ASCII letters only and ignores the locale, so the bytes of a multi-byte UTF-8 character
// stay as they are.
std::string upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// A batch written on one line: "\\n" stands for a line break.
std::string withNewlines(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // A backslash before another character, or at the very end, is kept. There is no escape
        // for the backslash itself: two of them followed by n give one backslash and a line break.
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Takes decimal digits with an optional leading minus. An empty string, a lone "-", a "+" and
// blanks are refused, which lets the lock directive tell a number from a name or from its "-"
// placeholder.
bool isNumber(const std::string& s)
{
    if (s.empty())
        return false;
    size_t i = s[0] == '-' ? 1 : 0;
    if (i == s.size())
        return false;
    for (; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return s.size() < 11;
}

// A scenario line taken apart: words holds the directive and its values in order, keys the
// name=value options, which may stand anywhere after the directive.
struct Line
{
    std::vector<std::string> words;
    std::map<std::string, std::string> keys;
};

// Cuts a line at blanks outside double quotes. For example, session 51 host="WEB 01" gives the
// words session and 51 and the key host with the value WEB 01.
Line split(const std::string& text, const std::string& where)
{
    Line line;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r'))
            ++i;
        if (i >= text.size())
            break;
        std::string word;
        bool quoted = false;
        while (i < text.size() && (quoted || (text[i] != ' ' && text[i] != '\t' && text[i] != '\r'))) {
            // A quote only switches the mode and is not copied, so it may open in the middle of a
            // word, and a pair with nothing inside makes an empty word. No escape exists for a
            // quote within a value.
            if (text[i] == '"') {
                quoted = !quoted;
                ++i;
                continue;
            }
            word += text[i++];
        }
        if (quoted)
            throw std::runtime_error(where + ": unclosed double quote");
        // Only the first '=' separates, so a value may hold more of them: a=b=c is the key a with
        // the value b=c. The line's first word is never taken as a key, and a key given twice
        // keeps its last value.
        size_t eq = word.find('=');
        if (eq != std::string::npos && eq > 0 && !line.words.empty() && line.words[0] != "sql")
            line.keys[word.substr(0, eq)] = word.substr(eq + 1);
        else
            line.words.push_back(word);
    }
    return line;
}

// Leaves leading blanks alone. Dropping '\r' here makes a file with Windows line ends read like
// one without.
std::string trimmedEnd(std::string s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.pop_back();
    return s;
}

// Without this check a misspelled key would go unnoticed and its default would be used instead.
void checkKeys(const Line& line, std::initializer_list<const char*> known, const std::string& where)
{
    for (const auto& given : line.keys)
        if (std::none_of(known.begin(), known.end(), [&](const char* k) { return given.first == k; }))
            throw std::runtime_error(where + ": unknown key '" + given.first + "'");
}

// The default stands in for a missing key only: a key written with nothing after its '=' yields
// the empty string.
std::string keyOf(const Line& line, const std::string& key, const std::string& otherwise)
{
    const auto it = line.keys.find(key);
    return it == line.keys.end() ? otherwise : it->second;
}

// event NAME [target=both|ring_buffer|event_file] <<WORD, then the event's text up to a line WORD.
void recordEvent(const Line& line, const std::optional<std::string>& block, ExtendedEvents& events,
                 const std::string& where)
{
    if (line.words.size() != 2)
        throw std::runtime_error(where + ": event needs the event's name");
    // An empty block passes, as it is still a block; only a line that opened none arrives here
    // without a value.
    if (!block)
        throw std::runtime_error(where + ": event needs its text as a block: event NAME <<END ... END");
    checkKeys(line, {"target"}, where);
    const std::string target = keyOf(line, "target", "both");
    XeEvent e;
    e.name = line.words[1];
    // The throw is the last branch of the conditional, so an unknown target leaves the function
    // before anything is recorded.
    e.targets = target == "both"          ? XeTargets::Both
                : target == "ring_buffer" ? XeTargets::RingBuffer
                : target == "event_file"  ? XeTargets::EventFile
                                          : throw std::runtime_error(where + ": target is both, ring_buffer or "
                                                                             "event_file, not '" +
                                                                     target + "'");
    e.xml = *block;
    events.record(std::move(e));
}

// system_health [eventfile=yes|none|url] [ringbuffer=yes|no] [events=keep|clear]: what it names
// changes, the rest stays as it was.
void configureSystemHealth(const Line& line, ExtendedEvents& events, const std::string& where)
{
    // All three values are checked before the first change, so a line with a bad value alters
    // nothing. An empty string means that the line did not name the setting.
    checkKeys(line, {"eventfile", "ringbuffer", "events"}, where);
    const std::string file = keyOf(line, "eventfile", "");
    if (!file.empty() && file != "yes" && file != "none" && file != "url")
        throw std::runtime_error(where + ": eventfile is yes, none or url");
    const std::string ring = keyOf(line, "ringbuffer", "");
    if (!ring.empty() && ring != "yes" && ring != "no")
        throw std::runtime_error(where + ": ringbuffer is yes or no");
    const std::string kept = keyOf(line, "events", "keep");
    if (kept != "keep" && kept != "clear")
        throw std::runtime_error(where + ": events is keep or clear");
    if (kept == "clear")
        events.clear();
    if (!file.empty())
        events.setEventFile(file == "yes" ? XeEventFile::Disk : file == "none" ? XeEventFile::None : XeEventFile::Url);
    if (!ring.empty())
        events.setRingBuffer(ring == "yes");
}

// The check comes first because std::stoi alone would read "12abc" as 12 and, for text without
// digits, throw an error that names neither the value nor the line.
int number(const std::string& s, const std::string& what, const std::string& where)
{
    if (!isNumber(s))
        throw std::runtime_error(where + ": " + what + " must be a number, not '" + s + "'");
    return std::stoi(s);
}

// Turns the catalog's null for an unknown name into an error with the line's place, so callers can
// use the result unchecked.
const DatabaseInfo& database(const Catalog& catalog, const std::string& name, const std::string& where)
{
    const DatabaseInfo* db = catalog.findDatabase(name);
    if (!db)
        throw std::runtime_error(where + ": no database '" + name + "'");
    return *db;
}

// Builds the row of one built-in task. Fields not set here keep the defaults of ProcessRow.
ProcessRow systemTask(int spid, const char* cmd, const char* status, const char* wait, int mem)
{
    ProcessRow r;
    r.spid = spid;
    r.kpid = 0;
    r.status = status;
    r.cmd = cmd;
    r.lastWaitType = wait;
    r.waitType = {0x00, 0x00};
    r.loginName = "sa";
    r.memUsage = mem;
    r.dbid = 1;
    // A made-up figure that is the same on each run and differs between tasks: 13 for spid 1, 156
    // for spid 12.
    r.cpu = spid * 13;
    return r;
}

} // namespace

// Returns -1 for a name that is not in the table; the lock directive then refuses it with the same
// range check that it uses for numbers.
int lockModeCode(const std::string& name)
{
    for (size_t i = 0; i < std::size(kLockModes); ++i)
        if (sameName(kLockModes[i], name))
            return static_cast<int>(i);
    return -1;
}

// A code outside the table comes back as its digits. The lock directive accepts codes up to 255,
// so 22, the first one without a name, gives "22".
std::string lockModeName(int mode)
{
    if (mode >= 0 && static_cast<size_t>(mode) < std::size(kLockModes))
        return kLockModes[mode];
    return std::to_string(mode);
}

// The ids are fixed, so a scenario can name these tables by number as well as by name. The list is
// built on the first call and shared from then on.
const std::vector<ShopTable>& tolviTables()
{
    static const std::vector<ShopTable> tables = {{"Customers", 581577110},  {"Orders", 613577224},
                                                  {"OrderLines", 645577338}, {"Products", 677577452},
                                                  {"Invoices", 709577566},   {"Stock", 741577680},
                                                  {"Payments", 773577794},   {"Suppliers", 805577908},
                                                  {"Shipments", 837578022},  {"PriceLists", 869578136}};
    return tables;
}

// Scenario files lean on this data: a session line without db= is put in Tolvi, so that database
// has to exist before such a line is applied.
void loadBaseScenario(Catalog& catalog, ScriptedSessions& sessions)
{
    // These references are used after further addDatabase calls, so the catalog must leave earlier
    // entries where they are when it grows.
    const DatabaseInfo& warehouse = catalog.addDatabase("Warehouse", 5);
    const DatabaseInfo& accounting = catalog.addDatabase("Accounting", 6);
    const DatabaseInfo& tolvi = catalog.addDatabase("Tolvi", 7);
    const DatabaseInfo& archive = catalog.addDatabase("Archive", 8);
    for (const ShopTable& t : tolviTables())
        catalog.addObject(tolvi, t.name, t.id, "U");
    // The key and the trigger are added here and not in tolviTables(), so code that walks that
    // list meets tables only.
    catalog.addObject(tolvi, "PK_Orders", 629577281, "PK");
    catalog.addObject(tolvi, "trg_Stock_Update", 757577737, "TR");
    // Other databases reuse some of Tolvi's object ids: their locks must still never be listed.
    catalog.addObject(warehouse, "Bins", 581577110, "U");
    catalog.addObject(warehouse, "Movements", 2099048, "U");
    catalog.addObject(accounting, "Ledger", 613577224, "U");
    catalog.addObject(accounting, "Accounts", 1977058079, "U");
    catalog.addObject(archive, "OrdersArchive", 901578250, "U");

    const ProcessRow tasks[] = {
        systemTask(1, "LOG WRITER", "background", "LOGMGR_QUEUE", 0),
        systemTask(2, "RECOVERY WRITER", "background", "DIRTY_PAGE_POLL", 0),
        systemTask(3, "LAZY WRITER", "background", "LAZYWRITER_SLEEP", 0),
        systemTask(4, "LOCK MONITOR", "background", "REQUEST_FOR_DEADLOCK_SEARCH", 0),
        systemTask(5, "SIGNAL HANDLER", "background", "KSOURCE_WAKEUP", 0),
        systemTask(6, "TASK MANAGER", "sleeping", "ONDEMAND_TASK_QUEUE", 0),
        systemTask(7, "XE TIMER", "background", "XE_TIMER_EVENT", 0),
        systemTask(8, "XE DISPATCHER", "background", "XE_DISPATCHER_WAIT", 0),
        systemTask(9, "RESOURCE MONITOR", "background", "SLEEP_TASK", 0),
        systemTask(10, "CHECKPOINT", "background", "CHECKPOINT_QUEUE", 0),
        systemTask(11, "BRKR TASK", "background", "BROKER_TO_FLUSH", 2),
        systemTask(12, "TASK MANAGER", "sleeping", "ONDEMAND_TASK_QUEUE", 0),
    };
    // The flag is true here, as it is for spids up to 50 that come from a scenario file.
    for (const ProcessRow& t : tasks)
        sessions.addScripted(t, true);
    sessions.events().start(catalog.clock());
}

// Reads the whole file before applying anything, so an event block without its end stops the load
// with nothing changed. The directives of later stages are not checked here: their mistakes show
// when the stage is applied. A file with two "stage" lines makes three stages; the first is
// applied and two are returned.
std::vector<ScenarioStage> loadScenarioFile(const std::string& path, Catalog& catalog,
                                            ScriptedSessions& sessions)
{
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot read scenario file '" + path + "'");
    // One stage exists from the start, so back() and front() are valid even for an empty file.
    std::vector<ScenarioStage> stages(1);
    std::string text;
    int lineNo = 0;
    while (std::getline(in, text)) {
        ++lineNo;
        size_t first = text.find_first_not_of(" \t\r");
        // '#' starts a comment only as the first character that is not blank; further on it is
        // part of the line, so SQL and values may contain it.
        if (first == std::string::npos || text[first] == '#')
            continue;
        std::string body = trimmedEnd(text.substr(first));
        // The line must be this word alone. "stage 2" is kept as an ordinary line and fails as an
        // unknown directive when its stage is applied.
        if (body == "stage") {
            stages.emplace_back();
            continue;
        }
        // Taken before a block is read, since lineNo moves on below; errors about an event thus
        // point at the line that opens it.
        const std::string where = path + ":" + std::to_string(lineNo);
        // event NAME ... <<WORD: the lines up to the one that is WORD are the event's text, as they are.
        const size_t here = body.rfind(" <<");
        // A block opens only when one word without blanks ends the line after " <<". A line that
        // misses this stays an ordinary line, and recordEvent then refuses it. In "event deadlock
        // <<END" the word is END.
        if (body.rfind("event ", 0) == 0 && here != std::string::npos && here + 3 < body.size() &&
            body.find_first_of(" \t", here + 3) == std::string::npos) {
            const std::string word = body.substr(here + 3);
            std::string literal;
            bool ended = false;
            // This inner loop takes the lines before the outer one sees them, so lines that are
            // blank or begin with '#' are not skipped as comments, and "stage" does not start a
            // stage.
            while (std::getline(in, text)) {
                ++lineNo;
                // Blanks after the closing word are ignored but those before it count: an indented
                // END is part of the text.
                if (trimmedEnd(text) == word) {
                    ended = true;
                    break;
                }
                // Only the '\r' of a Windows line end goes; other trailing blanks belong to the
                // event's text.
                if (!text.empty() && text.back() == '\r')
                    text.pop_back();
                literal += (literal.empty() ? "" : "\n") + text;
            }
            if (!ended)
                throw std::runtime_error(where + ": no line " + word + " ends the event");
            // The opening line cannot contain a line break, as getline removed it, so the first
            // one in body marks where the text begins. applyScenarioStage cuts there again.
            body = body.substr(0, here) + "\n" + literal;
        }
        stages.back().lines.push_back({where, body});
    }
    applyScenarioStage(stages.front(), catalog, sessions);
    // Erased only after it was applied, so the caller gets just the stages still to come, in file
    // order.
    stages.erase(stages.begin());
    return stages;
}

void applyScenarioStage(const ScenarioStage& stage, Catalog& catalog, ScriptedSessions& sessions)
{
    // Rows wait here until a line that could depend on them, or the end of the stage. When a line
    // throws, rows still waiting are not inserted.
    std::vector<LockRow> locks;
    for (const auto& entry : stage.lines) {
        const std::string& where = entry.first;
        const std::string& body = entry.second;
        // The character after the word is tested so that "eventful" is not taken for an event. The
        // line break counts too: "event <<END" without a name arrives as "event" followed directly
        // by '\n', and recordEvent then reports the missing name.
        if (body.rfind("event", 0) == 0 && (body.size() == 5 || body[5] == ' ' || body[5] == '\t' ||
                                             body[5] == '\n')) {
            // Only the opening line is split into words; the quotes and '=' signs in the event's
            // text must not be interpreted.
            const size_t end = body.find('\n');
            recordEvent(split(body.substr(0, end), where),
                        end == std::string::npos ? std::nullopt : std::optional(body.substr(end + 1)),
                        sessions.events(), where);
            continue;
        }
        // Handled before split() so that quotes, '=' and runs of blanks reach the SQL as written.
        if (body.rfind("sql", 0) == 0 && (body.size() == 3 || body[3] == ' ' || body[3] == '\t')) {
            // The locks declared above must be in the catalog before the SQL runs, or it would not
            // see them.
            if (!locks.empty()) {
                catalog.insertLocks(locks);
                locks.clear();
            }
            try {
                sessions.runSql(body.substr(3));
            } catch (const std::exception& e) {
                throw std::runtime_error(where + ": " + e.what());
            }
            continue;
        }
        Line line = split(body, where);
        // There is always a first word: blank lines were dropped on loading, and split() never
        // makes a key of the first word.
        const std::string& directive = line.words[0];
        // n counts the directive itself, so need(3) asks for two values and the message says 2.
        auto need = [&](size_t n) {
            if (line.words.size() < n)
                throw std::runtime_error(where + ": " + directive + " needs " + std::to_string(n - 1) +
                                         " values");
        };
        auto key = [&](const std::string& k, const std::string& otherwise) {
            auto it = line.keys.find(k);
            return it == line.keys.end() ? otherwise : it->second;
        };
        if (directive == "database") {
            need(3);
            int dbid = number(line.words[2], "DBID", where);
            // SQL Server keeps the ids 1 to 4 for its system databases.
            if (dbid < 5 || dbid > 32767)
                throw std::runtime_error(where + ": DBID must be between 5 and 32767");
            try {
                catalog.addDatabase(line.words[1], dbid);
            } catch (const CatalogError& e) {
                throw std::runtime_error(where + ": " + e.what());
            }
        } else if (directive == "object") {
            // The values are database, name, id and an optional type, which is put in upper case;
            // without one the object is a user table, "U".
            need(4);
            const DatabaseInfo& db = database(catalog, line.words[1], where);
            catalog.addObject(db, line.words[2], number(line.words[3], "ID", where),
                              line.words.size() > 4 ? upper(line.words[4]) : "U");
        } else if (directive == "session") {
            need(2);
            ProcessRow r;
            r.spid = number(line.words[1], "SPID", where);
            if (r.spid < 1 || r.spid > 32767)
                throw std::runtime_error(where + ": SPID must be between 1 and 32767");
            if (sessions.sessionExists(r.spid))
                throw std::runtime_error(where + ": session " + line.words[1] + " exists already");
            r.hostName = key("host", "");
            r.programName = key("program", "");
            r.loginName = key("login", "sa");
            r.ntUserName = key("ntuser", "");
            r.ntDomain = key("ntdomain", "");
            r.dbid = database(catalog, key("db", "Tolvi"), where).dbid;
            r.status = key("status", "sleeping");
            r.cmd = key("cmd", "AWAITING COMMAND");
            // The blocking spid is not looked up, so a session may name a blocker that is declared
            // further down.
            r.blocked = number(key("blocked", "0"), "blocked", where);
            r.waitTime = number(key("waittime", "0"), "waittime", where);
            // The default depends on blocked, which therefore has to be read first.
            r.lastWaitType = key("lastwaittype", r.blocked ? "LCK_M_X" : "MISCELLANEOUS");
            r.waitResource = key("waitresource", "");
            r.memUsage = number(key("memusage", "2"), "memusage", where);
            r.cpu = number(key("cpu", "0"), "cpu", where);
            r.physicalIo = number(key("io", "0"), "io", where);
            r.openTran = number(key("opentran", "0"), "opentran", where);
            // Without this key both times keep the defaults of ProcessRow. With it they are the
            // same moment on the catalog's clock, as if the session had logged in and run its one
            // batch then.
            if (line.keys.count("idle")) {
                const int idle = number(line.keys.at("idle"), "idle", where);
                if (idle < 0)
                    throw std::runtime_error(where + ": idle must not be negative");
                r.lastBatch = catalog.now(std::chrono::seconds(idle));
                r.loginTime = r.lastBatch;
            }
            r.hostProcess = key("hostprocess", "");
            r.netLibrary = key("netlib", "TCP/IP");
            r.netAddress = "0242AC110002";
            if (r.blocked)
                r.waitType = {0x05, 0x00};
            // SQL Server by convention leaves spids up to 50 to system sessions, so 51 is the
            // first to count as a user's.
            sessions.addScripted(r, r.spid <= 50);
            // Has to follow addScripted, because the batch is attached by spid to a session that
            // must be there already.
            if (line.keys.count("batch"))
                sessions.setLastBatch(r.spid, withNewlines(line.keys.at("batch")));
        } else if (directive == "clock") {
            need(2);
            catalog.setClockOffset(std::chrono::seconds(number(line.words[1], "SECONDS", where)));
        } else if (directive == "end") {
            need(2);
            const int spid = number(line.words[1], "SPID", where);
            if (!sessions.sessionExists(spid))
                throw std::runtime_error(where + ": no session " + line.words[1] + " to end");
            // Inserted before the session goes; otherwise its waiting rows would enter the catalog
            // after its removal.
            if (!locks.empty()) {
                catalog.insertLocks(locks);
                locks.clear();
            }
            sessions.removeScripted(spid);
        } else if (directive == "login") {
            need(3);
            const std::string grant = key("viewserverstate", "yes");
            // Any other spelling is an error, so that "No" or "false" is not mistaken for either
            // answer.
            if (grant != "yes" && grant != "no")
                throw std::runtime_error(where + ": viewserverstate is yes or no");
            sessions.addLogin(ScenarioLogin{line.words[1], line.words[2], grant == "yes"});
        } else if (directive == "system_health") {
            configureSystemHealth(line, sessions.events(), where);
        } else if (directive == "lock") {
            // The values are spid, database, object, mode and type. For example, lock 51 Tolvi
            // Orders IX TAB gives object id 613577224, mode 8, type 5, status 1 and index id 0.
            need(6);
            LockRow l;
            l.spid = number(line.words[1], "SPID", where);
            if (!sessions.sessionExists(l.spid))
                throw std::runtime_error(where + ": no session " + line.words[1] + " (declare it first)");
            const DatabaseInfo& db = database(catalog, line.words[2], where);
            l.dbid = db.dbid;
            const std::string& object = line.words[3];
            // "-" stands for a lock on no object. A number is taken as it is, without asking the
            // catalog, so a lock can carry an id that no object has; a name must exist in the
            // given database.
            if (object == "-") {
                l.objid = 0;
            } else if (isNumber(object)) {
                l.objid = std::stoi(object);
            } else {
                std::optional<int> id = catalog.objectId(db, object);
                if (!id)
                    throw std::runtime_error(where + ": no object '" + object + "' in " + db.name);
                l.objid = *id;
            }
            const std::string& mode = line.words[4];
            l.mode = isNumber(mode) ? std::stoi(mode) : lockModeCode(mode);
            // Catches both the -1 of an unknown name and a number that does not fit in one byte.
            if (l.mode < 0 || l.mode > 255)
                throw std::runtime_error(where + ": unknown lock mode '" + mode + "'");
            const std::string& type = line.words[5];
            if (isNumber(type)) {
                l.type = std::stoi(type);
            } else {
                auto it = resourceTypes().find(upper(type));
                if (it == resourceTypes().end())
                    throw std::runtime_error(where + ": unknown resource type '" + type + "'");
                l.type = it->second;
            }
            std::string status = upper(key("status", "GRANT"));
            // Words are matched in any case, so "wait" gives 3. Anything else has to be a number,
            // and a misspelled word is reported by number().
            l.status = status == "GRANT"  ? 1
                       : status == "CNVT" ? 2
                       : status == "WAIT" ? 3
                                          : number(status, "status", where);
            l.resource = key("resource", "");
            // The default needs the resolved type: page (6) and key (7) locks belong to an index
            // and get 1, other types 0.
            l.indid = number(key("indid", l.type == 7 || l.type == 6 ? "1" : "0"), "indid", where);
            // Unlike status, the owner is not put in upper case first: "Session" matches no word
            // here and is refused as not being a number.
            std::string owner = key("owner", "transaction");
            l.ownerType = owner == "transaction" ? 1
                          : owner == "cursor"    ? 2
                          : owner == "session"   ? 3
                          : owner == "exsession" ? 4
                                                 : number(owner, "owner", where);
            l.refcnt = number(key("refcnt", "1"), "refcnt", where);
            l.ecid = number(key("ecid", "0"), "ecid", where);
            // Runs before the row is kept, so a misspelled option stops the stage and does not
            // leave a lock with a default value.
            for (const auto& given : line.keys) {
                const std::string& k = given.first;
                static const char* const known[] = {"status", "resource", "indid", "owner", "refcnt", "ecid"};
                if (std::none_of(std::begin(known), std::end(known), [&](const char* s) { return k == s; }))
                    throw std::runtime_error(where + ": unknown key '" + k + "'");
            }
            locks.push_back(l);
        } else {
            throw std::runtime_error(where + ": unknown directive '" + directive + "'");
        }
    }
    // Inserts the rows that no sql or end line has pushed out already.
    if (!locks.empty())
        catalog.insertLocks(locks);
    // Reached at the end of each stage that succeeds, with or without event lines in it.
    sessions.events().flush();
}

} // namespace standin
