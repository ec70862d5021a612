/*
 * Keeps a sandbox's state folder. The constructor fixes the absolute paths. Lock creates the
 * folder and holds its lock file. Prepare then creates the CA if it is missing, signs a new server
 * certificate, clears the request log, reloads kept tokens and agreements, and adds any missing
 * default seeds. Lock must succeed before Prepare, since Prepare writes into the folder. Seed
 * reads its file from disk on every call, so edits take effect without a restart.
 */
#include "Sandbox/SandboxState.h"

#include "Sandbox/SandboxCertificates.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <cerrno>
#include <cstring>

namespace D7XSandbox {
namespace {
// These are validity periods in days, passed to the certificate makers. The CA is kept across
// starts, so it lives far longer than the server certificate, which Prepare signs again each time.
constexpr int kCaValidDays = 3650;
constexpr int kServerValidDays = 397;
} // namespace

// m_seedFolder is built from m_folder, which works only because m_folder is declared first and so
// is set first. An empty seedFolder also marks the seed folder as ours, to be filled by
// CopyMissingSeeds.
SandboxState::SandboxState(const QString& folder, const QString& seedFolder)
    : m_folder(QDir(folder).absolutePath())
    , m_seedFolder(seedFolder.isEmpty() ? m_folder + QStringLiteral("/seed") : QDir(seedFolder).absolutePath())
    , m_ownSeedFolder(seedFolder.isEmpty())
    , m_recorder(m_folder + QStringLiteral("/requests.jsonl"))
{
}

QString SandboxState::CaCertificateFile() const
{
    return m_folder + QStringLiteral("/ca.pem");
}

QString SandboxState::ServerCertificateFile() const
{
    return m_folder + QStringLiteral("/server.pem");
}

QString SandboxState::ServerKeyFile() const
{
    return m_folder + QStringLiteral("/server-key.pem");
}

QString SandboxState::EnvironmentFile() const
{
    return m_folder + QStringLiteral("/sandbox.env");
}

bool SandboxState::Lock(QString* error)
{
    if (!QDir().mkpath(m_folder)) {
        *error = QStringLiteral("cannot create the state folder %1").arg(m_folder);
        return false;
    }
    // Wait::Try asks for the lock without blocking, so a lock held elsewhere shows up as an error
    // instead of a wait. EWOULDBLOCK then means another process holds it.
    auto lock = std::make_unique<D7XPlatform::LockFile>(LockFile(), D7XPlatform::LockFile::Wait::Try);
    if (!lock->IsHeld()) {
        if (lock->Error() == EWOULDBLOCK)
            *error = QStringLiteral("another sandbox already runs on the state folder %1; "
                                    "stop it or choose another --state")
                         .arg(m_folder);
        else
            *error = QStringLiteral("cannot lock %1: %2")
                         .arg(LockFile(), QString::fromLocal8Bit(std::strerror(lock->Error())));
        return false;
    }
    // Kept in m_lock, the lock lasts until this object is destroyed. After a failed attempt it is
    // dropped along with the local pointer.
    m_lock = std::move(lock);
    return true;
}

bool SandboxState::Prepare(const QStringList& hostNames, QString* error)
{
    // Access is owner-only, since the folder holds the CA's private key.
    QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    const QString caKey = m_folder + QStringLiteral("/ca-key.pem");
    // A new pair is made only when either CA file is missing, so the CA that programs already
    // trust stays the same across starts.
    if (!QFileInfo::exists(CaCertificateFile()) || !QFileInfo::exists(caKey)) {
        if (!MakeCertificateAuthority(CaCertificateFile(), caKey, QStringLiteral("Drevix Sandbox CA"), kCaValidDays)) {
            *error = QStringLiteral("cannot make the sandbox CA in %1").arg(m_folder);
            return false;
        }
    }
    QStringList names = hostNames;
    // localhost is always added. For example, hosts {a, b} give a certificate for a, b and
    // localhost.
    names << QStringLiteral("localhost");
    if (!MakeServerCertificate(CaCertificateFile(), caKey, names, ServerCertificateFile(), ServerKeyFile(),
                               kServerValidDays)) {
        *error = QStringLiteral("cannot sign the server certificate with %1").arg(CaCertificateFile());
        return false;
    }
    QFile::remove(m_folder + QStringLiteral("/requests.jsonl")); // one start, one log
    // What an earlier run issued stays good until it expires, as it would on a
    // platform that never stopped: a remembered player signs in again.
    m_sessions.KeepIn(m_folder + QStringLiteral("/issued-tokens.json"));
    m_agreements.KeepIn(m_folder + QStringLiteral("/player-agreements.json"));
    return CopyMissingSeeds(error);
}

bool SandboxState::CopyMissingSeeds(QString* error) const
{
    if (!m_ownSeedFolder)
        return true; // a folder given on the command line is used as it is
    if (!QDir().mkpath(m_seedFolder)) {
        *error = QStringLiteral("cannot create the seed folder %1").arg(m_seedFolder);
        return false;
    }
    // Defaults ship inside the program; a state folder made by an older build
    // gains the seeds added since, and keeps the ones someone edited.
    QDirIterator defaults(QStringLiteral(":/sandbox/seed"), QDir::Files);
    while (defaults.hasNext()) {
        const QFileInfo source(defaults.next());
        const QString target = m_seedFolder + QLatin1Char('/') + source.fileName();
        // An existing file is left alone even when it differs from the default, so edited seeds
        // survive.
        if (QFileInfo::exists(target))
            continue;
        // A failed copy stops the loop, and seeds copied before it stay in place.
        if (!QFile::copy(source.filePath(), target)) {
            *error = QStringLiteral("cannot write %1").arg(target);
            return false;
        }
        // Each added seed becomes readable and writable by its owner, so a person can edit it
        // later.
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    return true;
}

QJsonValue SandboxState::Seed(const QString& name) const
{
    QFile file(m_seedFolder + QLatin1Char('/') + name + QStringLiteral(".json"));
    // A missing or unreadable file and invalid JSON both give Undefined. Callers that apply
    // toArray or toObject then get an empty array or object.
    if (!file.open(QIODevice::ReadOnly))
        return QJsonValue(QJsonValue::Undefined);
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return QJsonValue(QJsonValue::Undefined);
    // A top-level array, as in players.json, comes back as an array; anything else comes back as
    // an object.
    if (document.isArray())
        return document.array();
    return document.object();
}

} // namespace D7XSandbox
