#pragma once

#include <QPoint>
#include <QString>

#include <functional>

class QWidget;

// What the title bar reads from the rest of the launcher (server modes, Play
// Games mode, the signed-in player) and the environment menu it opens, kept in
// one place so the bar itself stays a plain widget.
namespace D7XTitleBarServices {

struct Modes
{
    QString launcher; // launcher API and web pages: "DEV", "TEST", "SANDBOX", "REAL"
    QString platform; // platform hosts
};

struct Player
{
    QString playerId;
    QString idpId;
    QString countryCode; // of the launcher information, as the platform reports it
};

Modes CurrentModes();
bool IsGpgMode();
bool IsLoggedIn();
Player CurrentPlayer();
void ShowEnvMenu(QWidget* parent, const QPoint& pos, const QString& info, std::function<void()> onChanged);

// Replaces the server modes the bar reads, for a test that builds the bar for
// each mode; an empty launcher mode gives the launcher's own modes back.
void OverrideModes(const Modes& modes);

} // namespace D7XTitleBarServices
