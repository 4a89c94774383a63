#pragma once

#include <QObject>
#include <QStringList>

// The channels the client listens to for notices. The main window fills it
// from the settings and hands the same object to the notices list and to the
// plug-ins, which may change the list at run time; every change restarts the
// notices thread's subscription.
//
// A channel name ending in ".*" stands for every channel whose name begins
// with the part before the "*" (taken literally: "_" and "%" are plain
// characters); any other name stands for that one channel.
class NoticesInterface : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList listenChannels READ listenChannels WRITE setListenChannels NOTIFY listenChannelsChanged)

public:
    NoticesInterface();
    ~NoticesInterface() override;

    QStringList listenChannels() const;
    // Stores the list and emits listenChannelsChanged, also for an equal list.
    void setListenChannels(const QStringList &channels);

    // The listen patterns the settings start with, in this order.
    static QStringList defaultChannels();
    // Whether channel falls under the listen pattern.
    static bool matches(const QString &pattern, const QString &channel);
    // The prefix a pattern stands for, or an empty text for a pattern that
    // names one channel.
    static QString prefixOf(const QString &pattern);

signals:
    void listenChannelsChanged();

private:
    QStringList m_listenChannels;
};
