/*
 * Turns error replies into a limited number of toasts. show() first drops the toasts that are
 * gone, then raises the count on a toast with the same text, counts the reply on the shared toast
 * once the limit is reached, or opens a toast of its own for it.
 */
#include "shell/servererrortoasts.h"

#include <QtDebug>

#include <algorithm>

#include "widgets/hintlabel.h"
#include "widgets/hintlayout.h"

ServerErrorToasts::ServerErrorToasts(HintLayout *hints, QObject *parent)
    : QObject(parent)
    , m_hints(hints)
{
}

QString ServerErrorToasts::noTextText()
{
    return QStringLiteral("Сервер сообщил об ошибке без описания");
}

QString ServerErrorToasts::othersText(int count)
{
    return QStringLiteral("Другие ошибки сервера: %1").arg(count);
}

void ServerErrorToasts::forgetClosed()
{
    // A closing label still exists, so the pointer alone does not tell; a repeat counted on it
    // would disappear with it.
    m_shown.erase(std::remove_if(m_shown.begin(), m_shown.end(),
                                 [](const Shown &shown) { return !shown.label || shown.label->isClosing(); }),
                  m_shown.end());
    if (!m_others || m_others->isClosing()) {
        m_others = nullptr;
        m_othersCount = 0;
    }
}

void ServerErrorToasts::show(int code, const QString &text)
{
    if (!m_hints)
        return;
    const bool noText = text.trimmed().isEmpty();
    if (noText && code == 0) {
        qInfo() << "[ServerErrorToasts] An error reply without a code or a text";
        return;
    }
    const QString shownText = noText ? noTextText() : text;
    forgetClosed();
    const auto same = std::find_if(m_shown.begin(), m_shown.end(),
                                   [&shownText](const Shown &shown) { return shown.text == shownText; });
    // The label can be used unchecked because forgetClosed() has just removed the entries without
    // one.
    if (same != m_shown.end()) {
        same->label->setRepeatCount(same->label->repeatCount() + 1);
        return;
    }
    if (m_shown.size() >= MaxToasts) {
        // The connection logs every error reply whole; a storm of long texts
        // is not written again here.
        qInfo().noquote() << "[ServerErrorToasts] An error reply counted on the toast of the others: code" << code
                          << "and" << shownText.size() << "characters";
        // With A, B and C up, D makes this 1 and a second D makes it 2, since texts counted here
        // are not remembered. The count starts over once the shared toast closes.
        ++m_othersCount;
        if (m_others)
            m_others->setHintText(othersText(m_othersCount));
        else
            m_others = m_hints->addHint(othersText(m_othersCount), 1, ShowMs, 200);
        return;
    }
    if (HintLabel *label = m_hints->addHint(shownText, 1, ShowMs, 200))
        m_shown.append({label, shownText});
}
