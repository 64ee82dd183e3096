// The database script's bytes per engine, and the script run for real by bash
// with recording stand-ins for each client on PATH: the arguments and the
// password variable each client gets, and no command line holding the password.
#include "platform/terminal/DatabaseConnectionScript.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "i18n/PLXLocalizer.hpp"
#include "platform/terminal/OneClickDatabaseError.hpp"
#include "support/TempDir.hpp"

namespace pelisk {
namespace {

using DatabaseConnectionScript::Target;
using testing::TempDir;

std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

struct CommandCase {
    const char* name;
    Target target;
    const char* expected;
};

void PrintTo(const CommandCase& c, std::ostream* os) {
    *os << c.name;
}

class ClientCommandLine : public ::testing::TestWithParam<CommandCase> {};

TEST_P(ClientCommandLine, QuotesEveryValueAndKeepsTheSpacing) {
    EXPECT_EQ(DatabaseConnectionScript::clientCommandLine(GetParam().target), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Engines, ClientCommandLine,
    ::testing::Values(
        CommandCase{"postgres",
                    {DatabaseEngine::postgresql, "db.example.com", 5432, "shop", "alice"},
                    "psql -h 'db.example.com' -p 5432 -U 'alice' --dbname='shop'"},
        CommandCase{"postgresNoUser",
                    {DatabaseEngine::postgresql, "h", 5432, "shop", ""},
                    "psql -h 'h' -p 5432  --dbname='shop'"},
        CommandCase{"postgresBare", {DatabaseEngine::postgresql, "h", 5432, "", ""}, "psql -h 'h' -p 5432  "},
        CommandCase{"mysql",
                    {DatabaseEngine::mysql, "h", 3306, "app", "root"},
                    "mysql -h 'h' -P 3306 -u 'root' --database='app'"},
        CommandCase{"mariadb", {DatabaseEngine::mariadb, "h", 3307, "", "u"}, "mysql -h 'h' -P 3307 -u 'u' "},
        CommandCase{"mongo",
                    {DatabaseEngine::mongodb, "m", 27017, "logs", "bob"},
                    "mongosh --host 'm' --port 27017 --username 'bob' 'logs'"},
        CommandCase{"redisIgnoresUserAndName",
                    {DatabaseEngine::redis, "r", 6379, "0", "x"},
                    "redis-cli -h 'r' -p 6379"},
        CommandCase{"mssql",
                    {DatabaseEngine::mssql, "sql", 1433, "crm", "sa"},
                    "sqlcmd -S 'sql,1433' -U 'sa' -d 'crm'"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(DatabaseConnectionScript, RefusesValuesThatCouldPassForOptionsOrSplit) {
    using Field = OneClickDatabaseError::Field;
    struct Row {
        Target target;
        std::optional<Field> refused;
    };
    const Row rows[] = {
        {{DatabaseEngine::postgresql, "-oProxyCommand", 1, "", ""}, Field::host},
        {{DatabaseEngine::postgresql, "a b", 1, "", ""}, Field::host},
        {{DatabaseEngine::postgresql, "h\n", 1, "", ""}, Field::host},
        {{DatabaseEngine::postgresql, "", 1, "", ""}, Field::host},
        {{DatabaseEngine::mysql, "h", 1, "", "-uroot"}, Field::username},
        {{DatabaseEngine::mysql, "h", 1, "x\ty", "u"}, Field::databaseName},
        {{DatabaseEngine::mongodb, "h", 1, "--eval=x", ""}, Field::databaseName},
        {{DatabaseEngine::redis, "h", 1, "-n 5", "-x"}, std::nullopt},  // neither reaches redis-cli
        {{DatabaseEngine::postgresql, "$(touch${IFS}pwned)", 1, "d'b", "u\"s"}, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.target.host);
        if (!row.refused) {
            EXPECT_NO_THROW(DatabaseConnectionScript::checkCommandLineValues(row.target));
            continue;
        }
        try {
            DatabaseConnectionScript::checkCommandLineValues(row.target);
            ADD_FAILURE() << "accepted";
        } catch (const OneClickDatabaseError& e) {
            EXPECT_EQ(e.field(), *row.refused);
            EXPECT_NE(e.errorDescription().find("\"-\""), std::string::npos);
        }
    }
}

TEST(DatabaseConnectionScript, LinesInOrderWithoutTrailingLineFeed) {
    PLXLocalizer::shared().setLanguage(AppLanguage::Case::vi, false);
    const std::filesystem::path path = "/run/user/1/pelisk/connect/plx_db_ABCDEF12.sh";
    const std::string text = DatabaseConnectionScript::content(
        path, {DatabaseEngine::postgresql, "db.example.com", 5432, "shop", "alice"}, "it's");
    const std::string expected =
        "#!/usr/bin/env bash\n"
        "rm -f '/run/user/1/pelisk/connect/plx_db_ABCDEF12.sh'\n"
        "clear\n"
        "printf '%s\\n' \"🔒 Pelisk 1-Click Database (POSTGRESQL) -> \"'db.example.com'\":5432\"\n"
        "export PGPASSWORD='it'\\''s'\n"
        "if command -v psql >/dev/null 2>&1; then\n"
        "  psql -h 'db.example.com' -p 5432 -U 'alice' --dbname='shop'\n"
        "else\n"
        "  printf '%s\\n' 'Chưa cài công cụ '\\''psql'\\'' trên máy tính này. Hãy cài bằng: sudo apt install "
        "postgresql-client'\n"
        "  read -r -s -n 1 -p 'Nhấn phím bất kỳ để đóng...'\n"
        "fi\n"
        "unset PGPASSWORD";
    EXPECT_EQ(text, expected);
}

TEST(DatabaseConnectionScript, PasswordVariablePerEngine) {
    const auto path = std::filesystem::path("/tmp/x.sh");
    const auto has = [&](DatabaseEngine e, std::string_view password, std::string_view needle) {
        return DatabaseConnectionScript::content(path, {e, "h", 1, "", ""}, password).find(needle) !=
               std::string::npos;
    };
    EXPECT_TRUE(has(DatabaseEngine::postgresql, "", "export PGPASSWORD=''"));
    EXPECT_TRUE(has(DatabaseEngine::mysql, "", "export MYSQL_PWD=''"));
    EXPECT_TRUE(has(DatabaseEngine::redis, "p", "export REDISCLI_AUTH='p'"));
    EXPECT_TRUE(has(DatabaseEngine::mssql, "p", "export SQLCMDPASSWORD='p'"));
    EXPECT_FALSE(has(DatabaseEngine::mssql, "", "SQLCMDPASSWORD"));
    EXPECT_FALSE(has(DatabaseEngine::mongodb, "secret", "secret"));
    EXPECT_FALSE(has(DatabaseEngine::mongodb, "secret", "--password"));
}

// A stand-in client: records its arguments one per line, the password
// variable, and whether any process's command line holds the password.
void writeRecordingClient(const std::filesystem::path& bin, const std::string& name,
                          const std::filesystem::path& log) {
    const auto file = bin / name;
    std::ofstream(file)
        << "#!/bin/bash\n"
           "{ printf 'arg=%s\\n' \"$@\"\n"
           "  printf 'env=%s\\n' \"${PGPASSWORD-}${MYSQL_PWD-}${REDISCLI_AUTH-}${SQLCMDPASSWORD-}\"\n"
           "  if grep -qlaF -f \"$PLX_TEST_NEEDLE_FILE\" /proc/[0-9]*/cmdline 2>/dev/null; then\n"
           "    echo cmdline=leaked; else echo cmdline=clean; fi\n"
           "} > '" +
               log.string() + "'\n";
    ::chmod(file.c_str(), 0700);
}

struct RunCase {
    DatabaseEngine engine;
    const char* client;
    const char* variable;  // the expected env= line's value source: "password" or ""
};

void PrintTo(const RunCase& c, std::ostream* os) {
    *os << c.client;
}

class ScriptRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(ScriptRun, ClientGetsLiteralValuesAndPasswordOnlyThroughItsVariable) {
    TempDir dir;
    const auto bin = dir.path() / "bin";
    std::filesystem::create_directories(bin);
    const auto log = dir.path() / "client.log";
    writeRecordingClient(bin, GetParam().client, log);

    const std::string password = "p a'ss \"$HOME\" `id` ~!";
    const Target target{GetParam().engine, "$(touch${IFS}pwned)", 5555, "d'b", "u$USER"};
    const auto script = dir.path() / DatabaseConnectionScript::newScriptName();
    // The needle stays out of every command line, grep's own included.
    const auto needle = dir.path() / "needle";
    std::ofstream(needle) << "a'ss";
    { std::ofstream(script) << DatabaseConnectionScript::content(script, target, password); }
    const std::string command = "cd '" + dir.path().string() + "' && PATH='" + bin.string() +
                                ":/usr/bin:/bin' PLX_TEST_NEEDLE_FILE='" + needle.string() +
                                "' TERM=dumb bash '" + script.string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);

    EXPECT_FALSE(std::filesystem::exists(script)) << "the script removes itself";
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "pwned")) << "a host is never run";
    const std::string recorded = readAll(log);
    EXPECT_NE(recorded.find("arg=$(touch${IFS}pwned)"), std::string::npos) << recorded;
    EXPECT_NE(recorded.find("cmdline=clean"), std::string::npos) << recorded;
    if (std::string_view(GetParam().variable) == "password") {
        EXPECT_NE(recorded.find("env=" + password + "\n"), std::string::npos) << recorded;
    } else {
        EXPECT_NE(recorded.find("env=\n"), std::string::npos) << recorded;
    }
    if (GetParam().engine != DatabaseEngine::redis) {
        EXPECT_NE(recorded.find("u$USER"), std::string::npos) << recorded;
        EXPECT_NE(recorded.find("d'b"), std::string::npos) << recorded;
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, ScriptRun,
                         ::testing::Values(RunCase{DatabaseEngine::postgresql, "psql", "password"},
                                           RunCase{DatabaseEngine::mysql, "mysql", "password"},
                                           RunCase{DatabaseEngine::mariadb, "mysql", "password"},
                                           RunCase{DatabaseEngine::mongodb, "mongosh", ""},
                                           RunCase{DatabaseEngine::redis, "redis-cli", "password"},
                                           RunCase{DatabaseEngine::mssql, "sqlcmd", "password"}),
                         [](const auto& param) { return "engine" + std::to_string(param.index); });

TEST(DatabaseConnectionScript, MissingClientPrintsTheInstallHintInTheUsersLanguage) {
    PLXLocalizer::shared().setLanguage(AppLanguage::Case::en, false);
    TempDir dir;
    const auto script = dir.path() / "s.sh";
    std::ofstream(script) << DatabaseConnectionScript::content(script,
                                                               {DatabaseEngine::redis, "h", 1, "", ""}, "");
    const auto out = dir.path() / "out";
    const std::string command = "PATH=/nonexistent:/usr/bin:/bin TERM=dumb /bin/bash '" + script.string() +
                                "' </dev/null >'" + out.string() + "' 2>&1";
    std::system(command.c_str());
    EXPECT_NE(
        readAll(out).find("'redis-cli' is not installed on this computer. Install it with: sudo apt install "
                          "redis-tools"),
        std::string::npos);
}

}  // namespace
}  // namespace pelisk
