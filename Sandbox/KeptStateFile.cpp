/*
 * Reads and writes the JSON files in which the sandbox keeps its state between runs. Read turns a
 * missing or unreadable file, or one that is not a JSON object, into an empty object. Write goes
 * through AtomicFile with owner-only permissions, and it only reports failure on stderr, so
 * callers carry on with their state in memory.
 */
#include "Sandbox/KeptStateFile.h"

#include "Platform/AtomicFile.h"

#include <QFile>
#include <QJsonDocument>

#include <cstdio>

namespace D7XSandbox::KeptStateFile {

QJsonObject Read(const QString& file)
{
    QFile saved(file);
    if (!saved.open(QIODevice::ReadOnly))
        return QJsonObject();
    // Malformed JSON yields a null document, whose object() is empty, so a damaged file counts as
    // no saved state.
    return QJsonDocument::fromJson(saved.readAll()).object();
}

void Write(const QString& file, const QJsonObject& content, const char* what)
{
    D7XPlatform::AtomicFile::Options options;
    options.permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    QString error;
    if (!D7XPlatform::AtomicFile::WriteAll(file, QJsonDocument(content).toJson(QJsonDocument::Compact), options,
                                           &error))
        std::fprintf(stderr, "d7x-sandbox: cannot keep %s in %s: %s\n", what, qUtf8Printable(file),
                     qUtf8Printable(error));
}

} // namespace D7XSandbox::KeptStateFile
