/*
 * Builds the lock query from two fixed tables: the statement's lines go to the server, and the
 * field table is turned into fields on the query. Once rows arrive, the codes in a row are turned
 * into texts in its calculated fields, and ranges of rows are handed to the blocking census
 * straight from the row store. Both later steps look fields up by name, so declareLockQuery has to
 * run first, and a name changed in the field table must be changed in those lookups too.
 */
#include "locks/LockQuery.h"

#include "db/Field.h"
#include "db/Query.h"
#include "db/RowStore.h"
#include "locks/BlockingCensus.h"
#include "locks/LockDecoding.h"


namespace locks {

// clang-format off
const std::array<std::string_view, 42> kLockStatement = {
    "select \tconvert (smallint, req_spid) As spid, ",
    "        rsc_dbid As dbid, ",
    "\trsc_objid As ObjId,",
    "\trsc_indid As IndId,",
    "\tsubstring (v.name, 1, 4) As Type,",
    "\tsubstring (rsc_text, 1, 16) as Resource,",
    "\tsubstring (u.name, 1, 8) As Mode,",
    "\tsubstring (x.name, 1, 5) As Status,",
    "        Rtrim(d.name) As DataBases,",
    "\tp.status As ProsesStatus,",
    "                p.HostName,",
    "                p.nt_username,",
    "                p.net_library,",
    "                p.waittime,",
    "                p.lastwaittype,",
    "                p.memusage,",
    "                p.program_name,",
    "        rtrim(loginame) as LoginName,",
    "        convert(char(5),blocked) As Blocked,",
    "        p.cmd As cmd,",
    "        req_mode as LockReqMode,",
    "        req_refcnt as LockRefCount,",
    "         req_ownertype,",
    "\to.name",
    "from \tmaster.dbo.syslockinfo,",
    "\tmaster.dbo.spt_values v,",
    "\tmaster.dbo.spt_values x,",
    "\tmaster.dbo.spt_values u,",
    "        master.dbo.sysdatabases d,",
    "        master.dbo.sysprocesses p,",
    "        Tolvi.dbo.sysObjects o",
    "where   master.dbo.syslockinfo.rsc_type = v.number",
    "\t\tand v.type = 'LR'",
    "\t\tand master.dbo.syslockinfo.req_status = x.number",
    "\t\tand x.type = 'LS'",
    "\t\tand master.dbo.syslockinfo.req_mode + 1 = u.number",
    "\t\tand u.type = 'L'",
    "\t\tand d.dbid = rsc_dbid ",
    "                And p.spid = convert (smallint, req_spid)",
    "                and o.id = rsc_objid",
    "                and rsc_dbid = 7",
    "ORDER BY o.name, p.HostName"
};
// clang-format on

std::string lockStatementText()
{
    std::string text;
    // Only a size hint that spares regrowth while appending; a longer statement would still come
    // out whole.
    text.reserve(1400);
    for (std::string_view line : kLockStatement) {
        text.append(line);
        // The last line gets its CR LF as well, so the text ends with a line end.
        text.append("\r\n");
    }
    return text;
}

using K = db::FieldKind;

// An entry's index here is its index in LockRow, not its place in the select list: nt_username is
// the twelfth column selected but has index 20 here. Size counts for text fields only, so the
// integer kinds carry 0.
const std::array<LockField, 26> kLockFields = {{
    {"spid", K::Smallint, 0},
    {"dbid", K::Smallint, 0},
    {"ObjId", K::Integer, 0},
    {"IndId", K::Smallint, 0},
    {"Type", K::FixedText, 8},
    {"Resource", K::FixedText, 32},
    {"Mode", K::FixedText, 16},
    {"Status", K::FixedText, 10},
    {"DataBases", K::FixedText, 255},
    {"ProsesStatus", K::FixedText, 60},
    {"HostName", K::FixedText, 255},
    {"LoginName", K::FixedText, 255},
    {"Blocked", K::FixedText, 5},
    {"cmd", K::FixedText, 32},
    {"LockReqMode", K::Smallint, 0},
    {"LockRefCount", K::Smallint, 0},
    {"req_ownertype", K::Smallint, 0},
    {"name", K::FixedText, 255},
    {"ReqOwnerTypeS", K::CalculatedText, 15},
    {"LockReqModeS", K::CalculatedText, 20},
    {"nt_username", K::FixedText, 255},
    {"net_library", K::FixedText, 24},
    {"waittime", K::Integer, 0},
    {"lastwaittype", K::FixedText, 64},
    {"memusage", K::Integer, 0},
    {"program_name", K::FixedText, 255},
}};

LockRow declareLockQuery(db::Query& query)
{
    // The lines go in one by one without line ends; only lockStatementText() adds those.
    for (std::string_view line : kLockStatement)
        query.addSql(std::string(line));
    LockRow row{};
    for (size_t i = 0; i < kLockFields.size(); ++i) {
        const LockField& declared = kLockFields[i];
        // The query is handed over as the owner, so the pointers in the returned row are not to be
        // deleted and are good only as long as the query lives.
        row[i] = new db::Field(&query, query, std::string(declared.name), declared.kind, declared.size);
    }
    return row;
}

void fillLockTexts(db::Query& row)
{
    // The two texts are looked up independently: a mode outside its table does not keep the
    // owner's text from being written.
    if (auto text = lockModeText(row.fieldByName("LockReqMode").asInteger()))
        row.fieldByName("LockReqModeS").setAsString(*text);
    if (auto text = ownerTypeText(row.fieldByName("req_ownertype").asInteger()))
        row.fieldByName("ReqOwnerTypeS").setAsString(*text);
}

void addToCensus(BlockingCensus& census, const db::Query& query, int first, int last)
{
    const db::RowStore* rows = query.rows();
    if (!rows)
        return;
    // Slots are resolved once before the loop, so that each row costs only reads by number and no
    // search by name.
    const int spid = query.fieldByName("spid").slot();
    const int blocked = query.fieldByName("Blocked").slot();
    const int status = query.fieldByName("Status").slot();
    const int host = query.fieldByName("HostName").slot();
    const int program = query.fieldByName("program_name").slot();
    const int waittime = query.fieldByName("waittime").slot();
    const int waitType = query.fieldByName("lastwaittype").slot();
    // A negative slot means the field is not bound. One missing field is enough to add nothing at
    // all, rather than rows with gaps.
    if (spid < 0 || blocked < 0 || status < 0 || host < 0 || program < 0 || waittime < 0 || waitType < 0)
        return;
    // Both ends are included, so first 0 and last 9 add ten rows, and a last below first adds
    // none.
    for (int row = first; row <= last; ++row) {
        const int32_t session = rows->intAt(row, spid);
        // A session's host, program and wait come from its first row: the rest are not read.
        const bool known = census.knows(session);
        // A NULL in Blocked is passed as no value, which keeps it apart from a blank text. The
        // wait time, unlike the wait type, is passed for every row.
        census.add({session,
                    rows->isNull(row, blocked)
                        ? std::nullopt
                        : std::optional<std::string_view>(rows->textBodyAt(row, blocked)),
                    rows->textBodyAt(row, status), known ? std::string_view() : rows->textBodyAt(row, host),
                    known ? std::string_view() : rows->textBodyAt(row, program), rows->intAt(row, waittime),
                    known ? std::string_view() : rows->textBodyAt(row, waitType)});
    }
}

} // namespace locks
