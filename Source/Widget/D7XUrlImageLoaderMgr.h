#pragma once

#include <QObject>
#include <QPixmap>
#include <QSslConfiguration>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class D7XCappedBody;
class QNetworkAccessManager;
class QNetworkDiskCache;
class QNetworkReply;
class QNetworkRequest;

// Fetches the images the launcher page or the platform names by address: an
// asynchronous request through Qt's network disk cache, and a blocking download
// into a file cache of its own for widgets that need the image while they are
// being built. Only addresses the HTTP policy permits (https) are fetched, and
// only redirects it permits are followed; anything else fails at once (a null
// pixmap, false). An answer is kept up to the limit of an API answer (counted
// after decoding) and must arrive within a total time: a server that never
// ends, or trickles for ever, fails the image instead of growing the launcher.
// GUI thread only.
class D7XUrlImageLoaderMgr : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 kDiskCacheBytes = 52428800; // 50 MiB
    // A stalled image server must not hold a popup's construction for ever.
    static constexpr int kTransferTimeoutMs = 15000;
    // Nor one that keeps sending a byte now and then.
    static constexpr int kTotalTimeoutMs = 30000;
    static constexpr qint64 kReadAheadBytes = 256 * 1024;

    static D7XUrlImageLoaderMgr* GetInstance();

    // The process-wide loader uses the launcher's UrlImgCache folder; tests make
    // their own in a folder of their own.
    explicit D7XUrlImageLoaderMgr(const QString& cacheFolder, QObject* parent = nullptr);
    ~D7XUrlImageLoaderMgr() override;

    void RequestImage(const QString& url, std::function<void(const QPixmap&)> callback);
    bool DownloadImageFile(const QString& url, QString& outPath);

    std::wstring GetImageCachePath(const std::wstring& url) const;
    QString ImageCachePath(const QString& url) const;
    // 64-bit FNV-1a over the address's UTF-16 code units, low byte first.
    static quint64 CacheKeyHash(const QString& url);

    QString CacheFolder() const { return m_cacheFolder; }
    // TLS settings for every request (an extra trusted CA, for a test server or
    // the sandbox); peers are always verified.
    void SetSslConfiguration(const QSslConfiguration& configuration);
    void SetTransferTimeout(int milliseconds);
    void SetTotalTimeout(int milliseconds);

private:
    QNetworkRequest MakeRequest(const QString& url) const;
    // A GET whose redirects must stay within the HTTP policy, whose answer is
    // read into `body` as it arrives and which is aborted once the answer passes
    // the body's limit or the total time.
    struct Transfer
    {
        QNetworkReply* reply = nullptr;
        std::shared_ptr<D7XCappedBody> body;
    };
    Transfer Get(const QString& url);
    // The whole answer of a finished transfer; nothing when it failed or was cut.
    static std::optional<QByteArray> Answer(const Transfer& transfer);
    static bool IsPermitted(const QString& url);

    QNetworkAccessManager* m_network = nullptr;
    QNetworkDiskCache* m_diskCache = nullptr;
    QString m_cacheFolder;
    std::optional<QSslConfiguration> m_sslConfiguration;
    int m_transferTimeoutMs = kTransferTimeoutMs;
    int m_totalTimeoutMs = kTotalTimeoutMs;
};
