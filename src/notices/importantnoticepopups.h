#pragma once

#include <QDialog>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;

// The pop-ups of important notices: one application-modal dialog "Важное
// уведомление" per notice, shown without blocking and centred over the
// anchor (the map area). The newest pop-up stands above every other modal
// window (an open alarm report too), so it can always be acknowledged. The
// dialogs belong to the owner (the main window) and delete themselves when
// they close. A flood of important notices opens no more than MaxOpen
// pop-ups at once: each new one past that closes the oldest (its notice stays
// in the list, where important rows pass every filter), so the windows cannot
// pile up without end.
class ImportantNoticePopups : public QObject
{
    Q_OBJECT

public:
    // Pop-ups open at once at most.
    static constexpr int MaxOpen = 5;

    explicit ImportantNoticePopups(QObject *parent = nullptr);
    ~ImportantNoticePopups() override;

    void setOwner(QWidget *owner);
    void setAnchor(QWidget *anchor);
    void setTimeOffset(int seconds) { m_timeOffset = seconds; }

    // Opens the notice's pop-up, closing the oldest when MaxOpen are open.
    void show(const QJsonObject &notice);
    // Closes every open pop-up.
    void clear();

    // The open pop-ups, oldest first.
    QList<QDialog *> open() const;

signals:
    void opened(QDialog *dialog);

private:
    QPointer<QWidget> m_owner;
    QPointer<QWidget> m_anchor;
    QList<QPointer<QDialog>> m_open;
    int m_timeOffset = 0;
};
