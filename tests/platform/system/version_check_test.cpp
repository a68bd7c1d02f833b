// The version check's core: the next-check date rules, the reply parser, and the
// fetch against a loopback server that answers newer, same, malformed, oversized
// or never.
#include <gtest/gtest.h>

#include "platform/system/profile.h"
#include "platform/system/version_check.h"

#include "support/loopback_http.h"

#include <QTcpServer>
#include <QTemporaryDir>


using namespace plenvo;

namespace {

NextCheckDate Date(quint32 day, quint32 month, quint32 year)
{
    return NextCheckDate{day, month, year};
}

} // namespace

TEST(VersionCheckDates, DueFromTheStoredDateOnAndNeverAfterNever)
{
    const QDate today(2025, 11, 20);
    struct Case {
        NextCheckDate stored;
        bool due;
    } cases[] = {
        {Date(20, 11, 2025), true},   // today
        {Date(21, 11, 2025), false},  // tomorrow
        {Date(31, 10, 2025), true},   // an earlier month, whatever the day
        {Date(1, 12, 2025), false},   // a later month
        {Date(25, 1, 2026), false},   // next year
        {Date(30, 12, 2024), true},   // last year
        {Date(20, kNeverCheck, kNeverCheck), false}, // "Never": all bits set, read unsigned
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsVersionCheckDue(c.stored, today), c.due) << c.stored.day << "." << c.stored.month << "." << c.stored.year;
}

TEST(VersionCheckDates, ReminderMovesTheStoredDateByMonths)
{
    struct Case {
        NextCheckDate stored;
        RemindChoice choice;
        NextCheckDate next;
    } cases[] = {
        {Date(7, 11, 2025), RemindChoice::Days60, Date(7, 1, 2026)},
        {Date(7, 12, 2025), RemindChoice::Days60, Date(7, 2, 2026)},
        {Date(7, 5, 2025), RemindChoice::Days60, Date(7, 7, 2025)},
        {Date(7, 12, 2025), RemindChoice::Days30, Date(7, 1, 2026)},
        {Date(31, 1, 2025), RemindChoice::Days30, Date(31, 2, 2025)}, // the day is kept as stored
        {Date(7, 3, 2025), RemindChoice::Days180, Date(7, 9, 2025)},
        {Date(7, 9, 2025), RemindChoice::Days180, Date(7, 3, 2026)},
        {Date(7, 6, 2025), RemindChoice::Days180, Date(7, 12, 2025)},
        {Date(7, 7, 2025), RemindChoice::Days180, Date(7, 1, 2026)},
        {Date(7, 9, 2025), RemindChoice::Never, Date(7, kNeverCheck, kNeverCheck)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AdvanceNextCheck(c.stored, c.choice), c.next) << c.stored.month << " " << int(c.choice);
}

TEST(VersionCheckDates, StoredInTheUpdateGroup)
{
    QTemporaryDir dir;
    Profile profile(dir.filePath("p.ini"));
    EXPECT_FALSE(ReadNextCheckDate(profile));
    ASSERT_TRUE(WriteNextCheckDate(profile, Date(3, kNeverCheck, kNeverCheck)));
    EXPECT_EQ(profile.GetProfileInt("Update_8.XX", "LPT", 0), -1);
    EXPECT_EQ(profile.GetProfileInt("Update_8.XX", "PORT", 0), -1);
    EXPECT_EQ(profile.GetProfileInt("Update_8.XX", "System", 0), 3);
    EXPECT_EQ(ReadNextCheckDate(profile), Date(3, kNeverCheck, kNeverCheck));
}

TEST(VersionReply, TheLineAfterTheKeyReadLikeAtoi)
{
    const struct {
        const char* body;
        int version;
    } cases[] = {
        {"VersionPlenvo\n8801\n", 8801},
        {"VersionPlenvo\r\n8800\r\n", 8800},
        {"# newest\nOther\n1\nVersionPlenvo\n  +9000 (beta)\n", 9000},
        {"VersionPlenvo\n-5\n", -5},
        {"versionplenvo\n8801\n", 0}, // the key is case-sensitive
        {"VersionPlenvo \n8801\n", 0}, // and exact
        {"VersionPlenvo\nabc\n", 0},
        {"VersionPlenvo", 0},          // no line after it
        {"", 0},
        {"VersionPlenvo\n99999999999999\n", 2147483647},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseVersionReply(QByteArray(c.body)), c.version) << c.body;
}

TEST(VersionCheckAddresses, HttpsByDefaultAndOnlyWebAddressesFromTheSettings)
{
    QTemporaryDir dir;
    Profile profile(dir.filePath("p.ini"));
    EXPECT_EQ(VersionFileUrl(profile).toString(), "https://update.tarqsoftware.com/update4.XX/version.txt");
    EXPECT_EQ(DownloadPageUrl(profile).toString(), "https://update.tarqsoftware.com/UP8ML/Plenvo.exe");
    EXPECT_EQ(HomePageUrl(profile).scheme(), "https");
    // The address our files' ENCODER comment names.
    EXPECT_EQ(HomePageUrl(profile).toString(), "https://www.plenvo.example");
    profile.WriteProfileString("Settings", "UpdateServer", "http://127.0.0.1:8080/base/");
    EXPECT_EQ(VersionFileUrl(profile).toString(), "http://127.0.0.1:8080/base/update4.XX/version.txt");
    for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "not a url", "https://"}) {
        profile.WriteProfileString("Settings", "UpdateServer", bad);
        EXPECT_EQ(UpdateServerBase(profile).toString(), "https://update.tarqsoftware.com") << bad;
    }
    profile.WriteProfileString("Settings", "SupportAddress", "help@example.org?subject=x");
    EXPECT_EQ(SupportAddress(profile), "support@tarqsoftware.com");
    profile.WriteProfileString("Settings", "SupportAddress", "help@example.org");
    EXPECT_EQ(SupportAddress(profile), "help@example.org");
}

// ------------------------------------------------------------ loopback server

using test::HttpOk;
using test::LoopbackHttpServer;

TEST(VersionFetch, AnswersOfTheServer)
{
    const struct {
        const char* name;
        QByteArray reply;
        VersionFetchStatus status;
        int version;
    } cases[] = {
        {"newer", HttpOk("VersionPlenvo\r\n8801\r\n"), VersionFetchStatus::Ok, 8801},
        {"same", HttpOk("VersionPlenvo\n8800\n"), VersionFetchStatus::Ok, 8800},
        {"malformed", HttpOk("<html>moved</html>\n"), VersionFetchStatus::Malformed, 0},
        {"oversized", HttpOk("VersionPlenvo\n8801\n" + QByteArray(40000, 'x')), VersionFetchStatus::TooLarge, 0},
        {"announced_oversized", HttpOk("VersionPlenvo\n8801\n", "Content-Length: 900000000\r\n"),
         VersionFetchStatus::TooLarge, 0},
        {"not_found", "HTTP/1.0 404 Not Found\r\n\r\nVersionPlenvo\n8801\n", VersionFetchStatus::Unreachable, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer server(c.reply);
        ASSERT_TRUE(server.listen());
        const VersionFetchResult r = FetchLatestVersion(server.url(kVersionPath), 30000);
        EXPECT_EQ(int(r.status), int(c.status));
        EXPECT_EQ(r.version, c.version);
        EXPECT_GE(server.requests(), 1);
        EXPECT_TRUE(server.lastRequest().startsWith("GET /update4.XX/version.txt HTTP/1.1\r\n"))
            << server.lastRequest().left(60).toStdString();
    }
}

// A server that never answers ends the check at the time-out given.
TEST(VersionFetch, SilentServerTimesOut)
{
    LoopbackHttpServer server{QByteArray()};
    ASSERT_TRUE(server.listen());
    const VersionFetchResult r = FetchLatestVersion(server.url(kVersionPath), 300);
    EXPECT_EQ(int(r.status), int(VersionFetchStatus::TimedOut));
}

TEST(VersionFetch, ClosedPortIsUnreachable)
{
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    const VersionFetchResult r =
        FetchLatestVersion(QUrl(QStringLiteral("http://127.0.0.1:%1/update4.XX/version.txt").arg(port)), 30000);
    EXPECT_EQ(int(r.status), int(VersionFetchStatus::Unreachable));
    EXPECT_FALSE(r.detail.isEmpty());
}
