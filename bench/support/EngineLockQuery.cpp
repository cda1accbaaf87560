/*
 * Sets up the lock query on its own database object at construction, so that each refresh is only
 * a close and an open.
 */
#include "support/EngineLockQuery.h"

#include "db/ConnectionParams.h"
#include "locks/LockQuery.h"

namespace bench {

EngineLockQuery::EngineLockQuery(const std::string& host, uint16_t port)
{
    database_.setDatabaseName("dbTolvi");
    database_.setKeepConnection(false);
    database_.setLoginPrompt(false);
    // parseServer takes the host,port form, such as db1,1433, and throws for port 0.
    for (const std::string& line : db::buildParamList({host + "," + std::to_string(port), "tolvi", "sa", ""}))
        database_.addParam(line);
    query_.setDatabaseName("dbTolvi");
    locks::declareLockQuery(query_);
    query_.onCalcFields = locks::fillLockTexts;
}

void EngineLockQuery::refresh()
{
    query_.close();
    query_.open();
}

} // namespace bench
