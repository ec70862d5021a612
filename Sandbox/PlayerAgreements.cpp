#include "Sandbox/PlayerAgreements.h"

#include "Platform/AtomicFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace D7XSandbox {

QString PlayerAgreements::Key(const QString& type, const QString& version)
{
    // A type never holds a line break; a version could, but then it only
    // fails to match.
    return type + QLatin1Char('\n') + version;
}

void PlayerAgreements::KeepIn(const QString& file)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_file = file;
    QFile saved(file);
    if (saved.open(QIODevice::ReadOnly)) {
        const QJsonObject players = QJsonDocument::fromJson(saved.readAll()).object();
        for (auto it = players.constBegin(); it != players.constEnd(); ++it) {
            for (const QJsonValue& entry : it.value().toArray()) {
                const QJsonObject agreement = entry.toObject();
                m_agreed[it.key()].insert(Key(agreement.value(QStringLiteral("type")).toString(),
                                              agreement.value(QStringLiteral("version")).toString()));
            }
        }
    }
    Save();
}

void PlayerAgreements::Record(const QString& playerId, const QString& type, const QString& version)
{
    if (playerId.isEmpty() || type.isEmpty())
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_agreed[playerId].insert(Key(type, version));
    Save();
}

bool PlayerAgreements::HasAgreed(const QString& playerId, const QString& type, const QString& version) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_agreed.constFind(playerId);
    return found != m_agreed.constEnd() && found.value().contains(Key(type, version));
}

void PlayerAgreements::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_agreed.clear();
    Save();
}

void PlayerAgreements::Save() const
{
    if (m_file.isEmpty())
        return;
    QJsonObject players;
    for (auto it = m_agreed.cbegin(); it != m_agreed.cend(); ++it) {
        QJsonArray agreements;
        for (const QString& key : it.value()) {
            const qsizetype split = key.indexOf(QLatin1Char('\n'));
            agreements.append(QJsonObject{{QStringLiteral("type"), key.left(split)},
                                          {QStringLiteral("version"), key.mid(split + 1)}});
        }
        players.insert(it.key(), agreements);
    }
    D7XPlatform::AtomicFile::Options options;
    options.permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    QString error;
    // Memory stays right when the file cannot be written; only a restart forgets.
    if (!D7XPlatform::AtomicFile::WriteAll(m_file, QJsonDocument(players).toJson(QJsonDocument::Compact), options,
                                           &error))
        std::fprintf(stderr, "d7x-sandbox: cannot keep the players' agreements in %s: %s\n", qUtf8Printable(m_file),
                     qUtf8Printable(error));
}

} // namespace D7XSandbox
