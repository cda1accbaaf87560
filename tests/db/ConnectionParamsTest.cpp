/*
 * Checks how the four connection settings become a list of "NAME=value" lines, how that list is
 * read into driver settings, and how those settings are written out as an ODBC connection string.
 * The stages run in that order, and a set of FreeTDS section names may be handed to the second,
 * which changes what the third writes. None of the tests opens a connection. The first stage is
 * compared with the administrators' document itself, so a change to the list has to be made in
 * both places.
 */
#include "db/ConnectionParams.h"

#include "db/Error.h"
#include "db/Odbc.h"

#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <regex>

namespace {

// The parameter list as docs/connection-parameters.md states it for administrators: its table's
// rows in order, each a fixed text in backticks, with the setting a row names appended unchanged.
std::vector<std::string> documentedParamList(const db::Settings& s)
{
    std::ifstream doc(ZORVIL_PARAMETER_DOC);
    // A document that does not open is reported here without ending the function, which has to
    // return a value. The loop then reads nothing, and the caller stops on the length of the empty
    // list.
    EXPECT_TRUE(doc) << ZORVIL_PARAMETER_DOC;
    const std::map<std::string, std::string> settings = {{"Server Name", s.serverName},
                                                         {"Database Name", s.dbName},
                                                         {"User Name", s.userName},
                                                         {"Password", s.password}};
    // Group 1 is the row's number, 2 the fixed text, 3 the whole optional phrase and 4 the
    // setting's name. A row "| 3 | `X=` and the Password setting |" thus gives "X=" followed by
    // the password. Table rows of another shape, such as the heading, do not match and are
    // skipped.
    const std::regex row(R"(^\| (\d+) \| `([^`]*)`( and the ([A-Za-z ]+) setting)? \|)");
    std::vector<std::string> lines;
    // The matches point into the text of the line just read, so they are used or copied before the
    // next line is read.
    std::smatch m;
    for (std::string text; std::getline(doc, text);) {
        if (!std::regex_search(text, m, row))
            continue;
        // The size is the number of rows taken so far, so the numbering must run from 1 without a
        // gap. A second table of the same shape in the document would fail here.
        EXPECT_EQ(std::stoul(m[1]), lines.size() + 1) << text;
        std::string line = m[2];
        if (m[3].matched) {
            const auto setting = settings.find(m[4]);
            // An unknown setting name is reported, but its line is still added without a value, so
            // that the numbering of the rows after it stays right.
            EXPECT_NE(setting, settings.end()) << text;
            if (setting != settings.end())
                line += setting->second;
        }
        lines.push_back(line);
    }
    return lines;
}

} // namespace

TEST(ConnectionParams, buildsTheDocumentedLinesWithTheSettingsUnchanged)
{
    // The first settings hold blanks, a comma, semicolons, braces and an equals sign, which a
    // later stage could take for syntax. The second are all empty and leave the fixed texts alone.
    for (const db::Settings& s : {db::Settings{" srv,1433 ", "tol;vi", "s{a}", "p=w;d"}, db::Settings{}}) {
        SCOPED_TRACE(s.serverName);
        const std::vector<std::string> documented = documentedParamList(s);
        // Ends the test when rows are lost, for instance because the table's layout no longer fits
        // the pattern, before the whole lists are compared.
        ASSERT_EQ(documented.size(), 24u);
        EXPECT_EQ(db::buildParamList(s), documented);
    }
}

TEST(ConnectionParams, mapsTheLinesThatHaveACounterpart)
{
    db::DriverSettings d = db::mapParams(db::buildParamList({"host,1500", "tolvi", "sa", "pw"}));
    EXPECT_EQ(d.host, "host");
    EXPECT_EQ(d.port, 1500);
    EXPECT_EQ(d.instance, "");
    EXPECT_EQ(d.database, "tolvi");
    EXPECT_EQ(d.user, "sa");
    EXPECT_EQ(d.password, "pw");
    // From here on the values come from the list's fixed lines, not from the four settings given
    // above.
    EXPECT_EQ(d.workstation, "Administering");
    EXPECT_EQ(d.appName, "");
    EXPECT_EQ(d.queryTimeoutSeconds, 300);
    EXPECT_EQ(d.packetSize, 4096);
    EXPECT_EQ(d.loginTimeoutSeconds, 15);
}

TEST(ConnectionParams, namesMatchWithoutCaseAndEmptyValuesPassNothing)
{
    db::DriverSettings d = db::mapParams({"server name=h", "Database Name=", "user name=u",
                                          "host name=", "application name=Zorvil", "max query time=7"});
    EXPECT_EQ(d.host, "h");
    EXPECT_EQ(d.database, "");
    EXPECT_EQ(d.user, "u");
    EXPECT_EQ(d.workstation, "");
    EXPECT_EQ(d.appName, "Zorvil");
    EXPECT_EQ(d.queryTimeoutSeconds, 7);
    // No line here gives a packet size, and 0 stands for that. An empty value, such as the host
    // name's, likewise comes out as an empty text.
    EXPECT_EQ(d.packetSize, 0);
}

TEST(ConnectionParams, serverForms)
{
    struct Case
    {
        std::string text;
        std::string host;
        // Empty only where the server text names an instance. A host without a port gets 1433.
        std::optional<uint16_t> port;
        std::string instance;
    };
    for (const Case& c : std::vector<Case>{
             {"dbhost", "dbhost", 1433, ""},
             {"10.0.0.5,1433", "10.0.0.5", 1433, ""},
             {"db-host.example.com,65535", "db-host.example.com", 65535, ""},
             {"dbhost\\SQLEXPRESS", "dbhost", std::nullopt, "SQLEXPRESS"},
             {"tcp:dbhost,1444", "dbhost", 1444, ""},
             {"TCP:dbhost", "dbhost", 1433, ""},
         }) {
        SCOPED_TRACE(c.text);
        db::DriverSettings d = db::mapParams({"Server Name=" + c.text});
        EXPECT_EQ(d.host, c.host);
        EXPECT_EQ(d.port, c.port);
        EXPECT_EQ(d.instance, c.instance);
    }
}

TEST(ConnectionParams, invalidServerNamesFailClearly)
{
    // Ports 0 and 65536 lie just outside the range accepted, 1 to 65535. The rest lack a part,
    // hold a blank or a semicolon, or begin with a protocol other than tcp.
    for (std::string text : {"host,", "host,0", "host,65536", "host,12x", ",1433", "host\\", "tcp:", " host",
                             "host;DRIVER=x", "ho st", "host\\in stance", "np:host"}) {
        SCOPED_TRACE(text);
        try {
            db::mapParams({"Server Name=" + text});
            // Records the failure and goes on, so that one text wrongly accepted does not hide the
            // others.
            ADD_FAILURE() << "accepted";
        } catch (const db::Error& e) {
            EXPECT_EQ(std::string(e.what()), "The server name \"" + text +
                                                 "\" is not of the form host, host,port, host\\instance or "
                                                 "tcp:host,port.");
        }
    }
}

// The section names as FreeTDS 1.3 reads them from freetds.conf: a line read in pieces of 255
// characters, comments only at a piece's start, the name lowered, blanks inside it made one, and cut
// at ']' or at '='.
TEST(ConnectionParams, freetdsSectionNamesAsTheDriverReadsThem)
{
    // The semicolon and 254 letters fill one piece of 255 characters exactly. The "[Long]" after
    // them on the same line therefore opens the next piece and counts as a section; a comment of
    // another length would move that boundary and spoil the case.
    const std::string longComment = ";" + std::string(254, 'x');
    const std::string conf = "[global]\n"
                             "\ttds version = auto\n"
                             "[Tolvi-Prod]\n"
                             "\thost = tolvi.example.com ; [inline]\n"
                             "  [Indented]   \n"
                             "; [commented]\n"
                             "# [hashed]\n"
                             "[ Spaced   Name ]\n"
                             "[noclose\n"
                             "[a=b]\n"
                             "[with] trailing words\n"
                             "host = [notasection]\n" +
                             longComment + "[Long]\n";
    // The bracketed words in the two host lines are missing because their lines do not begin with
    // a bracket. The blanks at both ends of " spaced name " stay, each as one.
    EXPECT_EQ(db::FreeTdsConf::sectionNames(conf),
              (std::vector<std::string>{"global", "tolvi-prod", "indented", " spaced name ", "noclose", "a",
                                        "with", "long"}));

    // Case does not matter in the lookup but outer blanks do. "global" is among the names and
    // still describes no server, and a name followed by a port is no longer a section's name.
    const db::FreeTdsConf sections(db::FreeTdsConf::sectionNames(conf));
    for (const auto& [server, described] : std::vector<std::pair<std::string, bool>>{
             {"TOLVI-PROD", true},
             {"tolvi-prod", true},
             {" Spaced Name ", true},
             {"Spaced Name", false},
             {"global", false},
             {"GLOBAL", false},
             {"", false},
             {"tolvi", false},
             {"tolvi-prod,1433", false},
         }) {
        SCOPED_TRACE(server);
        EXPECT_EQ(sections.describes(server), described);
    }
}

// A server name that names a section goes to the driver as that section and nothing that would
// override it; any other goes as a host and its port, with the encryption the driver uses by default
// spelled out.
TEST(ConnectionParams, aSectionNameReachesTheDriverAsTheSectionAlone)
{
    // The name with a brace is there for the last check: a section of that name exists, and the
    // text is refused all the same.
    const db::FreeTdsConf sections({"global", "tolvi-prod", "bad}name"});
    auto text = [&](const std::string& server) {
        const std::vector<SQLWCHAR> wide = db::odbc::connectionString(
            "FreeTDS", db::mapParams(db::buildParamList({server, "tolvi", "sa", "pw"}), sections));
        // The last element is the terminating zero, which is not part of the text.
        return db::odbc::fromWide(wide.data(), wide.size() - 1);
    };
    // The name goes out in the case it was typed in, although the sections are kept in lower case.
    EXPECT_EQ(text("Tolvi-Prod"),
              "DRIVER={FreeTDS};SERVERNAME={Tolvi-Prod};ClientCharset=UTF-8;PacketSize=4096;"
              "DATABASE={tolvi};WSID={Administering};UID={sa};PWD={pw};");
    EXPECT_EQ(text("127.0.0.1,1500"),
              "DRIVER={FreeTDS};SERVER={127.0.0.1};PORT=1500;TDS_Version=7.4;ClientCharset=UTF-8;"
              "Encryption=request;PacketSize=4096;DATABASE={tolvi};WSID={Administering};UID={sa};PWD={pw};");
    EXPECT_EQ(db::mapParams({"Server Name=global"}, sections).host, "global");
    EXPECT_THROW(text("BAD}NAME"), db::Error);
}
