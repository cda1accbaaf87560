#pragma once
// The steps a request's work is made of, on the request's own thread: a statement run under its
// deadline and within reach of the request's cancel.

#include "db/Database.h"
#include "db/Odbc.h"
#include "db/RequestContext.h"

#include <exception>
#include <memory>
#include <string>

namespace db {

/// Runs work on a new statement of the request's connection, under its deadline, as the statement
/// that the request's cancel reaches. Throws when the request is no longer wanted.
template <class Work> void runWatched(RequestContext& context, Work&& work)
{
    context.checkWanted();
    context.setStep(RequestStep::Running);
    odbc::Statement statement(context.connection());
    context.watch(statement);
    struct Unwatch
    {
        RequestContext& c;
        ~Unwatch() { c.unwatch(); }
    } unwatch{context};
    odbc::runWithDeadline(statement, context.connection().queryTimeoutSeconds(), [&] { work(statement); });
}

/// Runs a statement without rows on the request's connection, under its deadline.
void runStatement(RequestContext& context, const std::string& text);

/// Runs work as a request on another thread would run it, here and now, and returns the connection.
template <class Work>
std::unique_ptr<odbc::Connection> runHere(Database::Loan& loan, Work&& work, std::exception_ptr& failure)
{
    RequestContext context(std::move(loan.connection));
    try {
        if (loan.login)
            loan.login->perform(context.connection(), context);
        work(context);
    } catch (...) {
        failure = std::current_exception();
    }
    loan.login.reset();
    return context.takeConnection();
}

} // namespace db
