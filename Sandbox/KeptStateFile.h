#pragma once

#include <QJsonObject>
#include <QString>

namespace D7XSandbox {

// A JSON file of the sandbox's state folder that keeps what a run issued or
// learnt (tokens, players' agreements) for the next run.
namespace KeptStateFile {

// What an earlier run left in `file`; empty when there is none to read.
QJsonObject Read(const QString& file);

// Replaces `file` whole with `content`, readable by its owner only (0600). A
// file that cannot be written is said on stderr as "cannot keep <what>": the
// caller's memory stays right, only a restart forgets.
void Write(const QString& file, const QJsonObject& content, const char* what);

} // namespace KeptStateFile
} // namespace D7XSandbox
