#pragma once

#include <QList>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

#include "appfixture.h"
#include "notice.pb.h"

class ImportantNoticeWindow;
class MainWindow;
class NoticesWidget;
class QDialog;

// Steps of the tests of where the window "Важное уведомление" stands in the
// real main window against the demo server, on a real X display.
namespace PlacementSteps {

// An important alarm notice of now.
PBNotice alarm(const QString &title);
// A widget's rectangle on the screen (a window's frame).
QRect globalRect(const QWidget *widget);
QString text(const QRect &rect);
bool xdotool(const QStringList &args);
// The names of the windows stacked above the window, as the window manager stacks them.
QStringList above(const QWidget *window, const QList<const QWidget *> &others);
// The operator drags the window by its title bar so that its frame's top
// left lands at to, as the window manager moves it; the pointer is left
// off every window of the program afterwards (at the screen's bottom right).
bool dragByTitleBar(QWidget *window, const QPoint &to);

} // namespace PlacementSteps

// The guard console under test and what the tests read off it; each test
// case gets a fresh data folder and demo server.
class PlacementTest : public QObject
{
protected:
    void initPlacement();
    void initCase();
    void cleanupCase();

    // Opens "Расширенный поиск" from the objects page; null when it did not open.
    QDialog *openAdvancedSearch();
    // An important notice comes; the window shows it alone.
    ImportantNoticeWindow *popUpAlarm(NoticesWidget *notices);
    // The guard console logged in (maximized, or a framed window of that
    // size), the demo server's own alarm notices off, alarms raised on the
    // first objects and one of them selected (the map page showing its
    // marker), the notices started; its notices dock, or null when any of
    // it failed.
    NoticesWidget *openGuardConsole(int alarms, const QSize &framed = QSize());
    // The program closed and started again (in a framed window of that
    // size, else maximized), logged in; false when it did not come back.
    bool restart(const QSize &framed = QSize());
    // The selected object's marker with its label on the screen, as the map
    // page tells where it shows it; null while it shows none.
    QRect pageMarker() const;
    // The shown docks' titles.
    QList<QRect> titles() const;
    // What the operator acts on in the main window and its other windows
    // (except one): the controls and the rows of the lists in view.
    QList<QRect> actedOn(const QWidget *except) const;
    // Why the window's frame is not clear of the marker, the docks' titles,
    // what the operator acts on and wholly on the screen; empty when it is.
    QString notClear(const QWidget *window) const;
    // The screen as it is, into QUILLMAR_SCREENS_DIR when that is set.
    void shoot(const QString &name) const;
    // The cache files in the data folder, for a failure's message.
    static QString cacheFiles();

    std::unique_ptr<AppFixture> m_app;
    std::unique_ptr<MainWindow> m_window;
};
