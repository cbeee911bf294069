/*
 * Tests TIniFile on files written byte for byte. The reading cases cover section and key lookup
 * regardless of letter case, comment lines, key order within a section, and the fallback that
 * reads non-UTF-8 text as Windows-1251, dropping bytes that code page has no character for. The
 * writing cases check that WriteString changes only its own line or appends a section, that
 * overlapping writers leave a whole file and no temporary, that mode and owner are kept, that line
 * breaks in a value are flattened, and that a refused write raises an error naming the file. A
 * CodePage case ties Windows1251ToUtf8 to ConvertCodePage. Each test works in its own TempDir.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "uIniFile.h"

namespace {
using qortest::ReadFile;
using qortest::TempDir;
using qortest::WriteFile;

// The first section's lines end in CRLF and the second's in LF, so both endings are read from one
// file. UTM_PORT appears in both sections with different values, which shows the sections are kept
// apart.
TEST(IniFile, ReadsSectionsAndKeysIgnoringCase) {
    TempDir dir;
    WriteFile(dir.Path() / "a.ini",
              "; comment=ignored\r\n"
              "[QOR_SETTINGS]\r\n"
              "UTM_PORT = 8081 \r\n"
              "LOG_LEVEL=\r\n"
              "# hidden=1\r\n"
              "[task_flags]\n"
              "TicketJobEnabled=0\n"
              "UTM_PORT=9999\n");
    TIniFile ini(dir.Path() / "a.ini");
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"QOR_SETTINGS", "UTM_PORT", "8081"},  // trimmed
        {"qor_settings", "utm_port", "8081"},
        {"QOR_SETTINGS", "LOG_LEVEL", ""},  // present but empty: not the default
        {"QOR_SETTINGS", "hidden", "<none>"},
        {"QOR_SETTINGS", "TicketJobEnabled", "<none>"},  // belongs to another section
        {"TASK_FLAGS", "TicketJobEnabled", "0"},
        {"TASK_FLAGS", "UTM_PORT", "9999"},
        {"DATABASE", "DbName", "<none>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ini.ReadString(c.section, c.key, "<none>"), c.expected)
            << c.section << "/" << c.key;
    // ValueExists agrees with ReadString: a key with an empty value exists, a commented-out one
    // does not, and the lower-case key name still matches.
    EXPECT_TRUE(ini.ValueExists("QOR_SETTINGS", "log_level"));
    EXPECT_FALSE(ini.ValueExists("QOR_SETTINGS", "hidden"));
}

TEST(IniFile, GivesTheKeysOfASectionInFileOrder) {
    TempDir dir;
    // The second header, [qor_settings], differs from the first only in letter case, so its key C
    // joins the same section's list after B and A, while the commented c=3 is left out.
    WriteFile(dir.Path() / "a.ini",
              "[QOR_SETTINGS]\r\nB = 2\r\n; c=3\r\nA=1\r\n[DATABASE]\r\nDbName=x\r\n"
              "[qor_settings]\r\nC=\r\n");
    const TIniFile ini(dir.Path() / "a.ini");
    using Values = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(ini.SectionValues("QOR_SETTINGS"), (Values{{"B", "2"}, {"A", "1"}, {"C", ""}}));
    // An absent section gives an empty list, not an error.
    EXPECT_EQ(ini.SectionValues("TASK_FLAGS"), Values{});
}

// Writers that overlap (threads here, the service and the companion program in use) each
// replace the file with a whole copy of their own and leave no temporary file behind.
TEST(IniFile, OverlappingWritersLeaveAWholeFile) {
    TempDir dir;
    const auto path = dir.Path() / "a.ini";
    // 200 keys make the file large enough that a reader catching a partly written copy would see
    // fewer than 200, which the size check below would catch.
    std::string text = "[DATABASE]\r\nDbName=db\r\n[QOR_SETTINGS]\r\n";
    for (int i = 0; i < 200; ++i) text += "KEY" + std::to_string(i) + "=value\r\n";
    WriteFile(path, text);
    std::vector<std::thread> writers;
    // Four threads each make 25 writes, each through a fresh TIniFile, so the writes overlap
    // across separate objects and not only within one.
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i)
                TIniFile(path).WriteString("DATABASE", "Password", "p" + std::to_string(t));
        });
    for (auto& w : writers) w.join();
    const TIniFile ini(path);
    EXPECT_EQ(ini.SectionValues("QOR_SETTINGS").size(), 200u);
    EXPECT_EQ(ini.ReadString("DATABASE", "DbName", ""), "db");
    // Every writer stores "p" followed by one digit, so a whole value is exactly two characters
    // long, whichever writer finished last.
    EXPECT_EQ(ini.ReadString("DATABASE", "Password", "").size(), 2u);
    // Only a.ini may remain in the folder: any temporary copy made by a writer must be gone once
    // all threads have joined.
    int files = 0;
    for ([[maybe_unused]] const auto& f : std::filesystem::directory_iterator(dir.Path())) ++files;
    EXPECT_EQ(files, 1);
}

// The value bytes are not valid UTF-8, so the reader takes the file as Windows-1251 and returns
// the text converted to UTF-8.
TEST(IniFile, FallsBackToWindows1251) {
    TempDir dir;
    // "[S]\r\nName=Значение" in Windows-1251
    WriteFile(dir.Path() / "a.ini", "[S]\r\nName=\xC7\xED\xE0\xF7\xE5\xED\xE8\xE5\r\n");
    TIniFile ini(dir.Path() / "a.ini");
    EXPECT_EQ(ini.ReadString("S", "Name", ""), "Значение");
}

// 0x98 is no letter in Windows-1251; a hand-typed one beside UTF-8 text once crashed the
// program before its first log line.
TEST(IniFile, AByteWindows1251LacksIsDropped) {
    TempDir dir;
    // Each pair is a raw value and what ReadString should return. 0x98 vanishes whether it stands
    // alone, between letters or repeated. In the last case the leading space left after the drop
    // is trimmed.
    const std::pair<std::string, std::string> cases[] = {
        {"A\x98"
         "B",
         "AB"},
        {"\x98", ""},
        {"\xC7\xED\x98", "Зн"},
        {"\x98\x98\x98 \xE5", "е"},
    };
    for (const auto& [raw, expected] : cases) {
        // Each case rewrites the file and opens a new TIniFile, so no case sees another's value.
        // Reading Next shows that dropping 0x98 never swallows the line break after it.
        WriteFile(dir.Path() / "a.ini", "[S]\r\nName=" + raw + "\r\nNext=1\r\n");
        TIniFile ini(dir.Path() / "a.ini");
        EXPECT_EQ(ini.ReadString("S", "Name", "<none>"), expected);
        EXPECT_EQ(ini.ReadString("S", "Next", ""), "1");
    }
}

// A long hand-kept Windows-1251 file (past the 64 KB a converter may work through at a
// time) with stray 0x98 bytes everywhere: every other character arrives as it was.
TEST(IniFile, ALongWindows1251FileIsReadCharacterForCharacter) {
    // Windows-1251 bytes and what they read as: every Cyrillic letter, and the signs of
    // the upper half a Russian text uses.
    std::vector<std::pair<std::string, std::string>> letters;
    // Each literal holds 32 two-byte UTF-8 letters in code-page order, so letter i is the two
    // bytes at 2 * i. Paired with 0xC0 + i and 0xE0 + i, the two tables cover bytes 0xC0 through
    // 0xFF.
    const char* const upper = "АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ";
    const char* const lower = "абвгдежзийклмнопрстуфхцчшщъыьэюя";
    for (int i = 0; i < 32; ++i) {
        letters.emplace_back(std::string(1, char(0xC0 + i)), std::string(upper + 2 * i, 2));
        letters.emplace_back(std::string(1, char(0xE0 + i)), std::string(lower + 2 * i, 2));
    }
    const std::pair<const char*, const char*> signs[] = {
        {"\xA8", "Ё"}, {"\xB8", "ё"}, {"\xB9", "№"}, {"\xAB", "«"}, {"\xBB", "»"},
        {"\x97", "—"}, {"\x96", "–"}, {"\x88", "€"}, {"\x85", "…"}, {"\xA0", "\u00A0"},
        {"\xB2", "І"}, {"\xA1", "Ў"}, {"\x80", "Ђ"}, {"\xFF", "я"}, {"z", "z"}};
    for (const auto& [raw, text] : signs) letters.emplace_back(raw, text);

    std::string file = "[S]\r\n", stray;
    std::vector<std::string> expected;
    // A fixed seed and a linear congruential step make the same file on every run. Bits above the
    // eighth pick the character, and bits above the twentieth decide, about one time in seven,
    // whether a 0x98 follows it.
    unsigned next = 12345;
    // Lines of 60 characters are added until the file reaches 3 * 65536 bytes, so any conversion
    // done in 64 KB pieces must cross piece boundaries several times.
    for (int line = 0; file.size() < 3 * 65536; ++line) {
        std::string raw, text;
        for (int k = 0; k < 60; ++k) {
            next = next * 1103515245u + 12345u;
            const auto& [b, t] = letters[(next >> 8) % letters.size()];
            raw += b;
            text += t;
            if ((next >> 20) % 7 == 0) raw += '\x98';
        }
        file += "Key" + std::to_string(line) + "=" + raw + "\r\n";
        expected.push_back(text);
    }
    // This guards the premise: if the generated file were valid UTF-8, the Windows-1251 fallback
    // would not be exercised at all.
    ASSERT_FALSE(IsValidUtf8(file));
    TempDir dir;
    WriteFile(dir.Path() / "a.ini", file);
    const TIniFile ini(dir.Path() / "a.ini");
    const auto values = ini.SectionValues("S");
    // SectionValues keeps file order, so value i belongs to Key<i> and must match expected[i]; the
    // key name is printed on a mismatch.
    ASSERT_EQ(values.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(values[i].second, expected[i]) << values[i].first;
}

// The table agrees with the system's converter on every byte; the converter, used for
// the database's texts, drops only what the target lacks, however long the text.
TEST(CodePage, Windows1251ReadsAsTheSystemConverterReadsIt) {
    // Each byte from 0x80 to 0xFF is converted by both the table and the system converter and must
    // give the same UTF-8; for 0x98 both must give an empty string.
    for (int b = 0x80; b <= 0xFF; ++b) {
        const std::string one(1, char(b));
        EXPECT_EQ(Windows1251ToUtf8(one), ConvertCodePage(one, "WINDOWS-1251", "UTF-8")) << b;
    }
    EXPECT_EQ(Windows1251ToUtf8("\x98"), "");

    std::string text, kept;
    // The text grows until kept passes 200000 bytes. Lines with i % 3 != 0 carry a character
    // Windows-1251 cannot hold (i = 1 and 2 do, i = 0 does not), and kept is the same text without
    // it.
    for (int i = 0; kept.size() < 200000; ++i) {
        text += "Строка №" + std::to_string(i) + (i % 3 ? "中" : "") + " ёЁ ";
        kept += "Строка №" + std::to_string(i) + " ёЁ ";
    }
    // Narrowing drops only that character. Converting back, by the system converter or by the
    // table, must give kept exactly, so nothing else is lost across the long text.
    const std::string narrow = ConvertCodePage(text, "UTF-8", "WINDOWS-1251");
    EXPECT_EQ(ConvertCodePage(narrow, "WINDOWS-1251", "UTF-8"), kept);
    EXPECT_EQ(Windows1251ToUtf8(narrow), kept);
}

TEST(IniFile, ANewFileIsTheOwnersAloneAndARewrittenOneKeepsModeAndOwner) {
    TempDir dir;
    const auto path = dir.Path() / "QorEgais.ini";
    auto modeOf = [&] { return std::filesystem::status(path).permissions(); };
    using std::filesystem::perms;
    // The first write creates the file, and it must be readable and writable by its owner alone.
    TIniFile(path).WriteString("DATABASE", "Password", "packed");
    EXPECT_EQ(modeOf(), perms::owner_read | perms::owner_write);

    std::filesystem::permissions(path, perms::owner_read | perms::owner_write | perms::group_read);
    // Changing the owner to another user needs root, so the owner checks run only under effective
    // uid 0; the mode checks run in every case.
    const bool bRoot = geteuid() == 0;
    if (bRoot) {
        ASSERT_EQ(0, chown(path.c_str(), 4321, 4322));
    }
    // The rewrite must keep the group-read bit set above rather than fall back to the mode given
    // to a new file.
    TIniFile(path).WriteString("DATABASE", "User", "SYSDBA");
    EXPECT_EQ(modeOf(), perms::owner_read | perms::owner_write | perms::group_read);
    if (bRoot) {
        struct stat st {};
        ASSERT_EQ(0, stat(path.c_str(), &st));
        EXPECT_EQ(4321u, st.st_uid);
        EXPECT_EQ(4322u, st.st_gid);
    }
    // The Password written first survives the later write of User, and no .tmp file is left beside
    // the rewritten one.
    EXPECT_EQ(TIniFile(path).ReadString("DATABASE", "Password", ""), "packed");
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "QorEgais.ini.tmp"));
}

// A new key goes after the last key of its section and before the blank line that follows it. A
// new section is appended after a blank line. An existing key is rewritten in the letter case of
// the call.
TEST(IniFile, WritesInPlaceKeepingTheRestOfTheFile) {
    TempDir dir;
    auto path = dir.Path() / "a.ini";
    WriteFile(path, "; keep me\r\n[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n");
    TIniFile ini(path);
    ini.WriteString("A", "z", "3");         // new key in an existing section
    ini.WriteString("b", "Y", "двадцать");  // existing key, other letter case
    ini.WriteString("C", "w", "4");         // new section
    EXPECT_EQ(ReadFile(path),
              "; keep me\r\n[A]\r\nx=1\r\nz=3\r\n\r\n[B]\r\nY=двадцать\r\n\r\n[C]\r\nw=4\r\n");
    TIniFile again(path);
    EXPECT_EQ(again.ReadString("B", "y", ""), "двадцать");
    EXPECT_EQ(again.ReadString("C", "W", ""), "4");
}

// A missing file reads as empty and yields the default. The first write creates a file holding
// just the new section, with CRLF endings.
TEST(IniFile, MissingFileReadsEmptyAndFirstWriteCreatesIt) {
    TempDir dir;
    auto path = dir.Path() / "new.ini";
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadString("S", "k", "dflt"), "dflt");
    ini.WriteString("S", "k", "v");
    EXPECT_EQ(ReadFile(path), "[S]\r\nk=v\r\n");
}

TEST(IniFile, LineBreaksInAValueCannotAddKeys) {
    TempDir dir;
    auto path = dir.Path() / "a.ini";
    TIniFile ini(path);
    // Each CR and LF in the value reads back as a space, so the injected [DATABASE] header stays
    // inside the FSRAR_ID value. The final LF becomes a trailing space, which reading trims.
    ini.WriteString("QOR_SETTINGS", "FSRAR_ID", "0300\r\n[DATABASE]\r\nDbName=/evil.fdb\n");
    TIniFile again(path);
    EXPECT_EQ(again.ReadString("DATABASE", "DbName", "<none>"), "<none>");
    EXPECT_EQ(again.ReadString("QOR_SETTINGS", "FSRAR_ID", ""),
              "0300  [DATABASE]  DbName=/evil.fdb");
}

// Both paths make the write fail. The exception message names the path as given, and a write that
// does not throw is counted as a test failure.
TEST(IniFile, RefusedWriteRaisesWithTheFileName) {
    TempDir dir;
    std::filesystem::create_directory(dir.Path() / "dir.ini");
    const std::filesystem::path paths[] = {
        dir.Path() / "dir.ini",                   // a folder stands where the file should be
        dir.Path() / "missing" / "QorEgais.ini",  // the folder does not exist
    };
    for (const auto& path : paths) {
        TIniFile ini(path);
        try {
            ini.WriteString("S", "k", "v");
            ADD_FAILURE() << "no error for " << path;
        } catch (const EIniFileException& e) {
            EXPECT_EQ(std::string(e.what()), "Unable to write to " + path.string());
        }
    }
}
}  // namespace
