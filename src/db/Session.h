#pragma once
#include "db/PointerList.h"

#include <string>
#include <vector>

namespace db {

class Database;

/// The default session: knows every Database by name (case ignored).
class Session
{
public:
    /// The one session of the process. It stays a global on purpose: a Database enters it when made
    /// and leaves it when destroyed, a Query finds its Database through it by name when it opens, and
    /// Connect closes the connection and makes the session active through it. Other code is handed
    /// the Database (or the Session) it works on.
    static Session& defaultSession();

    bool active() const { return active_; }
    void setActive(bool on) { active_ = on; }

    /// One user fewer on that database if it has any; at none it closes.
    void closeDatabase(Database& database);

    /// The database of that name, or nullptr.
    Database* findDatabase(const std::string& name) const;

    void add(Database* database);
    void remove(Database* database);

private:
    bool active_ = false;
    PointerList<Database> databases_;
};

} // namespace db
