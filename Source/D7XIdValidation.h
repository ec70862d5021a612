#pragma once

#include <QString>

#include <string>

// Ids from outside (app ids, unique ids, uninstall key names) become folder
// names, registry key names and program arguments. Only this one rule lets them
// through, so no id can climb folders, split a key path or smuggle a separator.
namespace D7XIdValidation {

// True for one or more of [A-Za-z0-9._-], except "." and "..".
bool IsValidId(const QString& id);
bool IsValidId(const std::string& id);

// An uninstall key name or a page's id with every "{" and "}" taken out
// ("{id}" gives "id"); the result still needs the check above.
QString StripBraces(QString key);

// The game id of a manifest address: its third-last non-empty segment between
// "/" (".../<id>/<number>/<file>"). Empty when there is no such segment or it is
// not a valid id; `whyRefused` (when given) then says which, in the words of the
// download log.
QString GameIdFromManifestAddress(const QString& manifestAddress, QString* whyRefused = nullptr);

} // namespace D7XIdValidation
