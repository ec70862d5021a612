#include "Source/Widget/D7XUrlImageLoaderMgr.h"

#include "Platform/AtomicFile.h"

#include "Source/D7XCappedBody.h"
#include "Source/D7XFileLog.h"
#include "Source/D7XHttpPolicy.h"
#include "Source/D7XUtilsFolders.h"

#include <QBuffer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QTimer>
#include <QUrl>

namespace {

// A body counts as an image only when Qt can decode it; an error page or a cut
// transfer must never be kept as the cached image of an address.
bool DecodesAsImage(const QByteArray& body)
{
    QBuffer buffer;
    buffer.setData(body);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return !reader.read().isNull();
}

bool FileDecodesAsImage(const QString& path)
{
    QImageReader reader(path);
    return !reader.read().isNull();
}

// An address as the event log shows it: without user info, and short.
QString Shown(const QUrl& url)
{
    return url.toString(QUrl::RemoveUserInfo).left(200);
}

// Moves what arrived into the body; past its limit the transfer ends.
void TakeArrived(QNetworkReply* reply, D7XCappedBody& body)
{
    if (body.Exceeded())
        return;
    const QByteArray arrived = reply->readAll();
    if (!body.Append(arrived.constData(), static_cast<std::size_t>(arrived.size()))) {
        D7XLOG("Error: %s: %s", qUtf8Printable(Shown(reply->url())), qUtf8Printable(body.ExceededText()));
        reply->abort();
    }
}

} // namespace

D7XUrlImageLoaderMgr* D7XUrlImageLoaderMgr::GetInstance()
{
    static D7XUrlImageLoaderMgr* instance = new D7XUrlImageLoaderMgr(D7XUtils::GetUrlImgCachePath());
    return instance;
}

D7XUrlImageLoaderMgr::D7XUrlImageLoaderMgr(const QString& cacheFolder, QObject* parent)
    : QObject(parent), m_cacheFolder(cacheFolder)
{
    QDir().mkpath(m_cacheFolder);
    m_network = new QNetworkAccessManager(this);
    m_diskCache = new QNetworkDiskCache(this);
    m_diskCache->setCacheDirectory(m_cacheFolder);
    m_diskCache->setMaximumCacheSize(kDiskCacheBytes);
    m_network->setCache(m_diskCache); // the manager takes the cache over

    // The same extra CA every libcurl transfer trusts (the sandbox's), added to
    // the system store; verification itself is never relaxed.
    const QString extraCaFile = D7XHttpPolicy::Current().extraCaFile;
    if (!extraCaFile.isEmpty()) {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.addCaCertificates(QSslCertificate::fromPath(extraCaFile));
        m_sslConfiguration = configuration;
    }
}

D7XUrlImageLoaderMgr::~D7XUrlImageLoaderMgr() = default;

void D7XUrlImageLoaderMgr::SetSslConfiguration(const QSslConfiguration& configuration)
{
    m_sslConfiguration = configuration;
}

void D7XUrlImageLoaderMgr::SetTransferTimeout(int milliseconds)
{
    m_transferTimeoutMs = milliseconds;
}

void D7XUrlImageLoaderMgr::SetTotalTimeout(int milliseconds)
{
    m_totalTimeoutMs = milliseconds;
}

QNetworkRequest D7XUrlImageLoaderMgr::MakeRequest(const QString& url) const
{
    QNetworkRequest request{QUrl(url)};
    request.setTransferTimeout(m_transferTimeoutMs);
    // Each redirect is checked against the policy too (FollowRedirects).
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(static_cast<int>(D7XHttpPolicy::kMaxRedirects));
    if (m_sslConfiguration)
        request.setSslConfiguration(*m_sslConfiguration);
    return request;
}

D7XUrlImageLoaderMgr::Transfer D7XUrlImageLoaderMgr::Get(const QString& url)
{
    QNetworkReply* reply = m_network->get(MakeRequest(url));
    // Qt's network thread reads ahead of this one only so far: on a busy GUI
    // thread an endless answer waits in the socket, not in memory.
    reply->setReadBufferSize(kReadAheadBytes);
    connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl& target) {
        if (D7XHttpPolicy::PermitsAddress(target)) {
            emit reply->redirectAllowed();
        } else {
            D7XLOG("Error: redirect refused: %s", qUtf8Printable(target.toString(QUrl::RemoveUserInfo)));
            reply->abort();
        }
    });
    // Read as it arrives (decoded), so what is kept never passes the limit.
    auto body = std::make_shared<D7XCappedBody>();
    connect(reply, &QNetworkReply::readyRead, reply, [reply, body]() { TakeArrived(reply, *body); });
    // The transfer time-out fires only when nothing arrives; this one whatever arrives.
    const int totalMs = m_totalTimeoutMs;
    QTimer::singleShot(totalMs, reply, [reply, totalMs]() {
        if (reply->isFinished())
            return;
        D7XLOG("Error: %s: not complete after %d ms", qUtf8Printable(Shown(reply->url())), totalMs);
        reply->abort();
    });
    return {reply, body};
}

std::optional<QByteArray> D7XUrlImageLoaderMgr::Answer(const Transfer& transfer)
{
    TakeArrived(transfer.reply, *transfer.body);
    if (transfer.reply->error() != QNetworkReply::NoError || transfer.body->Exceeded())
        return std::nullopt;
    return transfer.body->Bytes();
}

bool D7XUrlImageLoaderMgr::IsPermitted(const QString& url)
{
    // The page names these addresses: file:, data:, qrc: or plain http must
    // never be read, only what the HTTP policy lets every transfer fetch.
    if (D7XHttpPolicy::PermitsAddress(QUrl(url)))
        return true;
    D7XLOG("Error: not an https address: %s", qUtf8Printable(Shown(QUrl(url))));
    return false;
}

void D7XUrlImageLoaderMgr::RequestImage(const QString& url, std::function<void(const QPixmap&)> callback)
{
    if (!callback)
        return;
    if (url.trimmed().isEmpty() || !IsPermitted(url)) {
        callback(QPixmap());
        return;
    }
    const Transfer transfer = Get(url);
    connect(transfer.reply, &QNetworkReply::finished, this, [transfer, callback = std::move(callback)]() {
        QPixmap pixmap;
        if (const std::optional<QByteArray> body = Answer(transfer)) {
            if (!pixmap.loadFromData(*body))
                pixmap = QPixmap();
        }
        transfer.reply->deleteLater();
        callback(pixmap);
    });
}

bool D7XUrlImageLoaderMgr::DownloadImageFile(const QString& url, QString& outPath)
{
    if (!IsPermitted(url))
        return false;
    const QString path = ImageCachePath(url);
    const QFileInfo cached(path);
    if (cached.exists() && cached.isFile()) {
        if (FileDecodesAsImage(path)) {
            outPath = path;
            return true;
        }
        // Left by an older version that kept whatever the server sent.
        QFile::remove(path);
    }

    const Transfer transfer = Get(url);
    QPointer<QNetworkReply> reply = transfer.reply;
    QEventLoop loop;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    if (!reply)
        return false; // the manager went away while the loop ran
    reply->deleteLater();

    const std::optional<QByteArray> answer = Answer(transfer);
    if (!answer) {
        D7XLOG("Error: %s: %s", qUtf8Printable(url),
               qUtf8Printable(reply->errorString()));
        return false;
    }
    const QByteArray& body = *answer;
    if (!DecodesAsImage(body)) {
        D7XLOG("Error: not an image: %s", qUtf8Printable(url));
        return false;
    }

    QString error;
    if (!D7XPlatform::AtomicFile::WriteAll(path, body, &error)) {
        D7XLOG("Error: cannot write %s: %s", qUtf8Printable(path), qUtf8Printable(error));
        return false;
    }
    outPath = path;
    return true;
}

quint64 D7XUrlImageLoaderMgr::CacheKeyHash(const QString& url)
{
    quint64 hash = 0xcbf29ce484222325ULL;
    constexpr quint64 prime = 0x100000001b3ULL;
    for (const QChar ch : url) {
        const char16_t unit = ch.unicode();
        hash ^= static_cast<quint8>(unit & 0xFF);
        hash *= prime;
        hash ^= static_cast<quint8>(unit >> 8);
        hash *= prime;
    }
    return hash;
}

QString D7XUrlImageLoaderMgr::ImageCachePath(const QString& url) const
{
    return m_cacheFolder + QLatin1Char('/') + QString::number(CacheKeyHash(url), 16) +
           QStringLiteral(".image");
}

std::wstring D7XUrlImageLoaderMgr::GetImageCachePath(const std::wstring& url) const
{
    return ImageCachePath(QString::fromStdWString(url)).toStdWString();
}
