/*
 * Wraps a QTemporaryDir under the system temp path and resolves relative names inside it. The free
 * functions snapshot every file below a folder into a map sorted by relative path, and compare two
 * such snapshots.
 */
#include "tests/support/TempFolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace D7XTest {

TempFolder::TempFolder()
    : m_dir(QDir::tempPath() + QStringLiteral("/d7x-test-XXXXXX"))
{
    // Throws rather than keep an object without a folder, so every later path points into a real
    // directory.
    if (!m_dir.isValid())
        throw std::runtime_error("cannot create a temporary folder");
}

QString TempFolder::path() const
{
    return m_dir.path();
}

QString TempFolder::filePath(const QString& relative) const
{
    return m_dir.filePath(relative);
}

QString TempFolder::writeFile(const QString& relative, const QByteArray& content) const
{
    const QString target = filePath(relative);
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile file(target);
    // A short write also throws, so a test never goes on with a partial file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        throw std::runtime_error("cannot write " + target.toStdString());
    return target;
}

QByteArray TempFolder::readFile(const QString& relative) const
{
    // Absolute paths are read as given, even outside the folder. A file that cannot be opened
    // gives an empty array, not an error.
    QFile file(QFileInfo(relative).isAbsolute() ? relative : filePath(relative));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QString TempFolder::makeFolder(const QString& relative) const
{
    const QString target = filePath(relative);
    QDir().mkpath(target);
    return target;
}

std::map<QString, QByteArray> FolderContents(const QString& folder)
{
    std::map<QString, QByteArray> files;
    const QDir base(folder);
    QDirIterator walk(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        QFile file(path);
        // A file that cannot be opened is still recorded, with empty bytes.
        file.open(QIODevice::ReadOnly);
        files[base.relativeFilePath(path)] = file.readAll();
    }
    return files;
}

QStringList ChangedFiles(const std::map<QString, QByteArray>& before, const std::map<QString, QByteArray>& after)
{
    QStringList changed;
    // Files that vanished or changed come first, then new ones. For example, before {a:1, b:1} and
    // after {b:2, c:1} gives [a, b, c].
    for (const auto& [file, bytes] : before) {
        if (!after.count(file) || after.at(file) != bytes)
            changed << file;
    }
    for (const auto& [file, bytes] : after) {
        if (!before.count(file))
            changed << file;
    }
    return changed;
}

} // namespace D7XTest
