#include <QApplication>
#include <QDir>
#include <QTabWidget>
#include <QQuickItem>
#include <QQuickWidget>
#include <QDockWidget>
#include <QPushButton>
#include <QScreen>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStatusBar>
#include <QtTest>

#include <memory>

#include "appfixture.h"
#include "crewtasks.h"
#include "devicestab/devicestab.h"
#include "events/eventscomponent.h"
#include "events/eventslist.h"
#include "events/eventstab.h"
#include "formchild.h"
#include "monitoringsteps.h"
#include "monitoringwidget/monitoringtabwidget.h"
#include "monitoringwidget/monitoringwidget.h"
#include "objectinfo/objectinfowidget.h"
#include "quickitems.h"
#include "cachedatabase.h"
#include "mainwindow/mainwindow.h"
#include "noticehandlers.h"
#include "noticesdockplace.h"
#include "notices/noticescomponent.h"
#include "notices/noticeswidget.h"
#include "shell/floatingwindows.h"
#include "widgets/hintlabel.h"
#include "websocketclient/websocketclient.h"
#include "widgets/hintlayout.h"
#include "quiet.h"
#include "windowmanager.h"

namespace {

QRect globalRect(const QWidget *widget)
{
    return widget->isWindow() ? widget->frameGeometry() : QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

QString text(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// A notice that is not important, as the demo server raises one for a lost link.
PBNotice lostLink()
{
    PBNotice notice;
    notice.set_channel("offline.link");
    notice.set_type(2);
    notice.set_time(quint32(QDateTime::currentSecsSinceEpoch()));
    notice.set_title(QStringLiteral("Нет связи").toStdString());
    notice.set_message(QStringLiteral("Объект не выходит на связь").toStdString());
    notice.set_senderdata(R"({"name":"ГАЗель С572ЕН16","lon":"49.1","lat":"55.8"})");
    return notice;
}

QString cacheFile()
{
    return AppFixture::dataFolder() + QStringLiteral("/data/mon_s0_2.db2");
}

// Runs statements on the cache through a connection of the test's own, while
// the program has none open.
bool writeCache(const QStringList &statements)
{
    return CacheDatabase::write(cacheFile(), statements);
}

} // namespace

// The toasts over the map in the real main window under a window manager:
// they stand where no window of the program covers them (the notices dock at
// the map's bottom right above all), over the window beside a map narrower
// than they are, never over the foot band's strip, and the operator reads
// all they say, every word whole, the kept file's name and folder of a
// replaced cache too.
class TestToastPlacement : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void arrivalToastBesideTheNoticesDock_data();
    void arrivalToastBesideTheNoticesDock();
    void replacedCacheToastReadWhole_data();
    void replacedCacheToastReadWhole();
    void arrivalToastWholeOverANarrowMap();
    void arrivalToastOverTheMapWithTheCardOpen();
    void reconnectToastsStandOverTheMap();

private:
    // The window logged in, maximized or as a framed window of this size.
    bool openWindow(const QSize &framed);
    // The guard console logged in, in a framed 1280x720 window, with the
    // crew tasks open beside the map: their dock, or null when it did not
    // come.
    QDockWidget *openGuardConsole();
    // The operator widens the crew tasks until the map is this wide.
    void widenCrewTasks(QDockWidget *crewDock, int mapWidth);
    // The notices dock opened from its status-bar button, placed and shown.
    NoticesWidget *openNoticesDock();
    // The toast is shown whole: inside the main window within the map area's
    // height above the foot band's strip, over the map, under no other window
    // of the program, every character of it on its lines and no word that
    // fits a line broken; why not, when not.
    bool shownWhole(const HintLabel *hint, QString *why) const;
    HintLabel *hintStartingWith(const QString &start) const;
    // A notice the server pushes once the login's toasts have gone, each
    // arrival announced: its toast, or nullptr when none came.
    HintLabel *announceArrival(NoticesWidget *notices);
    // The screen as it is, into QUILLMAR_SCREENS_DIR when that is set.
    void shoot(const QString &name) const;

    std::unique_ptr<AppFixture> m_app;
    std::unique_ptr<MainWindow> m_window;
};

void TestToastPlacement::initTestCase()
{
    QVERIFY(AppFixture::useRuntimeFolder());
    AppFixture::shortenStartUp();
}

void TestToastPlacement::init()
{
    AppFixture::clearDataFolder();
    m_app = std::make_unique<AppFixture>();
}

void TestToastPlacement::cleanup()
{
    m_window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_app.reset();
}

bool TestToastPlacement::openWindow(const QSize &framed)
{
    m_window = AppFixture::openWindow();
    if (!m_window)
        return false;
    if (framed.isValid()) {
        m_window->showNormal();
        m_window->resize(framed);
        if (!QTest::qWaitFor([&] { return m_window->size() == framed; }, 5000)
            || !QTest::qWaitFor([&] { return m_window->frameGeometry().size() != framed; }, 5000))
            return false;
    }
    return QTest::qWaitForWindowExposed(m_window.get());
}

QDockWidget *TestToastPlacement::openGuardConsole()
{
    if (!m_app->prepareOperatorStart({{QStringLiteral("GuardMode"), true}}))
        return nullptr;
    DemoNotices::of(m_app->server)->setAlarmChance(0);
    return openWindow(QSize(1280, 720)) ? CrewTasks::open(m_window.get()) : nullptr;
}

void TestToastPlacement::widenCrewTasks(QDockWidget *crewDock, int mapWidth)
{
    const int map = m_window->findChild<FloatingWindows *>()->mapArea().width();
    m_window->resizeDocks({crewDock}, {crewDock->width() + map - mapWidth}, Qt::Horizontal);
}

NoticesWidget *TestToastPlacement::openNoticesDock()
{
    NoticesWidget *notices = m_window->findChild<NoticesComponent *>()->widget();
    if (!notices || !QTest::qWaitFor([notices] { return notices->button()->isEnabled(); }, 10000))
        return nullptr;
    if (!notices->isVisible())
        QTest::mouseClick(notices->button(), Qt::LeftButton);
    if (!QTest::qWaitForWindowExposed(notices))
        return nullptr;
    // At the map area's right (above the foot band's strip), where it opens.
    const FloatingWindows *floating = m_window->findChild<FloatingWindows *>();
    QString why;
    if (!QTest::qWaitFor([&] { return NoticesDockPlace::inPlace(notices, floating, m_window->hintLayout(), &why); },
                         5000)) {
        qWarning().noquote() << "[TestToastPlacement] The notices dock is not in its place:" << why;
        return nullptr;
    }
    return notices;
}

HintLabel *TestToastPlacement::announceArrival(NoticesWidget *notices)
{
    const QString arrival = QStringLiteral("Получено новое уведомление");
    notices->setSoundInterval(1);
    if (!QTest::qWaitFor([&] { return !hintStartingWith(arrival); }, 10000))
        return nullptr;
    DemoNotices::of(m_app->server)->publish(lostLink(), 0);
    HintLabel *hint = nullptr;
    if (!QTest::qWaitFor([&] { return (hint = hintStartingWith(arrival)) != nullptr; }, 10000))
        return nullptr;
    return hint;
}

bool TestToastPlacement::shownWhole(const HintLabel *hint, QString *why) const
{
    const FloatingWindows *floating = m_window->findChild<FloatingWindows *>();
    const QRect map = floating->mapArea();
    const QRect window(m_window->mapToGlobal(QPoint(0, 0)), m_window->size());
    const QRect toast = globalRect(hint);
    *why = QStringLiteral("toast %1 in map area %2, window %3").arg(text(toast), text(map), text(window));
    if (!hint->isVisible() || !window.contains(toast) || toast.top() < map.top() || toast.bottom() > map.bottom()
        || toast.right() < map.left() || toast.left() > map.right() || toast.intersects(floating->footStrip()))
        return false;
    for (const QWidget *top : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = top->windowType();
        if (top == m_window.get() || !top->isVisible() || type == Qt::ToolTip || type == Qt::Popup)
            continue;
        if (top->frameGeometry().intersects(toast)) {
            *why += QStringLiteral(" under %1 %2").arg(top->objectName(), text(top->frameGeometry()));
            return false;
        }
    }
    // All of it on its lines, nothing cut or elided, every line within the
    // toast.
    const QStringList lines = hint->shownLines();
    *why += QStringLiteral(" lines [%1]").arg(lines.join(QStringLiteral(" | ")));
    QString expected = hint->text();
    expected.remove(QLatin1Char('\n'));
    if (lines.join(QString()) != expected || hint->height() < hint->heightForWidth(hint->width()))
        return false;
    for (const QString &line : lines) {
        if (hint->fontMetrics().horizontalAdvance(line) > hint->contentsRect().width())
            return false;
    }
    // A line ends within a word only where that word is wider than a line
    // (not at a blank or a line end of the text).
    int at = 0;
    const QString whole = hint->text();
    for (int i = 0; i + 1 < lines.size(); ++i) {
        at += lines.at(i).size();
        while (at < whole.size() && whole.at(at) == QLatin1Char('\n'))
            ++at;
        const bool atBreak = whole.at(at - 1) == QLatin1Char('\n') || whole.at(at - 1) == QLatin1Char(' ')
            || whole.at(at) == QLatin1Char(' ');
        const QString tail = lines.at(i).section(QLatin1Char(' '), -1);
        const QString head = lines.at(i + 1).section(QLatin1Char(' '), 0, 0);
        if (!atBreak && hint->fontMetrics().horizontalAdvance(tail + head) <= hint->contentsRect().width()) {
            *why += QStringLiteral(" broken word %1|%2").arg(tail, head);
            return false;
        }
    }
    return true;
}

HintLabel *TestToastPlacement::hintStartingWith(const QString &start) const
{
    for (HintLabel *hint : m_window->hintLayout()->hints()) {
        if (hint->text().startsWith(start))
            return hint;
    }
    return nullptr;
}

void TestToastPlacement::shoot(const QString &name) const
{
    const QString folder = qEnvironmentVariable("QUILLMAR_SCREENS_DIR");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    QGuiApplication::primaryScreen()->grabWindow(0).save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

namespace {

// A framed window of this size, else maximized on the 1600x1000 screen.
void screenRows()
{
    QTest::addColumn<QSize>("framed");
    QTest::newRow("1280x720-window") << QSize(1280, 720);
    QTest::newRow("1600x1000-maximized") << QSize();
}

} // namespace

void TestToastPlacement::arrivalToastBesideTheNoticesDock_data()
{
    screenRows();
}

// The notices dock open at the map's bottom right: "Получено новое
// уведомление" for a notice that arrives stands beside it, on one line.
void TestToastPlacement::arrivalToastBesideTheNoticesDock()
{
    QFETCH(QSize, framed);
    WindowManager manager;
    QVERIFY2(manager.started(), "openbox did not come up");
    QVERIFY(m_app->prepareOperatorStart());
    DemoNotices::of(m_app->server)->setAlarmChance(0);
    QVERIFY(openWindow(framed));
    NoticesWidget *notices = openNoticesDock();
    QVERIFY(notices);
    HintLabel *hint = announceArrival(notices);
    QVERIFY(hint);
    QPointer<HintLabel> alive(hint);
    QString why;
    QTRY_VERIFY2_WITH_TIMEOUT(alive && shownWhole(hint, &why), qPrintable(why), 3000);
    // A short text on one line where the map leaves room for it.
    QCOMPARE(hint->shownLines().size(), 1);
    QVERIFY(!globalRect(hint).intersects(notices->frameGeometry()));
    // Drawn, before it goes.
    Quiet::wait(Quiet::events);
    if (alive)
        shoot(QStringLiteral("toast-beside-notices-dock-%1").arg(QTest::currentDataTag()));
}

void TestToastPlacement::replacedCacheToastReadWhole_data()
{
    screenRows();
}

// The cache is replaced at a start: the toast that names the kept file
// stays clear of the notices dock that opens after the login, and its file
// name and folder are read whole, wrapped where the free part of the map is
// narrower than its lines.
void TestToastPlacement::replacedCacheToastReadWhole()
{
    QFETCH(QSize, framed);
    WindowManager manager;
    QVERIFY2(manager.started(), "openbox did not come up");
    QVERIFY(m_app->prepareOperatorStart());
    DemoNotices::of(m_app->server)->setAlarmChance(0);
    QVERIFY(openWindow(QSize()));
    m_window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTRY_COMPARE_WITH_TIMEOUT(QSqlDatabase::connectionNames(), QStringList(), 5000);
    // Back from a later release, with a list of the operator's in it.
    QVERIFY(writeCache({QStringLiteral("PRAGMA user_version = 99"),
                        QStringLiteral("insert into dev_lists (id, name, state, z) values (1, 'Камазы парка', '{}', 1)")}));

    QVERIFY(openWindow(framed));
    HintLabel *hint = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((hint = hintStartingWith(QStringLiteral("Локальная БД заменена"))), 10000);
    QPointer<HintLabel> alive(hint);
    NoticesWidget *notices = openNoticesDock();
    QVERIFY(notices);
    QString why;
    QTRY_VERIFY2_WITH_TIMEOUT(alive && shownWhole(hint, &why), qPrintable(why), 5000);
    QVERIFY(!globalRect(hint).intersects(notices->frameGeometry()));
    const QString folder = QDir::toNativeSeparators(AppFixture::dataFolder() + QStringLiteral("/data"));
    QVERIFY2(hint->text().contains(folder), qPrintable(hint->text()));
    QVERIFY2(hint->text().contains(QStringLiteral("mon_s0_2.db2.replaced-")), qPrintable(hint->text()));
    shoot(QStringLiteral("replaced-cache-toast-%1").arg(QTest::currentDataTag()));

    // The dock closed: the toast takes the map's bottom again.
    notices->button()->setChecked(false);
    const QRect map = globalRect(m_window->centralWidget());
    QTRY_COMPARE_WITH_TIMEOUT(alive && qAbs(globalRect(hint).center().x() - map.center().x()) <= 1, true, 5000);
    QTRY_VERIFY2_WITH_TIMEOUT(alive && shownWhole(hint, &why), qPrintable(why), 5000);
}

// The guard console of a 1280x720 window with the crew tasks open, widened
// by the operator until the map is narrower than "Получено новое
// уведомление": the toast stands whole on one line over the window, centred
// on the map, above the foot band's strip, and clear of the notices dock at
// the map's corner.
void TestToastPlacement::arrivalToastWholeOverANarrowMap()
{
    WindowManager manager;
    QVERIFY2(manager.started(), "openbox did not come up");
    QDockWidget *crewDock = openGuardConsole();
    QVERIFY(crewDock);
    // The operator widens the tasks until the map is narrow.
    FloatingWindows *floating = m_window->findChild<FloatingWindows *>();
    const int narrow = 110;
    widenCrewTasks(crewDock, narrow);
    QTRY_VERIFY2_WITH_TIMEOUT(floating->mapArea().width() <= narrow + 10, qPrintable(text(floating->mapArea())), 5000);
    NoticesWidget *notices = openNoticesDock();
    QVERIFY(notices);
    HintLabel *hint = announceArrival(notices);
    QVERIFY(hint);
    QPointer<HintLabel> alive(hint);
    const QRect map = floating->mapArea();
    QVERIFY2(map.width() < hint->sizeHint().width(), qPrintable(text(map)));
    QString why;
    QTRY_VERIFY2_WITH_TIMEOUT(alive && shownWhole(hint, &why), qPrintable(why), 3000);
    QCOMPARE(hint->shownLines(), QStringList{hint->text()});
    QVERIFY2(qAbs(globalRect(hint).center().x() - map.center().x()) <= 1, qPrintable(why));
    // Drawn, before it goes.
    Quiet::wait(Quiet::events);
    if (alive)
        shoot(QStringLiteral("toast-over-a-narrow-map"));
}

// The guard console of a 1280x720 window with the object card docked below
// the object list and the crew tasks open, the map between them narrower
// than the notices dock usually is: the dock, opened by its button, stands
// within the map, its filters and links side by side, over none of the
// card; "Получено новое уведомление" for a notice that arrives stands over
// the map below it, under no window and over nothing of the card.
void TestToastPlacement::arrivalToastOverTheMapWithTheCardOpen()
{
    WindowManager manager;
    QVERIFY2(manager.started(), "openbox did not come up");
    QDockWidget *crewDock = openGuardConsole();
    QVERIFY(crewDock);
    m_window->monitoringWidget()->devicesTab()->showObjectInfo(2);
    ObjectInfoWidget *card = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((card = m_window->findChild<ObjectInfoWidget *>()) && card->isVisible(), 5000);
    QVERIFY(!card->isFloating());
    // The map 20 px narrower than the dock's usual least width, as the
    // docks left it on the operator's screen.
    FloatingWindows *floating = m_window->findChild<FloatingWindows *>();
    NoticesWidget *notices = m_window->findChild<NoticesComponent *>()->widget();
    const int narrow = NoticesWidget::MinimumWidth - 20;
    QVERIFY2(notices->crampedWidth() + 10 < narrow, qPrintable(QString::number(notices->crampedWidth())));
    widenCrewTasks(crewDock, narrow);
    QTRY_VERIFY2_WITH_TIMEOUT(qAbs(floating->mapArea().width() - narrow) <= 4, qPrintable(text(floating->mapArea())),
                              5000);
    notices = openNoticesDock();
    QVERIFY(notices);
    const QRect map = floating->mapArea();
    const QRect cardRect = globalRect(card);
    const QString where = QStringLiteral("dock %1, map area %2, card %3")
                              .arg(text(notices->frameGeometry()), text(map), text(cardRect));
    QVERIFY2(map.width() < notices->sizeHint().width(), qPrintable(where));
    QVERIFY2(map.contains(notices->frameGeometry()), qPrintable(where));
    QVERIFY2(!notices->frameGeometry().intersects(cardRect), qPrintable(where));
    QQuickItem *root = notices->quickWidget()->rootObject();
    QVERIFY(root);
    const auto sceneRect = [root](const QString &name) {
        const QList<QQuickItem *> found = QuickItems::find(root, name);
        QQuickItem *item = found.value(0);
        return item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) : QRectF();
    };
    const QRectF filters = sceneRect(QStringLiteral("noticesLevelFilters"));
    const QRectF links = sceneRect(QStringLiteral("noticesLinks"));
    QVERIFY(!filters.isEmpty() && !links.isEmpty());
    QVERIFY2(filters.right() < links.left(), qPrintable(QStringLiteral("filters %1, links %2")
                                                             .arg(QTest::toString(filters), QTest::toString(links))));
    QVERIFY(links.right() <= root->width());

    HintLabel *hint = announceArrival(notices);
    QVERIFY(hint);
    QPointer<HintLabel> alive(hint);
    QString why;
    QTRY_VERIFY2_WITH_TIMEOUT(alive && shownWhole(hint, &why) && map.contains(globalRect(hint)), qPrintable(why), 3000);
    QVERIFY2(!globalRect(hint).intersects(cardRect), qPrintable(why));
    // Drawn, before it goes.
    Quiet::wait(Quiet::events);
    if (alive)
        shoot(QStringLiteral("toast-and-notices-dock-with-the-card-open"));
}

// The guard console of a 1280x720 window, the crew tasks open beside a
// narrow map, a day of events loaded in the events page and the notices
// dock open over the map: the connection drops and comes back. The toasts
// of the reconnect and of the login stand over the map, whether the map
// page shows or not, never over the events list.
void TestToastPlacement::reconnectToastsStandOverTheMap()
{
    WindowManager manager;
    QVERIFY2(manager.started(), "openbox did not come up");
    QDockWidget *crewDock = openGuardConsole();
    QVERIFY(crewDock);
    FloatingWindows *floating = m_window->findChild<FloatingWindows *>();
    const int narrow = NoticesWidget::MinimumWidth - 20;
    widenCrewTasks(crewDock, narrow);
    QTRY_VERIFY2_WITH_TIMEOUT(qAbs(floating->mapArea().width() - narrow) <= 4, qPrintable(text(floating->mapArea())),
                              5000);
    QVERIFY(MonitoringSteps::selectNestedObject(m_window.get()) > 0);
    m_window->monitoringWidget()->tabWidget()->setCurrentIndex(1);
    EventsTab *page = m_window->findChild<EventsComponent *>()->eventsTab();
    QSignalSpy updated(page->eventsList().data(), &EventsList::updated);
    QPushButton *load = formChild<QPushButton>(page->widget(), "btnGetEvents");
    QVERIFY(load->isEnabled());
    load->click();
    QVERIFY(updated.wait(10000));
    QWidget *monitoring = m_window->monitoringWidget();
    NoticesWidget *notices = openNoticesDock();
    QVERIFY(notices);

    // Each toast of the reconnect, once it has come, over the map area and
    // under no window, the events list clear of it.
    const auto overTheMap = [&](const QString &start) {
        HintLabel *hint = nullptr;
        QString why;
        const bool shown = QTest::qWaitFor(
            [&] {
                hint = hintStartingWith(start);
                if (!hint)
                    return false;
                const QRect toast = globalRect(hint);
                return shownWhole(hint, &why) && floating->mapArea().contains(toast)
                    && !toast.intersects(globalRect(monitoring));
            },
            5000);
        if (!shown)
            qWarning().noquote() << "[TestToastPlacement]" << start << (hint ? why : QStringLiteral("did not come"))
                                 << "events list" << text(globalRect(monitoring));
        return shown;
    };
    // The server is away until the first toast has been looked at, so the
    // login that follows comes while the test waits for it.
    m_window->client()->setReconnectTimeout(500);
    QSignalSpy authSuccess(m_window.get(), &MainWindow::authSuccess);
    const quint16 port = m_app->server.port();
    m_app->server.closeSockets();
    QVERIFY(overTheMap(QStringLiteral("Подключение к серверу...")));
    shoot(QStringLiteral("reconnect-toast-over-the-map"));
    QVERIFY(m_app->server.listen(port));
    QVERIFY(authSuccess.wait(15000));
    QVERIFY(overTheMap(QStringLiteral("Подключение к серверу установлено")));
    shoot(QStringLiteral("reconnected-toasts-over-the-map"));
}

int main(int argc, char *argv[])
{
    return runWindowTest<TestToastPlacement>(argc, argv, TestDisplay::Xvfb);
}

#include "tst_toastplacement.moc"
