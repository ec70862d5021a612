#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace D7XL {

// The hand-off program's reading of its start: the link a game's desktop
// shortcut carries, or command-line options. Static members only.
class D7XGpgGuarder
{
public:
    struct LaunchArguments
    {
        QString gpg_appid;
        QString zarn_appid;
        QString server_mode;
        bool force_gpg_install = false;
        bool force_skip_gpgtest = false;
        bool force_gpg_bypass = false;
        bool server_mode_given = false;
    };

    D7XGpgGuarder() = delete;

    // Reads the application's arguments (program path first).
    static std::optional<LaunchArguments> ParseArguments();
    static std::optional<LaunchArguments> ParseArguments(const QStringList& arguments);
};

} // namespace D7XL
