#pragma once

#include <QDate>
#include <QDateTime>
#include <QDockWidget>
#include <QSharedPointer>
#include <QString>

#include <memory>

class CommonData;
class DevicesList;
class InfographicWebView;
class PBDeviceReportList;
class PBGetDeviceReportList;
class QImage;
class QSettings;
class QToolButton;
class QPushButton;
class WebSocketClient;

// The floating dock with the infographic of duty shifts: follows the object
// tree's current item, lets the operator choose 7 or 14 days from a start
// date, asks the server for the "rep_summary_duties.js" report through a
// subscription with progress, keeps the 64 most recently used results, hands
// the result to the charts page and saves the drawn chart as a PNG picture.
// One request runs at a time; a change meanwhile waits as the one pending
// request, the newest replacing older ones. GUI thread only.
class InfographicWidget : public QDockWidget
{
    Q_OBJECT

public:
    static const QString TooManyObjectsMessage;
    static const QString NoDataMessage;
    static const QString FailedMessage;

    // parent: the main window. The services stay valid while the dock lives;
    // settings null takes the program's shared object on options.ini.
    InfographicWidget(QWidget *parent, WebSocketClient *client, CommonData *commonData, QSettings *settings);
    ~InfographicWidget() override;

    void setDevicesList(const QSharedPointer<DevicesList> &devicesList);

    InfographicWebView *webView() const;
    QPushButton *dateButton() const;
    QToolButton *sevenDaysButton() const;
    QToolButton *fourteenDaysButton() const;
    QToolButton *saveButton() const;
    QToolButton *refreshButton() const;

    QDateTime periodStart() const;
    QDateTime periodEnd() const;
    int days() const;
    // What the chosen date does: the period starts on date at 00:00.
    void setPeriodStart(const QDate &date);
    bool isBusy() const;
    bool isPageReady() const;
    // The chart title last built, as the page shows it: the item, the
    // period's start and end ("Объект: 'name', период: 07.12.26 - 14.12.26"
    // for the week of 7 to 13 December).
    QString title() const;
    // The request for the current selection and period.
    PBGetDeviceReportList makeGetter() const;
    // The file name saving proposes for a chart title.
    static QString imageFileName(const QString &title);
    // The folder the save dialog opens in: the stored one while it exists,
    // else the first existing of documents, pictures and home.
    static QString proposedFolder(const QString &stored);
    // The whole page as drawn, scrolled-off parts included and without
    // scroll bars.
    QImage pageImage() const;
    // The Monday of the week before the one of today.
    static QDate defaultPeriodStart(const QDate &today);
    // Start of the whole-day duty, in seconds after midnight UTC (0..86399).
    static int dutyStart(int timeOffset, int localOffset);

    // Test-only: shorten the 1000 ms that gathers changes into one request.
    void setRequestDelay(int ms);

public slots:
    void start();
    void reset();

signals:
    void finished();

protected slots:
    void onJobComplited(const PBGetDeviceReportList &request, const PBDeviceReportList &result);
    void onJobComplited(const PBGetDeviceReportList &request);

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private slots:
    void onDevicesListItemChanged();
    void load(const PBGetDeviceReportList &request);
    void setProgress(int percentage);

private:
    void onPageReady();
    void doWork();
    bool cachedData(const PBGetDeviceReportList &request, QString *data);
    void removeCached(const PBGetDeviceReportList &request);
    void setChartsData(const QString &data);
    void showMessage(const QString &text);
    void showLoader();
    void saveImage();
    void saveImageTo(const QString &fileName);
    void showCalendar();
    void onPeriodButton(QToolButton *button, QToolButton *other, int days, bool checked);

    struct Private;
    std::unique_ptr<Private> d;
};
