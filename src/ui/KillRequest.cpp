#include "ui/KillRequest.h"

#include "db/Field.h"
#include "db/Query.h"
#include "ui/CheckedKill.h"

namespace ui {

KillRequest::KillRequest(db::Query& lockQuery, db::Query& killQuery, db::Database& database, Ended ended)
    : lockQuery_(lockQuery), killQuery_(killQuery), database_(database), ended_(std::move(ended))
{
}

void KillRequest::start()
{
    killQuery_.close();
    killQuery_.clearSql();
    killQuery_.addSql("KILL :Spid");
    const int32_t spid = lockQuery_.fieldByName("Spid").asInteger();
    killQuery_.paramByName("Spid").setAsInteger(spid);
    if (lockQuery_.recNo() < 0) {
        // No row shows a session to compare with: the KILL of 0 goes unchecked, and the server's
        // refusal of it is the answer.
        killQuery_.execSqlInBackground(ended_);
        return;
    }
    // Only the session the row shows is killed, never one that got its spid since.
    const auto text = [this](const char* field) { return lockQuery_.fieldByName(field).asString(); };
    checked_ = startCheckedKill(database_, spid, {text("HostName"), text("program_name"), text("LoginName")},
                                killQuery_.statementText(), ended_);
}

db::Request* KillRequest::windowRequest() const
{
    if (checked_)
        return checked_;
    return killQuery_.request();
}

void KillRequest::windowRequestEnded(RequestEnd& end)
{
    if (checked_.data() == &end.request)
        checked_ = nullptr;
}

void KillRequest::stopRequests()
{
    killQuery_.stopRequest();
    if (db::Request* kill = checked_) {
        kill->stop(); // ends it without its done, which the window then runs itself, as for the others
        ended_(*kill);
    }
}

} // namespace ui
