#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class HintLabel;
class HintLayout;

// The toasts of the server's error replies (orange, for ShowMs), a few for a
// burst rather than one per reply: a text that comes again while its toast
// is up counts on that toast ("… (×3)"); at most MaxToasts texts have a toast
// of their own at once, and the others count on one more toast. A reply
// without a text says that the server gave none; one without code or text
// is only logged. The code itself is never shown.
class ServerErrorToasts : public QObject
{
    Q_OBJECT

public:
    explicit ServerErrorToasts(HintLayout *hints, QObject *parent = nullptr);

    static constexpr int ShowMs = 7000;
    static constexpr int MaxToasts = 3;

    // The toast's text for a reply without one.
    static QString noTextText();
    // The text of the toast that counts the errors without one of their own.
    static QString othersText(int count);

    void show(int code, const QString &text);

private:
    struct Shown
    {
        QPointer<HintLabel> label;
        QString text;
    };

    // Forgets the toasts that have gone or are going.
    void forgetClosed();

    QPointer<HintLayout> m_hints;
    QList<Shown> m_shown;
    QPointer<HintLabel> m_others;
    int m_othersCount = 0;
};
