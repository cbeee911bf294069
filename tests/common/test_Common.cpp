#include <gtest/gtest.h>

#include <map>

#include "DbQueries.h"
#include "FbTestDb.h"
#include "TestSupport.h"
#include "uCommon.h"
#include "uFbConnection.h"
#include "uIniFile.h"
#include "uLogger.h"
#include "uPlatform.h"

namespace {
using qortest::ReadFile;
using qortest::TempDir;
using qortest::WriteFile;

// The switches of a few job kinds, as the service's job table hands them over: one
// enabled by default and one not, with and without a debug flag.
const std::vector<TJobSwitches> kJobs = {
    {.TaskFlag = "TicketJobEnabled", .DebugFlag = "TicketDebugSave"},
    {.TaskFlag = "CardSyncJobEnabled", .EnabledByDefault = false},
    {.TaskFlag = "RefreshJobEnabled", .DebugFlag = "RefreshDebugSave"},
    {.TaskFlag = "CRPTKeyJobEnabled"},
};
const char* Default(const TJobSwitches& job) {
    return job.EnabledByDefault ? "1" : "0";
}
std::vector<std::string> DebugFlags() {
    std::vector<std::string> flags;
    for (const auto& job : kJobs)
        if (!job.DebugFlag.empty()) flags.push_back(job.DebugFlag);
    return flags;
}

TEST(CRC32, MatchesTheStandardChecksum) {
    InitCRCTable();
    struct Case {
        std::string text;
        uint32_t crc;
    } cases[] = {
        {"", 0x00000000u},
        {"123456789", 0xCBF43926u},
        {"a", 0xE8B7BE43u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
        {"\xFF", 0xFF000000u},
        {"Привет", 0xA8EAB199u},
        {std::string("a\0b", 3), 0x15E87871u},  // every byte counts, NUL included
    };
    for (const auto& c : cases) EXPECT_EQ(CRC32(c.text), c.crc) << c.text;
}

TEST(StrToDouble, AcceptsEitherDecimalSeparator) {
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"1.5", 1.5}, {"1,5", 1.5}, {" 2.25 ", 2.25}, {"-3,75", -3.75},
        {"+4", 4.0},  {"0", 0.0},   {"1e3", 1000.0},  {"12345678.125", 12345678.125},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(StrToDouble(c.text), c.value) << c.text;
}

TEST(StrToDouble, RaisesForTextThatIsNoNumber) {
    for (const char* text :
         {"", " ", "abc", "1.5.6", "1,5.6", "1.000,5", "1 5", "inf", "nan", "1e999", "0x10"})
        EXPECT_THROW(StrToDouble(text), EConvertError) << text;
}

TEST(VarToIntDef, DefaultOnlyForNull) {
    EXPECT_EQ(VarToIntDef(TVariant::Null(), 17), 17);
    EXPECT_EQ(VarToIntDef(TVariant(5), 17), 5);
    EXPECT_EQ(VarToIntDef(TVariant("42"), 17), 42);
    EXPECT_EQ(VarToIntDef(TVariant(int64_t(-3)), 17), -3);
    EXPECT_THROW(VarToIntDef(TVariant("x"), 17), EConvertError);
    EXPECT_THROW(VarToIntDef(TVariant(""), 17), EConvertError);
}

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override { ClearSettings(); }
    void TearDown() override {
        ClearSettings();
        SetLogLevel("error");
    }
};

TEST_F(SettingsTest, LookupIgnoresCaseFirstLineWinsAndEmptyIsAValue) {
    SetSettingProperty("UTM_PORT", "8081");
    SetSettingProperty("Empty", "");
    EXPECT_EQ(GetSettingProperty("utm_port"), "8081");
    EXPECT_EQ(GetSettingProperty("EMPTY"), std::optional<std::string>(""));
    EXPECT_EQ(GetSettingProperty("missing"), std::nullopt);

    SetSettingProperty("utm_PORT", "9000");  // replaces, does not append
    EXPECT_EQ(SettingLines().size(), 2u);
    EXPECT_EQ(GetUtmPort(), "9000");
    SetSettingProperty("Empty", "", true);
    EXPECT_EQ(GetSettingProperty("Empty"), std::nullopt);
}

TEST_F(SettingsTest, UtmAddressDefaultsAndLogLevel) {
    EXPECT_EQ(GetUtmHost(), "localhost");
    EXPECT_EQ(GetUtmPort(), "8080");
    UpdateLogParams();  // no LOG_LEVEL: the level stays
    EXPECT_EQ(LogLevelName(), "error");
    SetSettingProperty("UTM_ADDRESS", "10.0.0.5");
    SetSettingProperty("LOG_LEVEL", "DEBUG");
    EXPECT_EQ(GetUtmHost(), "10.0.0.5");
    UpdateLogParams();
    EXPECT_EQ(LogLevelName(), "debug");
}

TEST_F(SettingsTest, UtmPostTimeoutIsWholeSecondsAndFallsBackTo120) {
    EXPECT_EQ(120000u, GetUtmPostTimeoutMs()) << "absent";
    const std::pair<const char*, uint32_t> cases[] = {
        {"30", 30000},   {" 5 ", 5000}, {"0", 120000}, {"-5", 120000},
        {"1.5", 120000}, {"x", 120000}, {"", 120000},  {"999999999", 120000},
    };
    for (const auto& [text, ms] : cases) {
        SetSettingProperty("UtmPostTimeout", text);
        EXPECT_EQ(ms, GetUtmPostTimeoutMs()) << "'" << text << "'";
    }
}

// A port that is no port leaves the page off: opening one the operator did not choose
// could expose it where nobody looks.
TEST_F(SettingsTest, StatusPageSettingsAndTheirDefaults) {
    EXPECT_EQ("127.0.0.1", GetStatusAddress()) << "absent";
    EXPECT_EQ(std::optional<uint16_t>(8765), GetStatusPort()) << "absent";
    EXPECT_EQ(60u, GetStatusUtmRefreshSeconds()) << "absent";
    const std::pair<const char*, std::optional<uint16_t>> ports[] = {
        {"9100", 9100},
        {" 80 ", 80},
        {"0", 0},
        {"65535", 65535},
        {"", 8765},
        {"65536", std::nullopt},
        {"-1", std::nullopt},
        {"+80", std::nullopt},
        {"80x", std::nullopt},
        {"8.5", std::nullopt},
        {"http", std::nullopt},
    };
    for (const auto& [text, port] : ports) {
        SetSettingProperty("STATUS_PORT", text);
        EXPECT_EQ(port, GetStatusPort()) << "'" << text << "'";
    }
    const std::pair<const char*, const char*> addresses[] = {
        {"0.0.0.0", "0.0.0.0"}, {" ::1 ", "::1"}, {"  ", "127.0.0.1"}};
    for (const auto& [text, address] : addresses) {
        SetSettingProperty("STATUS_ADDRESS", text);
        EXPECT_EQ(address, GetStatusAddress()) << "'" << text << "'";
    }
    const std::pair<const char*, uint32_t> refreshes[] = {
        {"5", 5}, {"0", 60}, {"-5", 60}, {"3601", 60}, {"soon", 60}};
    for (const auto& [text, seconds] : refreshes) {
        SetSettingProperty("STATUS_UTM_REFRESH", text);
        EXPECT_EQ(seconds, GetStatusUtmRefreshSeconds()) << "'" << text << "'";
    }
}

TEST_F(SettingsTest, MaxDocumentSizeIsWholeMegabytesAndFallsBackTo64) {
    EXPECT_EQ(64ull << 20, GetMaxDocumentSizeBytes()) << "absent";
    const std::pair<const char*, uint64_t> cases[] = {
        {"1", 1ull << 20},   {"512", 512ull << 20}, {"0", 64ull << 20},
        {"-1", 64ull << 20}, {"big", 64ull << 20},  {"99999", 64ull << 20},
    };
    for (const auto& [text, bytes] : cases) {
        SetSettingProperty("MaxDocumentSizeMb", text);
        EXPECT_EQ(bytes, GetMaxDocumentSizeBytes()) << "'" << text << "'";
    }
}

// The .ini half of loading, over lines that stand for the database rows.
class IniMergeTest : public SettingsTest {
protected:
    using Rows = std::vector<std::pair<std::string, std::string>>;
    // Loads from the rows and an .ini of that text; unless bBare, the .ini also holds every
    // flag (at its default, or flagValue for flagKey), so that only the keys under test
    // are written.
    void Merge(const Rows& dbRows, const std::string& iniText, bool bBare = false,
               const std::string& flagKey = "", const std::string& flagValue = "") {
        ClearSettings();
        std::filesystem::remove(IniPath());
        std::string text = iniText;
        if (!bBare) {
            auto line = [&](std::string_view key, std::string_view value) {
                return std::string(key) + "=" + (key == flagKey ? flagValue : std::string(value)) +
                       "\r\n";
            };
            text += "[DEBUG_FLAGS]\r\n";
            for (const auto& key : DebugFlags()) text += line(key, "0");
            text += "[TASK_FLAGS]\r\n";
            for (const auto& job : kJobs) text += line(job.TaskFlag, Default(job));
        }
        if (!text.empty()) WriteFile(IniPath(), text);
        for (const auto& [name, value] : dbRows) AddSettingLine(name, value);
        TIniFile ini(IniPath());
        MergeIniSettings(ini, kJobs);
    }

    std::string Ini(const std::string& section, const std::string& key) const {
        return TIniFile(IniPath()).ReadString(section, key, "<none>");
    }
    std::filesystem::path IniPath() const { return FDir.Path() / "QorEgais.ini"; }

    TempDir FDir;
};

TEST_F(IniMergeTest, IniValueWinsAndDatabaseValueCompletesTheIni) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> db;
        const char* ini;
        std::optional<std::string> setting;
        const char* iniAfter;
    } cases[] = {
        {"database only", {{"UTM_PORT", "8081"}}, "", "8081", "8081"},
        {"ini overrides",
         {{"UTM_PORT", "8081"}},
         "[QOR_SETTINGS]\r\nUTM_PORT=9000\r\n",
         "9000",
         "9000"},
        {"ini only", {}, "[QOR_SETTINGS]\r\nUTM_PORT=9000\r\n", "9000", "9000"},
        {"blank ini key",
         {{"utm_port", "8081"}},
         "[QOR_SETTINGS]\r\nUTM_PORT=  \r\n",
         "8081",
         "8081"},
        {"neither: default for the next start", {}, "", std::nullopt, "8080"},
        {"blank database value", {{"UTM_PORT", " "}}, "", " ", "8080"},
        {"first database row wins", {{"UTM_PORT", "1"}, {"UTM_PORT", "2"}}, "", "1", "1"},
    };
    for (const auto& c : cases) {
        Merge(c.db, c.ini);
        EXPECT_EQ(GetSettingProperty("UTM_PORT"), c.setting) << c.name;
        EXPECT_EQ(Ini("QOR_SETTINGS", "UTM_PORT"), c.iniAfter) << c.name;
    }
}

TEST_F(IniMergeTest, EmptySourcesWriteEveryDefault) {
    Merge({}, "", true);
    const std::map<std::string, std::string> defaults = {
        {"FSRAR_ID", "030000000000"}, {"UTM_ADDRESS", "127.0.0.1"},    {"UTM_PORT", "8080"},
        {"CYCLE_TIME", "8080"},       {"STATUS_ADDRESS", "127.0.0.1"}, {"STATUS_PORT", "8765"}};
    for (const auto& [key, value] : defaults) {
        EXPECT_EQ(Ini("QOR_SETTINGS", key), value) << key;
        EXPECT_EQ(GetSettingProperty(key), std::nullopt)
            << key << " takes effect from the next start";
    }
    EXPECT_EQ(GetSettingProperty("LOG_LEVEL"), "Error");
    EXPECT_EQ(Ini("QOR_SETTINGS", "LOG_LEVEL"), "<none>");
    const auto debugFlags = DebugFlags();
    for (const auto& key : debugFlags) EXPECT_EQ(Ini("DEBUG_FLAGS", key), "0") << key;
    for (const auto& job : kJobs)
        EXPECT_EQ(Ini("TASK_FLAGS", job.TaskFlag), Default(job)) << job.TaskFlag;
    EXPECT_EQ(Ini("TASK_FLAGS", "CardSyncJobEnabled"), "0");

    // The flag lines follow the other lines, in the jobs' order.
    auto lines = SettingLines();
    ASSERT_EQ(lines.size(), 1 + debugFlags.size() + kJobs.size());
    EXPECT_EQ(lines[0].first, "LOG_LEVEL");
    for (size_t i = 0; i < debugFlags.size(); ++i) {
        EXPECT_EQ(lines[1 + i].first, debugFlags[i]);
        EXPECT_EQ(lines[1 + i].second, "0");
    }
    for (size_t i = 0; i < kJobs.size(); ++i) {
        EXPECT_EQ(lines[1 + debugFlags.size() + i].first, kJobs[i].TaskFlag);
        EXPECT_EQ(lines[1 + debugFlags.size() + i].second, Default(kJobs[i]));
    }

    // A second start finds every key and writes nothing more.
    std::string written = ReadFile(IniPath());
    Merge({}, written, true);
    EXPECT_EQ(ReadFile(IniPath()), written);
    EXPECT_EQ(GetSettingProperty("CYCLE_TIME"), "8080");
}

TEST_F(IniMergeTest, LogLevelComesFromTheIniUnlessItsKeyIsBlank) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> db;
        const char* ini;
        std::optional<std::string> setting;
        const char* iniAfter;
    } cases[] = {
        {"absent key ignores the database", {{"LOG_LEVEL", "Debug"}}, "", "Error", "<none>"},
        {"ini value",
         {{"LOG_LEVEL", "Debug"}},
         "[QOR_SETTINGS]\r\nLOG_LEVEL=Warn\r\n",
         "Warn",
         "Warn"},
        {"blank key takes the database",
         {{"LOG_LEVEL", "Debug"}},
         "[QOR_SETTINGS]\r\nLOG_LEVEL=\r\n",
         "Debug",
         "Debug"},
        {"blank key, no database value",
         {},
         "[QOR_SETTINGS]\r\nLOG_LEVEL=\r\n",
         std::nullopt,
         "DEBUG"},
    };
    for (const auto& c : cases) {
        Merge(c.db, c.ini);
        EXPECT_EQ(GetSettingProperty("LOG_LEVEL"), c.setting) << c.name;
        EXPECT_EQ(Ini("QOR_SETTINGS", "LOG_LEVEL"), c.iniAfter) << c.name;
    }
}

TEST_F(IniMergeTest, IniAloneDecidesIgnoreDoubleSendTicketAndProtocolVersion) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> db;
        const char* ini;
        std::optional<std::string> ticket, protocol;
    } cases[] = {
        {"database lines removed",
         {{"IgnoreDoubleSendTicket", "1"}, {"DefaultProtocolVersion", "2"}},
         "",
         std::nullopt,
         std::nullopt},
        {"duplicates removed too",
         {{"IgnoreDoubleSendTicket", "1"}, {"ignoredoublesendticket", "1"}},
         "[QOR_SETTINGS]\r\nIgnoreDoubleSendTicket=\r\n",
         std::nullopt,
         std::nullopt},
        {"ini replaces",
         {{"IgnoreDoubleSendTicket", "1"}},
         "[QOR_SETTINGS]\r\nIgnoreDoubleSendTicket=0\r\nDefaultProtocolVersion=4\r\n",
         "0",
         "4"},
    };
    for (const auto& c : cases) {
        Merge(c.db, c.ini);
        EXPECT_EQ(GetSettingProperty("IgnoreDoubleSendTicket"), c.ticket) << c.name;
        EXPECT_EQ(GetSettingProperty("DefaultProtocolVersion"), c.protocol) << c.name;
    }
    EXPECT_EQ(Ini("QOR_SETTINGS", "IgnoreDoubleSendTicket"), "0")
        << "nothing written for these keys";
}

TEST_F(IniMergeTest, FlagValuesAreNormalised) {
    struct Case {
        const char* section;
        const char* key;
        const char* ini;
        const char* setting;
    } cases[] = {
        {"TASK_FLAGS", "TicketJobEnabled", "yes", "1"},
        {"TASK_FLAGS", "TicketJobEnabled", "0", "0"},
        {"TASK_FLAGS", "TicketJobEnabled", "1", "1"},
        {"TASK_FLAGS", "CardSyncJobEnabled", "yes", "0"},
        {"TASK_FLAGS", "CardSyncJobEnabled", "1", "1"},
        {"TASK_FLAGS", "CardSyncJobEnabled", "0", "0"},
        {"DEBUG_FLAGS", "TicketDebugSave", "yes", "0"},
        {"DEBUG_FLAGS", "TicketDebugSave", "1", "1"},
        {"DEBUG_FLAGS", "TicketDebugSave", "2", "0"},
    };
    for (const auto& c : cases) {
        Merge({}, "", false, c.key, c.ini);
        EXPECT_EQ(GetSettingProperty(c.key), c.setting) << c.key << "=" << c.ini;
        EXPECT_EQ(Ini(c.section, c.key), c.ini) << "a present value is left as written";
    }
}

// The jobs given are the only ones: no flag of another job kind is written or set.
TEST_F(IniMergeTest, OnlyTheFlagsOfTheGivenJobsExist) {
    const std::vector<TJobSwitches> jobs = {{.TaskFlag = "RefreshJobEnabled"},
                                            {.TaskFlag = "TicketJobEnabled"}};
    {
        TIniFile ini(IniPath());
        MergeIniSettings(ini, jobs);
    }
    EXPECT_EQ("1", Ini("TASK_FLAGS", "RefreshJobEnabled"));
    EXPECT_EQ("1", Ini("TASK_FLAGS", "TicketJobEnabled"));
    EXPECT_EQ("<none>", Ini("TASK_FLAGS", "DictionaryJobEnabled")) << "no such job";
    EXPECT_EQ("<none>", Ini("TASK_FLAGS", "CardSyncJobEnabled"));
    EXPECT_EQ(TIniFile(IniPath()).SectionValues("DEBUG_FLAGS").size(), 0u);
    EXPECT_EQ(GetSettingProperty("DictionaryJobEnabled"), std::nullopt);
    EXPECT_EQ(GetSettingProperty("CardSyncJobEnabled"), std::nullopt);
}

TEST_F(SettingsTest, ArchiveKeepDaysIsWholeDaysAndZeroKeepsAll) {
    EXPECT_EQ(0u, GetArchiveKeepDays()) << "absent";
    const std::pair<const char*, uint32_t> cases[] = {
        {"30", 30}, {" 7 ", 7}, {"0", 0}, {"-3", 0}, {"1.5", 0}, {"all", 0}, {"99999999", 0},
    };
    for (const auto& [text, days] : cases) {
        SetSettingProperty("ArchiveKeepDays", text);
        EXPECT_EQ(days, GetArchiveKeepDays()) << "'" << text << "'";
    }
}

TEST_F(IniMergeTest, DatabaseRowNamedLikeAFlagWins) {
    Merge({{"TicketJobEnabled", "0"}}, "", false, "TicketJobEnabled", "1");
    EXPECT_EQ(GetSettingProperty("ticketjobenabled"), "0");
}

TEST_F(IniMergeTest, RefusedIniWriteFails) {
    std::filesystem::create_directory(IniPath());  // the .ini path is a folder
    TIniFile ini(IniPath());
    try {
        MergeIniSettings(ini);
        FAIL() << "no error";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + IniPath().string());
    }
}

// LoadSettings against a real database, with its own program folder for the .ini and
// the log.
class LoadSettingsDb : public qortest::SuiteDbTest {
protected:
    void SetUp() override {
        SuiteDbTest::SetUp();
        ClearSettings();
        qortest::Exec("DELETE FROM S_EGAIS_SETTINGS");
    }
    void TearDown() override {
        ShutdownLogger();
        SetLogLevel("error");
        ClearSettings();
        SuiteDbTest::TearDown();
    }
    static void AddRow(const TVariant& param, const TVariant& value) {
        qortest::Exec("INSERT INTO S_EGAIS_SETTINGS (PARAM, STRING_VALUE) VALUES (:P, :V)",
                      {{"P", param}, {"V", value}});
    }
    std::filesystem::path IniPath() const { return Folders.Home() / "QorEgais.ini"; }
    std::string Ini(const std::string& section, const std::string& key) const {
        return TIniFile(IniPath()).ReadString(section, key, "<none>");
    }

    qortest::ProgramFolders Folders;
};

TEST_F(LoadSettingsDb, DatabaseRowsThenIniThenFlags) {
    AddRow("UTM_PORT", "8081");
    AddRow("LOG_LEVEL", "Debug");
    AddRow(TVariant::Null(), "a row without a name is skipped");
    AddRow("TicketJobEnabled", "0");
    AddRow("ArchivePath", TVariant::Null());
    AddRow("Комментарий", "Значение");
    WriteFile(IniPath(),
              "[QOR_SETTINGS]\r\nUTM_ADDRESS=10.1.1.1\r\n[TASK_FLAGS]\r\nTicketJobEnabled=1\r\n");
    InitLogger();
    SetLogLevel("debug");

    LoadSettings(kJobs);

    auto lines = SettingLines();
    ASSERT_GE(lines.size(), 5u);
    using Line = std::pair<std::string, std::string>;
    EXPECT_EQ(lines[0], Line("UTM_PORT", "8081"));
    EXPECT_EQ(lines[1], Line("LOG_LEVEL", "Error"));  // the .ini lacks the key
    EXPECT_EQ(lines[2], Line("TicketJobEnabled", "0"));
    EXPECT_EQ(lines[3], Line("ArchivePath", ""));
    EXPECT_EQ(lines[4], Line("Комментарий", "Значение"));
    EXPECT_EQ(GetUtmPort(), "8081");
    EXPECT_EQ(Ini("QOR_SETTINGS", "UTM_PORT"), "8081");
    EXPECT_EQ(GetUtmHost(), "10.1.1.1");
    EXPECT_EQ(GetSettingProperty("ticketjobenabled"),
              "0");  // the database row precedes the flag line
    EXPECT_EQ(GetSettingProperty("CYCLE_TIME"), std::nullopt);
    EXPECT_EQ(Ini("QOR_SETTINGS", "CYCLE_TIME"), "8080");
    EXPECT_EQ(lines.size(),
              5 + 1 + DebugFlags().size() + kJobs.size());  // UTM_ADDRESS appended

    TConnection* conn = GetDbProvider().FindConnection(platform::CurrentThreadId());
    ASSERT_NE(conn, nullptr);
    EXPECT_FALSE(conn->Connected()) << "the connection is closed after loading";

    ShutdownLogger();
    std::string log = ReadFile(Folders.Home() / "LOG" / "QorEgais.log");
    size_t loading = log.find(" - Загружаем настройки из БД.\r\n");
    size_t loaded = log.find(" - Настройки успешно загружены.\r\n");
    EXPECT_NE(loading, std::string::npos) << log;
    EXPECT_NE(loaded, std::string::npos) << log;
    EXPECT_LT(loading, loaded);
}

TEST_F(LoadSettingsDb, RefusedIniWriteFailsAfterTheDatabaseLines) {
    AddRow("FSRAR_ID", "020000000001");
    std::filesystem::create_directory(IniPath());
    try {
        LoadSettings();
        FAIL() << "no error";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + IniPath().string());
    }
    EXPECT_EQ(GetSettingProperty("FSRAR_ID"), "020000000001") << "lines loaded so far stay";
}

TEST_F(LoadSettingsDb, UnreachableDatabaseRaisesBeforeTheIniIsTouched) {
    AddSettingLine("stale", "from an earlier run");
    SetDbParams({(Folders.Home() / "missing.fdb").string(), "SYSDBA", "x", "UTF8"});
    FreeDbProvider();
    EXPECT_THROW(LoadSettings(), std::exception);
    EXPECT_EQ(GetSettingProperty("stale"), std::nullopt) << "the settings are cleared first";
    EXPECT_FALSE(std::filesystem::exists(IniPath()));
}
}  // namespace
