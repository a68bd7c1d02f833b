#pragma once
// The version check: when the stored next-check date has come, the newest version
// number is fetched from the update server (an HTTPS GET from a base address kept
// in the settings), read in memory with a size cap and compared with ours. The
// next-check date lives in the profile group "Update_8.XX".
#include "base/maker_address.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QUrl>

#include <optional>

namespace plenvo {

class Profile;

// The program's own version in the update server's numbering (8.8).
inline constexpr int kProgramVersionNumber = 8800;
// The reply is a few lines; anything longer is not the server's file.
inline constexpr qint64 kVersionReplyLimit = 16 * 1024;
// The whole exchange (name lookup, connection, reply) ends within this time.
inline constexpr int kVersionCheckTimeoutMs = 15000;

// Settings of the addresses, in the group "Settings"; defaults below.
inline constexpr const char* kUpdateServerEntry = "UpdateServer";
inline constexpr const char* kHomePageEntry = "HomePage";
inline constexpr const char* kDefaultUpdateServer = "https://update.tarqsoftware.com";
inline constexpr const char* kDefaultHomePage = kMakerWebAddress;
inline constexpr const char* kSupportAddressEntry = "SupportAddress";
inline constexpr const char* kDefaultSupportAddress = "support@tarqsoftware.com";
inline constexpr const char* kVersionPath = "/update4.XX/version.txt";
inline constexpr const char* kDownloadPath = "/UP8ML/Plenvo.exe";

// The next-check date as stored: "System" day, "LPT" month, "PORT" year, each a
// 32-bit value; month and year all bits set = never check again.
struct NextCheckDate {
    quint32 day = 0;
    quint32 month = 0;
    quint32 year = 0;
    bool operator==(const NextCheckDate&) const = default;
};
inline constexpr quint32 kNeverCheck = 0xFFFFFFFFu;

std::optional<NextCheckDate> ReadNextCheckDate(const Profile& profile);
bool WriteNextCheckDate(Profile& profile, const NextCheckDate& date);

// True when today (UTC) is on or after the stored date; fields compared unsigned,
// year first, so "never" is never due.
bool IsVersionCheckDue(const NextCheckDate& stored, const QDate& today);

// The choices of the reminder box, in its order.
enum class RemindChoice { Days30, Days60, Days180, Never };
// Moves the stored date on by the choice (months, not days; the day is kept).
NextCheckDate AdvanceNextCheck(const NextCheckDate& stored, RemindChoice choice);

// The number on the line after "VersionPlenvo" (C atoi rules); 0 when there is none.
int ParseVersionReply(const QByteArray& body);

// Addresses from the profile's settings (https by default). An address that is not
// an absolute http(s) URL falls back to the default.
QUrl UpdateServerBase(const Profile& profile);
QUrl VersionFileUrl(const Profile& profile);
QUrl DownloadPageUrl(const Profile& profile);
QUrl HomePageUrl(const Profile& profile);
QString SupportAddress(const Profile& profile);

enum class VersionFetchStatus { Ok, Unreachable, TimedOut, TooLarge, Malformed };

struct VersionFetchResult {
    VersionFetchStatus status = VersionFetchStatus::Unreachable;
    int version = 0;      // valid with Ok
    QString detail;       // the network layer's words for a failure
};

// GETs the version file and parses it. Runs a local event loop until the reply
// ends, `timeoutMs` passes or more than `maxBytes` arrive (the window keeps
// painting meanwhile). A reply without a version number is Malformed.
VersionFetchResult FetchLatestVersion(const QUrl& url, int timeoutMs = kVersionCheckTimeoutMs,
                                      qint64 maxBytes = kVersionReplyLimit);

} // namespace plenvo
