#pragma once
// The least an ODBC client of the FreeTDS driver can do with the lock statement: log in as the
// program does, execute, bind every column column-wise into arrays of 80 rows, fetch to the end and
// keep nothing. Integers are bound as SQL_C_SLONG, single-byte texts as SQL_C_WCHAR, and the UTF-16
// texts (those the driver describes as SQL_WCHAR or SQL_WVARCHAR) as one of two C types.

#include "db/Odbc.h"

#include <cstdint>
#include <string>

namespace bench {

enum class WideBinding
{
    Wchar,  // converted by the driver, through iconv, into a terminated UTF-16 buffer
    Binary, // the server's own UTF-16LE bytes, copied as they came
};

struct BareFetchResult
{
    long rows = 0;
    int columns = 0;
    int wideColumns = 0;
};

class BareFetch
{
public:
    BareFetch(std::string host, uint16_t port);
    /// One run: a login of its own, the statement, every row fetched.
    BareFetchResult run(const std::string& statement, WideBinding binding) const;

private:
    db::odbc::Environment environment_;
    std::string driver_;
    std::string host_;
    uint16_t port_;
};

} // namespace bench
