/*
 * Writes messages as HTML into a text document, one block per message. append looks the id up
 * through blockOf, then either empties the found block or cuts it out and goes to the end, writes
 * the line there and records the block under its id again. The index entry and the id in the
 * block's user data are set together, and blockOf accepts a block only when the two agree.
 */
#include "devicecmd/smslog.h"

#include <QTextCursor>
#include <QTextDocument>

#include "modem.pb.h"
#include "general/theme.h"

SmsLog::SmsLog(QTextDocument *document)
    : m_document(document)
{
}

// Both times become local before their dates are compared, so the day changes at local midnight:
// at 00:10 a message of 23:55 already shows its date.
QString SmsLog::timeHtml(quint32 time, const QDateTime &now)
{
    const QDateTime when = QDateTime::fromSecsSinceEpoch(qint64(time)).toLocalTime();
    const QDateTime local = now.toLocalTime();
    QString text;
    if (when.date() == local.date())
        text = when.toString(QStringLiteral("hh:mm:ss"));
    else if (when.date().year() == local.date().year())
        text = when.toString(QStringLiteral("dd.MM hh:mm"));
    else
        text = when.toString(QStringLiteral("dd.MM.yy"));
    return QStringLiteral("<font color='black'>%1</font>").arg(text);
}

QString SmsLog::messageHtml(const PBSMS &sms)
{
    const QString text = QString::fromStdString(sms.message()).toHtmlEscaped();
    QString colour;
    if (sms.isincoming()) {
        colour = QStringLiteral("darkgreen");
    } else {
        switch (sms.deliverystatus()) {
        case -1: {
            colour = QStringLiteral("red");
            // The server gives the reason of a failed text message in its
            // payload; a GPRS command keeps its data there.
            const QString reason = sms.idgprs() == 0 ? QString::fromStdString(sms.payload()).trimmed() : QString();
            // One arg call fills both places. With chained calls a "%2" inside the message itself
            // would be replaced by the reason.
            return QStringLiteral("<font color='red'>%1 — %2</font>")
                .arg(text, reason.isEmpty() ? QStringLiteral("не доставлено") : reason.toHtmlEscaped());
        }
        case 0:
        case 1:
            colour = QStringLiteral("lightgray");
            break;
        case 2:
            colour = QStringLiteral("gray");
            break;
        default:
            colour = QStringLiteral("black");
            break;
        }
    }
    return QStringLiteral("<font color='%1'>%2</font>").arg(colour, text);
}

QString SmsLog::objectLink(int idDev, const QString &name)
{
    return QStringLiteral("<a href='%1'><font color='%2'>%3</font></a> ").arg(idDev).arg(Theme::BrandColorA.toLower(), name.toHtmlEscaped());
}

QTextBlock SmsLog::blockOf(int id) const
{
    const auto it = m_index.constFind(id);
    if (it == m_index.constEnd() || !it->isValid())
        return QTextBlock();
    // A block handle may outlive its line (cleared log): check the line's own id.
    const auto *data = static_cast<MyTextBlockUserData *>(it->userData());
    return data && data->data().toInt() == id ? *it : QTextBlock();
}

int SmsLog::lineOf(int id) const
{
    const QTextBlock block = blockOf(id);
    return block.isValid() ? block.blockNumber() : -1;
}

void SmsLog::append(const PBSMS &sms, bool replace, const QString &objectHtml)
{
    const int id = sms.id();
    const QTextBlock found = blockOf(id);
    QTextCursor cursor(m_document);
    if (found.isValid() && replace) {
        // The selection stops before the line break, so the block keeps its place and the
        // neighbouring lines stay separate.
        cursor.setPosition(found.position());
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    } else {
        if (found.isValid()) {
            // The line moves to the end: take it out with its line break.
            cursor.setPosition(found.position());
            if (found.next().isValid()) {
                cursor.setPosition(found.next().position(), QTextCursor::KeepAnchor);
            } else if (found.previous().isValid()) {
                // The last line has no break of its own, so the one before it goes too: a previous
                // block at 0 with length 6 has its break at 5, and the cut starts there.
                cursor.setPosition(found.previous().position() + found.previous().length() - 1);
                cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
            } else {
                // A document keeps at least one block, so the text is emptied and the block is
                // reused below.
                cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
            }
            cursor.removeSelectedText();
        }
        cursor.movePosition(QTextCursor::End);
        // An empty last block takes the line itself; otherwise the first message of an empty log
        // would have a blank line above it.
        if (!m_document->lastBlock().text().isEmpty())
            cursor.insertBlock();
    }
    const QString line = QStringLiteral("%1 %2 %3")
                             .arg(timeHtml(sms.time(), QDateTime::currentDateTime()), objectHtml, messageHtml(sms));
    cursor.insertHtml(line);
    QTextBlock block = cursor.block();
    // The block owns this object. Without it blockOf would not recognise the line, and the next
    // state of the message would be added as a second line.
    block.setUserData(new MyTextBlockUserData(id));
    m_index.insert(id, block);
}

void SmsLog::clear()
{
    m_document->clear();
    m_index.clear();
}
