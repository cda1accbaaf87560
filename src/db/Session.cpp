/*
 * Looks databases up by name with a linear search over the pointers added to it, and turns a close
 * into one release or a disconnect.
 */
#include "db/Session.h"

#include "db/Database.h"
#include "db/Text.h"

#include <algorithm>

namespace db {

Session& Session::defaultSession()
{
    static Session session;
    return session;
}

void Session::closeDatabase(Database& database)
{
    if (database.useCount() > 0)
        database.release();
    else
        database.setConnected(false);
}

Database* Session::findDatabase(const std::string& name) const
{
    // Of names that differ only in case, the first in the list wins.
    for (Database* d : databases_)
        if (equalsIgnoreCase(d->databaseName(), name))
            return d;
    return nullptr;
}

void Session::add(Database* database)
{
    databases_.add(database);
}

void Session::remove(Database* database)
{
    databases_.remove(database);
}

} // namespace db
