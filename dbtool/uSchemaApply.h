#pragma once
// Applies the db/ scripts to a database that may already hold some or all of their
// objects, as a back office's database does: a CREATE of an object that exists is
// passed over (a table only gains the columns it lacks), an ALTER TABLE clause that is
// already true is left out, CREATE OR ALTER and every other statement run as written.
// So a script can be applied to a new database, to an existing one and again to the
// same one. Each statement commits on its own; a failure stops at once.
#include <functional>
#include <set>
#include <string>

#include "Exception.h"
#include "uSqlScript.h"

QOR_DECLARE_EXCEPTION(ESchemaError, Exception)

// What one script did.
struct TScriptResult {
    int Changed = 0;  // statements that changed the database
    int Present = 0;  // statements passed over: what they make is there already
};

// Works on the calling thread's connection of the database provider (SetDbParams).
class TSchemaApplier {
public:
    // `say` receives one line per change (and, when verbose, per statement passed over).
    TSchemaApplier(std::function<void(const std::string&)> say, bool verbose);

    // Raises ESchemaError naming the script, the line and the statement, with the
    // server's diagnosis, at the first statement that fails. A plain INSERT, UPDATE or
    // MERGE runs only when QOR_SCHEMA_HISTORY has no row for the script (its first
    // application), so that applying it again neither doubles its rows nor carries
    // them over a second time.
    TScriptResult ApplyScript(const std::string& name, const std::string& text);
    // Records the script in QOR_SCHEMA_HISTORY when that table exists.
    void Record(const std::string& name, const std::string& text, const std::string& version);
    // Grants the rights the service needs on every table, procedure and generator the
    // applied scripts name to the Firebird user (or role).
    void GrantTo(const std::string& user);

private:
    void Apply(const TSqlStatement& st, TScriptResult& result);
    void ApplyCreateTable(const std::string& table, const std::string& tableToken,
                          const std::string& body, const std::string& text, TScriptResult& result);
    void ApplyAlterTable(const std::string& table, const std::string& tableToken,
                         const std::string& clauses, TScriptResult& result);
    void StartAfterExistingRows(const std::string& generator, TScriptResult& result);
    bool NeedsTypeChange(const std::string& table, const std::string& column,
                         const std::string& clause);
    // Notes an object the scripts name, for GrantTo.
    void Remember(const std::string& kind, const std::string& name);
    void Run(const std::string& sql);
    // Runs a statement of plain DML and returns the rows it touched.
    int64_t RunRows(const std::string& sql);
    void Changed(const std::string& what, TScriptResult& result);
    void Present(const std::string& what, TScriptResult& result);

    bool FFirstApplication = true;  // of the script being applied
    std::function<void(const std::string&)> FSay;
    bool FVerbose;
    std::set<std::string> FCreatedGenerators;  // made by this run: their SET/RESTART apply
    std::set<std::string> FTables, FProcedures, FGenerators;  // named by the scripts
};

// Whether an object of that kind ("TABLE", "VIEW", "INDEX", "GENERATOR", "SEQUENCE",
// "PROCEDURE", "TRIGGER", "EXCEPTION", "DOMAIN", "ROLE", "FUNCTION", "PACKAGE",
// "CONSTRAINT") and name (as stored) exists; raises for an unknown kind.
bool ObjectExists(const std::string& kind, const std::string& name);
bool ColumnExists(const std::string& table, const std::string& column);
