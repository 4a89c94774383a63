/*
 * Runs the page on which an operator picks a period and loads the chosen object's events. The two
 * date handlers correct each other's field to keep the period in order and within the limit.
 * getDeviceEvents() locks the form and starts the load; the list's updated() signal leads to
 * onListUpdated(), which unlocks the form after success, an empty reply or a time-out alike.
 * init() creates the list and the connections, so the rest depends on it having succeeded.
 */
#include "events/eventstab.h"

#include <QQmlError>
#include <QDebug>
#include <QPointer>
#include <QQuickWidget>
#include <QSettings>

#include "events/eventslist.h"
#include "general/commondata.h"
#include "general/quickloader.h"
#include "general/theme.h"
#include "general/useraccount.h"
#include "qmltreemodel/qmltreeproxymodel.h"
#include "ui_eventstab.h"
#include "widgets/calendarpopup.h"
#include "widgets/hintlayout.h"
#include "widgets/waitingspinnerwidget.h"
#include "widgets/wheelguard.h"

namespace {
// Compared with the distance between the two dates: 1 January to 1 February is 31 and accepted, 2
// February is not.
constexpr int kMaxDays = 31;
constexpr int kHintBlue = 0;
constexpr int kHintOrange = 1;
const QString PeriodTooLongText = QStringLiteral("Период запроса не может превышать 31 суток");
const QString NoObjectText = QStringLiteral("Выберите объект в списке");
const QString NoReplyText = QStringLiteral("Сервер не ответил на запрос событий, повторите запрос");
}

class EventsTabPrivate
{
public:
    QWidget *page = nullptr;
    Ui::EventsTab *ui = nullptr;
    WebSocketClient *client = nullptr;
    QSettings *settings = nullptr;
    UserAccount *account = nullptr;
    CommonData *commonData = nullptr;
    Geocoder *geocoder = nullptr;
    QPointer<HintLayout> hintLayout;
    QSharedPointer<EventsList> eventsList;
    // Covers a load started here, up to onListUpdated(); EventsList::isBusy() also covers loads
    // started by other holders of the list.
    bool busy = false;
    bool eventsFilter = true;
    WaitingSpinnerWidget *spinner = nullptr;
    bool endGuard = false;

    int timeOffset() const { return commonData ? commonData->timeOffset : 0; }
};

EventsTab::EventsTab(WebSocketClient *client, QSettings *settings, UserAccount *account, CommonData *commonData,
                     HintLayout *hintLayout)
    : d(new EventsTabPrivate)
{
    d->client = client;
    d->settings = settings;
    d->account = account;
    d->commonData = commonData;
    d->hintLayout = hintLayout;
    // The list, the shared components it imports and the form's icons live in
    // the library's resources.
    Q_INIT_RESOURCE(qml);
    Q_INIT_RESOURCE(eventslist);
    Q_INIT_RESOURCE(img);
    d->page = new QWidget;
    d->ui = new Ui::EventsTab;
    d->ui->setupUi(d->page);
    WheelGuard::protect(d->page);
}

EventsTab::~EventsTab()
{
    qDebug() << Q_FUNC_INFO;
    // The QML list goes first: it reads the events list's model to the end.
    delete d->page;
    delete d->ui;
    // Gives up this page's share only; the list lives on while others hold it.
    d->eventsList.reset();
    delete d;
}

void EventsTab::setGeocoder(Geocoder *geocoder)
{
    // Only stored: init() passes it to the list, so a later call does not reach a list that
    // already exists.
    d->geocoder = geocoder;
}

void EventsTab::setEventsFilter(bool eventsFilter)
{
    d->eventsFilter = eventsFilter;
}

bool EventsTab::eventsFilter() const
{
    return d->eventsFilter;
}

bool EventsTab::init()
{
    if (!d->account)
        return false;
    qDebug() << Q_FUNC_INFO << "start";
    d->eventsList = QSharedPointer<EventsList>::create(d->client, d->account);
    d->eventsList->setGeocoder(d->geocoder);
    d->eventsList->init();
    connect(d->eventsList.data(), &EventsList::updated, this, &EventsTab::onListUpdated);
    // The list emits timedOut() just before updated(), so the hint is shown first and
    // onListUpdated() then resets the form.
    connect(d->eventsList.data(), &EventsList::timedOut, this, [this] { showHint(NoReplyText, kHintOrange, 5000); });
    connect(d->eventsList.data(), &EventsList::isBusyChanged, this,
            [this](bool busy) { d->ui->btnGetEvents->setEnabled(!busy); });
    initQuickWidget();

    Ui::EventsTab *ui = d->ui;
    const QDateTime start(QDate::currentDate(), QTime(0, 0, 0));
    // The period starts as today from 00:00:00 to 23:59:59, 86399 being one second less than a
    // day. It is set before the connections below, so the handlers do not run on these initial
    // values.
    ui->deEventsStart->setDateTime(start);
    ui->deEventsEnd->setDateTime(start.addSecs(86399));
    connect(ui->btnCharts, &QPushButton::toggled, this, &EventsTab::chartsRequested);
    connect(ui->btnTimeStartCalendar, &QPushButton::clicked, this, [this] { showCalendar(false); });
    connect(ui->btnTimeEndCalendar, &QPushButton::clicked, this, [this] { showCalendar(true); });
    connect(ui->deEventsStart, &QDateTimeEdit::dateTimeChanged, this, &EventsTab::onEventsTimeStartChanged);
    connect(ui->deEventsEnd, &QDateTimeEdit::dateTimeChanged, this, &EventsTab::onEventsTimeEndChanged);
    connect(ui->btnTimeInterval, &QCheckBox::toggled, this, &EventsTab::onIntervalToggled);
    connect(ui->btnGetEvents, &QPushButton::clicked, this, &EventsTab::getDeviceEvents);
    qDebug() << Q_FUNC_INFO << "complited";
    return true;
}

void EventsTab::initQuickWidget()
{
    QQuickWidget *view = d->ui->eventsListView;
    QObject *model = d->eventsList ? d->eventsList->proxyModel() : nullptr;
    // The time zone offset is read once per call; after it changes, the QML list gets the new
    // value only through another call.
    QuickLoader::load(view, QUrl(QStringLiteral("qrc:/qml/eventslist/List.qml")),
                      {{QStringLiteral("eventsModel"), QVariant::fromValue(model)},
                       {QStringLiteral("customTimeZoneOffset"), d->timeOffset()}});
    if (!view->errors().isEmpty())
        qWarning() << "[EventsTab] the events list did not load:" << view->errors();
}

QSharedPointer<EventsList> EventsTab::eventsList() const
{
    return d->eventsList;
}

bool EventsTab::isBusy() const
{
    return d->busy;
}

void EventsTab::updateMaximumDate()
{
    const QDate today = QDate::currentDate();
    d->ui->deEventsStart->setMaximumDate(today);
    d->ui->deEventsEnd->setMaximumDate(today);
}

Ui::EventsTab *EventsTab::ui() const
{
    return d->ui;
}

QWidget *EventsTab::widget() const
{
    return d->page;
}

void EventsTab::showHint(const QString &text, int kind, int showTimeMs)
{
    if (d->hintLayout)
        d->hintLayout->addHint(text, kind, showTimeMs, 200);
    else
        qInfo() << "[EventsTab]" << text;
}

void EventsTab::showCalendar(bool forEnd)
{
    // Today is worked out anew at each opening; otherwise a program left running past midnight
    // would still refuse the new day.
    updateMaximumDate();
    QDateTimeEdit *field = forEnd ? d->ui->deEventsEnd : d->ui->deEventsStart;
    QPushButton *button = forEnd ? d->ui->btnTimeEndCalendar : d->ui->btnTimeStartCalendar;
    auto *popup = new CalendarPopup;
    popup->move(d->page->mapToGlobal(QPoint(button->x() - 100, button->y() + 35)));
    popup->setSelectedDate(field->date());
    // A click and Enter on a day pick it alike.
    const auto pick = [field, popup](const QDate &date) {
        field->setDate(date);
        popup->close();
    };
    connect(popup, &QCalendarWidget::clicked, field, pick);
    connect(popup, &QCalendarWidget::activated, field, pick);
    popup->show();
}

void EventsTab::onIntervalToggled(bool checked)
{
    Ui::EventsTab *ui = d->ui;
    // The end can be edited by hand only while a period is chosen; onListUpdated() restores the
    // same state after a load.
    ui->deEventsEnd->setEnabled(checked);
    ui->btnTimeEndCalendar->setEnabled(checked);
    if (checked)
        return;
    const QDateTime start = ui->deEventsStart->dateTime();
    const QDateTime end = ui->deEventsEnd->dateTime();
    if (start.date() > end.date())
        ui->deEventsEnd->setDate(start.time() < end.time() ? start.date() : start.date().addDays(1));
}

void EventsTab::onEventsTimeStartChanged(QDateTime date)
{
    Ui::EventsTab *ui = d->ui;
    const QDateTime end = ui->deEventsEnd->dateTime();
    // The first date that puts the end after the new start, with the end's time kept. Start 10 May
    // 08:00 with end time 23:59:59 gives 10 May; start 10 May 20:00 with end time 06:00 gives 11
    // May. Equal times give the next day, a full 24 hours.
    const QDate endDate = date.time() < end.time() ? date.date() : date.date().addDays(1);
    if (!ui->btnTimeInterval->isChecked()) {
        // Without a period the end follows the start: at most 24 hours.
        ui->deEventsEnd->setDate(endDate);
        return;
    }
    if (date >= end)
        ui->deEventsEnd->setDate(endDate);
    // The end is read from the field again, since the step above may have moved it. Start 1 March
    // and end 10 April are 40 days apart, so the end becomes 1 April.
    if (date.date().daysTo(ui->deEventsEnd->date()) > kMaxDays) {
        showHint(PeriodTooLongText, kHintBlue, 2000);
        ui->deEventsEnd->setDate(date.date().addDays(kMaxDays));
    }
}

void EventsTab::onEventsTimeEndChanged(QDateTime date)
{
    // The setTime() and setDate() calls below, and the start handler they trigger, can change the
    // end again; without the guard each such change would re-enter here.
    if (d->endGuard)
        return;
    d->endGuard = true;
    Ui::EventsTab *ui = d->ui;
    // The field shows no seconds: 23:59 stands for the end of that day.
    const QTime time = date.time();
    // Other times are cut to the full minute: 14:30:45 becomes 14:30:00, while 23:59:00 becomes
    // 23:59:59.
    const int seconds = time.toString(QStringLiteral("HH:mm")) == QLatin1String("23:59") ? 59 : 0;
    ui->deEventsEnd->setTime(QTime(time.hour(), time.minute(), seconds));
    const QDateTime end = ui->deEventsEnd->dateTime();
    const QDateTime start = ui->deEventsStart->dateTime();
    // Keeps the start's time and picks the latest date that leaves it before the end: end 10 May
    // 06:00 with start 10 May 08:00 moves the start to 9 May 08:00.
    if (end.date() <= start.date())
        ui->deEventsStart->setDate(start.time() < end.time() ? end.date() : end.date().addDays(-1));
    // Mirrors the limit in the start handler, but moves the start: end 10 April with start 1 March
    // gives a start on 10 March.
    if (ui->deEventsStart->date().daysTo(end.date()) > kMaxDays) {
        showHint(PeriodTooLongText, kHintBlue, 2000);
        ui->deEventsStart->setDate(end.date().addDays(-kMaxDays));
    }
    d->endGuard = false;
}

void EventsTab::getDeviceEvents()
{
    if (d->busy || !d->eventsList || d->eventsList->isBusy())
        return;
    const int idDev = d->commonData ? d->commonData->idDev : 0;
    if (idDev <= 0) {
        showHint(NoObjectText, kHintOrange, 3000);
        return;
    }
    Ui::EventsTab *ui = d->ui;
    if (!d->spinner) {
        d->spinner = new WaitingSpinnerWidget(ui->eventsListView, true, true);
        d->spinner->setColor(QColor(Theme::BrandColorA));
        d->spinner->setNumberOfLines(15);
        d->spinner->setLineWidth(4);
        d->spinner->start();
    }
    d->busy = true;
    ui->deEventsStart->setEnabled(false);
    ui->deEventsEnd->setEnabled(false);
    // The fields show the operator's time zone; the server counts in UTC.
    const qint64 timeStart = ui->deEventsStart->dateTime().toSecsSinceEpoch() - d->timeOffset();
    // The offset is in seconds: with 10800, a field value of 1700000000 is sent as 1699989200.
    const qint64 timeEnd = ui->deEventsEnd->dateTime().toSecsSinceEpoch() - d->timeOffset();
    // Before the request: a refused one is answered, and the page reset, at once.
    ui->btnGetEvents->setIcon(QIcon(QStringLiteral(":/img/clock-16.png")));
    ui->btnGetEvents->setText(QStringLiteral("Загрузка..."));
    d->eventsList->getEvents(idDev, int(timeStart), int(timeEnd));
}

void EventsTab::onListUpdated()
{
    Ui::EventsTab *ui = d->ui;
    // A load started by another holder of the list also ends here, and then there is no spinner to
    // remove.
    if (d->spinner) {
        d->spinner->stop();
        delete d->spinner;
        d->spinner = nullptr;
    }
    ui->btnGetEvents->setIcon(QIcon(QStringLiteral(":/img/download-16.png")));
    ui->btnGetEvents->setText(QStringLiteral("Загрузить"));
    ui->deEventsStart->setEnabled(true);
    ui->deEventsEnd->setEnabled(ui->btnTimeInterval->isChecked());
    // Cleared before the charts signal, so that its receivers find the page no longer busy.
    d->busy = false;
    if (ui->btnCharts->isChecked())
        emit chartsRequested(true);
}
