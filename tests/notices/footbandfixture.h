#pragma once

#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

#include "appfixture.h"
#include "notice.pb.h"

class AlarmsWidget;
class FootBand;
class ImportantNoticeBand;
class MainWindow;
class NoticesWidget;
class QDockWidget;

// Steps of the tests of the important notice's band at the foot of the real
// main window against the demo server, on a real X display with a window
// manager.
namespace FootBandSteps {

// An important alarm notice of now; a long text when long.
PBNotice alarm(const QString &title, bool longText = false);
// A widget's rectangle on the screen (a window's frame).
QRect globalRect(const QWidget *widget);
QString text(const QRect &rect);
bool xdotool(const QStringList &args);
// The pointer moved there by the X server, as the operator's hand moves it.
bool movePointer(const QPoint &to);
// A real click of the first button at the widget's centre.
bool click(const QWidget *widget);

} // namespace FootBandSteps

// Where the band stands and where its buttons are on the screen: none of it
// moves while the band is shown.
struct BandMarks
{
    QRect band;
    QRect acknowledge;
    QRect acknowledgeAll;

    bool operator==(const BandMarks &other) const
    {
        return band == other.band && acknowledge == other.acknowledge && acknowledgeAll == other.acknowledgeAll;
    }
    bool operator!=(const BandMarks &other) const { return !(*this == other); }
};

namespace FootBandSteps {

// Where the band and its buttons stand now.
BandMarks marksOf(const ImportantNoticeBand *band);
QString describe(const BandMarks &marks);

} // namespace FootBandSteps

// Notes every moment the band or one of its buttons stands elsewhere on the
// screen than where it stood (a move or a resize of it or of what holds it,
// however short) while the band is shown.
class BandMoves : public QObject
{
public:
    BandMoves(ImportantNoticeBand *band, const BandMarks &stood);

    QStringList moves;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ImportantNoticeBand *m_band;
    BandMarks m_stood;
};

namespace QTest {
template <>
inline char *toString(const BandMarks &marks)
{
    return qstrdup(FootBandSteps::describe(marks).toUtf8().constData());
}
} // namespace QTest

// The console under test and what the tests read off it; each test case
// gets a fresh data folder and demo server. The window stands maximized on
// the screen, as the program shows it.
class FootBandFixture : public QObject
{
protected:
    void initFixture();
    void initCase();
    void cleanupCase();

    // The console logged in (guard mode or the ordinary one), the demo
    // server's own alarm notices off, the object list loaded, alarms raised
    // on the first objects (their dock shown with its rows), the notices
    // started and the pointer resting at pointer (off the window when
    // null); false when any of it failed.
    bool openConsole(bool guard, int alarms, const QPoint &pointer = QPoint());
    // The program closed and started again, maximized, logged in; false
    // when it did not come back.
    bool restart();
    // The monitoring server restarts with the notices it kept; the window
    // logs in again.
    bool restartServer();

    ImportantNoticeBand *band() const;
    FootBand *foot() const;
    NoticesWidget *notices() const;
    AlarmsWidget *alarms() const;
    QDockWidget *crewTasks() const;

    // The notice published by the server and held by the band, shown; its
    // id (0: it did not come).
    int publish(const PBNotice &notice);
    BandMarks marks() const { return FootBandSteps::marksOf(band()); }
    // The band shown where the strip at the window's foot said it would
    // stand, its buttons laid out in it.
    bool laidOut(const QRect &strip) const;
    // Why the band is not where it must be or covers or is covered by
    // something: directly above the status bar across the window's whole
    // width; no window of the program over it; no dock, the map, a list's
    // rows or a control under it. Empty when all holds.
    QString notClear() const;
    // The screen as it is, into QUILLMAR_SCREENS_DIR when that is set; the
    // screen's size and the language lead the file's name.
    void shoot(const QString &name) const;
    // The cache files in the data folder, for a failure's message.
    static QString cacheFiles();

    std::unique_ptr<AppFixture> m_app;
    std::unique_ptr<MainWindow> m_window;
    QTemporaryDir m_serverState;
};
