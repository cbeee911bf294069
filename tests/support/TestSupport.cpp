/*
 * Supplies the helpers the suites share: temporary folders removed on destruction, scoped
 * overrides of the program's folder variables, paths to the source and build trees, whole-file
 * reads and writes, parsing of the service log, and polling waits.
 */
#include "TestSupport.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "uLogger.h"

namespace qortest {

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qortest.XXXXXX").string();
    // mkdtemp fills in the X characters in place and creates the folder with mode 0700; the chmod
    // that follows widens it.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    FPath = tmpl;
    ::chmod(FPath.c_str(), 0777);
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing; a folder that cannot be removed
    // is left behind.
    std::filesystem::remove_all(FPath, ec);
}

namespace {

std::optional<std::string> SetEnv(const char* name, const std::string& value) {
    const char* old = std::getenv(name);
    std::optional<std::string> before = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv(name, value.c_str(), 1);
    return before;
}

void RestoreEnv(const char* name, const std::optional<std::string>& value) {
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

}  // namespace

// FHome and FRuntime are declared before the saved values, so their folders exist when these
// initializers read their paths.
ProgramFolders::ProgramFolders()
    : FOldHome(SetEnv("QOREGAIS_HOME", FHome.Path().string())),
      FOldRuntime(SetEnv("QOREGAIS_RUNTIME_DIR", FRuntime.Path().string())) {}

ProgramFolders::~ProgramFolders() {
    // Restored in the reverse order of setting.
    RestoreEnv("QOREGAIS_RUNTIME_DIR", FOldRuntime);
    RestoreEnv("QOREGAIS_HOME", FOldHome);
}

static std::filesystem::path EnvPath(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    // An empty value counts as unset and falls back to the build-time default.
    return (v && *v) ? std::filesystem::path(v) : std::filesystem::path(fallback);
}

std::filesystem::path SourceDir() {
    return EnvPath("QOR_SOURCE_DIR", QOR_SOURCE_DIR_DEFAULT);
}
std::filesystem::path BinaryDir() {
    return EnvPath("QOR_BINARY_DIR", QOR_BINARY_DIR_DEFAULT);
}

std::string ReadFile(const std::filesystem::path& p) {
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<LogEntry> LogEntries() {
    // Shut down first so buffered lines reach the file before it is read.
    ShutdownLogger();  // flushes
    const std::string text = ReadFile(LogFileName());
    std::vector<LogEntry> entries;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t head = line.find("] ");
        const size_t dash = line.find(" - ");
        // A line counts only if it starts with '[' and contains both '] ' and ' - '; for "[d][t]
        // debug root - hi" the first '] ' follows "[t", giving level debug and message hi.
        if (line.rfind("[", 0) != 0 || head == std::string::npos || dash == std::string::npos)
            continue;
        const size_t levelEnd = line.find(' ', head + 2);
        entries.push_back({line.substr(head + 2, levelEnd - head - 2), line.substr(dash + 3)});
    }
    return entries;
}

std::string ExpectedDocument(const std::string& file, const std::string& from,
                             const std::string& to) {
    const std::filesystem::path path = SourceDir() / "tests/outgoing/expected" / file;
    std::string text = ReadFile(path);
    if (text.empty()) throw std::runtime_error("no document in " + path.string());
    if (from.empty()) return text;
    const size_t at = text.find(from);
    if (at == std::string::npos) throw std::runtime_error(from + " is not in " + path.string());
    // Only the first occurrence of from is replaced.
    return text.replace(at, from.size(), to);
}

void WriteFile(const std::filesystem::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Checked before the deadline, so it runs at least once even with a zero timeout; an
        // answer can come up to one 10 ms sleep late.
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace qortest
