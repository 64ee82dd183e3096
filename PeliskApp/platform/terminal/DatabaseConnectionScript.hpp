#pragma once
// The database connection script: a bash script that removes itself first,
// then runs the engine's client, or prints how to install it. Its lines, with
// no line feed after the last:
//   #!/usr/bin/env bash
//   rm -f '<own path>'
//   clear
//   printf '%s\n' "🔒 Pelisk 1-Click Database (ENGINE) -> "'<host>'":PORT"
//   [export VAR='<password>']
//   if command -v CLIENT >/dev/null 2>&1; then
//     CLIENT <arguments>
//   else
//     printf '%s\n' '<install hint>'
//     read -r -s -n 1 -p '<press a key>'
//   fi
//   [unset VAR]
// Every value is single-quoted ('\'' for a quote inside). The password reaches
// the client only through its environment variable, never its command line:
// MongoDB's shell has none, so it is left out and the shell asks for it.
// Host, user name and database name may not begin with "-" nor hold white
// space or control characters (checkCommandLineValues).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "model/ItemKinds.hpp"

namespace pelisk::DatabaseConnectionScript {

struct Target {
    DatabaseEngine engine = DatabaseEngine::postgresql;
    std::string host;
    std::int64_t port = 0;
    std::string databaseName;
    std::string username;
};

// "POSTGRESQL", "MYSQL", "MONGODB", "REDIS", "MARIADB", "SQLSERVER".
std::string engineWord(DatabaseEngine engine);
// The client program the script runs.
std::string_view client(DatabaseEngine engine);
// The variable the client reads its password from; none for MongoDB.
std::optional<std::string_view> passwordVariable(DatabaseEngine engine);
// The client's install hint, translated.
std::string installHint(DatabaseEngine engine);
// Throws OneClickDatabaseError::unsafeValue for the first refused field.
void checkCommandLineValues(const Target& target);
// The client and its arguments as the script writes them.
std::string clientCommandLine(const Target& target);
// The whole script; password may be empty. The text holds the password:
// callers keep it in wiping storage.
std::string content(const std::filesystem::path& scriptPath, const Target& target, std::string_view password);
// "plx_db_" + 8 upper-case hexadecimal digits + ".sh".
std::string newScriptName();

}  // namespace pelisk::DatabaseConnectionScript
