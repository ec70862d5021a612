#include "Sandbox/SandboxFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace D7XSandbox::SandboxFiles {

QString Resolve(const QString& root, const QString& relative)
{
    const QString base = QDir::cleanPath(root);
    if (relative.split(QLatin1Char('/')).contains(QStringLiteral("..")))
        return QString();
    const QString path = QDir::cleanPath(base + QLatin1Char('/') + relative);
    if (!path.startsWith(base + QLatin1Char('/')))
        return QString();
    const QFileInfo info(path);
    return info.isFile() && !info.isSymLink() ? path : QString();
}

Answer Serve(const Request& request, const QString& file, bool honourRange)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return Answer::Error(404, QStringLiteral("NOT_FOUND"));
    const QByteArray bytes = in.readAll();
    const qint64 size = bytes.size();

    // The server library would cut the body to the request's range once more
    // after the route: the range is applied here, once, and taken off the
    // request (which the server owns and hands out read-only).
    const httplib::Ranges ranges = request.http.ranges;
    const_cast<httplib::Request&>(request.http).ranges.clear();

    Answer answer;
    answer.contentType = "application/octet-stream";
    answer.headers.emplace("Accept-Ranges", honourRange ? "bytes" : "none");
    if (!honourRange || ranges.size() != 1) {
        answer.body = bytes;
        return answer;
    }
    qint64 first = ranges.front().first;
    qint64 last = ranges.front().second;
    if (first < 0) { // "bytes=-N": the last N bytes
        first = last < 0 ? 0 : qMax<qint64>(0, size - last);
        last = size - 1;
    } else if (last < 0 || last >= size) {
        last = size - 1;
    }
    if (first >= size || first > last) {
        answer.status = 416;
        answer.headers.emplace("Content-Range", QStringLiteral("bytes */%1").arg(size).toStdString());
        return answer;
    }
    answer.status = 206;
    answer.body = bytes.mid(first, last - first + 1);
    answer.headers.emplace("Content-Range", QStringLiteral("bytes %1-%2/%3").arg(first).arg(last).arg(size).toStdString());
    return answer;
}

} // namespace D7XSandbox::SandboxFiles
