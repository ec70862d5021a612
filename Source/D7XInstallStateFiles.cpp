/*
 * Serialises an install record and its manifest into the two compact JSON state files, writes them
 * through AtomicFile so each file is replaced whole, and reads either file back into separate
 * out-arguments. The builders share most keys but differ. The install file stores the manifest
 * number as text and also stores the version. The download state stores the number as a JSON
 * number, with a file index of 0, the file path and the review flag. Read therefore accepts both
 * shapes of the manifest number.
 */
#include "Source/D7XInstallStateFiles.h"

#include "Platform/AtomicFile.h"
#include "Source/Constants/LibraryConstants.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <optional>

namespace {

QString Key(const std::string& key)
{
    return QString::fromStdString(key);
}

QString Text(const std::string& value)
{
    return QString::fromStdString(value);
}

// JSON numbers are doubles; the number of a build is an integer. Nothing for a
// number no integer type holds.
std::optional<std::string> TruncatedDecimal(double number)
{
    // 9.2e18 is just under the largest long long (about 9.22e18), so the cast below cannot
    // overflow; NaN and infinities are refused as well.
    if (!std::isfinite(number) || std::fabs(number) >= 9.2e18)
        return std::nullopt;
    // Truncation goes toward zero: 42.9 gives "42" and -3.7 gives "-3".
    return std::to_string(static_cast<long long>(std::trunc(number)));
}

} // namespace

QByteArray D7XInstallStateFiles::InstallInformationJson(const Record& record, const Manifest& manifest)
{
    using namespace LibraryConstants;
    QJsonObject object;
    object.insert(Key(KeyCdnUrlRoot), Text(record.cdnUrlRoot));
    object.insert(Key(KeyDisplayName), Text(record.displayName));
    object.insert(Key(KeyGameIndex), manifest.gameIndex);
    object.insert(Key(KeyManifestHash), Text(record.manifestHash));
    // Stored as a string here, unlike in the download state below.
    object.insert(Key(KeyManifestNumber), Text(record.ManifestNumberToInstall()));
    object.insert(Key(KeyRunFile), manifest.runFile);
    object.insert(Key(KeyUniqueId), Text(record.uniqueID));
    object.insert(Key(KeyVersion), manifest.version);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray D7XInstallStateFiles::DownloadStateJson(const Record& record, const Manifest& manifest,
                                                   const QString& filePath)
{
    using namespace LibraryConstants;
    QJsonObject object;
    object.insert(Key(KeyCdnUrlRoot), Text(record.cdnUrlRoot));
    object.insert(Key(KeyDisplayName), Text(record.displayName));
    // Always 0 in a freshly written state file.
    object.insert(Key(KeyFileIndex), 0);
    object.insert(Key(KeyFilePath), filePath);
    object.insert(Key(KeyGameIndex), manifest.gameIndex);
    object.insert(Key(KeyIsReview), record.isReview);
    object.insert(Key(KeyManifestHash), Text(record.manifestHash));
    // Here the manifest number becomes a JSON number; toLongLong gives 0 when the text is not an
    // integer, an empty string included.
    object.insert(Key(KeyManifestNumber), Text(record.ManifestNumberToInstall()).toLongLong());
    object.insert(Key(KeyRunFile), manifest.runFile);
    object.insert(Key(KeyUniqueId), Text(record.uniqueID));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

bool D7XInstallStateFiles::WriteInstallInformation(const QString& path, const Record& record,
                                                   const Manifest& manifest, QString* error)
{
    return Replace(path, InstallInformationJson(record, manifest), error);
}

bool D7XInstallStateFiles::WriteDownloadState(const QString& path, const Record& record, const Manifest& manifest,
                                              const QString& filePath, QString* error)
{
    return Replace(path, DownloadStateJson(record, manifest, filePath), error);
}

bool D7XInstallStateFiles::Replace(const QString& path, const QByteArray& content, QString* error)
{
    D7XPlatform::AtomicFile::Options options;
    // Lets the first write into a new library folder succeed.
    options.createParentFolder = true;
    return D7XPlatform::AtomicFile::WriteAll(path, content, options, error);
}

bool D7XInstallStateFiles::Read(const QString& path, std::string& cdnUrlRoot, std::string& manifestNumber,
                                std::string& manifestHash, std::string& runFile, std::string& displayName,
                                bool& isReview)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    // Every early return comes before the first out-argument is assigned, so a failed read leaves
    // them all as they were.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonObject object = document.object();

    using namespace LibraryConstants;
    // A missing key, or a value of another type, is skipped and leaves the caller's value in
    // place.
    const auto readText = [&object](const std::string& key, std::string& field) {
        const QJsonValue value = object.value(Key(key));
        if (value.isString())
            field = value.toString().toStdString();
    };
    readText(KeyCdnUrlRoot, cdnUrlRoot);
    readText(KeyManifestHash, manifestHash);
    readText(KeyRunFile, runFile);
    readText(KeyDisplayName, displayName);
    const QJsonValue number = object.value(Key(KeyManifestNumber));
    if (number.isString()) {
        manifestNumber = number.toString().toStdString();
    } else if (number.isDouble()) {
        // A value out of range leaves manifestNumber unchanged rather than storing a wrapped
        // number.
        if (const std::optional<std::string> text = TruncatedDecimal(number.toDouble()))
            manifestNumber = *text;
    }
    const QJsonValue review = object.value(Key(KeyIsReview));
    if (review.isBool())
        isReview = review.toBool();
    return true;
}
