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
    // Only the session the row shows is killed, never one that got its spid since; without a row
    // there is none to compare with: the KILL of 0 goes unchecked, and the server's refusal of it
    // is the answer.
    std::optional<locks::SessionIdentity> listed;
    if (lockQuery_.recNo() >= 0) {
        const auto text = [this](const char* field) { return lockQuery_.fieldByName(field).asString(); };
        listed = locks::SessionIdentity{text("HostName"), text("program_name"), text("LoginName")};
    }
    checked_ = startCheckedKill(database_, spid, std::move(listed), killQuery_.statementText(), ended_);
}

db::Request* KillRequest::windowRequest() const
{
    return checked_;
}

void KillRequest::windowRequestEnded(RequestEnd& end)
{
    if (checked_.data() == &end.request)
        checked_ = nullptr;
}

void KillRequest::stopRequests()
{
    if (db::Request* kill = checked_)
        kill->stop(); // its end comes through the window's end of every request
}

} // namespace ui
