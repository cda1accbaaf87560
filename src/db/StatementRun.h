#pragma once
// The steps a request's work is made of, on the request's own thread: each statement runs under its
// deadline and within reach of the request's cancel (RequestContext), and throws db::Error with the
// server's text. A request of several statements calls them one after the other; between them
// nothing more is sent once the request is cancelled.

#include "db/Error.h"
#include "db/Odbc.h"
#include "db/RequestContext.h"
#include "db/SmallResult.h"

#include <string>

namespace db {

/// Runs work on a new statement of the request's connection, under its deadline, as the statement
/// that the request's cancel reaches. Throws when the request is no longer wanted.
template <class Work> void runWatched(RequestContext& context, Work&& work)
{
    context.checkWanted();
    context.setStep(RequestStep::Running);
    odbc::Statement statement(context.connection());
    context.beginStatement(statement);
    struct End
    {
        RequestContext& c;
        bool ended = false;
        bool now()
        {
            ended = true;
            return c.endStatement();
        }
        ~End()
        {
            if (!ended)
                c.endStatement();
        }
    } end{context};
    try {
        work(statement);
    } catch (const Error&) {
        if (end.now())
            throw odbc::timeoutError(); // the deadline ended it, whatever the driver said
        throw;
    }
    end.now();
}

/// Runs a statement without rows on the request's connection.
void runStatement(RequestContext& context, const std::string& text);

/// The longest value selectRows reads unless told otherwise: 32 K characters (UTF-16 units).
constexpr size_t kSmallValueUnits = 32 * 1024;
/// Long enough for any text a server keeps of itself (a ring buffer of thousands of events is a few
/// MB): 64 M characters, 128 MB as the driver hands them over.
constexpr size_t kLongTextUnits = 64 * 1024 * 1024;

/// Runs a select and reads at most maxRows rows of its first result whole, the rest dropped; a value
/// longer than maxValueUnits characters fails the request, it is never cut.
SmallResult selectRows(RequestContext& context, const std::string& text, size_t maxRows = 1000,
                       size_t maxValueUnits = kSmallValueUnits);

/// Asks the server to send varchar(max), nvarchar(max) and text values whole on the request's
/// connection (SET TEXTSIZE 2147483647): a server cuts them at the connection's TEXTSIZE, which a
/// freetds.conf's "text size" sets at login (4 KB and 64,512 bytes are common). Run it before a
/// select of long texts; it stays in force on that connection.
void raiseTextSize(RequestContext& context);

} // namespace db
