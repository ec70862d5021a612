#pragma once

#include <QString>

// Moves a finished build from its staging folder into the game's install
// folder without ever leaving a half-updated game behind.
//
// A first installation is one rename of the whole folder. An update moves the
// staged files one by one with rename (staging and install folders are on one
// drive, so no byte is copied and no space is needed twice; a copy is made only
// where the file system refuses a rename across devices), each installed file it
// replaces set aside first, and the install information last. When any step
// fails, every file goes back: the installed game is as it was and the staged
// build is still staged, ready for the next attempt.
class D7XInstallMover
{
public:
    // Both folders are places on disk. False, with `error` saying why, when the
    // build could not be moved; nothing has then changed.
    static bool Move(const QString& stagingFolder, const QString& installFolder, QString* error = nullptr);

    // Where an update keeps the files it replaces until it is through: beside
    // the staging folder, under a name the library scan never takes for a game.
    static QString SetAsideFolder(const QString& stagingFolder);
};
