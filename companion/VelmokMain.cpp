#include "VelmokMain.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>

#include "uCertReport.h"
#include "uCommon.h"
#include "uCrptTasks.h"
#include "uCryptoPro.h"
#include "uDateTime.h"
#include "uDbProvider.h"
#include "uIniFile.h"
#include "uPlatform.h"

namespace {

constexpr const char* kPackedPrefix = "CRPSTR";

std::string TwoDigits(int v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

// The plain password of the .ini value; a plain value is first packed in the file.
// The file is read again just before the write and written only while its password is
// still plain, so that a run never puts back an older copy of a file the service or
// another run has rewritten meanwhile; the write itself replaces the file whole.
std::string PasswordFromIni(const std::filesystem::path& path, const std::string& value,
                            const TVelmokLog& log) {
    if (value.rfind(kPackedPrefix, 0) == 0) return UNPACK_STR(value.substr(6));
    try {
        TIniFile fresh(path);
        const std::string now = fresh.ReadString("DATABASE", "Password", "");
        if (now == value)
            fresh.WriteString("DATABASE", "Password", kPackedPrefix + PACK_STR(value));
    } catch (const std::exception& e) {
        // The password is known; the file keeps its plain form until a run can write it.
        log.Write(std::string("Не удалось записать пароль в файл настроек: ") + e.what());
    }
    return value;
}

constexpr const char* kSettingsSql = R"sql(
    SELECT *
    FROM s_egais_settings
)sql";

// The settings the CRPT tasks consult: the database's table, then QOR_SETTINGS of the
// .ini, read only (the service completes the file; the companion never adds to it).
void LoadTaskSettings(const TIniFile& ini) {
    ClearSettings();
    TQueryPtr q = NewQuery(TTxMode::Short);
    for (q->Run(kSettingsSql); !q->Eof(); q->Next()) {
        const TVariant param = q->FieldByName("Param");
        if (!param.IsNull())
            AddSettingLine(param.AsString(), q->FieldByName("String_Value").AsString());
    }
    for (const auto& [key, value] : ini.SectionValues("QOR_SETTINGS"))
        SetSettingProperty(key, value);
}

int RunTask(const std::string& task, const TVelmokLog& log) {
    const std::filesystem::path iniPath = platform::IniFilePath();
    {
        std::ifstream probe(iniPath);
        if (!probe) {
            log.Write("Не удалось прочитать файл настроек " + iniPath.string() + ": " +
                      std::strerror(errno));
            return veIniFailed;
        }
    }
    const TIniFile ini(iniPath);
    TDbParams params;
    params.DbName = ini.ReadString("DATABASE", "DbName", "");
    params.User = ini.ReadString("DATABASE", "User", "");
    params.Password = PasswordFromIni(iniPath, ini.ReadString("DATABASE", "Password", ""), log);
    params.Charset = ini.ReadString("DATABASE", "Charset", "UTF8");
    SetDbParams(params);
    try {
        GetDbProvider().LockConnection();
        LoadTaskSettings(ini);
    } catch (const std::exception& e) {
        log.Write(std::string("Не удалось подключиться к базе данных: ") + e.what());
        return veDatabaseFailed;
    }

    SetDefaultSignOptions();
    TCrptTaskOptions options;
    options.Debug = [&log](const std::string& line) { log.Write(line); };
    options.Error = options.Debug;
    options.bRaiseOnAnswerError = false;  // a reply that cannot be written: the next request
    options.bNumberRows = true;
    TCrptTasks tasks(options);

    // A failure of the log itself passes through each step to the caller.
    auto step = [&log](const char* failure, const std::function<void()>& work) {
        try {
            work();
            return true;
        } catch (const EVelmokLogError&) {
            throw;
        } catch (const std::exception& e) {
            log.Write(failure + std::string(e.what()));
            return false;
        }
    };
    if (!step("Ошибка вызова UpdateCertList: ", [&] { tasks.UpdateCertList(); })) return veDone;
    if (task == "TOKEN") {
        log.Write("TCRPTKeyJob: Обновляем токены.");
        step("Ошибка вызова RefreshTokens: ", [&] { tasks.RefreshTokens(); });
    } else if (task == "EVENTS") {
        log.Write("TCRPTKeyJob: Обработка заданий.");
        step("Ошибка вызова ProcessEvents: ", [&] { tasks.ProcessEvents(); });
    }
    return veDone;
}

}  // namespace

TVelmokLog::TVelmokLog(std::filesystem::path folder) : FFolder(std::move(folder)) {}

std::filesystem::path TVelmokLog::FileName() const {
    const TDateTimeParts d = DecodeDateTime(Now());
    return FFolder / "Log" /
           ("Velmok_" + std::to_string(d.Year) + "_" + TwoDigits(d.Month) + "_" + TwoDigits(d.Day) +
            ".LOG");
}

void TVelmokLog::Write(const std::string& message) const {
    const std::filesystem::path file = FileName();
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    // One entry, one line: the line ends inside a message (a database error's lines, a
    // request body's own end) become spaces.
    std::string text = message;
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    const std::string line = FormatLogMoment(Now()) + " => " + text + "\r\n";
    // O_APPEND: each line lands whole at the end, whoever else appends meanwhile.
    const int fd = open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
    if (fd < 0) throw EVelmokLogError("cannot open " + file.string() + ": " + std::strerror(errno));
    ssize_t n;
    do {
        n = write(fd, line.data(), line.size());
    } while (n < 0 && errno == EINTR);
    const int writeErrno = errno;
    close(fd);
    if (n != static_cast<ssize_t>(line.size()))
        throw EVelmokLogError("cannot write " + file.string() + ": " +
                              std::strerror(n < 0 ? writeErrno : ENOSPC));
}

int VelmokMain(int argc, const char* const* argv) {
    if (argc < 2) return veDone;
    const std::string task = Trim(argv[1]);
    // The operator's look at the store: no database, no log, the lines on standard output.
    if (task == "LIST") return PrintCertificates(std::cout);
    const std::filesystem::path folder = platform::ProgramFolder();
    std::error_code ec;
    std::filesystem::current_path(folder, ec);
    const TVelmokLog log(folder);
    try {
        return RunTask(task, log);
    } catch (const EVelmokLogError& e) {
        // The one place left to tell it: a timer or cron shows the error stream.
        std::fprintf(stderr, "velmok: %s\n", e.what());
        return veLogFailed;
    } catch (const std::exception& e) {
        try {
            log.Write(std::string("Ошибка: ") + e.what());
        } catch (const std::exception&) {
            std::fprintf(stderr, "velmok: %s\n", e.what());
            return veLogFailed;
        }
        return veFailed;
    }
}
