/*
 * Reads the two activation-token variables from the environment and blanks any value that fails
 * IsPlausible, so callers see only usable tokens or empty strings.
 */
#include "Platform/ActivationToken.h"

#include <QtGlobal>

namespace D7XPlatform {

namespace {

constexpr qsizetype kMaxTokenLength = 512;

QString TokenFromVariable(const char* name)
{
    const QString value = qEnvironmentVariable(name);
    return ActivationToken::IsPlausible(value) ? value : QString();
}

} // namespace

ActivationToken ActivationToken::FromEnvironment()
{
    return {TokenFromVariable(kXdgActivationTokenVariable), TokenFromVariable(kStartupIdVariable)};
}

bool ActivationToken::IsPlausible(const QString& token)
{
    if (token.isEmpty() || token.size() > kMaxTokenLength)
        return false;
    for (const QChar c : token) {
        const char16_t u = c.unicode();
        // The range from "!" to "~" leaves out space, every control character and all non-ASCII
        // units; "abc def" fails on its space.
        if (u < u'!' || u > u'~' || u == u'"' || u == u'\\')
            return false;
    }
    return true;
}

} // namespace D7XPlatform
