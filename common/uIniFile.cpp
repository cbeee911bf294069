#include "uIniFile.h"

#include <fcntl.h>
#include <iconv.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <sstream>

namespace {
std::string Trimmed(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

bool SameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

// The section name of a "[name]" line, or nothing.
bool SectionOf(const std::string& line, std::string& name) {
    std::string t = Trimmed(line);
    if (t.size() < 2 || t.front() != '[' || t.back() != ']') return false;
    name = Trimmed(t.substr(1, t.size() - 2));
    return true;
}

// A line break inside a written value would start a new line of the file and could add
// keys or sections nobody wrote; each break becomes a blank.
std::string OneLine(std::string s) {
    for (char& c : s)
        if (c == '\r' || c == '\n') c = ' ';
    return s;
}

bool KeyOf(const std::string& line, std::string& key, std::string& value) {
    std::string t = Trimmed(line);
    if (t.empty() || t[0] == ';' || t[0] == '#') return false;
    size_t eq = t.find('=');
    if (eq == std::string::npos) return false;
    key = Trimmed(t.substr(0, eq));
    value = Trimmed(t.substr(eq + 1));
    return true;
}
}  // namespace

bool IsValidUtf8(const std::string& text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    size_t n = text.size(), i = 0;
    while (i < n) {
        unsigned c = s[i];
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > n) return false;
        if (len == 2 && c < 0xC2) return false;
        for (size_t k = 1; k < len; ++k)
            if ((s[i + k] & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

namespace {

// The characters of Windows-1251's upper half, 0x80 to 0xFF; 0 where the code page has
// none (0x98).
constexpr char16_t kWindows1251Upper[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // C0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // C8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // D0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // D8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // E0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // E8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // F0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  // F8
};

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::string Windows1251ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (const char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80) {
            out += ch;
        } else if (const char16_t c = kWindows1251Upper[b - 0x80]) {
            AppendUtf8(out, c);
        }
    }
    return out;
}

std::string ConvertCodePage(const std::string& text, const char* from, const char* to) {
    // Without //IGNORE iconv stops exactly at a byte it cannot take, so that stepping
    // over that one byte drops it and nothing else.
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) RaiseLastOSError(std::string("iconv_open ") + from);
    std::string out;
    out.resize(text.size() * 4 + 16);
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char* dst = out.data();
    size_t outLeft = out.size();
    while (inLeft > 0) {
        size_t r = iconv(cd, &in, &inLeft, &dst, &outLeft);
        if (r != size_t(-1)) break;
        if (errno == EILSEQ || errno == EINVAL) {  // a byte the target cannot hold: drop it
            ++in;
            --inLeft;
            continue;
        }
        if (errno == E2BIG) {
            size_t used = size_t(dst - out.data());
            out.resize(out.size() * 2);
            dst = out.data() + used;
            outLeft = out.size() - used;
            continue;
        }
        break;
    }
    out.resize(size_t(dst - out.data()));
    iconv_close(cd);
    return out;
}

TIniFile::TIniFile(std::filesystem::path path) : FPath(std::move(path)) {
    std::ifstream in(FPath, std::ios::binary);
    if (!in) return;  // a missing file reads as empty; the first write creates it
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    if (!IsValidUtf8(text)) text = Windows1251ToUtf8(text);
    std::string line;
    std::istringstream lines(text);
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        FLines.push_back(line);
    }
}

long TIniFile::FindKey(const std::string& section, const std::string& key) const {
    bool inSection = false;
    std::string name, k, v;
    for (size_t i = 0; i < FLines.size(); ++i) {
        if (SectionOf(FLines[i], name)) {
            inSection = SameText(name, section);
            continue;
        }
        if (inSection && KeyOf(FLines[i], k, v) && SameText(k, key)) return long(i);
    }
    return -1;
}

bool TIniFile::ValueExists(const std::string& section, const std::string& key) const {
    return FindKey(section, key) >= 0;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& aDefault) const {
    long i = FindKey(section, key);
    if (i < 0) return aDefault;
    std::string k, v;
    KeyOf(FLines[size_t(i)], k, v);
    return v;
}

void TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
    std::string line = OneLine(key) + "=" + OneLine(value);
    long found = FindKey(section, key);
    if (found >= 0) {
        FLines[size_t(found)] = line;
    } else {
        // Append after the last key line of the section, or add the section.
        long sectionStart = -1, lastKey = -1;
        bool inSection = false;
        std::string name, k, v;
        for (size_t i = 0; i < FLines.size(); ++i) {
            if (SectionOf(FLines[i], name)) {
                inSection = SameText(name, section);
                if (inSection && sectionStart < 0) sectionStart = lastKey = long(i);
                continue;
            }
            if (inSection && KeyOf(FLines[i], k, v)) lastKey = long(i);
        }
        if (sectionStart < 0) {
            if (!FLines.empty() && !Trimmed(FLines.back()).empty()) FLines.emplace_back();
            FLines.push_back("[" + section + "]");
            FLines.push_back(line);
        } else {
            FLines.insert(FLines.begin() + lastKey + 1, line);
        }
    }
    Save();
}

std::vector<std::pair<std::string, std::string>> TIniFile::SectionValues(
    const std::string& section) const {
    std::vector<std::pair<std::string, std::string>> values;
    bool inSection = false;
    std::string name, k, v;
    for (const std::string& line : FLines) {
        if (SectionOf(line, name)) {
            inSection = SameText(name, section);
            continue;
        }
        if (inSection && KeyOf(line, k, v)) values.emplace_back(k, v);
    }
    return values;
}

void TIniFile::Save() const {
    // Written beside and renamed over, so that a crash never leaves half a file; a file
    // the system refuses to let us write stays as it is.
    if (std::filesystem::exists(FPath) && access(FPath.c_str(), W_OK) != 0)
        throw EIniFileException("Unable to write to " + FPath.string());
    // A name of this writer's own: two processes writing at once (the service and the
    // companion program) must not write into, or rename, each other's half-written copy.
    static std::atomic<unsigned> counter{0};
    std::filesystem::path tmp = FPath;
    tmp += ".tmp." + std::to_string(getpid()) + "." + std::to_string(++counter);
    std::string text;
    for (const auto& l : FLines) text += l + "\r\n";

    // The file may hold the database password: a new one is the owner's alone, and a
    // rewritten one keeps the mode and owner the administrator gave it.
    struct stat old {};
    const bool bExisting = stat(FPath.c_str(), &old) == 0;
    auto fail = [&](int fd) {
        if (fd >= 0) close(fd);
        unlink(tmp.c_str());
        throw EIniFileException("Unable to write to " + FPath.string());
    };
    unlink(tmp.c_str());
    const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) fail(fd);
    if (bExisting) {
        if (fchmod(fd, old.st_mode & 07777) != 0) fail(fd);
        // Only root may give the file away; anyone else writes their own file.
        if ((old.st_uid != geteuid() || old.st_gid != getegid()) &&
            fchown(fd, old.st_uid, old.st_gid) != 0 && geteuid() == 0)
            fail(fd);
    }
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail(fd);
        done += size_t(n);
    }
    if (fsync(fd) != 0) fail(fd);
    if (close(fd) != 0) fail(-1);
    if (rename(tmp.c_str(), FPath.c_str()) != 0) fail(-1);
}
