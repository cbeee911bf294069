/*
 * Keeps one process-wide spdlog logger behind a mutex-guarded shared pointer, plus a separate
 * atomic root level that the TLogger methods check before calling into spdlog, so spdlog itself
 * passes every level. Each entry goes through Write, which puts the attached error in a
 * thread-local for the length of the log call, so that TLogPatternFormatter can hand it to
 * TLogPatternLayoutEx with the level name, thread id, local time and milliseconds since set-up.
 * InitLogger, ReopenLog and ShutdownLogger swap the pointer under the lock and flush the old
 * logger outside it. Announce also writes one flattened line to standard error.
 */
#include "uLogger.h"

#include <spdlog/formatter.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <strings.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>

#include "Exception.h"
#include "uLogLayout.h"
#include "uPlatform.h"

namespace {
// Size in bytes at which the rotating sink rolls the file: 2 MiB.
constexpr size_t kMaxFileSize = 2 * 1024 * 1024;
// Number of rolled files the sink keeps besides the current one.
constexpr size_t kMaxBackupIndex = 30;
constexpr const char* kRootLoggerName = "root";

// The framework's levels, lowest first; an entry is written when its level is at least
// the root level.
constexpr std::array<const char*, 7> kLevelNames = {"all",   "debug", "info", "warn",
                                                    "error", "fatal", "off"};
// These must equal the positions of "debug" and "error" in kLevelNames.
constexpr int kLevelDebug = 1;
constexpr int kLevelError = 4;

// An index into kLevelNames; every store is an index or one of the constants above, so it stays
// within 0..6.
std::atomic<int> gRootLevel{kLevelError};

std::mutex gLoggerLock;  // guards gLogger (the pointer; the logger serialises its sink)
std::shared_ptr<spdlog::logger> gLogger;
// Steady clock, so the elapsed time does not jump when the system time is changed.
int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
// Reset by InitLogger.
std::atomic<int64_t> gStartedMs{SteadyMs()};  // the moment of set-up, for "%r"

// The error attached to the log call in progress on this thread. The logger is
// synchronous, so the formatter runs on the calling thread inside that call.
thread_local const std::exception* tCurrentError = nullptr;

// Maps spdlog levels back to the framework's names; trace stands for "all" because the logger is
// opened at trace, and any unlisted level reads "off".
const char* LevelName(spdlog::level::level_enum level) {
    switch (level) {
        case spdlog::level::trace:
            return "all";
        case spdlog::level::debug:
            return "debug";
        case spdlog::level::info:
            return "info";
        case spdlog::level::warn:
            return "warn";
        case spdlog::level::err:
            return "error";
        case spdlog::level::critical:
            return "fatal";
        default:
            return "off";
    }
}

// The remainder is made non-negative for times before the epoch: -1500 ms gives secs -1 and milli
// -500, corrected to secs -2 and milli 500.
TDateTimeParts LocalParts(spdlog::log_clock::time_point when) {
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(when.time_since_epoch()).count();
    time_t secs = time_t(ms / 1000);
    int milli = int(ms % 1000);
    if (milli < 0) {
        milli += 1000;
        --secs;
    }
    tm local{};
    localtime_r(&secs, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
            local.tm_min,         local.tm_sec,     milli};
}

// Renders spdlog's messages with the service's own layout.
class TLogPatternFormatter : public spdlog::formatter {
public:
    TLogPatternFormatter() {
        FLayout.SetDateFormat(kLogDateFormat);
        FLayout.SetPattern(kLogPattern);
    }

    // The string views point into msg and are valid only during this call; the layout renders the
    // whole line, which is then appended to dest.
    void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
        TLogEvent event;
        event.LoggerName = std::string_view(msg.logger_name.data(), msg.logger_name.size());
        event.LevelName = LevelName(msg.level);
        event.Message = std::string_view(msg.payload.data(), msg.payload.size());
        // Non-null only while Write on this same thread is inside its log call.
        event.Error = tCurrentError;
        event.ThreadId = platform::CurrentThreadId();
        event.Moment = LocalParts(msg.time);
        event.ElapsedMs = SteadyMs() - gStartedMs.load();
        std::string text = FLayout.Format(event);
        dest.append(text.data(), text.data() + text.size());
    }

    // A new formatter needs no copied state, since its date format and pattern are the fixed
    // constants.
    std::unique_ptr<spdlog::formatter> clone() const override {
        return std::make_unique<TLogPatternFormatter>();
    }

private:
    TLogPatternLayoutEx FLayout;
};

// Returns a copy taken under the lock, so the logger stays alive for the caller even if another
// thread swaps it out meanwhile.
std::shared_ptr<spdlog::logger> CurrentLogger() {
    std::lock_guard<std::mutex> g(gLoggerLock);
    return gLogger;
}

// With no logger (before InitLogger, after ShutdownLogger, or after a failed set-up), the entry is
// dropped silently.
void Write(spdlog::level::level_enum level, const std::string& message,
           const std::exception* error) {
    auto logger = CurrentLogger();
    if (!logger) return;
    // The destructor clears the pointer even when log throws, so a later entry never sees an
    // exception that has already been destroyed.
    struct TErrorScope {
        explicit TErrorScope(const std::exception* e) { tCurrentError = e; }
        ~TErrorScope() { tCurrentError = nullptr; }
    } scope(error);
    logger->log(level, spdlog::string_view_t(message.data(), message.size()));
}

// May throw from create_directories or from opening the sink; InitLogger catches this, ReopenLog
// lets it through.
std::shared_ptr<spdlog::logger> BuildLog() {
    std::filesystem::path file = LogFileName();
    std::filesystem::create_directories(file.parent_path());
    // The last argument false means no rotation on open: an existing file is appended to.
    auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(file.string(), kMaxFileSize,
                                                                       kMaxBackupIndex, false);
    sink->set_formatter(std::make_unique<TLogPatternFormatter>());
    auto logger = std::make_shared<spdlog::logger>(kRootLoggerName, std::move(sink));
    logger->set_level(spdlog::level::trace);  // the root level is applied before the call
    logger->flush_on(spdlog::level::trace);   // an unattended service: every entry reaches the disk
    return logger;
}
}  // namespace

void TLogger::Debug(const std::string& message) {
    if (IsDebugEnabled()) Write(spdlog::level::debug, message, nullptr);
}

void TLogger::Debug(const std::string& message, const std::exception& error) {
    if (IsDebugEnabled()) Write(spdlog::level::debug, message, &error);
}

void TLogger::Error(const std::string& message) {
    // Written for root levels all through error (0..4); fatal and off suppress it.
    if (gRootLevel.load() <= kLevelError) Write(spdlog::level::err, message, nullptr);
}

void TLogger::Error(const std::string& message, const std::exception& error) {
    if (gRootLevel.load() <= kLevelError) Write(spdlog::level::err, message, &error);
}

namespace {
// One line on standard error: the message, then the error's class and text, with the
// line breaks of a multi-line diagnosis turned into "; ".
void ToStandardError(const std::string& message, const std::exception* error) {
    std::string line = message;
    if (error) line += std::string(" (") + ErrorClassName(*error) + ": " + error->what() + ")";
    // A run of CR/LF becomes a single "; " and trailing breaks are dropped: "a\r\n\r\nb\n" becomes
    // "a; b".
    std::string flat;
    flat.reserve(line.size());
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\r' || line[i] == '\n') {
            while (i + 1 < line.size() && (line[i + 1] == '\r' || line[i + 1] == '\n')) ++i;
            if (i + 1 < line.size()) flat += "; ";
            continue;
        }
        flat += line[i];
    }
    flat += '\n';
    (void)!::write(2, flat.data(), flat.size());  // one write: lines of threads stay whole
}
}  // namespace

// Error obeys the root level, but the standard-error line is written regardless.
void TLogger::Announce(const std::string& message) {
    Error(message);
    ToStandardError(message, nullptr);
}

void TLogger::Announce(const std::string& message, const std::exception& error) {
    Error(message, error);
    ToStandardError(message, &error);
}

bool TLogger::IsDebugEnabled() const {
    // Requires a present logger as well, so the templated Debug skips formatting when there is no
    // log at all.
    return gRootLevel.load() <= kLevelDebug && CurrentLogger();
}

// TLogger has no state; every instance would act on the same globals.
TLogger& Logger() {
    static TLogger logger;
    return logger;
}

std::filesystem::path LogFileName() {
    return platform::ProgramFolder() / "LOG" / (platform::ProgramBaseName() + ".log");
}

void InitLogger() {
    // Dropping any earlier logger first means a repeated call never leaves two loggers writing the
    // same file.
    ShutdownLogger();
    gRootLevel = kLevelError;
    gStartedMs = SteadyMs();
    try {
        auto logger = BuildLog();
        std::lock_guard<std::mutex> g(gLoggerLock);
        // Assigned only once the logger is fully built, so a failure leaves gLogger null.
        gLogger = std::move(logger);
    } catch (const std::exception& e) {
        // The service runs on without a log; if even Error.log cannot be written there is
        // nowhere left to tell.
        std::ofstream out(platform::ProgramFolder() / "Error.log",
                          std::ios::binary | std::ios::trunc);
        out << e.what();
    }
}

void ReopenLog() {
    // Built before taking the lock, so when it throws, gLogger still holds the old logger.
    auto logger = BuildLog();
    std::shared_ptr<spdlog::logger> old;
    {
        std::lock_guard<std::mutex> g(gLoggerLock);
        old.swap(gLogger);
        gLogger = std::move(logger);
    }
    // Flushed outside the lock, so other threads' CurrentLogger calls are not held up by disk
    // writes.
    if (old) old->flush();
}

void ShutdownLogger() {
    std::shared_ptr<spdlog::logger> old;
    {
        std::lock_guard<std::mutex> g(gLoggerLock);
        old.swap(gLogger);
    }
    if (old) old->flush();
}

void SetLogLevel(const std::string& level) {
    for (size_t i = 0; i < kLevelNames.size(); ++i) {
        if (strcasecmp(level.c_str(), kLevelNames[i]) == 0) {
            gRootLevel = int(i);
            return;
        }
    }
    // Reached only when no name matched.
    gRootLevel = kLevelDebug;
}

std::string LogLevelName() {
    return kLevelNames[size_t(gRootLevel.load())];
}
