#pragma once

#include <QJsonObject>
#include <QHash>
#include <QList>
#include <QPair>
#include <QModelIndex>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QSet>
#include <QTimer>
#include <QVariant>

#include <functional>
#include <memory>

#include "alarms/alarmcancelsender.h"
#include "alarms/alarmfavourites.h"
#include "alarms/alarmguardcrews.h"
#include "alarms/operatorbusywatch.h"
#include "shell/presssettle.h"
#include "shell/shellservices.h"

class AlarmDetailsExchange;
class AlarmSound;
class AlarmsWidget;
class Geocoder;
class QQuickWidget;
class QmlTreeModel;
class QmlTreeModelItem;
class QmlTreeProxyModel;
class QMessageBox;
class WebSocketClient;

// The guard console. It watches the rows of the object tree: an object whose
// row carries "f_alarm" gets an alarm row (filled from the object's row, the
// server's alarm details, addresses and the nearest online guard crews),
// shown by the QML list "alarmslist/List.qml" in the dock AlarmsWidget, which
// exists from the first alarm to the last. While alarms exist and the sound
// is not muted the siren plays. From a row the operator locks or unlocks the
// engine, cancels the alarm with an optional report and hands a guard crew a
// task through the plug-in "mod_lgs", which hears when the alarm ends
// ("alarmEnded"), so that the crews' tasks end with it. An alarm ends when
// its object's alarm flag goes false, or when the server confirms the
// operator's cancel: then its row goes with its details and its crews'
// tasks, even while the object's row still shows the alarm (a server may
// raise a new one at once, and the states in between may never reach the
// object list); an alarm the object shows after the cancel is a new row.
// While its alarm is listed an object shows the star of a favourite in the
// object list; at the alarm's end its row takes back the operator's own
// mark (AlarmFavourites).
//
// The details are exchanged by AlarmDetailsExchange (one object at a time,
// asked again at every login), the crews found and followed by
// AlarmGuardCrews. A cancel report goes only with the alarm it closes: a row
// without one asks the server first (the cancel waits for the answer), and
// the operator is told when there is none to report.
//
// The newest alarm is made current (and so scrolled into view) a second after
// it arrives, unless the operator is in the middle of an action on the list
// (the pointer resting on it, a press, a click, a key or an answered
// question a moment ago, a question open); then as soon as that has ended,
// and meanwhile a sign at the list's foot counts the new alarms waiting out
// of view below (a click on it brings the newest at once). No row moves
// under a pointer resting on the list: the view is not scrolled for the
// program while the pointer is over it. A press on a row (to select it),
// its button or link takes only the row (and the link) that stood under it
// for PressSettle::SettleMs; a sooner press does nothing, and the list says
// why. Everything runs on the GUI thread.
class AlarmsManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool mute READ mute WRITE setMuteSound NOTIFY muteSoundChanged)

public:
    enum ButtonTypes { EngineLock = 1, EngineUnlock = 2, AlarmCancel = 3 };

    // How a task reaches a plug-in: its id, the command and the argument.
    // The plug-ins manager supplies it; without one no task is handed over.
    using PluginExecute = std::function<void(const QString &pluginId, const QString &command,
                                             const QVariant &argument)>;

    static constexpr int ListMinimumHeight = 240;

    // services gives the connection, the window (host: parent of the dock,
    // the map area), the time offset, options.ini and the toasts; any may be
    // null.
    explicit AlarmsManager(const ShellServices &services);
    ~AlarmsManager() override;

    // The proxy of the object tree; its source holds the object rows.
    void setDevicesModel(QmlTreeProxyModel *model);
    void setGeocoder(Geocoder *geocoder);
    void setPluginsManager(PluginExecute execute);

    bool mute() const { return m_mute; }
    QmlTreeProxyModel *alarmModel() const { return m_alarmModel; }
    QQuickWidget *quickWidget() const;
    // Null while no alarm exists.
    AlarmsWidget *dock() const;
    // The engine question while it is open.
    QMessageBox *questionBox() const;
    QStringList guardGroupNames() const { return m_crews.groupNames(); }
    AlarmSound *sound() const { return m_sound.get(); }
    // A new alarm waits for the operator's action to end before it is
    // brought into view.
    bool newestAlarmWaiting() const { return m_newestWaiting; }
    // The new alarms waiting to be brought into view; the sign at the list's
    // foot counts those of them out of view below.
    int waitingAlarms() const;
    // What a press on the list takes: rows and guard links stand anew as
    // they move (keys "row:<id>" and "guard:<id>:<crew id>").
    PressSettle *pressSettle() { return &m_press; }

    // Test seams: a silent siren and shorter timers.
    void setSoundForTest(std::unique_ptr<AlarmSound> sound);
    void setDetailsTimeoutForTest(int ms);
    void setSelectDelayForTest(int ms);
    void setOperatorHoldForTest(int ms);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void showObjectInfo(int idDev);
    void muteSoundChanged(bool mute);

public slots:
    void clear();
    void setMuteSound(bool mute);
    // A new login: the details of every listed alarm are asked for again, as
    // the server may have restarted and hold other alarms than before.
    void askDetailsAgain();

private slots:
    void onBtnClick(const QVariant &tag);
    void onRowChanged();
    void onDevicesListDataChanged(const QModelIndex &startIndex, const QModelIndex &endIndex);
    void onCancelAlarm(int idDev, QJsonObject &result);
    void onLeftClicked(int rowIndex, const QVariant &payload);
    void fitListHeight();
    // The sign of waiting alarms was clicked: the newest comes at once.
    void showWaitingAlarms();

private:
    QmlTreeModel *tree() const;
    QmlTreeModel *alarms() const;
    void loadList();
    void onObjectRow(QmlTreeModelItem *object);
    void onTreeReset();
    void addAlarm(int idDev);
    void removeAlarm(int idDev);
    // The view takes the alarm model's current row and shows it.
    void showCurrentRow(bool evenUnderThePointer);
    // The server confirmed the cancel of the object's alarm.
    void endCancelledAlarm(int idDev);
    void tellAlarmEnded(int idDev);
    // At once when asked to, else once the operator's action has ended.
    void bringNewestIntoView(bool now = false);
    void updateWaitingSign();
    void updateDeviceFields(QmlTreeModelItem *row, const QmlTreeModelItem *object);
    void onMsgBoxResult(int type, int idDev, int res);
    void sendMotorBlock(int idDev, bool isOn);
    void showAlarmsWidget();
    void settleHiddenList();
    void updateTitle();
    void playAlarmSound();
    void lookUpAddress(int idDev, double lon, double lat, const QString &key);

    ShellServices m_services;
    QPointer<WebSocketClient> m_client;
    QPointer<QmlTreeProxyModel> m_devicesModel;
    QPointer<Geocoder> m_geocoder;
    PluginExecute m_pluginExecute;
    QmlTreeProxyModel *m_alarmModel = nullptr;
    std::unique_ptr<QQuickWidget> m_quickWidget;
    QPointer<AlarmsWidget> m_dock;
    QPointer<QMessageBox> m_question;
    std::unique_ptr<AlarmSound> m_sound;
    bool m_mute = false;
    int m_pendingIdDev = -1;
    QTimer m_selectTimer;
    // The newest alarm waits to be brought into view until the operator's
    // action on the list has ended.
    OperatorBusyWatch m_operator;
    bool m_newestWaiting = false;
    // The new alarms that came since the newest was last brought into view.
    QSet<int> m_newSinceShown;
    PressSettle m_press;
    // The alarms the list showed before the object tree was emptied (a lost
    // connection, a reload): listed again, they are not new to the operator.
    QSet<int> m_listedBeforeReset;
    QTimer m_devicesRefreshTimer;
    AlarmDetailsExchange *m_details = nullptr;
    AlarmCancelSender m_cancelSender;
    // The object's last report (event time, state counter) when the cancel
    // of its alarm went: a later one that still shows the alarm, seen by the
    // time the server confirms, is a new alarm.
    QHash<int, QPair<qint64, qint64>> m_reportAtCancel;
    AlarmGuardCrews m_crews;
    AlarmFavourites m_favourites;
};
