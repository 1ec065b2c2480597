// The remote-database procedures against a real server: a private
// PostgreSQL cluster reached through unixODBC with the driver registered
// under "SQL SERVER".
#include <gtest/gtest.h>

#include "engine/big5.h"
#include "pg/pg_cluster.h"
#include "shell/activity_log.h"
#include "shell/msgbox.h"
#include "shell/remote_procedures.h"
#include "shell/runtime_context.h"

using namespace kv::shell;

namespace {

class RemoteProcedures : public kv::pgtest::PgSuite {
 protected:
  // This member hides the base's function of the same name, hence the qualified call.
  kv::pgtest::PgCluster* cluster = &PgSuite::cluster();
};

TEST_F(RemoteProcedures, ConnectionAsksForTheCredentialAndKeepsItOutOfErrors) {
  EXPECT_TRUE(remoteConnections(ctx).isOpen(ctx._xConnectionid));
  // A wrong credential: no connection, and the error does not carry it.
  EXPECT_EQ(connect("not-the-password-42"), -1);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(error.find("not-the-password-42"), std::string::npos) << error;
  // The user gives up: no connection is tried.
  EXPECT_EQ(getcnt(ctx, cluster->server(), "postgres", [](const std::string&, const std::string&) {
              return std::optional<DbCredential>();
            }), -1);
  // The login's password is never used: nothing but the prompt supplies one.
  ctx._xNowuser = "kvtest";
  // The context now holds the right password, so a fallback to it would connect. With an empty
  // prompt the result must still be -1.
  ctx._xNowpwd = kv::pgtest::PgCluster::kPassword;
  EXPECT_EQ(getcnt(ctx, cluster->server(), "postgres", {}), -1);
}

TEST_F(RemoteProcedures, ValuesTravelAsParameters) {
  ASSERT_EQ(cluster->psql("DROP TABLE IF EXISTS note; CREATE TABLE note (k varchar(20), v varchar(60));"), "");
  // The quote and bracket would end the VALUES list if the text were pasted into the statement. As
  // a bound parameter it has to come back unchanged, and the table has to survive.
  const std::string hostile = "x'); DROP TABLE note; --";
  EXPECT_TRUE(sqlrun(ctx, "INSERT INTO note (k, v) VALUES (?, ?)", {std::string("a"), hostile}));
  EXPECT_TRUE(sqlrun(ctx, "INSERT INTO note (k, v) VALUES (?, ?)", {kv::big5::lit("客服"), SqlValue{}}));
  SqlResult r;
  ASSERT_TRUE(sqlrun(ctx, "SELECT k, v FROM note ORDER BY k", {}, &r));
  ASSERT_EQ(r.rows.size(), 2u);
  EXPECT_EQ(r.rows[0][1], hostile);
  EXPECT_EQ(r.rows[1][0], kv::big5::lit("客服"));  // Big5 out, UTF-8 on the server, Big5 back
  EXPECT_FALSE(r.rows[1][1].has_value());
  // The first query finds the row by its UTF-8 key and prints its NULL as an empty line; the
  // second prints the count of 2.
  EXPECT_EQ(cluster->psql("SELECT v FROM note WHERE k = '客服' AND v IS NULL; SELECT count(*) FROM note;"), "\n2\n");
  // A failing statement says so with the system's message.
  EXPECT_FALSE(sqlrun(ctx, "SELECT * FROM no_such_table"));
  EXPECT_EQ(messages.lines().back(), "W通道無法建立,請重新進入");
}

TEST_F(RemoteProcedures, TextParametersMeetNumberAndDateColumns) {
  ASSERT_EQ(cluster->psql("CREATE TABLE typed (k varchar(5), n numeric(6,2), d date);"), "");
  EXPECT_TRUE(sqlrun(ctx, "INSERT INTO typed (k, n, d) VALUES (?, ?, ?)", {std::string("a"), std::string("12.50"),
                                                                          std::string("2026-12-27")}));
  // The numeric column holds 12.50 and is matched by the text 12.5, so the comparison goes by
  // number and not by characters.
  EXPECT_TRUE(sqlrun(ctx, "UPDATE typed SET n = ? WHERE k = ? AND n = ? AND d = ?",
                     {std::string("1"), std::string("a"), std::string("12.5"), std::string("2026-12-27")}));
  // The new value 1 prints as 1.00 because the column keeps two decimals.
  EXPECT_EQ(cluster->psql("SELECT n, d FROM typed;"), "1.00|2026-12-27\n");
}

TEST_F(RemoteProcedures, LookupsFindTheNameOrGiveTheEmptyValues) {
  ASSERT_EQ(cluster->psql("DROP TABLE IF EXISTS ctm; CREATE TABLE ctm (ctmno varchar(10), kind varchar(2), "
                          "addressc varchar(40)); INSERT INTO ctm VALUES ('A1', 'X', 'one'), ('A10', 'Y', NULL);"),
            "");
  struct Case { SqlValue key; const char* table; const char* field; const char* list; const char* ret; std::string want; };
  // Two kinds of empty result are told apart in `want`: an empty string when the row is missing or
  // its value is NULL, a single space when the key is null or a name is refused.
  const Case cases[] = {
      {std::string("A1"), "ctm", "ctmno", "addressc", "addressc", "one"},
      {std::string("A10"), "ctm", "ctmno", "*", "addressc", ""},            // null value: the empty value
      {std::string("B"), "ctm", "ctmno", "addressc", "addressc", ""},       // no row
      {SqlValue{}, "ctm", "ctmno", "addressc", "addressc", " "},            // null key
      {std::string("A1"), "ctm; DROP TABLE ctm", "ctmno", "*", "addressc", " "},  // no plain name: refused
      {std::string("A1"), "ctm", "ctmno", "addressc, 1); --", "addressc", " "},
  };
  for (const Case& c : cases)
    EXPECT_EQ(getsqlname(ctx, c.key, c.table, c.field, c.list, c.ret), c.want) << c.table << " " << c.list;
  EXPECT_EQ(get2sqlname(ctx, std::string("A1"), std::string("X"), "ctm", "ctmno", "kind", "addressc", "addressc"), "one");
  // Both keys must match: the row A1 has kind X, so asking for Y finds no row.
  EXPECT_EQ(get2sqlname(ctx, std::string("A1"), std::string("Y"), "ctm", "ctmno", "kind", "addressc", "addressc"), "");
  // Both rows are still there, so the DROP hidden in a table name above never ran.
  EXPECT_EQ(cluster->psql("SELECT count(*) FROM ctm;"), "2\n");

  // A column the result lacks: tries numbered #1 until the limit of 101.
  messages.clear();
  ctx.setmark(101, "  2");
  int tabs = 0;
  // The result has `kind` but not the wanted `addressc`. The callback would turn true only on its
  // sixth call, so it is the limit of 2 that ends the loop after two messages.
  EXPECT_EQ(getsqlname(ctx, std::string("A1"), "ctm", "ctmno", "kind", "addressc", [&] { return ++tabs > 5; }), " ");
  EXPECT_EQ(messages.lines(), (std::vector<std::string>{"C遠端存取中.........#1", "C遠端存取中.........#1"}));
  // No limit: the Tab key ends it.
  messages.clear();
  ctx.setmark(101, "   ");
  tabs = 0;
  // The callback turns true on its third call, which gives the three messages expected below.
  EXPECT_EQ(getsqlname(ctx, std::string("A1"), "nosuch", "ctmno", "kind", "kind", [&] { return ++tabs >= 3; }), " ");
  EXPECT_EQ(messages.lines().size(), 3u);
  // The number after # does not count the tries: the first of the three messages already carries
  // 3, while both messages of the case before carry 1.
  EXPECT_EQ(messages.lines().front(), "C遠端存取中.........#3");
}

TEST_F(RemoteProcedures, TransactionStepsRetryUpToPosition81) {
  ctx.setmark(81, "3  ");
  EXPECT_EQ(sqlsettrans(ctx, ctx._xConnectionid, 2), 1);
  EXPECT_EQ(sqlsetcomi(ctx, ctx._xConnectionid), 1);
  EXPECT_EQ(sqlsettrans(ctx, ctx._xConnectionid, 1), 1);
  EXPECT_TRUE(messages.lines().empty());
  // A connection that is gone: three tries, the waits numbered 2 and 3.
  EXPECT_NE(sqlsettrans(ctx, 9999, 2), 1);
  // Three tries give two waits and one closing warning. The first try has no wait line, so the
  // numbering starts at 2, right-aligned to five columns.
  EXPECT_EQ(messages.lines(), (std::vector<std::string>{"C通道品質不良,請檢查通道<trans error>.....#    2",
                                                        "C通道品質不良,請檢查通道<trans error>.....#    3",
                                                        "W通道連結不成功(Set Trans. Error),請重存"}));
  messages.clear();
  ctx.setmark(81, "   ");  // blank: 20 tries
  EXPECT_NE(sqlsetcomi(ctx, 9999), 1);
  // Twenty tries give 19 waits, numbered 2 to 20, plus the closing warning. Wait n stands at index
  // n - 2, so number 20 is at index 18.
  ASSERT_EQ(messages.lines().size(), 20u);
  EXPECT_EQ(messages.lines()[18], "C通道品質不良,請檢查通道<commimt error>...#   20");
  EXPECT_EQ(messages.lines()[19], "W存檔通道連結不成功(Set Commit. Error),請重存");
}

TEST_F(RemoteProcedures, SettingsStringsInTheRemoteTable) {
  std::string cols = "prgname varchar(20)";
  for (const char* c : {"sysmark", "sysmark1", "sysmark2", "sysmark3", "sysmark4", "sysmark5", "sysmark6", "sysmark7",
                        "sysmark8", "sysmark9", "sysmark0"})
    cols += std::string(", ") + c + " varchar(500)";
  ASSERT_EQ(cluster->psql("DROP TABLE IF EXISTS sysinit; CREATE TABLE sysinit (" + cols + ");"), "");
  // The table is still empty, and a program code without a row gives -2.
  EXPECT_EQ(getsqlmark(ctx, "KV"), -2);
  ctx.set2mark(1, "1");
  EXPECT_EQ(savesqlmark(ctx, "KV", "sysmark2"), 1);  // no row yet: inserted
  // Position 1 was set to 1, and the stored string starts with 100 and fills all 500 characters.
  // Only the named column is written, so sysmark is still NULL.
  EXPECT_EQ(cluster->psql("SELECT prgname, substr(sysmark2, 1, 3), length(sysmark2), sysmark IS NULL FROM sysinit;"),
            "KV|100|500|t\n");
  ctx.setmark(5, "Z");
  EXPECT_EQ(savesqlmark(ctx, "KV", "sysmark"), 1);  // the row exists: updated
  // A name that is not one of the settings columns gives -4.
  EXPECT_EQ(savesqlmark(ctx, "KV", "mark"), -4);
  EXPECT_EQ(savesqlmark(ctx, "KV'; --", "sysmark9"), 1);  // the program code is a parameter
  // There are two rows, KV and the code with the quote. count(sysmark) skips NULL, and only KV has
  // that column filled.
  EXPECT_EQ(cluster->psql("SELECT count(*), count(sysmark) FROM sysinit;"), "2|1\n");

  // A second context on the same connection starts without the marks set in `ctx`, so what it
  // shows after getsqlmark was read from the table.
  RuntimeContext other;
  other._xConnectionid = ctx._xConnectionid;
  other.remote = ctx.remote;
  other._xSysmark3 = "keep";
  EXPECT_EQ(getsqlmark(other, "KV"), 1);
  EXPECT_EQ(other.getmark(5, 1), "Z");
  EXPECT_EQ(other.get2mark(1, 3), "100");
  EXPECT_EQ(other._xSysmark3, "");  // taken as stored: NULL gives an empty string
  EXPECT_EQ(getsqlmark(other, "NONE"), -2);
  // A code without a row leaves the settings loaded before as they were.
  EXPECT_EQ(other.getmark(5, 1), "Z");
}

TEST_F(RemoteProcedures, ActivityLogRemoteStore) {
  const std::string cols = "(datadate varchar(8), sysname varchar(20), tradeno varchar(20), starttime varchar(15), "
                           "cmdname varchar(15), hostid varchar(20), osuser varchar(20), dbuser varchar(20), "
                           "okmark varchar(15), transnote varchar(20))";
  ASSERT_EQ(cluster->psql("DROP TABLE IF EXISTS syskvlog; DROP TABLE IF EXISTS syskvlog_b2; CREATE TABLE syskvlog " +
                          cols + "; CREATE TABLE syskvlog_b2 " + cols + ";"),
            "");
  ctx.setmark(104, "1");
  ctx._xNowuser = "amy";
  ActivityLogParams p;
  p.machineId = "PC1#joe";
  // The clock is fixed so that the stored row can be compared exactly: 10 * 3600 * 1000
  // milliseconds after midnight is logged as 10:00:00.
  p.clock = [] { return kv::DateTime::fromParts(*kv::Date::fromYmd(2026, 12, 27), 10 * 3600 * 1000); };
  EXPECT_TRUE(insertlog(ctx, kv::big5::lit("進入系統"), "K1", "SAVEBTN", "START", "", "", "SQL", p).ok());
  EXPECT_TRUE(insertlog(ctx, "place", "K2", "x", "", "", "b2", "SQL", p).ok());
  // The machine id is split at the #, PC1 into hostid and joe into osuser, and SAVEBTN is stored
  // as its Chinese caption. The suffix b2 sent K2 to syskvlog_b2, so syskvlog holds K1 alone.
  EXPECT_EQ(cluster->psql("SELECT * FROM syskvlog; SELECT tradeno FROM syskvlog_b2;"),
            "20261227|進入系統|K1|10:00:00|存檔|PC1|joe|amy|START|\nK2\n");
  // A suffix that is no plain name is refused before any statement.
  EXPECT_FALSE(insertlog(ctx, "place", "K3", "", "", "", "b2; DROP TABLE syskvlog", "SQL", p).ok());
  EXPECT_EQ(cluster->psql("SELECT count(*) FROM syskvlog;"), "1\n");
  // A store that fails: sqlrun's message, then the log's own.
  messages.clear();
  // `nosuch` is a plain name and passes the check on the suffix; the insert then fails because no
  // such table was created. That is why sqlrun's message appears here as well.
  EXPECT_FALSE(insertlog(ctx, "place", "K4", "", "", "", "nosuch", "SQL", p).ok());
  EXPECT_EQ(messages.lines(), (std::vector<std::string>{"W通道無法建立,請重新進入", "WLOG通道無法建立!"}));
}

}  // namespace
