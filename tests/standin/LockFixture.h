#pragma once
// A small lock situation on Tolvi staged through Server::exec: two scripted sessions, two objects,
// four listed locks and two that the lock statement must leave out (a whole-database lock and a
// lock in another database).

#include <string>
#include <vector>

namespace standin {
class Server;
}

namespace standintest {

void stageLocks(standin::Server& server);

/// The lock statement's 24 columns, as "name type" with SQL Server's type and width.
extern const std::vector<std::string> kLockColumns;

/// The rows the lock statement must return, in its order, one text per column. Fixed-width text
/// (nchar, char) is shown padded as SQL Server pads it.
std::vector<std::vector<std::string>> expectedLockRows();

/// Column index by name in kLockColumns.
int lockColumn(const std::string& name);

} // namespace standintest
