#pragma once

#include "Platform/LockFile.h"
#include "Sandbox/AuthSessions.h"
#include "Sandbox/FaultSwitches.h"
#include "Sandbox/PlayerAgreements.h"
#include "Sandbox/RequestRecorder.h"

#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <memory>

namespace D7XSandbox {

// The sandbox's state folder: its CA (made at the first start and kept), the
// server certificate (signed anew at every start for the current host names),
// the seed data the routes answer from, and the request log. One sandbox at a
// time runs on a folder: it holds the folder's lock file while it lives.
//
//   <state>/sandbox.lock                flock()ed by the sandbox that runs on it
//   <state>/ca.pem, ca-key.pem          the CA programs trust (extra-CA setting)
//   <state>/server.pem, server-key.pem  this start's server certificate
//   <state>/seed/*.json                 seed data; missing defaults are added
//   <state>/requests.jsonl              one line per request served
//   <state>/issued-tokens.json          codes and tokens issued, kept until they expire
//   <state>/player-agreements.json      the terms each player agreed to
//   <state>/cdn/                        the CDN tree (builds made by make-build)
//   <state>/review/                     review builds, for /api/game/download
//   <state>/sandbox.env                 the programs' settings, for `.`
class SandboxState
{
public:
    // `seedFolder` empty: <state>/seed, filled with the defaults it lacks.
    explicit SandboxState(const QString& folder, const QString& seedFolder = QString());

    // Takes the folder's lock (making the folder when there is none yet), held
    // until this object goes; false when another sandbox holds it. Nothing else
    // in the folder changes before it is taken.
    bool Lock(QString* error);
    // With the lock held: the CA, a new server certificate, a new request log, the seeds.
    bool Prepare(const QStringList& hostNames, QString* error);

    QString Folder() const { return m_folder; }
    QString CaCertificateFile() const;
    QString ServerCertificateFile() const;
    QString ServerKeyFile() const;
    QString SeedFolder() const { return m_seedFolder; }
    QString EnvironmentFile() const;
    QString LockFile() const { return m_folder + QStringLiteral("/sandbox.lock"); }
    QString CdnFolder() const { return m_folder + QStringLiteral("/cdn"); }
    QString ReviewFolder() const { return m_folder + QStringLiteral("/review"); }

    // The seed `name` (file <seed>/<name>.json), read at every call so a test
    // or a person can change it while the sandbox runs. Undefined when the
    // file is missing or not JSON.
    QJsonValue Seed(const QString& name) const;

    RequestRecorder& Recorder() { return m_recorder; }
    FaultSwitches& Faults() { return m_faults; }
    AuthSessions& Sessions() { return m_sessions; }
    PlayerAgreements& Agreements() { return m_agreements; }

private:
    bool CopyMissingSeeds(QString* error) const;

    QString m_folder;
    QString m_seedFolder;
    bool m_ownSeedFolder;
    RequestRecorder m_recorder;
    FaultSwitches m_faults;
    AuthSessions m_sessions;
    PlayerAgreements m_agreements;
    std::unique_ptr<D7XPlatform::LockFile> m_lock;
};

} // namespace D7XSandbox
