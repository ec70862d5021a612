#pragma once

#include <QHash>
#include <QSet>
#include <QString>

#include <mutex>

namespace D7XSandbox {

// The terms each player has agreed to, by type and version, as the platform
// remembers them: a player is asked for a version once, not at every sign-in,
// and again only when the terms change. Kept across restarts of the sandbox
// in a file of its state folder. Requests arrive on several server threads,
// so every call takes the lock.
class PlayerAgreements
{
public:
    // Reads what an earlier run left in `file` and writes every change there
    // from now on (0600, replaced whole).
    void KeepIn(const QString& file);

    void Record(const QString& playerId, const QString& type, const QString& version);
    bool HasAgreed(const QString& playerId, const QString& type, const QString& version) const;
    // Forgets every player's agreements (a test hook: the next sign-in asks again).
    void Clear();

private:
    static QString Key(const QString& type, const QString& version);
    void Save() const; // under the lock

    mutable std::mutex m_mutex;
    QString m_file;
    QHash<QString, QSet<QString>> m_agreed; // player -> type + version keys
};

} // namespace D7XSandbox
