#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QTextBlock>
#include <QTextBlockUserData>
#include <QVariant>

class PBSMS;
class QTextDocument;

// The SMS id of one log line, kept by its text block.
class MyTextBlockUserData : public QTextBlockUserData
{
public:
    explicit MyTextBlockUserData(const QVariant &data)
        : m_data(data)
    {
    }
    QVariant data() const { return m_data; }

private:
    QVariant m_data;
};

// The log of the command console: one line per SMS ("time object message"),
// found again by its SMS id through an index (not by a walk over the
// document), replaced in place when a new state of it arrives, or moved to
// the end. Texts from outside are escaped before they become HTML.
class SmsLog
{
public:
    explicit SmsLog(QTextDocument *document);

    // replace: a known line is rewritten where it stands; otherwise it moves
    // to the end. objectHtml is the ready object part (may be empty).
    void append(const PBSMS &sms, bool replace, const QString &objectHtml);
    void clear();
    // The block number of the line of this SMS, -1 when there is none.
    int lineOf(int id) const;

    // "hh:mm:ss" today, "dd.MM hh:mm" this year, else "dd.MM.yy" (local time),
    // wrapped in black.
    static QString timeHtml(quint32 time, const QDateTime &now);
    // The message escaped and coloured by direction and delivery state.
    static QString messageHtml(const PBSMS &sms);
    // The object's name as a link to its id, followed by a blank.
    static QString objectLink(int idDev, const QString &name);

private:
    QTextBlock blockOf(int id) const;

    QTextDocument *m_document;
    QHash<int, QTextBlock> m_index;
};
