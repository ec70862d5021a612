/*
 * Forwards the page's query and cancel calls to the receivers given at construction; a call whose
 * receiver is empty does nothing.
 */
#include "Source/CEF/Engine/CefQueryBridge.h"

CefQueryBridge::CefQueryBridge(QueryReceiver onQuery, CancelReceiver onCancel, QObject* parent)
    : QObject(parent), m_onQuery(std::move(onQuery)), m_onCancel(std::move(onCancel))
{
}

void CefQueryBridge::query(const QString& pageQueryId, const QString& request, bool persistent)
{
    if (m_onQuery)
        m_onQuery(pageQueryId, request, persistent);
}

void CefQueryBridge::cancel(const QString& pageQueryId)
{
    if (m_onCancel)
        m_onCancel(pageQueryId);
}
