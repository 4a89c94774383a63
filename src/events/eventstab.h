#pragma once

#include <QDateTime>
#include <QObject>
#include <QSharedPointer>

class CommonData;
class EventsList;
class EventsTabPrivate;
class Geocoder;
class HintLayout;
class QSettings;
class QWidget;
class WebSocketClient;
struct UserAccount;

namespace Ui {
class EventsTab;
}

// The events page of the monitoring dock: a period form (at most 31 days),
// the button that loads the events of the chosen object, the QML list of the
// loaded events and the charts button. It owns the page widget and the
// EventsList, which it shares with the map, the charts and the plug-ins.
//
// The dock hands the services to the constructor, calls init() once, places
// widget() into its events tab and writes the object's name into the form's
// "lblEventsDeviceName".
class EventsTab : public QObject
{
    Q_OBJECT
public:
    // hintLayout: where the page's toasts go (the hint layout over the map).
    // Any of them may be null; without an account init() does nothing.
    EventsTab(WebSocketClient *client, QSettings *settings, UserAccount *account, CommonData *commonData,
              HintLayout *hintLayout);
    ~EventsTab() override;

    void setGeocoder(Geocoder *geocoder);
    // Kept for the settings dialog; the page itself does not filter.
    void setEventsFilter(bool eventsFilter);
    bool eventsFilter() const;

    // False, doing nothing, without an account.
    bool init();
    // (Re)loads the QML list with its context properties.
    void initQuickWidget();

    QSharedPointer<EventsList> eventsList() const;
    // A load started by this page is running.
    bool isBusy() const;
    // Both date fields accept dates up to today.
    void updateMaximumDate();

    Ui::EventsTab *ui() const;
    QWidget *widget() const;

signals:
    // The charts dock passes its tracer position on through the page.
    void currentTracerPointChanged(float lon, float lat);
    // The charts dock is to be shown (true) or hidden (false): the charts
    // button was toggled, or a load finished while it is checked.
    void chartsRequested(bool visible);

private slots:
    void onEventsTimeStartChanged(QDateTime date);
    void onEventsTimeEndChanged(QDateTime date);
    void getDeviceEvents();
    void onListUpdated();

private:
    void onIntervalToggled(bool checked);
    void showCalendar(bool forEnd);
    void showHint(const QString &text, int kind, int showTimeMs);

    EventsTabPrivate *d;
};
