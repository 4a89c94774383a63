#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

class CommonData;
class DevicesList;
class DutyTableView;
class PBGetDeviceReportList;
class QAction;
class QDateTimeEdit;
class QLayout;
class QMenu;
class QSettings;
class QWidget;
class SimpleGeozonesWidget;
class ReportParametersFormPrivate;

// The parameter form of the reports page: the template menu (local, server
// and standard templates) and the chosen template's own controls, the period
// with its presets and month list, the target named after the object list's
// current row, the data partition with its duty shifts, the geozone filter
// and the output format. It keeps its state in the settings
// ("Reports/jsonConf", "Reports/Configs") and turns itself into the server
// request of a report job.
//
// The page widget is made by the constructor and moved by its owner between
// the monitoring dock's tab and the reports dock; the form only reports the
// clicks of the page's own buttons (create, settings, view mode).
// GUI thread only. Message boxes never block.
class ReportParametersForm : public QObject
{
    Q_OBJECT
public:
    // Services; none is owned, any may be null.
    ReportParametersForm(QSettings *settings, CommonData *commonData, QObject *parent = nullptr);
    ~ReportParametersForm() override;

    void setDevicesList(QSharedPointer<DevicesList> devicesList);
    // Where the form's message boxes open; the page itself when unset.
    void setDialogParent(QWidget *parent);

    // Fills the lists and connects the controls; once, after the setters.
    void init();

    // The page and the parts its owner places or drives.
    QWidget *page() const;
    // The bar with the create, settings and view-mode buttons: it stays in
    // the page in tab mode and moves under the dock's tabs in dock mode.
    QWidget *toolButtons() const;
    // The page's height that shows its rows from the top down to the period
    // whole, with the format and "Создать отчет" under them: what the page
    // keeps beside a journal. 0 while the page is not laid out on screen.
    int essentialHeight() const;
    // Tab mode: a framed page with its tool bar at its end; dock mode: no
    // frame and no margins.
    void setFramed(bool framed);
    void setViewModeChecked(bool dock);
    QMenu *templatesMenu() const;
    QMenu *formatsMenu() const;
    SimpleGeozonesWidget *geozonesWidget() const;
    DutyTableView *dutyView() const;

    // Template catalogue: the menu in three kinds of groups (local, each
    // server template, standard) with the standard templates of
    // programFolder; a standard template that a server template replaces is
    // not offered.
    void loadTemplates(const QString &programFolder);
    // An empty menu: no template is offered (no report generator).
    void clearTemplates();
    QList<QJsonObject> templates() const;
    // The template with that file, else the one at the same path below its
    // templates folder (a stored file of an earlier installation), else the
    // first one, becomes current.
    void selectTemplate(const QString &fileName);

    QJsonObject currentTemplate() const;
    QString templateFileName() const;
    QJsonArray configValues() const;
    QJsonObject loadTemplateConfig() const;
    void saveTemplateConfig();

    // "lm", "pdf" or "xls" for the ticked format entry; empty when none is.
    QString formatCode() const;
    // The codes of the format entries the current template offers.
    QStringList offeredFormats() const;
    // The format the report is written in: the ticked entry, else the first
    // enabled one in that entry's order; empty with the reason in error when
    // there is none.
    QString exportFormat(QString *error) const;
    QDateTime periodStart() const;
    QDateTime periodEnd() const;
    // 0 days, 1 shifts, 2 none (the data of the partition entry).
    int dataPartition() const;
    QList<int> checkedGeozones() const;

    // What a report would be made for, as the form names it: the current
    // object's name, or "Группа: 'name'"; empty while nothing is chosen.
    QString reportTargetText() const;
    // Fills the request of a job over objectIds from the form and the
    // current template; false after a message box.
    bool prepareRequest(PBGetDeviceReportList &request, const QList<int> &objectIds);

    // Restores the stored form ("Reports/jsonConf"): partition, shifts,
    // template, format and geozones; nothing of an unreadable value.
    void restore();
    // Stores the form and the current template's control values.
    void store();

    // After a login: the dates may reach today and the geozones are read anew.
    void start();
    void updateGeozonesTree();
    void clearGeozones();

    // Removes and deletes every item of the layout, nested layouts included.
    static void clearLayout(QLayout *layout);

signals:
    void createClicked();
    void settingsClicked();
    void viewModeToggled(bool dock);

private slots:
    void onReportTemplatesIndexChanged(int index);
    void updateReportTarget();
    void onReportTimeStartChanged(QDateTime date);
    void onReportTimeEndChanged(QDateTime date);
    void onRepIntervalEdit();
    void onReportInterval(int index);
    void onReportMonth(int index);

private:
    QWidget *dialogParent() const;
    // No template is current: no partition, no format and no "Создать отчет".
    void showNoTemplate();
    void openCalendar(QWidget *button, QDateTimeEdit *edit);
    void openGeozonesFilter();
    void updateGeozonesButton();

    ReportParametersFormPrivate *d;
};
