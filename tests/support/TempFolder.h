#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <map>

namespace D7XTest {

// A folder that lives as long as the test and is removed afterwards, with small
// helpers to put files into it and read them back.
class TempFolder
{
public:
    TempFolder();

    QString path() const;
    // Absolute path of `relative` inside the folder.
    QString filePath(const QString& relative) const;
    // Writes a file (creating its parent folders) and returns its path.
    QString writeFile(const QString& relative, const QByteArray& content) const;
    QByteArray readFile(const QString& relative) const;
    QString makeFolder(const QString& relative) const;

private:
    QTemporaryDir m_dir;
};

// Every file below `folder` (hidden ones too) with its bytes, by path relative
// to it: what tests compare whole folders by.
std::map<QString, QByteArray> FolderContents(const QString& folder);

// The files that differ between two FolderContents of one folder: changed,
// gone or new.
QStringList ChangedFiles(const std::map<QString, QByteArray>& before, const std::map<QString, QByteArray>& after);

} // namespace D7XTest
