#include "placementfixture.h"

#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QDockWidget>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QWebFrame>
#include <QWebPage>
#include <QtTest>

#include "alarmhandlers.h"
#include "devicestab/devicestab.h"
#include "formchild.h"
#include "general/commondata.h"
#include "mainwindow/mainwindow.h"
#include "mapview/mapviewcomponent.h"
#include "monitoringwidget/monitoringtabwidget.h"
#include "monitoringwidget/monitoringwidget.h"
#include "noticehandlers.h"
#include "notices/importantnoticewindow.h"
#include "notices/noticeswidget.h"
#include "quiet.h"
#include "shell/floatingwindows.h"
#include "shell/presssettle.h"
#include "shell/shownparts.h"
#include "webmap/mywebview.h"
#include "webscriptsmanager/mywebpage.h"
#include "webscriptsmanager/webkitscriptsmanager.h"

namespace PlacementSteps {

PBNotice alarm(const QString &title)
{
    PBNotice notice;
    notice.set_channel("ovlex.alarm");
    notice.set_type(3);
    notice.set_time(quint32(QDateTime::currentSecsSinceEpoch()));
    notice.set_ttl(600);
    notice.set_title(title.toStdString());
    notice.set_message(QStringLiteral("Нажата тревожная кнопка").toStdString());
    notice.set_senderdata(R"({"name":"Проверка","important":true,"idEvent":"701"})");
    return notice;
}

QRect globalRect(const QWidget *widget)
{
    return widget->isWindow() ? widget->frameGeometry() : QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

QString text(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

bool xdotool(const QStringList &args)
{
    return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
}

namespace {

// The program's windows as the window manager stacks them, bottom first.
QList<WId> stacking()
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    if (!xprop.waitForFinished(5000))
        return {};
    const QString text = QString::fromLatin1(xprop.readAllStandardOutput());
    QList<WId> windows;
    for (const QString &id : text.section(QLatin1Char('#'), 1).split(QLatin1Char(','), Qt::SkipEmptyParts))
        windows << WId(id.trimmed().toULongLong(nullptr, 16));
    return windows;
}

} // namespace

QStringList above(const QWidget *window, const QList<const QWidget *> &others)
{
    const QList<WId> order = stacking();
    const int at = order.indexOf(window->winId());
    QStringList names;
    for (const QWidget *other : others) {
        if (at < 0 || order.indexOf(other->winId()) > at)
            names << other->objectName();
    }
    return names;
}

bool dragByTitleBar(QWidget *window, const QPoint &to)
{
    const QRect frame = window->frameGeometry();
    const QPoint from = frame.topLeft() + QPoint(frame.width() / 2, (window->geometry().top() - frame.top()) / 2);
    const QPoint by = to - frame.topLeft();
    if (!xdotool({QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
                  QStringLiteral("mousedown"), QStringLiteral("1")}))
        return false;
    for (int step = 1; step <= 4; ++step) {
        const QPoint at = from + by * step / 4;
        if (!xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())}))
            return false;
    }
    if (!xdotool({QStringLiteral("mouseup"), QStringLiteral("1")})
        || !QTest::qWaitFor([&] { return window->frameGeometry().topLeft() == to; }, 5000))
        return false;
    // The operator's hand goes back to their work.
    const QPoint away = QGuiApplication::primaryScreen()->geometry().bottomRight();
    return xdotool({QStringLiteral("mousemove"), QString::number(away.x()), QString::number(away.y())});
}

} // namespace PlacementSteps

using namespace PlacementSteps;

void PlacementTest::initPlacement()
{
    QVERIFY(AppFixture::useRuntimeFolder());
    AppFixture::shortenStartUp();
}

void PlacementTest::initCase()
{
    AppFixture::clearDataFolder();
    m_app = std::make_unique<AppFixture>();
}

void PlacementTest::cleanupCase()
{
    PressSettle::setClockForTest(nullptr);
    m_window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_app.reset();
}

QRect PlacementTest::pageMarker() const
{
    MapViewComponent *map = m_window->findChild<MapViewComponent *>();
    MyWebView *view = map ? map->view() : nullptr;
    auto *scripts = view ? qobject_cast<WebKitScriptsManager *>(view->scriptsManager()) : nullptr;
    if (!scripts || !scripts->page())
        return QRect();
    // The page's own record, read straight from its frame.
    const QVariant dump = scripts->page()->mainFrame()->evaluateJavaScript(QStringLiteral("dump()"));
    const QJsonObject box = QJsonDocument::fromJson(dump.toString().toUtf8())
                                .object()
                                .value(QStringLiteral("selected"))
                                .toObject()
                                .value(QStringLiteral("marker"))
                                .toObject();
    if (box.isEmpty())
        return QRect();
    const QRect inView(box.value(QStringLiteral("x")).toInt(), box.value(QStringLiteral("y")).toInt(),
                       box.value(QStringLiteral("width")).toInt(), box.value(QStringLiteral("height")).toInt());
    return inView.translated(view->mapToGlobal(QPoint(0, 0)));
}

QList<QRect> PlacementTest::titles() const
{
    QList<QRect> parts;
    for (const QDockWidget *dock : m_window->findChildren<QDockWidget *>()) {
        if (!dock->isVisible() || !dock->widget())
            continue;
        if (dock->isFloating()) {
            const QRect frame = dock->frameGeometry();
            parts << QRect(frame.topLeft(), QSize(frame.width(), dock->geometry().top() - frame.top()));
        } else {
            parts << QRect(dock->mapToGlobal(QPoint(0, 0)), QSize(dock->width(), dock->widget()->y()));
        }
    }
    return parts;
}

QList<QRect> PlacementTest::actedOn(const QWidget *except) const
{
    QList<const QWidget *> windows{m_window.get()};
    for (const QWidget *top : ShownParts::windowsOf(m_window.get())) {
        if (top != except)
            windows << top;
    }
    return ShownParts::workingParts(windows, m_window->centralWidget(), except);
}

QString PlacementTest::notClear(const QWidget *window) const
{
    const QRect frame = window->frameGeometry();
    QStringList why;
    const QRect screen = m_window->screen()->availableGeometry();
    if (!screen.contains(frame))
        why << QStringLiteral("off the screen %1").arg(text(screen));
    const QRect marker = pageMarker();
    if (frame.intersects(marker))
        why << QStringLiteral("over the marker %1").arg(text(marker));
    for (const QRect &part : titles()) {
        if (frame.intersects(part))
            why << QStringLiteral("over a dock's title %1").arg(text(part));
    }
    for (const QRect &part : actedOn(window)) {
        if (frame.intersects(part))
            why << QStringLiteral("over what the operator acts on %1").arg(text(part));
    }
    if (why.isEmpty())
        return QString();
    return QStringLiteral("window %1, map %2: %3")
        .arg(text(frame), text(globalRect(m_window->centralWidget())), why.join(QStringLiteral("; ")));
}

void PlacementTest::shoot(const QString &name) const
{
    const QString folder = qEnvironmentVariable("QUILLMAR_SCREENS_DIR");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    QGuiApplication::primaryScreen()->grabWindow(0).save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

NoticesWidget *PlacementTest::openGuardConsole(int alarms, const QSize &framed)
{
    const auto failed = [](const char *why) {
        qWarning() << "[PlacementTest] The guard console did not open:" << why;
        return nullptr;
    };
    if (!m_app->prepareOperatorStart({{QStringLiteral("GuardMode"), true}}))
        return failed("no start");
    DemoNotices::of(m_app->server)->setAlarmChance(0);
    // The pointer rests off the alarms list (a list under it holds the
    // newest alarm back until it leaves), where an earlier test left it.
    QCursor::setPos(QGuiApplication::primaryScreen()->geometry().bottomRight());
    if (!restart(framed))
        return failed("no main window");
    const QList<int> alarmed = m_app->server.account().objects.keys().mid(0, alarms);
    for (int idDev : alarmed) {
        if (!AlarmHandlers::raiseAlarm(m_app->server, idDev))
            return failed("no alarm raised");
    }
    if (!alarmed.isEmpty()) {
        if (!QTest::qWaitFor([&] { return alarmed.contains(m_window->commonData()->idDev); }, 15000))
            return failed("no alarmed object selected");
        // The map page shows the selected object, and the shell knows where.
        FloatingWindows *floating = m_window->findChild<FloatingWindows *>();
        if (!floating || !QTest::qWaitFor([&] { return pageMarker().isValid() && floating->marker() == pageMarker(); },
                                          20000)) {
            qWarning().noquote() << "[PlacementTest] No marker from the map page:" << text(pageMarker());
            return nullptr;
        }
    }
    NoticesWidget *notices = m_window->findChild<NoticesWidget *>();
    if (!notices || !QTest::qWaitFor([notices] { return notices->button()->isEnabled(); }, 15000))
        return failed("no notices");
    Quiet::wait(Quiet::events);
    return notices;
}

QString PlacementTest::cacheFiles()
{
    const QDir folder(AppFixture::dataFolder() + QStringLiteral("/data"));
    return QStringLiteral("cache files: ") + folder.entryList(QDir::Files, QDir::Name).join(QStringLiteral(", "));
}

bool PlacementTest::restart(const QSize &framed)
{
    m_window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A login may take long on a machine busy with other windows' tests.
    m_window = AppFixture::openWindow(QSize(), 45000);
    if (!m_window)
        return false;
    if (framed.isValid()) {
        m_window->showNormal();
        m_window->resize(framed);
        if (!QTest::qWaitFor([&] { return m_window->size() == framed; }, 5000))
            return false;
        if (!QTest::qWaitFor([&] { return m_window->frameGeometry().size() != framed; }, 5000))
            return false;
    }
    return true;
}

QDialog *PlacementTest::openAdvancedSearch()
{
    m_window->monitoringWidget()->tabWidget()->setCurrentIndex(0);
    DevicesTab *devices = m_window->monitoringWidget()->devicesTab();
    formChild<QPushButton>(devices->widget(), "btnSearchAdvanced")->setChecked(true);
    QDialog *dialog = nullptr;
    const bool open = QTest::qWaitFor([&] {
        dialog = m_window->findChild<QDialog *>(QStringLiteral("DialogAdvancedSearch"));
        return dialog && dialog->isVisible();
    }, 5000);
    return open ? dialog : nullptr;
}

ImportantNoticeWindow *PlacementTest::popUpAlarm(NoticesWidget *notices)
{
    ImportantNoticeWindow *window = notices->importantWindow();
    window->clear();
    DemoNotices::of(m_app->server)->publish(alarm(QStringLiteral("Сотрудник 42: нажата тревожная кнопка")), 0);
    if (!QTest::qWaitFor([window] { return window->isVisible(); }, 10000) || !QTest::qWaitForWindowExposed(window))
        return nullptr;
    Quiet::wait(Quiet::events);
    return window;
}
