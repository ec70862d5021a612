#pragma once

#include <QString>

#include <functional>

// What the release-notes window learnt from the launcher API about this
// machine: whether it is a review machine, whose downloads come through the
// launcher API instead of the CDN.
struct ReviewIpInfo
{
    bool isInReviewIp = false;
    QString version;
    QString privateIp;
};

// The downloader asks this on its worker thread; the window supplies it.
using ReviewIpInfoProvider = std::function<ReviewIpInfo()>;
