#pragma once

#include <QString>

#include <string>

// The records shared with the page host and the registry keep std::string and
// std::wstring texts (as UTF-8 and UTF-16); Qt code reads them through these.
inline QString Qs(const std::string& text)
{
    return QString::fromStdString(text);
}

inline QString Qs(const std::wstring& text)
{
    return QString::fromStdWString(text);
}
