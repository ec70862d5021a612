/*
 * Out-of-line members of the value objects: a string list that grows to fit any index written,
 * heap-created process messages for reference counting, post data joined from its elements, and a
 * dialog callback that runs at most once.
 */
#include "Source/CEF/Engine/CefValues.h"

bool CefListValue::SetString(size_t index, const CefString& value)
{
    // Writing past the end grows the list first, so SetString(3, s) on an empty list leaves
    // indexes 0 to 2 as empty strings.
    if (index >= m_items.size())
        m_items.resize(index + 1);
    m_items[index] = value;
    return true;
}

CefString CefListValue::GetString(size_t index) const
{
    return index < m_items.size() ? m_items[index] : CefString();
}

CefRefPtr<CefProcessMessage> CefProcessMessage::Create(const CefString& name)
{
    return new CefProcessMessage(name);
}

QByteArray CefPostData::Bytes() const
{
    QByteArray body;
    for (const auto& element : m_elements)
        body += element->Bytes();
    return body;
}

void CefJSDialogCallback::Continue(bool success, const CefString& userInput)
{
    // A dialog ends once; later calls are ignored like the engine ignores them.
    if (Done done = std::exchange(m_done, nullptr))
        done(success, userInput.ToQString());
}
