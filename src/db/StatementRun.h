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

/// Runs a select and reads at most maxRows rows of its first result whole, the rest dropped; each
/// value may be up to 64 KB of text.
SmallResult selectRows(RequestContext& context, const std::string& text, size_t maxRows = 1000);

} // namespace db
