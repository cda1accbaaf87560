/*
 * Runs a kill as one background job: read who holds the spid, compare that with the listed
 * session, then send the statement, with an exception as the way out before it.
 */
#include "ui/CheckedKill.h"

#include "db/Database.h"
#include "db/Error.h"
#include "db/Request.h"
#include "db/StatementRun.h"

namespace ui {

db::Request* startCheckedKill(db::Database& database, int32_t spid,
                              std::optional<locks::SessionIdentity> listed, std::string killStatement,
                              std::function<void(const db::Request&)> done)
{
    // The job owns its copies, since it may run after this call has returned.
    auto work = [spid, listed = std::move(listed),
                 kill = std::move(killStatement)](db::RequestContext& context) {
        if (!listed) {
            db::runStatement(context, kill);
            return;
        }
        const db::SmallResult now = db::selectRows(context, locks::killCheckStatement(spid), 1);
        std::optional<locks::SessionIdentity> holder;
        // No row, or one with under three columns, leaves holder empty; a NULL column becomes an
        // empty string.
        if (!now.rows.empty() && now.rows.front().size() >= 3) {
            const auto& row = now.rows.front();
            holder = locks::SessionIdentity{row[0].value_or(""), row[1].value_or(""), row[2].value_or("")};
        }
        if (!locks::isSameSession(*listed, holder))
            throw db::Error(locks::sessionChangedText(spid));
        db::runStatement(context, kill);
    };
    return database.runInBackground(std::move(work), std::move(done));
}

} // namespace ui
