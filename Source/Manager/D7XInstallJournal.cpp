/*
 * Keeps a durable JSON record of an install change beside its staging folder, so the change can be
 * checked or undone later. Each related name is derived from the cleaned staging folder path by a
 * fixed suffix, and stamped variants add a mark and a stamp, so each file can be found from the
 * others. Write replaces the record whole. Read returns the record only when every key has its
 * type, the install path is a clean absolute folder and every listed path stays inside its
 * folders; otherwise it returns nullopt with a reason.
 */
#include "Source/Manager/D7XInstallJournal.h"

#include "Platform/AtomicFile.h"
#include "Source/D7XFileLog.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

// Suffixes go straight after the cleaned staging path: "/D/Downloads/g" gives
// "/D/Downloads/g~journal" and "/D/Downloads/g~previous".
const QString kJournalSuffix = QStringLiteral("~journal");
const QString kSetAsideSuffix = QStringLiteral("~previous");
const QString kRepairSuffix = QStringLiteral("~repair-needed");
const QString kUnreadableMark = QStringLiteral(".unreadable-");
const QString kOrphanedMark = QStringLiteral(".orphaned-");
const QString kDiscardedMark = QStringLiteral(".delete-");

// A path below a folder: no root, no empty, "." or ".." part, '/' only.
bool IsInsidePath(const QString& path)
{
    // A root, a backslash or a NUL fail at once; the split then rejects "a//b", "./a" and "a/../b"
    // through their empty, "." or ".." parts.
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QLatin1Char('\\'))
        || path.contains(QChar(0)))
        return false;
    for (const QString& part : path.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    }
    return true;
}

// Replaced whole, readable by the owner only, on disk before it returns (but
// for a folder that would not sync, which is logged).
bool WriteRecord(const QString& path, const QByteArray& content, QString* error)
{
    D7XPlatform::AtomicFile::Options options;
    options.permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    options.durable = true;
    D7XPlatform::AtomicFile::Writer writer(path, options);
    // The first step that fails ends the chain; its error text is copied only when the caller
    // passed a string.
    if (!writer.Open() || !writer.Write(content) || !writer.Commit()) {
        if (error)
            *error = writer.ErrorString();
        return false;
    }
    // Commit has already succeeded here, so a folder that would not sync costs only a log line and
    // the result stays true.
    if (!writer.FolderSyncError().isEmpty())
        D7XLOG("[Install] %s is written, its folder not yet synced: %s", qUtf8Printable(path),
               qUtf8Printable(writer.FolderSyncError()));
    return true;
}

} // namespace

QString D7XInstallJournal::PathFor(const QString& stagingFolder)
{
    return QDir::cleanPath(stagingFolder) + kJournalSuffix;
}

QString D7XInstallJournal::SetAsideFolderFor(const QString& stagingFolder)
{
    return QDir::cleanPath(stagingFolder) + kSetAsideSuffix;
}

QString D7XInstallJournal::StagingFolderOf(const QString& journalPath)
{
    // A path without the suffix, or made of the suffix alone, has no staging folder and yields an
    // empty string.
    if (!journalPath.endsWith(kJournalSuffix) || journalPath.size() == kJournalSuffix.size())
        return {};
    // "/D/Downloads/g~journal" gives "/D/Downloads/g".
    return journalPath.chopped(kJournalSuffix.size());
}

QString D7XInstallJournal::UnreadablePathFor(const QString& stagingFolder, const QString& stamp)
{
    return PathFor(stagingFolder) + kUnreadableMark + stamp;
}

QString D7XInstallJournal::UnreadableSetAsideFolderFor(const QString& stagingFolder, const QString& stamp)
{
    return SetAsideFolderFor(stagingFolder) + kUnreadableMark + stamp;
}

QString D7XInstallJournal::OrphanedSetAsideFolderFor(const QString& stagingFolder, const QString& stamp)
{
    return SetAsideFolderFor(stagingFolder) + kOrphanedMark + stamp;
}

QString D7XInstallJournal::DiscardedSetAsideFolderFor(const QString& stagingFolder, const QString& stamp)
{
    return SetAsideFolderFor(stagingFolder) + kDiscardedMark + stamp;
}

bool D7XInstallJournal::IsDiscardedSetAsideFolder(const QString& name)
{
    // Matches "~previous.delete-" anywhere in the name, so a discarded folder is known by its name
    // whatever its stamp.
    return name.contains(kSetAsideSuffix + kDiscardedMark);
}

QString D7XInstallJournal::JournalOfLeftover(const QString& path)
{
    // A leftover is a journal path, with at least one non-slash character before "~journal", plus
    // a dot and six letters or digits: "/D/g~journal.a1B2c3" gives "/D/g~journal", and anything
    // else gives an empty string.
    static const QRegularExpression leftover(QStringLiteral("^(.*[^/]") + QRegularExpression::escape(kJournalSuffix)
                                             + QStringLiteral(")\\.[A-Za-z0-9]{6}$"));
    const QRegularExpressionMatch match = leftover.match(path);
    return match.hasMatch() ? match.captured(1) : QString();
}

QString D7XInstallJournal::RepairRecordPathFor(const QString& stagingFolder)
{
    return QDir::cleanPath(stagingFolder) + kRepairSuffix;
}

bool D7XInstallJournal::IsRepairRecord(const QString& name)
{
    // The name must hold more than the suffix, so a bare "~repair-needed" is not a record.
    return name.endsWith(kRepairSuffix) && name.size() > kRepairSuffix.size();
}

bool D7XInstallJournal::WriteRepairRecord(const QString& stagingFolder, const QString& text, QString* error)
{
    // Stored as UTF-8 text with one trailing newline.
    return WriteRecord(RepairRecordPathFor(stagingFolder), text.toUtf8() + '\n', error);
}

bool D7XInstallJournal::Write(const QString& path, QString* error) const
{
    QJsonArray placed;
    for (const Placement& placement : placements) {
        placed.append(QJsonObject{{QStringLiteral("path"), placement.path},
                                  {QStringLiteral("size"), placement.size},
                                  {QStringLiteral("replaces"), placement.replaces}});
    }
    const QJsonObject root{{QStringLiteral("install"), install},
                           {QStringLiteral("freshInstall"), freshInstall},
                           {QStringLiteral("place"), placed},
                           {QStringLiteral("remove"), QJsonArray::fromStringList(removals)},
                           {QStringLiteral("completed"), completed},
                           {QStringLiteral("undoing"), undoing}};
    return WriteRecord(path, QJsonDocument(root).toJson(QJsonDocument::Compact), error);
}

std::optional<D7XInstallJournal> D7XInstallJournal::Read(const QString& path, QString* error)
{
    QString ignored;
    // why refers to the caller's string, or to a local one when none was passed, so each failure
    // can set it without a null check.
    QString& why = error ? *error : ignored;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        why = QStringLiteral("%1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    // Text that does not parse gives an empty object, so every lookup below is undefined and the
    // shape check rejects the file.
    const QJsonObject root = document.object();
    const QJsonValue install = root.value(QStringLiteral("install"));
    const QJsonValue fresh = root.value(QStringLiteral("freshInstall"));
    const QJsonValue place = root.value(QStringLiteral("place"));
    const QJsonValue remove = root.value(QStringLiteral("remove"));
    // Journals of earlier versions have no mark: their change is not known to be completed.
    const QJsonValue completed = root.value(QStringLiteral("completed"));
    // Nor one that says the change failed: what their files show settles them.
    const QJsonValue undoing = root.value(QStringLiteral("undoing"));
    D7XInstallJournal journal;
    journal.install = install.toString();
    if (parseError.error != QJsonParseError::NoError || !document.isObject() || !install.isString()
        || !fresh.isBool() || !place.isArray() || !remove.isArray() || !(completed.isUndefined() || completed.isBool())
        || !(undoing.isUndefined() || undoing.isBool())) {
        why = QStringLiteral("%1 is not a whole install journal").arg(path);
        return std::nullopt;
    }
    // "/D/Common/g" passes; "D/Common/g", "/D/Common/../g" and "/" fail.
    if (!QDir::isAbsolutePath(journal.install) || QDir::cleanPath(journal.install) != journal.install
        || journal.install == QLatin1String("/")) {
        why = QStringLiteral("%1 is not an install journal").arg(path);
        return std::nullopt;
    }
    journal.freshInstall = fresh.toBool();
    journal.completed = completed.toBool(false);
    journal.undoing = undoing.toBool(false);
    for (const QJsonValue& value : place.toArray()) {
        const QJsonObject entry = value.toObject();
        const QJsonValue size = entry.value(QStringLiteral("size"));
        const QJsonValue replaces = entry.value(QStringLiteral("replaces"));
        Placement placement;
        placement.path = entry.value(QStringLiteral("path")).toString();
        // A size is a byte count: a fraction, or a number no file can have, is
        // no size this program wrote (-1 stands for both).
        placement.size = size.toInteger(-1);
        placement.replaces = replaces.toBool();
        // Checked after reading: a non-object entry yields empty values, and a size that is not a
        // number or that toInteger turned into -1 fails.
        if (!value.isObject() || !size.isDouble() || placement.size < 0 || !replaces.isBool()) {
            why = QStringLiteral("%1 is not a whole install journal").arg(path);
            return std::nullopt;
        }
        // One entry naming a path outside its folders rejects the whole journal rather than being
        // skipped.
        if (!IsInsidePath(placement.path)) {
            why = QStringLiteral("%1 names a file outside its folders").arg(path);
            return std::nullopt;
        }
        journal.placements.push_back(placement);
    }
    for (const QJsonValue& value : remove.toArray()) {
        // A non-string entry reads as empty, so IsInsidePath rejects it.
        if (!IsInsidePath(value.toString())) {
            why = QStringLiteral("%1 names a file outside its folders").arg(path);
            return std::nullopt;
        }
        journal.removals.append(value.toString());
    }
    // Returned only after every entry passed, so a caller never gets a partly filled journal.
    return journal;
}
