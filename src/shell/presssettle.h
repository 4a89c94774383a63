#pragma once

#include <QHash>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QTimer>

#include <functional>

// A press takes only what stood under it for a second. Whatever a press can
// act on (a notice shown in a window, a row of a list, a link in a row) is
// known by a key; it stands from the moment it appeared where it is, and
// stands anew whenever it moves or another takes its place. A press at a
// moment takes a key only when the key has stood for SettleMs by then, so
// that what came under the operator's pointer in the last moment (a row
// that scrolled in, a notice that replaced another) is never what the
// operator's press acts on. Unknown keys have not stood at all.
//
// The owner tells it what moved; it tells when the next key settles
// (settled()), so that whatever shows the state (an enabled button, a fill)
// follows without polling. Lives on the GUI thread; also usable from QML.
class PressSettle : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int settleMs READ settleMs CONSTANT)

public:
    static constexpr int SettleMs = 1000;

    explicit PressSettle(QObject *parent = nullptr);

    // Milliseconds of a steady clock: the clock of every press and stand.
    Q_INVOKABLE static qint64 now();
    static int settleMs();

    // Meant for tests: the settle time of every PressSettle, and the clock
    // (null: the program's own). With a clock of its own a test moves time
    // on and runs what follows settled() itself.
    static void setSettleTimeForTest(int ms);
    static void setClockForTest(std::function<qint64()> clock);

    // The key stands anew from now (it appeared or moved), or from at.
    Q_INVOKABLE void stand(const QString &key);
    // The key is at that place on screen now: it stands anew only when that
    // is not where it was last placed (a change that was put right before
    // it was told, such as a view scrolled back under the pointer, is none).
    Q_INVOKABLE void place(const QString &key, qreal x, qreal y);
    void standSince(const QString &key, qint64 at);
    // Everything stands anew from now (the view moved as a whole, the window
    // was shown): keys known later stand from their own time or this one,
    // whichever is later.
    Q_INVOKABLE void standAll();
    Q_INVOKABLE void forget(const QString &key);
    void clear();

    bool knows(const QString &key) const { return m_since.contains(key); }
    // Since when the key has stood; -1 for an unknown key.
    qint64 since(const QString &key) const;
    // Whether a press at that moment takes the key.
    bool takes(const QString &key, qint64 at) const;
    Q_INVOKABLE bool takesNow(const QString &key) const { return takes(key, now()); }
    // How long until the key settles: 0 once it has, -1 for an unknown key.
    Q_INVOKABLE int remainingMs(const QString &key) const;

signals:
    // A key has just settled; asked again, takesNow() says which.
    void settled();

private:
    void dueAt(qint64 due);
    void scheduleNext();

    QHash<QString, qint64> m_since;
    QHash<QString, QPointF> m_places;
    qint64 m_allSince = 0;
    // When the timer runs out, -1 while it does not run.
    qint64 m_due = -1;
    QTimer m_timer;
};
