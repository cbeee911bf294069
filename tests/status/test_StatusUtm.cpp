// What the status makes of the UTM's answers: its dates, its version, its certificates
// and its document lists.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "uStatusUtm.h"

namespace {

struct TDateCase {
    const char* Text;
    std::optional<int64_t> UnixMs;  // nullopt: refused
};

TEST(UtmDate, HonoursTheOffsetAndRefusesOtherForms) {
    const TDateCase cases[] = {
        {"2027-03-01 12:00:00 +0300", 1803891600000},
        {"2027-03-01 12:00:00 +03:00", 1803891600000},
        {"  2027-03-01T12:00:00+0300 ", 1803891600000},
        {"2027-03-01 12:00:00 -0130", 1803907800000},
        {"2027-03-01 12:00:00 Z", 1803902400000},
        {"2027-03-01 12:00:00", 1803902400000},
        {"2027-03-01 12:00:00.250 +0300", 1803891600250},
        {"2024-02-29 23:59:59 +0300", 1709240399000},
        {"", std::nullopt},
        {"2027-03-01", std::nullopt},
        {"01.03.2027 12:00:00", std::nullopt},
        {"2027-13-01 12:00:00 +0300", std::nullopt},
        {"2027-03-01 24:00:00 +0300", std::nullopt},
        {"2027-03-01 12:00:00 +03", std::nullopt},
        {"2027-03-01 12:00:00 MSK", std::nullopt},
    };
    for (const TDateCase& c : cases) {
        SCOPED_TRACE(c.Text);
        if (c.UnixMs)
            EXPECT_EQ(UtmDateToUnixMs(c.Text), *c.UnixMs);
        else
            EXPECT_THROW(UtmDateToUnixMs(c.Text), std::invalid_argument);
    }
}

TEST(UtmVersion, TakesPlainTextOrJson) {
    const std::pair<const char*, const char*> cases[] = {
        {"4.2.0", "4.2.0"},
        {"  4.2.0-b2555\r\nbuild 12\n", "4.2.0-b2555"},
        {R"({"version":"4.2.1","build":"b1"})", "4.2.1"},
        {R"({"build":"b1"})", ""},
        {"", ""},
    };
    for (const auto& [body, version] : cases) {
        SCOPED_TRACE(body);
        EXPECT_EQ(ParseUtmVersion(body), version);
    }
    EXPECT_EQ(ParseUtmVersion(std::string(500, 'v')).size(), 100u) << "a long answer is cut";
}

struct TCertificatesCase {
    const char* Body;
    std::vector<TUtmCertificate> Expected;
};

TEST(UtmCertificates, ReadsBothKeysWithTheirValidityAndExpiry) {
    const TCertificatesCase cases[] = {
        {R"({"rsa":{"isValid":true,"expireDate":"2027-03-01 12:00:00 +0300"},
             "gost":{"expireDate":"2027-03-01 12:00:00 +0000"},"ownerId":"030000000001"})",
         {{"rsa", true, 1803891600000}, {"gost", std::nullopt, 1803902400000}}},
        {R"({"rsa":{"isValid":"false","expireDate":"2024-02-29 23:59:59 +0300"}})",
         {{"rsa", false, 1709240399000}}},
        {R"({"gost":{"isValid":"maybe","expireDate":""},"rsa":"none"})",
         {{"gost", std::nullopt, 0}}},
        {R"({"license":true})", {}},
    };
    for (const TCertificatesCase& c : cases) {
        SCOPED_TRACE(c.Body);
        const std::vector<TUtmCertificate> read = ParseUtmCertificates(c.Body);
        ASSERT_EQ(read.size(), c.Expected.size());
        for (size_t i = 0; i < read.size(); ++i) {
            EXPECT_EQ(read[i].Kind, c.Expected[i].Kind);
            EXPECT_EQ(read[i].Valid, c.Expected[i].Valid);
            EXPECT_EQ(read[i].ExpiresMs, c.Expected[i].ExpiresMs);
        }
    }
    for (const char* bad :
         {"[1, 2]", "<html>proxy</html>", R"({"rsa":{"expireDate":"01.03.2027 12:00"}})"}) {
        SCOPED_TRACE(bad);
        EXPECT_ANY_THROW(ParseUtmCertificates(bad));
    }
}

}  // namespace
