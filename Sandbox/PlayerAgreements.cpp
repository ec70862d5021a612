/*
 * Remembers, for each player, a set of agreed type and version keys. KeepIn loads the saved file
 * and then saves it back in normal form. Record and Clear save after every change, and HasAgreed
 * needs an exact match of both type and version. Save runs under the caller's lock and writes
 * nothing until KeepIn has named a file.
 */
#include "Sandbox/PlayerAgreements.h"

#include "Sandbox/KeptStateFile.h"

#include <QJsonArray>
#include <QJsonObject>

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
    const QJsonObject players = KeptStateFile::Read(file);
    // Loaded keys are merged with whatever is already in memory. An entry missing "type" or
    // "version" gives an empty part in its key.
    for (auto it = players.constBegin(); it != players.constEnd(); ++it) {
        for (const QJsonValue& entry : it.value().toArray()) {
            const QJsonObject agreement = entry.toObject();
            m_agreed[it.key()].insert(Key(agreement.value(QStringLiteral("type")).toString(),
                                          agreement.value(QStringLiteral("version")).toString()));
        }
    }
    Save();
}

void PlayerAgreements::Record(const QString& playerId, const QString& type, const QString& version)
{
    // An empty player or type is ignored and nothing is saved. An empty version is allowed.
    if (playerId.isEmpty() || type.isEmpty())
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Recording a key that is already there changes nothing, but the file is still rewritten.
    m_agreed[playerId].insert(Key(type, version));
    Save();
}

bool PlayerAgreements::HasAgreed(const QString& playerId, const QString& type, const QString& version) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // constFind avoids adding an empty set for a player who has agreed to nothing.
    const auto found = m_agreed.constFind(playerId);
    return found != m_agreed.constEnd() && found.value().contains(Key(type, version));
}

void PlayerAgreements::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_agreed.clear();
    // The file is rewritten as an empty object, so the forgetting survives a restart.
    Save();
}

void PlayerAgreements::Save() const
{
    // Without a file, agreements live in memory only.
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
    KeptStateFile::Write(m_file, players, "the players' agreements");
}

} // namespace D7XSandbox
