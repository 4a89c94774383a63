#pragma once

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QJsonDocument>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QQuickItem>
#include <QQuickWidget>
#include <QSqlDatabase>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

#include "appfixture.h"
#include "noticesfixture.h"
#include "deviceslist/deviceslist.h"
#include "devicestab/devicestab.h"
#include "general/appinfo.h"
#include "general/commondata.h"
#include "mainwindow/mainwindow.h"
#include "mapview/mapviewcomponent.h"
#include "monitoringwidget/monitoringwidget.h"
#include "notices/noticemappopup.h"
#include "demosimulation.h"
#include "noticehandlers.h"
#include "elidedlabel.h"
#include "notices/importantnoticeband.h"
#include "shell/presssettle.h"
#include "notices/noticescomponent.h"
#include "notices/noticesmanager.h"
#include "notices/noticeswidget.h"
#include "notices/noticesfiltermodel.h"
#include "notices/noticesmodel.h"
#include "qmltreemodel/qmltreemodel.h"
#include "qmltreemodel/qmltreemodelitem.h"
#include "qmltreemodel/qmltreeproxymodel.h"
#include "websocketclient/websocketclient.h"
#include "widgets/hintlabel.h"
#include "quickitems.h"
#include "quiet.h"

// The notices in the main window against the demo server: what the tests of
// the dock and of the important-notice band share.
namespace NoticesWindow {

// An alarm as the demo server raises it: important, with a lifetime.
inline PBNotice alarm(int n)
{
    PBNotice notice;
    notice.set_channel("ovlex.alarm");
    notice.set_type(3);
    notice.set_time(quint32(QDateTime::currentSecsSinceEpoch()));
    notice.set_ttl(600);
    notice.set_title(QStringLiteral("Тревога %1").arg(n).toStdString());
    notice.set_message(QStringLiteral("Нажата тревожная кнопка").toStdString());
    notice.set_senderdata(R"({"name":"Проверка","important":true,"idEvent":"701"})");
    return notice;
}

// The alarms the dock lists (the simulation publishes other notices meanwhile).
inline int alarmRows(const NoticesWidget *widget)
{
    int rows = 0;
    for (int row = 0; row < widget->model()->rowCount(); ++row)
        rows += widget->model()->at(row).channel == QLatin1String("ovlex.alarm") ? 1 : 0;
    return rows;
}

// The dock's row of the notice with this title, -1 for none.
inline int rowTitled(const NoticesWidget *widget, const QString &title)
{
    for (int row = 0; row < widget->model()->rowCount(); ++row) {
        if (widget->model()->at(row).title == title)
            return row;
    }
    return -1;
}

// A widget's rectangle on the screen.
inline QRect onScreen(const QWidget *widget)
{
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

inline QString shownTitle(const ImportantNoticeBand *band)
{
    return band->findChild<ElidedLabel *>(QStringLiteral("importantNoticeTitle"))->text();
}

// When, against the client's reconnection, the restarted server publishes.
enum class Moment { BeforeTheClientReconnects, WhileItResubscribes, AfterItResubscribed };

// How the server comes back after an outage.
enum class Return { SameServer, RestartedFromScratch, RestoredFromItsCopy };

// What happened to the front of three waiting alarms before the program was
// started again.
enum class Front { FirstArrived, OthersRepeated, ChosenFromTheList, AcknowledgedAndChosenOffline, WithdrawnWhileClosed };

// Counts the times a widget was hidden.
class HideCounter : public QObject
{
public:
    explicit HideCounter(QWidget *watched) : QObject(watched) { watched->installEventFilter(this); }
    int hides = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Hide)
            ++hides;
        return false;
    }
};

// A notice of a lost link as the demo server raises it, told apart by n.
inline PBNotice lostLink(int n)
{
    PBNotice notice;
    notice.set_channel("offline.link");
    notice.set_type(2);
    notice.set_time(quint32(QDateTime::currentSecsSinceEpoch()));
    notice.set_title(QStringLiteral("Нет связи").toStdString());
    notice.set_message(QStringLiteral("Объект %1 не выходит на связь").arg(n).toStdString());
    notice.set_senderdata(QStringLiteral(R"({"name":"Объект %1","lon":"49.1","lat":"55.8"})").arg(n).toStdString());
    return notice;
}

inline QQuickItem *listView(const NoticesWidget *widget)
{
    return QuickItems::find(widget->quickWidget()->rootObject(), QStringLiteral("noticesListView")).first();
}

// The rows in the view of the dock's list, top down, as "uid@y" (y in the
// view): the display uid of the notice each delegate stands for, followed by
// what it shows when that is not its notice's title and message.
inline QStringList rowsInView(const NoticesWidget *widget)
{
    QQuickItem *view = listView(widget);
    const qreal contentY = view->property("contentY").toReal();
    QList<QPair<qreal, QString>> rows;
    for (QQuickItem *entry : QuickItems::find(widget->quickWidget()->rootObject(), QStringLiteral("noticeEntry"))) {
        const qreal top = entry->y() - contentY;
        if (!entry->isVisible() || top + entry->height() <= 0 || top >= view->height())
            continue;
        const int uid = entry->property("uid").toInt();
        const int row = widget->model()->rowOfUid(uid);
        const QString title = QuickItems::find(entry, QStringLiteral("noticeTitle")).first()->property("text").toString();
        const QString message =
            QuickItems::find(entry, QStringLiteral("noticeMessage")).first()->property("text").toString();
        QString shown = QString::number(uid);
        if (row < 0 || widget->model()->at(row).title != title || widget->model()->at(row).message != message)
            shown += QLatin1Char('/') + title + QLatin1Char('/') + message;
        rows.append({top, shown});
    }
    std::sort(rows.begin(), rows.end());
    QStringList shown;
    for (const auto &row : rows)
        shown << QStringLiteral("%1@%2").arg(row.second).arg(qRound(row.first));
    return shown;
}

// Until no row grows in and the list stands still.
inline bool listStill(const NoticesWidget *widget)
{
    if (listView(widget)->property("moving").toBool())
        return false;
    const auto entries = QuickItems::find(widget->quickWidget()->rootObject(), QStringLiteral("noticeEntry"));
    return std::all_of(entries.begin(), entries.end(), [](QQuickItem *entry) { return entry->scale() == 1.0; });
}

} // namespace NoticesWindow

Q_DECLARE_METATYPE(NoticesWindow::Moment)
Q_DECLARE_METATYPE(NoticesWindow::Return)
Q_DECLARE_METATYPE(NoticesWindow::Front)

// The main window logged in to the demo server in a fresh data folder.
class NoticesWindowTest
{
protected:
    // Once for the test case, before each test and after each.
    void startUpCase();
    void setUp();
    void tearDown();
    // Drops the connection and waits for the next login.
    void reconnect();
    // Stops the server and starts it again on the same port, its notices
    // from scratch (no stateFile) or restored from stateFile; whileDown runs
    // before it listens again. Waits for the client's next login.
    void restartServer(const QString &stateFile, const std::function<void(DemoNotices *)> &whileDown = {});
    ImportantNoticeBand *importantBand() const { return m_window->findChild<ImportantNoticeBand *>(); }
    MainWindow *startWindow();
    QAction *viewEntry(const QString &text) const;
    NoticesWidget *dock() const { return m_window->findChild<NoticesWidget *>(); }
    // The window logged in with the server's alarms switched off, its notices
    // subscribed; null (the test failed) otherwise.
    NoticesWidget *startSubscribed()
    {
        DemoNotices::of(m_app->server)->setAlarmChance(0);
        startWindow();
        NoticesWidget *widget = dock();
        if (!widget || !QTest::qWaitFor([widget] { return widget->manager()->subscriptionUid() != 0; }, 5000))
            return nullptr;
        return widget;
    }

    std::unique_ptr<AppFixture> m_app;
    MainWindow *m_window = nullptr;
    // The important-notice band's clock in the tests that set it.
    qint64 m_now = 0;
};

inline void NoticesWindowTest::startUpCase()
{
    QVERIFY(AppFixture::useRuntimeFolder());
    AppFixture::shortenStartUp();
    // The band's buttons take what it shows at once, unless a test says otherwise.
    PressSettle::setSettleTimeForTest(0);
}

inline void NoticesWindowTest::setUp()
{
    AppFixture::clearDataFolder();
    m_app.reset(new AppFixture);
    QVERIFY(m_app->startServer());
}

inline void NoticesWindowTest::tearDown()
{
    PressSettle::setSettleTimeForTest(0);
    PressSettle::setClockForTest(nullptr);
    delete m_window;
    m_window = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_app.reset();
}

inline MainWindow *NoticesWindowTest::startWindow()
{
    AppFixture::writeSettings(m_app->operatorSettings());
    m_window = new MainWindow;
    QSignalSpy authSuccess(m_window, &MainWindow::authSuccess);
    [&] { QVERIFY(authSuccess.wait(20000)); }();
    return m_window;
}

inline QAction *NoticesWindowTest::viewEntry(const QString &text) const
{
    for (QAction *top : m_window->menuBar()->actions()) {
        if (top->text() != QStringLiteral("Вид"))
            continue;
        for (QAction *entry : top->menu()->actions()) {
            if (entry->text() == text)
                return entry;
        }
    }
    return nullptr;
}

inline void NoticesWindowTest::reconnect()
{
    m_window->client()->setReconnectTimeout(100);
    QSignalSpy authSuccess(m_window, &MainWindow::authSuccess);
    m_app->server.dropConnections();
    QVERIFY(authSuccess.wait(10000));
}

inline void NoticesWindowTest::restartServer(const QString &stateFile, const std::function<void(DemoNotices *)> &whileDown)
{
    m_window->client()->setReconnectTimeout(100);
    const quint16 port = m_app->server.port();
    QSignalSpy authSuccess(m_window, &MainWindow::authSuccess);
    m_app->server.close();
    DemoNotices *store = DemoNotices::of(m_app->server);
    QVERIFY(store->restart(stateFile));
    store->setAlarmChance(0);
    if (whileDown)
        whileDown(store);
    QVERIFY(m_app->server.listen(port));
    QVERIFY(authSuccess.wait(10000));
}
