/*
 * Command-line tool that creates or upgrades the service's Firebird database from the .sql scripts
 * of a folder. QorDbMain answers --help and --version first, then parses the options and calls
 * Run. Run resolves the connection (options, then environment, then QorEgais.ini), sorts the
 * scripts, optionally creates the database, warns on a missing default character set, then applies
 * and records each script before an optional grant. Exceptions from Run become exit code 1;
 * argument errors give 2.
 */
#include "uDbSetup.h"

#include <ibase.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "uCommon.h"
#include "uDbProvider.h"
#include "uFbConnection.h"
#include "uIniFile.h"
#include "uPlatform.h"
#include "uSchemaApply.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "Usage: qoregais-db [--create] [options]\n"
    "Creates or upgrades the database objects QorEgais needs, from the scripts of\n"
    "share/qoregais/db in file-name order. Safe to run again: what exists is kept, a\n"
    "table only gains the columns it lacks. Each script applied is recorded in\n"
    "QOR_SCHEMA_HISTORY.\n"
    "\n"
    "  --create            create a new database first (PAGE_SIZE 8192, DEFAULT\n"
    "                      CHARACTER SET WIN1251); fails when it exists\n"
    "  --database NAME     host/port:path, host:path or a plain path (embedded engine);\n"
    "                      default: DbName of [DATABASE] in QorEgais.ini\n"
    "  --user USER         the owner or SYSDBA; default: $ISC_USER, else the .ini's User\n"
    "  --password PASS     default: $ISC_PASSWORD, else the .ini's Password\n"
    "  --grant USER        then grants the service's rights on the objects to USER\n"
    "  --home DIR          the folder of QorEgais.ini; default: $QOREGAIS_HOME, else\n"
    "                      /var/lib/qoregais\n"
    "  --scripts DIR       the scripts; default: share/qoregais/db of the installation\n"
    "  --verbose           also lists what was there already\n"
    "\n"
    "Exit codes: 0 done, 1 a statement or the connection failed (nothing after it was\n"
    "applied; running again after the cause is mended is safe), 2 a wrong argument.\n";

// An unset option means the value comes from the environment, the .ini or a built-in default.
struct TOptions {
    bool Create = false;
    bool Verbose = false;
    std::optional<std::string> Database, User, Password, Grant, Home, Scripts;
};

std::optional<TOptions> ParseArgs(int argc, char** argv, std::string& error) {
    TOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument whatever it looks like: "--user --verbose" sets the user to
        // "--verbose". An option given twice keeps its last value.
        auto value = [&](std::optional<std::string>& into) {
            if (i + 1 >= argc) {
                error = a + " needs a value";
                return false;
            }
            into = argv[++i];
            return true;
        };
        bool ok = true;
        if (a == "--create")
            o.Create = true;
        else if (a == "--verbose" || a == "-v")
            o.Verbose = true;
        else if (a == "--database")
            ok = value(o.Database);
        else if (a == "--user")
            ok = value(o.User);
        else if (a == "--password")
            ok = value(o.Password);
        else if (a == "--grant")
            ok = value(o.Grant);
        else if (a == "--home")
            ok = value(o.Home);
        else if (a == "--scripts")
            ok = value(o.Scripts);
        else {
            error = "unknown argument '" + a + "'";
            return std::nullopt;
        }
        if (!ok) return std::nullopt;
    }
    return o;
}

fs::path HomeFolder(const TOptions& o) {
    if (o.Home) return *o.Home;
    if (const char* env = std::getenv("QOREGAIS_HOME"); env && *env) return env;
    return "/var/lib/qoregais";
}

// share/qoregais/db beside the installed program, else the source tree's db/.
fs::path ScriptsFolder(const TOptions& o) {
    if (o.Scripts) return *o.Scripts;
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        // Two levels up from the executable: /usr/bin/qoregais-db gives /usr/share/qoregais/db.
        const fs::path installed = exe.parent_path().parent_path() / "share" / "qoregais" / "db";
        if (fs::is_directory(installed)) return installed;
    }
    // Returned without checking that it exists; Run then reports that it holds no scripts.
    return QOR_SOURCE_DB_DIR;
}

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// The connection from the options, the environment and the .ini, in that order.
TDbParams Params(const TOptions& o) {
    const fs::path iniPath = HomeFolder(o) / "QorEgais.ini";
    std::string iniDb, iniUser, iniPassword;
    // Without the .ini, every value must come from the options or the environment, except the
    // user, which falls back to SYSDBA.
    if (fs::exists(iniPath)) {
        TIniFile ini(iniPath);
        iniDb = ini.ReadString("DATABASE", "DbName", "");
        const TDbParams fromIni = ReadDbParams(iniPath.string());
        iniUser = fromIni.User;
        iniPassword = fromIni.Password;
    }
    TDbParams p;
    p.DbName = o.Database.value_or(iniDb);
    if (p.DbName.empty())
        throw ESchemaError("no database: give --database, or DbName in " + iniPath.string());
    // With no --user, an empty ISC_USER and no User in the .ini, the user is SYSDBA; the password
    // has no default and may stay empty.
    p.User = o.User.value_or(!Env("ISC_USER").empty() ? Env("ISC_USER")
                                                      : (iniUser.empty() ? "SYSDBA" : iniUser));
    p.Password =
        o.Password.value_or(!Env("ISC_PASSWORD").empty() ? Env("ISC_PASSWORD") : iniPassword);
    p.Charset = "UTF8";  // the scripts are UTF-8; the server converts to WIN1251
    return p;
}

std::string Literal(const std::string& s) {
    std::string q = "'";
    // Quotes are doubled so that a value can sit inside the CREATE DATABASE text: it's becomes
    // 'it''s'.
    for (char c : s) q += c == '\'' ? std::string("''") : std::string(1, c);
    return q + "'";
}

void CreateDatabase(const TDbParams& p) {
    const std::string sql = "CREATE DATABASE " + Literal(p.DbName) + " USER " + Literal(p.User) +
                            " PASSWORD " + Literal(p.Password) +
                            " PAGE_SIZE 8192 DEFAULT CHARACTER SET WIN1251";
    ISC_STATUS_ARRAY status;
    isc_db_handle db = 0;
    isc_tr_handle tr = 0;
    // With a zero database handle, CREATE DATABASE creates the database and attaches to it; it is
    // detached at once, as the later work connects through the provider.
    isc_dsql_execute_immediate(status, &db, &tr, 0, sql.c_str(), SQL_DIALECT_V6, nullptr);
    fb::Check(status);
    isc_detach_database(status, &db);
    fb::Check(status);
}

std::string CharacterSetOfDatabase() {
    // Trimmed because the system column pads the name with spaces; Run treats an empty name like
    // NONE.
    return Trim(NewQuery(TTxMode::Short)
                    ->Value("SELECT RDB$CHARACTER_SET_NAME FROM RDB$DATABASE")
                    .AsString());
}

int Run(const TOptions& o) {
    const TDbParams params = Params(o);
    const fs::path folder = ScriptsFolder(o);
    std::vector<fs::path> scripts;
    std::error_code ec;
    // The scripts are listed before anything is created, so a missing or empty folder fails
    // without leaving a new database behind.
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.path().extension() == ".sql") scripts.push_back(entry.path());
    if (ec || scripts.empty()) throw ESchemaError("no scripts (*.sql) in " + folder.string());
    // Paths sort character by character, so 10_a.sql runs before 9_b.sql; numbers in names need
    // equal width to run in numeric order.
    std::sort(scripts.begin(), scripts.end());

    if (o.Create) {
        CreateDatabase(params);
        std::cout << "Created the database " << params.DbName
                  << " (PAGE_SIZE 8192, DEFAULT CHARACTER SET WIN1251)" << std::endl;
    }
    SetDbParams(params);
    FreeDbProvider();
    const std::string charset = CharacterSetOfDatabase();
    std::cout << "Database " << params.DbName << ", default character set " << charset
              << ", scripts from " << folder.string() << std::endl;
    if (charset == "NONE" || charset.empty())
        std::cout << "Warning: the database has no default character set: texts are stored "
                     "as the client sends them; a back office working in WIN1251 and the "
                     "service may then read each other's Cyrillic wrongly"
                  << std::endl;

    TSchemaApplier applier([](const std::string& line) { std::cout << line << std::endl; },
                           o.Verbose);
    int changed = 0;
    for (const fs::path& script : scripts) {
        const std::string name = script.filename().string();
        std::cout << name << std::endl;
        const std::string text = [&] {
            // Read as bytes, so the text reaches the applier unchanged; an unreadable file yields
            // an empty text.
            std::ifstream in(script, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        }();
        const TScriptResult r = applier.ApplyScript(name, text);
        // Recorded after each successful apply, even one that changed nothing; a script that
        // throws is not recorded and stops the run, leaving the scripts after it for the next run.
        applier.Record(name, text, QOREGAIS_VERSION);
        changed += r.Changed;
        std::cout << "  " << r.Changed << " changed, " << r.Present << " already there"
                  << std::endl;
    }
    // Rights are granted only after every script has run, so the objects they name exist.
    if (o.Grant) applier.GrantTo(*o.Grant);
    std::cout << "Done: " << changed << " changes in " << scripts.size() << " scripts" << std::endl;
    FreeDbProvider();
    return 0;
}

}  // namespace

int QorDbMain(int argc, char** argv) {
    std::string error;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Help and version are sought in every argument before parsing, so "--bogus --help" still
        // prints the help and exits 0.
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (a == "--version") {
            std::cout << "qoregais-db " << QOREGAIS_VERSION << std::endl;
            return 0;
        }
    }
    const auto options = ParseArgs(argc, argv, error);
    if (!options) {
        std::cerr << "qoregais-db: " << error << " (see qoregais-db --help)" << std::endl;
        return 2;
    }
    try {
        // Any exception from Run, from the connection or from a statement, gives exit 1; the
        // progress already written is flushed first so that it appears before the error.
        return Run(*options);
    } catch (const std::exception& e) {
        std::cout.flush();
        std::cerr << "qoregais-db: " << e.what() << std::endl;
        FreeDbProvider();
        return 1;
    }
}
