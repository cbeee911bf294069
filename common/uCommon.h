#pragma once
// Run-time settings (database table s_egais_settings and the .ini file) and the small
// shared functions of the jobs.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "uVariant.h"

class TIniFile;

// The .ini switches of one job kind, as its row of the job table names them. Its key
// in section TASK_FLAGS lets the scheduler start the job with "1"; an absent key is
// written with the default, and only the opposite of the default turns the job away from
// it. Its key in section DEBUG_FLAGS ("1" saves the XML documents the job exchanges;
// every other value counts as "0") is written as "0" when absent.
struct TJobSwitches {
    std::string TaskFlag;
    std::string DebugFlag = "";  // "" for a job without one
    bool EnabledByDefault = true;
};

// The organisation's identifier written to a new .ini when no source names one.
inline constexpr const char* DEFAULT_FSRAR_ID = "030000000000";

// The settings are written by LoadSettings on the scheduler thread before any job
// starts and are then read by every thread without a lock; nothing changes them again
// in the same run (tests reset them with ClearSettings).

// Fills the settings from the database and the .ini file; raises when the database
// cannot be read or the .ini cannot be written.
// jobs: the switches of the job kinds that exist (the service passes its job table's);
// no other flag is read or written.
void LoadSettings(const std::vector<TJobSwitches>& jobs = {});
// The .ini half of LoadSettings: lets the file override or complete the lines already
// loaded from the database, writes the missing keys with their defaults and appends
// the normalised flag lines: every job's debug flag, then every job's task flag, in
// the order of `jobs`.
void MergeIniSettings(TIniFile& ini, const std::vector<TJobSwitches>& jobs = {});
// The value of the first setting whose name equals aName ignoring letter case;
// nothing when absent (an empty value is a value).
std::optional<std::string> GetSettingProperty(const std::string& aName);
// Replaces the value of the first line of that name, or appends a line; an empty
// value with bRemoveWhenEmpty deletes the line.
void SetSettingProperty(const std::string& aName, const std::string& aValue,
                        bool bRemoveWhenEmpty = false);
// Appends a line even when the name is already there (as the database rows are read).
void AddSettingLine(const std::string& aName, const std::string& aValue);
// Every setting line in order (name, value).
std::vector<std::pair<std::string, std::string>> SettingLines();
void ClearSettings();

std::string GetUtmHost();
std::string GetUtmPort();
// How long a post to the UTM may take before it is given up: UtmPostTimeout seconds
// (QOR_SETTINGS), 120 when absent or not a positive whole number.
uint32_t GetUtmPostTimeoutMs();
// The largest document taken from the UTM: MaxDocumentSizeMb megabytes (QOR_SETTINGS),
// 64 when absent or not a positive whole number.
uint64_t GetMaxDocumentSizeBytes();
// How many days the send journal keeps the rows of closed requests: SendJournalDays
// (QOR_SETTINGS), 30 when absent or not a positive whole number.
uint32_t GetSendJournalDays();
// How long after a lost database connection the service connects again: DbReconnectDelay
// seconds (QOR_SETTINGS), 50 when absent or not a positive whole number.
uint32_t GetDbReconnectDelaySeconds();
// How many days of archive day folders the garbage remover keeps: ArchiveKeepDays
// (QOR_SETTINGS), 0 (keep all) when absent or not a positive whole number.
uint32_t GetArchiveKeepDays();
// The address the status page listens on: STATUS_ADDRESS (QOR_SETTINGS), 127.0.0.1 when
// absent or blank.
std::string GetStatusAddress();
// The status page's port: STATUS_PORT (QOR_SETTINGS), 8765 when absent or blank, 0 for no
// page; nothing when the value is not a whole number from 0 to 65535.
std::optional<uint16_t> GetStatusPort();
// How often the status page asks the UTM: STATUS_UTM_REFRESH seconds (QOR_SETTINGS, read
// from the .ini only), 60 when absent or not a positive whole number up to 3600.
uint32_t GetStatusUtmRefreshSeconds();
// Applies LOG_LEVEL to the log when the setting is present.
void UpdateLogParams();

// The text without its leading and trailing blanks and control characters.
std::string Trim(const std::string& s);

// aDefault for null, else the value as an integer (a failed conversion raises).
int VarToIntDef(const TVariant& v, int aDefault);
// Accepts "." or "," as the decimal separator; raises EConvertError otherwise.
double StrToDouble(const std::string& sValue);

void InitCRCTable();
// CRC-32/ISO-HDLC of the bytes of the text.
uint32_t CRC32(const std::string& buffer);
