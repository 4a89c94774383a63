/*
 * Drives the whole program against a demo server to see where the band of important notices stands
 * in the main window. openConsole() prepares the server, opens the window and waits until the
 * object list, alarms and notices are there; publish(), marks and notClear() build on that and use
 * its widgets without further null checks. Positions are compared in screen coordinates, so
 * widgets from different parents and windows can be set against each other. BandMoves records each
 * differing position the visible band or its buttons pass through, not just where they end up.
 */
#include "footbandfixture.h"

#include <QDateTime>
#include <QDir>
#include <QDockWidget>
#include <QProcess>
#include <QPushButton>
#include <QQuickItem>
#include <QQuickWidget>
#include <QScreen>
#include <QStatusBar>
#include <QtTest>

#include "alarmhandlers.h"
#include "alarms/alarmswidget.h"
#include "mainwindow/mainwindow.h"
#include "monitoringsteps.h"
#include "noticehandlers.h"
#include "notices/importantnoticeband.h"
#include "notices/noticescomponent.h"
#include "notices/noticeswidget.h"
#include "quickitems.h"
#include "quiet.h"
#include "shell/footband.h"
#include "shell/presssettle.h"
#include "shell/shownparts.h"
#include "websocketclient/mywebsocketclient.h"

namespace FootBandSteps {

// The long text begins with the short one, and both kinds carry the same idEvent, 701. The title
// is what a caller has to tell notices apart before the server gives them an id.
PBNotice alarm(const QString &title, bool longText)
{
    PBNotice notice;
    notice.set_channel("ovlex.alarm");
    notice.set_type(3);
    notice.set_time(quint32(QDateTime::currentSecsSinceEpoch()));
    notice.set_ttl(600);
    notice.set_title(title.toStdString());
    QString message = QStringLiteral("Нажата тревожная кнопка");
    if (longText) {
        message += QStringLiteral(": экипаж ГБР-1 направлен к объекту, ожидается прибытие через 7 минут;"
                                  " оператору связаться с ответственным лицом по телефону из карточки объекта,"
                                  " уточнить причину срабатывания и записать ответ в рапорт. При отсутствии"
                                  " ответа в течение 3 минут вызвать второй экипаж и сообщить дежурному.");
    }
    notice.set_message(message.toStdString());
    notice.set_senderdata(R"({"name":"Проверка","important":true,"idEvent":"701"})");
    return notice;
}

// A window's own geometry is already in screen coordinates and includes its frame; a child's is
// relative to its parent and has to be mapped.
QRect globalRect(const QWidget *widget)
{
    return widget->isWindow() ? widget->frameGeometry() : QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

QString text(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Waits for the program to end. If xdotool cannot be started, execute() gives a negative code, so
// that counts as a failure too.
bool xdotool(const QStringList &args)
{
    return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
}

// The end of xdotool does not mean that Qt has seen the move, hence the wait of up to 5 seconds
// for the cursor to arrive.
bool movePointer(const QPoint &to)
{
    return xdotool({QStringLiteral("mousemove"), QString::number(to.x()), QString::number(to.y())})
        && QTest::qWaitFor([to] { return QCursor::pos() == to; }, 5000);
}

// No button is pressed unless the pointer arrived. The click comes through the display, so the
// program may handle it only after this returns; callers have to wait for its effect.
bool click(const QWidget *widget)
{
    return movePointer(widget->mapToGlobal(widget->rect().center()))
        && xdotool({QStringLiteral("click"), QStringLiteral("1")});
}

// Both buttons must exist under the band, shown or not, as globalRect() reads them directly.
BandMarks marksOf(const ImportantNoticeBand *band)
{
    BandMarks marks;
    marks.band = globalRect(band);
    marks.acknowledge = globalRect(band->findChild<QPushButton *>(QStringLiteral("importantNoticeAcknowledge")));
    marks.acknowledgeAll = globalRect(band->findChild<QPushButton *>(QStringLiteral("importantNoticeAcknowledgeAll")));
    return marks;
}

QString describe(const BandMarks &marks)
{
    return QStringLiteral("band %1, \"Подтвердить\" %2, \"Подтвердить все\" %3")
        .arg(text(marks.band), text(marks.acknowledge), text(marks.acknowledgeAll));
}

} // namespace FootBandSteps

using namespace FootBandSteps;

// A widget gets a move event only when it moves within its parent. When a holder moves, the band
// shifts on screen without an event of its own, so the holders are watched as well. The window
// itself is left out.
BandMoves::BandMoves(ImportantNoticeBand *band, const BandMarks &stood)
    : m_band(band)
    , m_stood(stood)
{
    // The band, what holds it in the window, and its buttons with what holds them in it.
    for (QWidget *widget = band; widget && !widget->isWindow(); widget = widget->parentWidget())
        widget->installEventFilter(this);
    // The climb ends at the band, which already has the filter. A holder shared by both buttons is
    // still filtered once, since Qt does not install the same filter twice.
    for (const char *name : {"importantNoticeAcknowledge", "importantNoticeAcknowledgeAll"}) {
        for (QWidget *widget = band->findChild<QWidget *>(QLatin1String(name)); widget && widget != band;
             widget = widget->parentWidget())
            widget->installEventFilter(this);
    }
}

bool BandMoves::eventFilter(QObject *watched, QEvent *event)
{
    // A hidden band may be laid out freely; only what the operator could see counts.
    if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && m_band->isVisible()) {
        const BandMarks now = marksOf(m_band);
        if (now != m_stood) {
            const QString move = QStringLiteral("%1 (%2 of %3)")
                                     .arg(describe(now),
                                          QLatin1String(event->type() == QEvent::Move ? "a move" : "a resize"),
                                          watched->objectName());
            // The same place reached by the same kind of event on the same object name is kept
            // once, so a repeated layout does not fill the list.
            if (!moves.contains(move))
                moves << move;
        }
    }
    // The base class returns false, so the event still reaches the widget: watching changes
    // nothing.
    return QObject::eventFilter(watched, event);
}

void FootBandFixture::initFixture()
{
    // A failed QVERIFY leaves only this function, so the caller has to check for the failure
    // itself.
    QVERIFY(AppFixture::useRuntimeFolder());
    AppFixture::shortenStartUp();
}

void FootBandFixture::initCase()
{
    // Emptied before the program's fixture is made, so a case does not start with files of the one
    // before.
    AppFixture::clearDataFolder();
    m_app = std::make_unique<AppFixture>();
}

void FootBandFixture::cleanupCase()
{
    PressSettle::setClockForTest(nullptr);
    // The window goes first, then whatever it left to deleteLater(), and the server last, so
    // nothing of the window outlives the server it talks to.
    m_window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_app.reset();
    // The notices the server kept go with the case.
    QFile::remove(m_serverState.filePath(QStringLiteral("notices.json")));
}

// Null while there is no window or no notices in it; openConsole() checks this once for the steps
// that follow.
ImportantNoticeBand *FootBandFixture::band() const
{
    NoticesWidget *widget = notices();
    return widget ? widget->importantBand() : nullptr;
}

FootBand *FootBandFixture::foot() const
{
    return m_window ? m_window->findChild<FootBand *>() : nullptr;
}

NoticesWidget *FootBandFixture::notices() const
{
    auto *component = m_window ? m_window->findChild<NoticesComponent *>() : nullptr;
    return component ? component->widget() : nullptr;
}

AlarmsWidget *FootBandFixture::alarms() const
{
    return m_window ? m_window->findChild<AlarmsWidget *>() : nullptr;
}

QDockWidget *FootBandFixture::crewTasks() const
{
    return m_window ? m_window->findChild<QDockWidget *>(QStringLiteral("guardCrewDock")) : nullptr;
}

// Each step relies on the one before, so the first failure is logged with its reason and ends the
// opening.
bool FootBandFixture::openConsole(bool guard, int alarms, const QPoint &pointer)
{
    const auto failed = [](const char *why) {
        qWarning() << "[FootBandFixture] The console did not open:" << why;
        return false;
    };
    if (!m_serverState.isValid())
        return failed("no folder for the server's notices");
    if (!m_app->prepareOperatorStart({{QStringLiteral("GuardMode"), guard}}))
        return failed("no start");
    DemoNotices *store = DemoNotices::of(m_app->server);
    store->setAlarmChance(0);
    // The server keeps its notices across a restart, as a real one does.
    if (!store->setStateFile(m_serverState.filePath(QStringLiteral("notices.json"))))
        return failed("no state file for the server's notices");
    // The pointer rests where the test says, or off the window (a list
    // under it holds its newest rows back until it leaves).
    const QPoint rest = pointer.isNull() ? QGuiApplication::primaryScreen()->geometry().bottomRight() : pointer;
    // A null point is 0,0, so that corner cannot be asked for and selects the bottom right
    // instead, 1919,1079 on a 1920x1080 screen. The pointer moves before the window opens, so no
    // list starts out under it by chance.
    if (!movePointer(rest))
        return failed("the pointer did not move");
    if (!restart())
        return failed("no main window");
    if (!QTest::qWaitFor([this] { return MonitoringSteps::treeLoaded(m_window.get()); }, 30000))
        return failed("no object list");
    // Takes the first objects of the account; with fewer objects than asked for, it alarms those
    // there are.
    const QList<int> alarmed = m_app->server.account().objects.keys().mid(0, alarms);
    for (int idDev : alarmed) {
        if (!AlarmHandlers::raiseAlarm(m_app->server, idDev))
            return failed("no alarm raised");
    }
    if (!alarmed.isEmpty()) {
        // The dock shows a row of each.
        const auto listed = [this, &alarmed] {
            // Looked up anew at each poll, as the dock and its QML root may not be there yet at
            // the first.
            AlarmsWidget *dock = this->alarms();
            auto *view = dock ? qobject_cast<QQuickWidget *>(dock->widget()) : nullptr;
            return view && dock->isVisible() && view->rootObject()
                && QuickItems::find(view->rootObject(), QStringLiteral("alarmRow")).size() >= alarmed.size();
        };
        if (!QTest::qWaitFor(listed, 20000))
            return failed("no alarm rows");
    }
    NoticesWidget *notices = this->notices();
    if (!notices || !band() || !foot() || !QTest::qWaitFor([notices] { return notices->button()->isEnabled(); }, 15000))
        return failed("no notices");
    return true;
}

bool FootBandFixture::restart()
{
    // The old window and its deferred deletions are finished before the new one opens, so the two
    // never run side by side.
    m_window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A login may take long on a machine busy with other windows' tests.
    m_window = AppFixture::openWindow(QSize(), 45000);
    if (!m_window)
        return false;
    // As the window manager maximizes it.
    const QSize screen = m_window->screen()->availableGeometry().size();
    // The frame has to fill the screen less its panels. The size is polled because the window
    // manager applies it some time after the window is shown.
    if (!QTest::qWaitFor([&] { return m_window->frameGeometry().size() == screen; }, 10000)) {
        qWarning().noquote() << "[FootBandFixture] The window is not maximized:" << text(m_window->frameGeometry());
        return false;
    }
    return QTest::qWaitForWindowExposed(m_window.get());
}

bool FootBandFixture::restartServer()
{
    // A short reconnect delay lets the client, whose window stays open throughout, return soon
    // after the server does.
    m_window->client()->setReconnectTimeout(100);
    // Read before the sockets close, so the server can listen again where the client will look for
    // it.
    const quint16 port = m_app->server.port();
    // The spy stands before the connection is cut, so the new login cannot slip past it.
    QSignalSpy authSuccess(m_window.get(), &MainWindow::authSuccess);
    m_app->server.closeSockets();
    DemoNotices *store = DemoNotices::of(m_app->server);
    if (!store->restart(m_serverState.filePath(QStringLiteral("notices.json"))))
        return false;
    store->setAlarmChance(0);
    return m_app->server.listen(port) && authSuccess.wait(30000);
}

// Returns the id the server gave, or 0 if the band did not hold and show the notice within 15
// seconds.
int FootBandFixture::publish(const PBNotice &notice)
{
    const int id = DemoNotices::of(m_app->server)->publish(notice, 0);
    ImportantNoticeBand *band = this->band();
    if (!QTest::qWaitFor([band, id] { return band->heldIds().contains(id) && band->isVisible(); }, 15000)) {
        qWarning() << "[FootBandFixture] Notice" << id << "did not come to the band:" << band->heldIds();
        return 0;
    }
    return id;
}


// The strip is in screen coordinates and must match exactly. The width check turns down an
// acknowledge button squeezed to nothing, which would still lie inside the band.
bool FootBandFixture::laidOut(const QRect &strip) const
{
    const BandMarks now = marks();
    return band()->isVisible() && now.band == strip && now.band.contains(now.acknowledge)
        && now.band.contains(now.acknowledgeAll) && now.acknowledge.width() > 1;
}

// An empty string means the band is clear. Otherwise the reasons are collected rather than
// stopping at the first, so one failure message tells the whole state.
QString FootBandFixture::notClear() const
{
    const ImportantNoticeBand *band = this->band();
    if (!band->isVisible())
        return QStringLiteral("the band is not shown");
    const QRect shown = globalRect(band);
    QStringList why;
    // The area inside the frame, which is what the band can span; globalRect() would add the
    // borders and title bar of a window.
    const QRect window(m_window->mapToGlobal(QPoint(0, 0)), m_window->size());
    const QRect status = globalRect(m_window->statusBar());
    if (shown.left() != window.left() || shown.right() != window.right())
        why << QStringLiteral("not across the window %1").arg(text(window));
    // QRect::bottom() is the last row inside: a band at y 1000 with height 40 ends at 1039, and
    // the status bar must start at 1040.
    if (!m_window->statusBar()->isVisible() || shown.bottom() + 1 != status.top())
        why << QStringLiteral("not directly above the status bar %1").arg(text(status));
    for (const QWidget *top : ShownParts::windowsOf(m_window.get())) {
        if (top->frameGeometry().intersects(shown))
            why << QStringLiteral("under the window %1 at %2").arg(top->objectName(), text(top->frameGeometry()));
    }
    for (const QDockWidget *dock : m_window->findChildren<QDockWidget *>()) {
        // A hidden dock keeps its old geometry, and a floating one is a window of its own, so
        // neither takes room here.
        if (dock->isVisible() && !dock->isFloating() && globalRect(dock).intersects(shown))
            why << QStringLiteral("over the dock %1 at %2").arg(dock->objectName(), text(globalRect(dock)));
    }
    const QRect map = globalRect(m_window->centralWidget());
    if (map.intersects(shown))
        why << QStringLiteral("over the map %1").arg(text(map));
    for (const QRect &part : ShownParts::workingParts({m_window.get()}, m_window->centralWidget(), band)) {
        if (part.intersects(shown))
            why << QStringLiteral("over what the operator acts on %1").arg(text(part));
    }
    if (why.isEmpty())
        return QString();
    return QStringLiteral("band %1: %2").arg(text(shown), why.join(QStringLiteral("; ")));
}

void FootBandFixture::shoot(const QString &name) const
{
    // Without the variable no picture is taken and the tests run the same.
    const QString folder = qEnvironmentVariable("QUILLMAR_SCREENS_DIR");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    const QSize screen = QGuiApplication::primaryScreen()->size();
    // The language the display was started in (the program sets its own
    // locale for its texts).
    const QString language = qEnvironmentVariable("LANG", QStringLiteral("C")).section(QLatin1Char('.'), 0, 0);
    // With LANG=ru_RU.UTF-8 on a 1920x1080 screen, the name "band" gives 1920x1080-ru_RU-band.png;
    // the part after the dot is cut off.
    const QString file = QStringLiteral("%1x%2-%3-%4.png")
                             .arg(screen.width())
                             .arg(screen.height())
                             .arg(language, name);
    // Window 0 stands for the whole screen, so other windows over the band are in the picture too.
    QGuiApplication::primaryScreen()->grabWindow(0).save(QDir(folder).filePath(file));
}

// Sorted by name, so two calls give equal text when the same files are there. Only names count,
// not contents.
QString FootBandFixture::cacheFiles()
{
    const QDir folder(AppFixture::dataFolder() + QStringLiteral("/data"));
    return QStringLiteral("cache files: ") + folder.entryList(QDir::Files, QDir::Name).join(QStringLiteral(", "));
}
