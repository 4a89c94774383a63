#pragma once

#include <QDockWidget>
#include <QSharedPointer>
#include <QStringList>

class ChartsSource;
class CommonData;
class EventsList;
class PlotterDockWidget;
class PlotterDockWidgetPrivate;
class PlotterWidget;
class QSettings;
class ShellHost;
class QTabWidget;

namespace Ui {
class PlotterDockWidget;
}

// The dock "Графики" under the map: a tab of charts per sensor group of the
// loaded events, "Основное" first, then the other groups in sorted order.
// It keeps each group's splitter sizes and hidden sensors while the events
// of the same object are reloaded, and stores the operator's choice of the
// movement, speed and satellites charts in options.ini.
//
// Whoever answers the events page's " Графики" button creates it on first
// use with setEventsList() and dockInto(), then shows and hides it
// (QDockWidget::visibilityChanged unticks the button when the dock is
// closed), passes currentTracerPointChanged on towards the map
// (WebMap::centerMapView with a marker) and calls storeHeight() before
// deleting it.
class PlotterDockWidget : public QDockWidget
{
    Q_OBJECT
public:
    // settings: options.ini; null takes the program's shared object on it.
    PlotterDockWidget(CommonData *commonData, QSettings *settings, QWidget *parent = nullptr);
    ~PlotterDockWidget() override;

    // The events page's list; the same as setSource(ChartsSource::fromEventsList(list)).
    void setEventsList(const QSharedPointer<EventsList> &list);
    void setSource(const QSharedPointer<ChartsSource> &source);

    QTabWidget *tabWidget() const;
    // The group names of the tabs, in tab order.
    QStringList groupNames() const;
    PlotterWidget *chart(const QString &groupName) const;

    // The height the dock opens with: the stored "PlotterHeight" capped at
    // half the central widget's height, a third of that height when 0; at
    // most what the central widget has beyond centralLeast (its own least
    // height and the separator), but not less than the dock's least height.
    static int openingHeight(int storedHeight, int centralHeight, int centralLeast);
    // Docks at the bottom of the main window at its opening height (from
    // the height of the window's central area) and draws the current row;
    // half a second later the operator may make it as small as 35. Every
    // later opening is at the height it had, at most half of the column it
    // shares with the map.
    void dockInto(ShellHost *host);
    // Keeps the current height as "PlotterHeight" for the next opening.
    void storeHeight();

public slots:
    // Builds the tabs for the loaded events.
    void onEventsListUpdated();
    // Removes the tabs, remembering their splitter sizes and hidden sensors.
    void clearCharts();

signals:
    void currentTracerPointChanged(float lon, float lat);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // Opens exactly at the opening height for that height.
    void openAt(int height);
    int centralHeight() const;
    QWidget *centralArea() const;
    // What the central area keeps below which the window would grow.
    int centralLeast() const;
    void onGraphVisibleToggled(const QString &name, bool visible);
    QSettings *settings();

    PlotterDockWidgetPrivate *d;
    Ui::PlotterDockWidget *ui;
};
