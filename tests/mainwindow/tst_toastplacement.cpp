#include <QApplication>
#include <QDir>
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
#include "cachedatabase.h"
#include "mainwindow/mainwindow.h"
#include "noticehandlers.h"
#include "notices/noticescomponent.h"
#include "notices/noticeswidget.h"
#include "shell/floatingwindows.h"
#include "widgets/hintlabel.h"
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

private:
    // The window logged in, maximized or as a framed window of this size.
    bool openWindow(const QSize &framed);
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

NoticesWidget *TestToastPlacement::openNoticesDock()
{
    NoticesWidget *notices = m_window->findChild<NoticesComponent *>()->widget();
    if (!notices || !QTest::qWaitFor([notices] { return notices->button()->isEnabled(); }, 10000))
        return nullptr;
    if (!notices->isVisible())
        notices->button()->setChecked(true);
    if (!QTest::qWaitForWindowExposed(notices))
        return nullptr;
    // At the map area's bottom right (above the foot band's strip), where it
    // opens.
    const FloatingWindows *floating = m_window->findChild<FloatingWindows *>();
    if (!QTest::qWaitFor([&] { return notices->frameGeometry().bottomRight() == floating->mapArea().bottomRight(); },
                         5000)) {
        qWarning().noquote() << "[TestToastPlacement] The notices dock stands at" << text(notices->frameGeometry())
                             << "not at the bottom right of" << text(floating->mapArea());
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
    QVERIFY(m_app->prepareOperatorStart({{QStringLiteral("GuardMode"), true}}));
    DemoNotices::of(m_app->server)->setAlarmChance(0);
    QVERIFY(openWindow(QSize(1280, 720)));
    QDockWidget *crewDock = CrewTasks::open(m_window.get());
    QVERIFY(crewDock);
    // The operator widens the tasks until the map is narrow.
    FloatingWindows *floating = m_window->findChild<FloatingWindows *>();
    const int narrow = 110;
    m_window->resizeDocks({crewDock}, {crewDock->width() + floating->mapArea().width() - narrow}, Qt::Horizontal);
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

int main(int argc, char *argv[])
{
    return runWindowTest<TestToastPlacement>(argc, argv, TestDisplay::Xvfb);
}

#include "tst_toastplacement.moc"
