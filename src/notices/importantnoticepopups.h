#pragma once

#include <QDialog>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;

// The pop-ups of important notices: one non-modal dialog "Важное уведомление"
// at a time, centred over the anchor (the map area); notices that arrive
// while one is open wait in order and each opens when the one before it is
// closed. The dialogs belong to the owner (the main window) and delete
// themselves when they close.
class ImportantNoticePopups : public QObject
{
    Q_OBJECT

public:
    explicit ImportantNoticePopups(QObject *parent = nullptr);
    ~ImportantNoticePopups() override;

    void setOwner(QWidget *owner);
    void setAnchor(QWidget *anchor);
    void setTimeOffset(int seconds) { m_timeOffset = seconds; }

    // Opens the notice's pop-up, or queues it while another one is open.
    void show(const QJsonObject &notice);
    // Closes the open pop-up and forgets the waiting ones.
    void clear();

    QDialog *current() const { return m_current; }
    int waiting() const { return m_waiting.size(); }

signals:
    void opened(QDialog *dialog);

private:
    void open(const QJsonObject &notice);
    void onFinished();

    QPointer<QWidget> m_owner;
    QPointer<QWidget> m_anchor;
    QPointer<QDialog> m_current;
    QList<QJsonObject> m_waiting;
    int m_timeOffset = 0;
};
