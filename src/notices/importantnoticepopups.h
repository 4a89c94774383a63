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
// they close.
class ImportantNoticePopups : public QObject
{
    Q_OBJECT

public:
    explicit ImportantNoticePopups(QObject *parent = nullptr);
    ~ImportantNoticePopups() override;

    void setOwner(QWidget *owner);
    void setAnchor(QWidget *anchor);
    void setTimeOffset(int seconds) { m_timeOffset = seconds; }

    // Opens the notice's pop-up.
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
