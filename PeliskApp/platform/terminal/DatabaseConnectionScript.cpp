#include "platform/terminal/DatabaseConnectionScript.hpp"

#include "base/Uuid.hpp"
#include "i18n/PLXLocalizer.hpp"
#include "platform/terminal/OneClickDatabaseError.hpp"
#include "platform/terminal/SSHConnectionScript.hpp"

namespace pelisk::DatabaseConnectionScript {

namespace {

using SSHConnectionScript::shellQuoted;

struct EngineRow {
    std::string_view word;
    std::string_view client;
    std::string_view passwordVariable;  // empty: none
    std::string_view hint;
};

const EngineRow& row(DatabaseEngine engine) {
    static const EngineRow rows[] = {
        {"POSTGRESQL", "psql", "PGPASSWORD",
         "Chưa cài công cụ 'psql' trên máy tính này. Hãy cài bằng: sudo apt install postgresql-client"},
        {"MYSQL", "mysql", "MYSQL_PWD",
         "Chưa cài công cụ 'mysql' trên máy tính này. Hãy cài bằng: sudo apt install default-mysql-client"},
        {"MONGODB", "mongosh", "",
         "Chưa cài 'mongosh' trên máy tính này. Hãy cài bằng: sudo apt install mongodb-mongosh"},
        {"REDIS", "redis-cli", "REDISCLI_AUTH",
         "Chưa cài 'redis-cli' trên máy tính này. Hãy cài bằng: sudo apt install redis-tools"},
        {"MARIADB", "mysql", "MYSQL_PWD",
         "Chưa cài công cụ 'mysql' trên máy tính này. Hãy cài bằng: sudo apt install default-mysql-client"},
        {"SQLSERVER", "sqlcmd", "SQLCMDPASSWORD",
         "Chưa cài 'sqlcmd' trên máy tính này. Hãy cài bằng: sudo apt install sqlcmd"},
    };
    return rows[static_cast<std::size_t>(engine)];
}

// An optional argument keeps its leading space when it is left out.
std::string optional(std::string_view option, const std::string& value) {
    if (value.empty()) return " ";
    return " " + std::string(option) + shellQuoted(value);
}

}  // namespace

std::string engineWord(DatabaseEngine engine) {
    return std::string(row(engine).word);
}

std::string_view client(DatabaseEngine engine) {
    return row(engine).client;
}

std::optional<std::string_view> passwordVariable(DatabaseEngine engine) {
    const auto variable = row(engine).passwordVariable;
    if (variable.empty()) return std::nullopt;
    return variable;
}

std::string installHint(DatabaseEngine engine) {
    return PLXLocalizer::tr(row(engine).hint);
}

void checkCommandLineValues(const Target& target) {
    using Field = OneClickDatabaseError::Field;
    using SSHConnectionScript::isSafeCommandLineValue;
    if (!isSafeCommandLineValue(target.host)) throw OneClickDatabaseError::unsafeValue(Field::host);
    if (target.engine == DatabaseEngine::redis) return;  // neither is passed
    if (!target.username.empty() && !isSafeCommandLineValue(target.username)) {
        throw OneClickDatabaseError::unsafeValue(Field::username);
    }
    if (!target.databaseName.empty() && !isSafeCommandLineValue(target.databaseName)) {
        throw OneClickDatabaseError::unsafeValue(Field::databaseName);
    }
}

std::string clientCommandLine(const Target& t) {
    const std::string port = std::to_string(t.port);
    std::string line(client(t.engine));
    switch (t.engine) {
        case DatabaseEngine::postgresql:
            line += " -h " + shellQuoted(t.host) + " -p " + port + optional("-U ", t.username) +
                    optional("--dbname=", t.databaseName);
            break;
        case DatabaseEngine::mysql:
        case DatabaseEngine::mariadb:
            line += " -h " + shellQuoted(t.host) + " -P " + port + optional("-u ", t.username) +
                    optional("--database=", t.databaseName);
            break;
        case DatabaseEngine::mongodb:
            line += " --host " + shellQuoted(t.host) + " --port " + port +
                    optional("--username ", t.username) + optional("", t.databaseName);
            break;
        case DatabaseEngine::redis:
            line += " -h " + shellQuoted(t.host) + " -p " + port;
            break;
        case DatabaseEngine::mssql:
            line += " -S " + shellQuoted(t.host + "," + port) + optional("-U ", t.username) +
                    optional("-d ", t.databaseName);
            break;
    }
    return line;
}

std::string content(const std::filesystem::path& scriptPath, const Target& target,
                    std::string_view password) {
    const auto variable = passwordVariable(target.engine);
    // SQL Server's client would use an empty variable as the password.
    const bool exportsPassword =
        variable.has_value() && !(target.engine == DatabaseEngine::mssql && password.empty());
    const std::string client(DatabaseConnectionScript::client(target.engine));

    std::string text;
    // Room for every quote of the password, so the text never reallocates
    // and leaves a copy of it behind.
    text.reserve(4096 + 4 * (password.size() + 2 * target.host.size() + target.username.size() +
                             target.databaseName.size() + scriptPath.native().size()));
    text += "#!/usr/bin/env bash\n";
    text += "rm -f " + shellQuoted(scriptPath.string()) + "\n";
    text += "clear\n";
    text += "printf '%s\\n' \"🔒 Pelisk 1-Click Database (" + engineWord(target.engine) + ") -> \"" +
            shellQuoted(target.host) + "\":" + std::to_string(target.port) + "\"\n";
    if (exportsPassword) {
        text += "export ";
        text += *variable;
        text += '=';
        SSHConnectionScript::appendShellQuoted(text, password);
        text += '\n';
    }
    text += "if command -v " + client + " >/dev/null 2>&1; then\n";
    text += "  " + clientCommandLine(target) + "\n";
    text += "else\n";
    text += "  printf '%s\\n' " + shellQuoted(installHint(target.engine)) + "\n";
    text += "  read -r -s -n 1 -p " + shellQuoted(PLXLocalizer::tr("Nhấn phím bất kỳ để đóng...")) + "\n";
    text += "fi";
    if (exportsPassword) {
        text += "\nunset ";
        text += *variable;
    }
    return text;
}

std::string newScriptName() {
    return "plx_db_" + Uuid::random().uuidString().substr(0, 8) + ".sh";
}

}  // namespace pelisk::DatabaseConnectionScript
