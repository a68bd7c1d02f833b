#include "platform/system/version_check.h"

#include "platform/system/profile.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>

namespace plenvo {

namespace {
const QString kUpdateGroup = QStringLiteral("Update_8.XX");
const QString kSettings = QStringLiteral("Settings");

// atoi: leading blanks, an optional sign, digits; nothing else counts.
std::optional<int> LeadingInteger(const QByteArray& line)
{
    qsizetype i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < line.size() && (line[i] == '+' || line[i] == '-'))
        negative = line[i++] == '-';
    qint64 value = 0;
    const qsizetype first = i;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9' && value < 0x7FFFFFFF)
        value = value * 10 + (line[i++] - '0');
    if (i == first)
        return std::nullopt;
    value = std::min<qint64>(value, 0x7FFFFFFF);
    return int(negative ? -value : value);
}

std::optional<int> FindVersion(const QByteArray& body)
{
    const QList<QByteArray> lines = body.split('\n');
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        QByteArray key = lines[i];
        if (key.endsWith('\r')) // servers may end lines with CR LF
            key.chop(1);
        if (key == "VersionPlenvo")
            return LeadingInteger(lines[i + 1]);
    }
    return std::nullopt;
}

QUrl AddressSetting(const Profile& profile, const char* entry, const char* fallback)
{
    const QUrl url(profile.GetProfileString(kSettings, QString::fromLatin1(entry)).trimmed(),
                   QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("https") || scheme == QLatin1String("http")))
        return url;
    return QUrl(QString::fromLatin1(fallback));
}

QUrl WithPath(QUrl base, const char* path)
{
    QString p = base.path();
    while (p.endsWith(QLatin1Char('/')))
        p.chop(1);
    base.setPath(p + QString::fromLatin1(path));
    base.setQuery(QString());
    base.setFragment(QString());
    return base;
}
} // namespace

std::optional<NextCheckDate> ReadNextCheckDate(const Profile& profile)
{
    const QString keys[] = {QStringLiteral("System"), QStringLiteral("LPT"), QStringLiteral("PORT")};
    for (const QString& k : keys) {
        if (!profile.Contains(kUpdateGroup, k))
            return std::nullopt;
    }
    NextCheckDate d;
    d.day = quint32(profile.GetProfileInt(kUpdateGroup, keys[0], 0));
    d.month = quint32(profile.GetProfileInt(kUpdateGroup, keys[1], 0));
    d.year = quint32(profile.GetProfileInt(kUpdateGroup, keys[2], 0));
    return d;
}

bool WriteNextCheckDate(Profile& profile, const NextCheckDate& date)
{
    return profile.WriteProfileInt(kUpdateGroup, QStringLiteral("System"), int(date.day))
        && profile.WriteProfileInt(kUpdateGroup, QStringLiteral("LPT"), int(date.month))
        && profile.WriteProfileInt(kUpdateGroup, QStringLiteral("PORT"), int(date.year)) && profile.Sync();
}

bool IsVersionCheckDue(const NextCheckDate& stored, const QDate& today)
{
    const quint32 y = quint32(today.year()), m = quint32(today.month()), d = quint32(today.day());
    if (y != stored.year)
        return y > stored.year;
    if (m != stored.month)
        return m > stored.month;
    return d >= stored.day;
}

NextCheckDate AdvanceNextCheck(const NextCheckDate& stored, RemindChoice choice)
{
    NextCheckDate next = stored;
    const quint32 m = stored.month;
    switch (choice) {
    case RemindChoice::Days30:
        next.month = m == 12 ? 1 : m + 1;
        next.year += m == 12 ? 1 : 0;
        break;
    case RemindChoice::Days60:
        next.month = m == 12 ? 2 : m == 11 ? 1 : m + 2;
        next.year += m >= 11 && m <= 12 ? 1 : 0;
        break;
    case RemindChoice::Days180:
        next.month = m >= 7 && m <= 12 ? m - 6 : m + 6;
        next.year += m >= 7 && m <= 12 ? 1 : 0;
        break;
    case RemindChoice::Never:
        next.month = next.year = kNeverCheck;
        break;
    }
    return next;
}

int ParseVersionReply(const QByteArray& body)
{
    return FindVersion(body).value_or(0);
}

QUrl UpdateServerBase(const Profile& profile)
{
    return AddressSetting(profile, kUpdateServerEntry, kDefaultUpdateServer);
}

QUrl VersionFileUrl(const Profile& profile)
{
    return WithPath(UpdateServerBase(profile), kVersionPath);
}

QUrl DownloadPageUrl(const Profile& profile)
{
    return WithPath(UpdateServerBase(profile), kDownloadPath);
}

QUrl HomePageUrl(const Profile& profile)
{
    return AddressSetting(profile, kHomePageEntry, kDefaultHomePage);
}

QString SupportAddress(const Profile& profile)
{
    const QString address = profile.GetProfileString(kSettings, QString::fromLatin1(kSupportAddressEntry)).trimmed();
    // One plain address: no scheme, no query that a mail program would act on.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+$"));
    return plain.match(address).hasMatch() ? address : QString::fromLatin1(kDefaultSupportAddress);
}

VersionFetchResult FetchLatestVersion(const QUrl& url, int timeoutMs, qint64 maxBytes)
{
    VersionFetchResult result;
    QNetworkAccessManager network;
    network.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkRequest request(url);
    request.setMaximumRedirectsAllowed(3);
    request.setTransferTimeout(timeoutMs);
    QNetworkReply* reply = network.get(request);
    reply->setReadBufferSize(maxBytes + 1);

    QByteArray body;
    bool tooLarge = false;
    bool timedOut = false;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    auto take = [&] {
        body += reply->read(maxBytes + 1 - body.size());
        if (body.size() > maxBytes || reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > maxBytes) {
            tooLarge = true;
            reply->abort();
        }
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
        if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > maxBytes) {
            tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, take);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        reply->abort();
    });
    deadline.start(timeoutMs);
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    deadline.stop();
    if (!tooLarge && reply->error() == QNetworkReply::NoError)
        take();

    if (tooLarge) {
        result.status = VersionFetchStatus::TooLarge;
    } else if (timedOut || reply->error() == QNetworkReply::TimeoutError
               || reply->error() == QNetworkReply::OperationCanceledError) {
        result.status = VersionFetchStatus::TimedOut;
    } else if (reply->error() != QNetworkReply::NoError) {
        result.status = VersionFetchStatus::Unreachable;
        result.detail = reply->errorString();
    } else if (const auto version = FindVersion(body)) {
        result.status = VersionFetchStatus::Ok;
        result.version = *version;
    } else {
        result.status = VersionFetchStatus::Malformed;
    }
    delete reply;
    return result;
}

} // namespace plenvo
