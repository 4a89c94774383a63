/*
 * Builds the page on which an operator sets up a report and turns its state into a
 * PBGetDeviceReportList request. Choosing a template in the menu drives the page: the values typed
 * for the outgoing template are saved first, then the visible parts, the formats and the extra
 * controls are rebuilt from the new template's JSON. prepareRequest() later reads the same
 * widgets. The form is kept as JSON text under two settings keys, one for the page as a whole and
 * one for the control values of each template. init() must run before restore(), which uses the
 * format actions it makes, and loadTemplates() before it too, so that the stored template can be
 * found.
 */
#include "reports/reportparametersform.h"

#include <QActionGroup>
#include <QDialog>
#include <QFormLayout>
#include <QJsonDocument>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QStyle>
#include <QVBoxLayout>
#include <QtDebug>

#include <algorithm>

#include "deviceslist/deviceslist.h"
#include "general/commondata.h"
#include "general/displayformat.h"
#include "general/sharednames.h"
#include "general/utils.h"
#include "qmltreemodel/qmltreemodel.h"
#include "reports.pb.h"
#include "reports/dutytableview.h"
#include "reports/reportformat.h"
#include "reports/reportperiod.h"
#include "reports/reportslib.h"
#include "reports/reportsmessages.h"
#include "reports/reporttemplatecatalogue.h"
#include "reports/templatecontrols.h"
#include "simplegeozoneslistwidget/simplegeozoneswidget.h"
#include "stores/geozonestore.h"
#include "ui_pagereports.h"
#include "widgets/calendarpopup.h"
#include "widgets/wheelguard.h"

namespace {

// Holds one JSON object with the page's state; KeyConfigs holds an array with one element per
// template, so values typed for one template survive a switch to another.
const QString KeyJsonConf = QStringLiteral("Reports/jsonConf");
const QString KeyConfigs = QStringLiteral("Reports/Configs");
const QString ErrorTitle = QStringLiteral("Ошибка");
// Lies outside the catalogue's indexes, so a heading can never be taken for a template:
// onReportTemplatesIndexChanged() treats a negative index as no template.
const int SeparatorData = -1;

// The stored JSON text of key: its root object (or array), empty when the
// value is missing or not valid JSON.
QJsonDocument storedJson(const QSettings *settings, const QString &key)
{
    // Callers need no null check of their own: array() and object() of the null document are
    // simply empty.
    if (!settings)
        return QJsonDocument();
    return QJsonDocument::fromJson(settings->value(key).toString().toUtf8());
}

// A time of day moved into 0..86399 by one day at most.
int normalisedTimeOfDay(int seconds)
{
    // One step is enough only for input within -86400..172799; callers cast the result to uint, so
    // it must not stay negative. With a zone of 10800 the local midnight comes in as -10800 and
    // leaves as 75600, which is 21:00 UTC.
    if (seconds < 0)
        seconds += 86400;
    else if (seconds >= 86400)
        seconds -= 86400;
    return seconds;
}

// The style sizes a menu's section heading by its height only, so a heading
// wider than every entry would be cut: the menu is made as wide as its
// headings (measured bold, as some styles draw them, with the style's
// frame and a padding on each side).
void fitMenuToHeadings(QMenu *menu)
{
    QFont bold = menu->font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    const int frame = menu->style()->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, menu)
        + menu->style()->pixelMetric(QStyle::PM_MenuHMargin, nullptr, menu);
    int width = 0;
    for (const QAction *action : menu->actions()) {
        // Only separators with text are headings. A 120 pixel heading in a style with a frame of 3
        // asks for 120 + 2 * (3 + 8) = 142 pixels.
        if (action->isSeparator() && !action->text().isEmpty())
            width = std::max(width, metrics.horizontalAdvance(action->text()) + 2 * (frame + 8));
    }
    // With no headings this sets 0, which also takes back the width an earlier, wider catalogue
    // had asked for.
    menu->setMinimumWidth(width);
}

} // namespace

// State of the form. The page and the duty view are held by QPointer because the layout or window
// they sit in may delete them first; the settings and common data are borrowed and may be null.
class ReportParametersFormPrivate
{
public:
    ReportParametersFormPrivate()
        : templatesGroup(&templatesMenu)
    {
    }

    ~ReportParametersFormPrivate()
    {
        // The geozone list is a member: it must not stay in a dialog or
        // layout that would delete it again.
        geozonesWidget.setParent(nullptr);
        // The page moves between the tab and the dock: whichever holds it
        // now must not delete it a second time.
        if (dutyView)
            dutyView->deleteLater();
        if (page)
            page->deleteLater();
        // Deletes only the struct of pointers; the widgets it names belong to the page and go with
        // it.
        delete ui;
    }

    QSettings *settings = nullptr;
    CommonData *commonData = nullptr;
    QSharedPointer<DevicesList> devicesList;
    QPointer<QWidget> dialogParent;

    Ui::PageReports *ui = nullptr;
    QPointer<QWidget> page;
    // Must stay declared before templatesGroup, which is its QObject child: members are destroyed
    // in reverse order, so the group detaches itself before the menu dies. The other way round the
    // menu would delete a member object.
    QMenu templatesMenu;
    QActionGroup templatesGroup;
    QMenu formatsMenu;
    // The three actions are null until init(), hence the null checks in formatCode(),
    // offeredFormats() and showNoTemplate().
    QAction *actionView = nullptr;
    QAction *actionExcel = nullptr;
    QAction *actionPdf = nullptr;
    // Null unless the current template has custom controls; configValues() relies on that to
    // return nothing.
    QFormLayout *extraControlsLayout = nullptr;
    ReportTemplateCatalogue catalogue;
    // A copy, not a reference into the catalogue, so it outlives clearTemplates() and a reload.
    QJsonObject currentTemplate;
    // Position of currentTemplate in the loaded catalogue, or -1 when there is no template or the
    // reloaded catalogue lacks it.
    int currentIndex = -1;
    SimpleGeozonesWidget geozonesWidget;
    QPointer<DutyTableView> dutyView;
};

ReportParametersForm::ReportParametersForm(QSettings *settings, CommonData *commonData, QObject *parent)
    : QObject(parent)
    , d(new ReportParametersFormPrivate)
{
    d->settings = settings;
    d->commonData = commonData;
    d->ui = new Ui::PageReports;
    d->page = new QWidget;
    d->ui->setupUi(d->page);
    // The form scrolls at small window sizes: the wheel must not change a
    // threshold or a date on its way down.
    WheelGuard::protect(d->page);

    connect(d->ui->btnRepCreate, &QPushButton::clicked, this, &ReportParametersForm::createClicked);
    d->templatesGroup.setExclusive(true);
    d->ui->btnReportTemplate->setMenu(&d->templatesMenu);
    // Handles a click by the operator and the trigger() in selectTemplate() alike, so the button
    // text and the form change together on both routes.
    connect(&d->templatesMenu, &QMenu::triggered, this, [this](QAction *action) {
        d->ui->btnReportTemplate->setText(action->text());
        onReportTemplatesIndexChanged(action->data().toInt());
    });
}

ReportParametersForm::~ReportParametersForm()
{
    delete d;
}

void ReportParametersForm::setDevicesList(QSharedPointer<DevicesList> devicesList)
{
    d->devicesList = devicesList;
}

void ReportParametersForm::setDialogParent(QWidget *parent)
{
    d->dialogParent = parent;
}

QWidget *ReportParametersForm::dialogParent() const
{
    // The QPointer turns null when the window given is destroyed, and dialogs then fall back on
    // the page.
    if (d->dialogParent)
        return d->dialogParent;
    return d->page;
}

// Call once: a second call would add the combo box rows again and double the connections.
void ReportParametersForm::init()
{
    Ui::PageReports *ui = d->ui;

    // The item data is what prepareRequest() tests: 0 sends one whole-day duty, 1 the operator's
    // shifts, 2 no duty at all. store() saves the row's index instead, so reordering these rows
    // would change the meaning of saved settings.
    ui->cmBoxDataPartition->addItem(QStringLiteral("Дни"), 0);
    ui->cmBoxDataPartition->addItem(QStringLiteral("Смены"), 1);
    ui->cmBoxDataPartition->addItem(QStringLiteral("Нет (итог за весь период)"), 2);
    connect(ui->cmBoxDataPartition, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int) {
        if (d->dutyView)
            d->dutyView->setVisible(d->ui->cmBoxDataPartition->currentData().toInt() == 1);
    });
    d->dutyView = new DutyTableView;
    d->dutyView->setObjectName(QStringLiteral("dutyView"));
    // Row 0 became current before the signal was connected, so nothing else hides the view at the
    // start.
    d->dutyView->hide();
    ui->verticalLayout_9->addWidget(d->dutyView);

    // The form names what a report would be made for: the object list's
    // current row.
    if (d->devicesList) {
        QmlTreeModel *objects = d->devicesList->model();
        connect(objects, &QmlTreeModel::currentItemChanged, this, &ReportParametersForm::updateReportTarget);
        connect(objects, &QmlTreeModel::currentItemChangedQML, this, &ReportParametersForm::updateReportTarget);
        connect(objects, &QmlTreeModel::currentItemUpdated, this, &ReportParametersForm::updateReportTarget);
        connect(objects, &QmlTreeModel::dataCleared, this, &ReportParametersForm::updateReportTarget);
    }
    // Fills the label now; the signals above only report later changes.
    updateReportTarget();

    // dateTimeChanged also fires for dates set by code, so these two handlers keep the start
    // before the end whatever moved it.
    connect(ui->deRepStart, &QDateTimeEdit::dateTimeChanged, this, &ReportParametersForm::onReportTimeStartChanged);
    connect(ui->deRepEnd, &QDateTimeEdit::dateTimeChanged, this, &ReportParametersForm::onReportTimeEndChanged);
    // editingFinished comes from the operator's editing and not from setDate(), so applying a
    // preset does not switch the preset box to "Другой".
    connect(ui->deRepStart, &QDateTimeEdit::editingFinished, this, &ReportParametersForm::onRepIntervalEdit);
    connect(ui->deRepEnd, &QDateTimeEdit::editingFinished, this, &ReportParametersForm::onRepIntervalEdit);

    connect(ui->btnRepStartCalendar, &QPushButton::clicked, this,
            [this] { openCalendar(d->ui->btnRepStartCalendar, d->ui->deRepStart); });
    connect(ui->btnRepEndCalendar, &QPushButton::clicked, this,
            [this] { openCalendar(d->ui->btnRepEndCalendar, d->ui->deRepEnd); });

    const QList<QPair<QString, int>> presets = {
        {QStringLiteral("Сегодня"), ReportPeriod::Today},
        {QStringLiteral("Вчера"), ReportPeriod::Yesterday},
        {QStringLiteral("Позавчера"), ReportPeriod::DayBeforeYesterday},
        {QStringLiteral("Текущая неделя"), ReportPeriod::CurrentWeek},
        {QStringLiteral("Прошлая неделя"), ReportPeriod::PreviousWeek},
        {QStringLiteral("Текущий месяц"), ReportPeriod::CurrentMonth},
        {QStringLiteral("Прошлый месяц"), ReportPeriod::PreviousMonth},
        {QStringLiteral("Другой"), ReportPeriod::Other},
    };
    for (const auto &preset : presets)
        ui->cmBoxReportIntervals->addItem(preset.first, preset.second);
    connect(ui->cmBoxReportIntervals, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ReportParametersForm::onReportInterval);
    // The first row was already current when the signal was connected, so its dates must be
    // applied by hand.
    onReportInterval(0);

    for (const QDate &month : ReportPeriod::months(QDate::currentDate()))
        ui->cmBoxReportMonth->addItem(ReportPeriod::monthTitle(month, DisplayFormat::locale()), month);
    // activated fires only on the operator's choice, and also when the same month is picked again,
    // which puts its dates back after they were edited.
    connect(ui->cmBoxReportMonth, QOverload<int>::of(&QComboBox::activated), this,
            &ReportParametersForm::onReportMonth);

    // Each call builds a GeoZoneStore of its own, so the widget holds no store between reads.
    d->geozonesWidget.setReaders([] { return GeoZoneStore(SharedNames::MainDatabase).groupTree(); },
                                 [] { return GeoZoneStore(SharedNames::MainDatabase).geoZoneNames(); });
    d->geozonesWidget.setCheckable(true);
    connect(ui->btnRepGeozones, &QPushButton::clicked, this, &ReportParametersForm::openGeozonesFilter);

    d->actionView = d->formatsMenu.addAction(QStringLiteral("Просмотр"));
    d->actionExcel = d->formatsMenu.addAction(QStringLiteral("Excel"));
    d->actionPdf = d->formatsMenu.addAction(QStringLiteral("PDF"));
    auto *formats = new QActionGroup(&d->formatsMenu);
    formats->setExclusive(true);
    for (QAction *action : {d->actionView, d->actionExcel, d->actionPdf}) {
        action->setCheckable(true);
        formats->addAction(action);
    }
    ui->btnRepFormat->setMenu(&d->formatsMenu);
    // The button text follows the group's triggered signal, which setChecked() does not emit; that
    // is why restore() selects a format with trigger().
    connect(formats, &QActionGroup::triggered, this,
            [this](QAction *action) { d->ui->btnRepFormat->setText(action->text()); });

    ui->frameExtraControls->hide();
    // A new profile shows the page before any template is chosen: nothing
    // of a template's form is offered until one is.
    if (d->currentTemplate.isEmpty())
        showNoTemplate();

    connect(ui->btnSettings, &QPushButton::clicked, this, &ReportParametersForm::settingsClicked);
    connect(ui->btnRepViewMode, &QPushButton::toggled, this, &ReportParametersForm::viewModeToggled);
}

void ReportParametersForm::start()
{
    d->ui->deRepStart->setMaximumDate(QDate::currentDate());
    d->ui->deRepEnd->setMaximumDate(QDate::currentDate());
    updateGeozonesTree();
}

void ReportParametersForm::updateGeozonesTree()
{
    d->geozonesWidget.reload(true);
    d->geozonesWidget.treeView.expandAll();
}

void ReportParametersForm::clearGeozones()
{
    d->geozonesWidget.treeView.clear();
}

// ---- The page's parts ----

QWidget *ReportParametersForm::page() const
{
    return d->page;
}

QWidget *ReportParametersForm::toolButtons() const
{
    return d->ui->frameToolButtons;
}

// Returns the page height needed to show the rows down to the end date without scrolling, or 0
// while the page is hidden or has no layout to measure. With a page of 600, a viewport of 400 and
// the end date's bottom edge plus margin at 260, the result is 200 + 260 = 460.
int ReportParametersForm::essentialHeight() const
{
    const QScrollArea *area = d->ui->repScrollArea;
    const QWidget *contents = area->widget();
    if (!d->page->isVisible() || !contents || !contents->layout())
        return 0;
    // Everything around the scroll box (frame, format, tool bar, margins)
    // keeps its height; the scroll box shows the rows down to the dates.
    const int around = d->page->height() - area->viewport()->height();
    const QWidget *last = d->ui->deRepEnd;
    // Measured in the coordinates of the scrolled contents, so the scroll position does not affect
    // the result.
    const int rows =
        last->mapTo(contents, QPoint(0, last->height())).y() + contents->layout()->contentsMargins().bottom();
    return around + rows;
}

void ReportParametersForm::setFramed(bool framed)
{
    // Framing puts the tool buttons back into the page's own layout, wherever they were. Unframing
    // leaves them where they are; toolButtons() gives access to them.
    if (framed) {
        d->ui->verticalLayout_3->addWidget(d->ui->frameToolButtons);
        d->ui->frame->setFrameStyle(QFrame::StyledPanel);
        d->ui->verticalLayout_3->setContentsMargins(6, 6, 6, 6);
    } else {
        d->ui->frame->setFrameStyle(QFrame::NoFrame);
        d->ui->verticalLayout_3->setContentsMargins(0, 0, 0, 0);
    }
}

void ReportParametersForm::setViewModeChecked(bool dock)
{
    // When this changes the state, the button emits toggled and so, once init() has run,
    // viewModeToggled.
    d->ui->btnRepViewMode->setChecked(dock);
}

QMenu *ReportParametersForm::templatesMenu() const
{
    return &d->templatesMenu;
}

QMenu *ReportParametersForm::formatsMenu() const
{
    return &d->formatsMenu;
}

SimpleGeozonesWidget *ReportParametersForm::geozonesWidget() const
{
    return &d->geozonesWidget;
}

DutyTableView *ReportParametersForm::dutyView() const
{
    return d->dutyView;
}

// ---- Template catalogue ----

void ReportParametersForm::loadTemplates(const QString &programFolder)
{
    clearTemplates();
    d->catalogue.load(programFolder);
    // The current template stays current until another is chosen.
    d->currentIndex = d->catalogue.fileNames().indexOf(templateFileName());
    // Runs on across the groups and skips headings, so it has to match the order of
    // catalogue.templates(), where it is used as an index. With groups of 2 and 3 templates the
    // second group starts at 2.
    int index = 0;
    for (const ReportTemplateCatalogue::Group &group : d->catalogue.groups()) {
        QAction *separator = d->templatesMenu.addSection(group.title);
        separator->setData(SeparatorData);
        for (const QJsonObject &description : group.templates) {
            QAction *action = d->templatesMenu.addAction(description.value(QStringLiteral("name")).toString());
            action->setData(index++);
            action->setCheckable(true);
            d->templatesGroup.addAction(action);
        }
    }
    fitMenuToHeadings(&d->templatesMenu);
}

void ReportParametersForm::clearTemplates()
{
    // The menu owns its actions and deletes them here, which also removes them from
    // templatesGroup. The current template is kept on purpose; loadTemplates() looks up its new
    // index.
    d->templatesMenu.clear();
    d->catalogue.clear();
}

void ReportParametersForm::selectTemplate(const QString &fileName)
{
    // A release installed in another folder finds the template of an
    // earlier one by its path below the templates folder.
    const int found = d->catalogue.indexOfStored(fileName);
    const QList<QAction *> actions = d->templatesMenu.actions();
    for (QAction *action : actions) {
        if (action->isSeparator())
            continue;
        // An unknown file name selects the first template. With an empty menu nothing is triggered
        // and the current template stays.
        if (found < 0 || action->data().toInt() == found) {
            action->trigger();
            return;
        }
    }
}

QList<QJsonObject> ReportParametersForm::templates() const
{
    return d->catalogue.templates();
}

void ReportParametersForm::onReportTemplatesIndexChanged(int index)
{
    Ui::PageReports *ui = d->ui;
    // Must come before currentTemplate changes: the values are read from the rows still on the
    // page and stored under the outgoing template's file name.
    saveTemplateConfig();
    // A widget takes only one layout, so the old one has to be gone before a new QFormLayout is
    // made on wgtExtraControls.
    if (d->extraControlsLayout) {
        clearLayout(d->extraControlsLayout);
        delete d->extraControlsLayout;
        d->extraControlsLayout = nullptr;
    }
    ui->frameExtraControls->hide();

    if (index < 0 || index >= d->catalogue.templates().size()) {
        showNoTemplate();
        return;
    }

    d->currentTemplate = d->catalogue.templates().at(index);
    d->currentIndex = index;
    const QJsonObject &t = d->currentTemplate;
    ui->cmBoxReportMonth->setVisible(t.value(QStringLiteral("monthly")).toBool());
    ui->frameDataPartition->setVisible(t.value(QStringLiteral("dutyList")).toBool());

    const QJsonArray formats = t.value(QStringLiteral("formats")).toArray();
    // Without a "formats" list the preview and PDF are offered, and Excel depends on "xlsExport".
    // With a list only its codes count: ["pdf"] leaves PDF alone enabled. The checked format is
    // not changed here, so it may be one the template does not offer.
    if (formats.isEmpty()) {
        d->actionView->setEnabled(true);
        d->actionPdf->setEnabled(true);
        d->actionExcel->setEnabled(t.value(QStringLiteral("xlsExport")).toBool());
    } else {
        d->actionView->setEnabled(formats.contains(QStringLiteral("lm")));
        d->actionPdf->setEnabled(formats.contains(QStringLiteral("pdf")));
        d->actionExcel->setEnabled(formats.contains(QStringLiteral("xls")));
    }

    ui->frameGeozones->setVisible(t.value(QStringLiteral("geozones")).toBool());

    const QJsonValue controls = t.value(QStringLiteral("controls"));
    if (controls.isArray()) {
        const QJsonArray elements = controls.toArray();
        qDebug().noquote() << "Template has custom controls, count:" << elements.size();
        // Looks the values up by currentTemplate and currentIndex, so both must be set already.
        const QJsonValue stored = loadTemplateConfig().value(QStringLiteral("controls"));
        ui->frameExtraControls->show();
        d->extraControlsLayout = new QFormLayout(ui->wgtExtraControls);
        d->extraControlsLayout->setContentsMargins(3, 3, 3, 3);
        d->extraControlsLayout->setSpacing(4);
        TemplateControls::addRows(d->extraControlsLayout, elements, stored);
    }
    ui->btnRepCreate->show();
}

// Can run before init(), while the format actions are still null. Clearing the index as well keeps
// stored values from being matched to the previous template.
void ReportParametersForm::showNoTemplate()
{
    d->currentTemplate = QJsonObject();
    d->currentIndex = -1;
    d->ui->frameDataPartition->hide();
    for (QAction *action : {d->actionView, d->actionExcel, d->actionPdf}) {
        if (action)
            action->setEnabled(false);
    }
    d->ui->btnRepCreate->hide();
}

void ReportParametersForm::clearLayout(QLayout *layout)
{
    while (layout->count() > 0) {
        QLayoutItem *item = layout->takeAt(0);
        // A nested layout is its own layout item, so deleting inner also deletes item; going on to
        // the deletes below would free it twice.
        if (QLayout *inner = item->layout()) {
            clearLayout(inner);
            delete inner;
            continue;
        }
        // The item does not own its widget, so both are deleted, the widget first while the item
        // can still name it. For a spacer widget() is null and the delete does nothing.
        delete item->widget();
        delete item;
    }
}

// Returns one {"id", "value"} object per control that has both. The same array is saved for the
// template and sent in the request, so an empty control is absent from both.
QJsonArray ReportParametersForm::configValues() const
{
    QJsonArray values;
    if (!d->extraControlsLayout)
        return values;
    for (int row = 0; row < d->extraControlsLayout->rowCount(); ++row) {
        QLayoutItem *field = d->extraControlsLayout->itemAt(row, QFormLayout::FieldRole);
        const QWidget *widget = field ? field->widget() : nullptr;
        if (!widget)
            continue;
        const QString id = widget->property("id").toString();
        if (id.isEmpty())
            continue;
        bool known = false;
        const QString value = TemplateControls::controlValue(widget, &known);
        if (!known)
            qDebug().noquote() << "Unknown custom control type" << widget->metaObject()->className();
        // A control of unknown type is only logged; if a value was read from it, it is still used.
        if (!value.isEmpty())
            values.append(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("value"), value}});
    }
    return values;
}

QJsonObject ReportParametersForm::currentTemplate() const
{
    return d->currentTemplate;
}

QString ReportParametersForm::templateFileName() const
{
    return d->currentTemplate.value(QStringLiteral("fileName")).toString();
}

QJsonObject ReportParametersForm::loadTemplateConfig() const
{
    // Two passes, so that an element stored under exactly this file name wins even when one from
    // another folder comes earlier in the array.
    const QJsonArray configs = storedJson(d->settings, KeyConfigs).array();
    const QString fileName = templateFileName();
    for (const QJsonValue &config : configs) {
        if (config.toObject().value(QStringLiteral("fileName")).toString() == fileName)
            return config.toObject();
    }
    // Values stored by a release installed in another folder.
    for (const QJsonValue &config : configs) {
        const QString stored = config.toObject().value(QStringLiteral("fileName")).toString();
        // The check for a negative index matters: a stored path that is not in the catalogue gives
        // a negative index too, and would otherwise match a template that has no index itself.
        if (d->currentIndex >= 0 && d->catalogue.indexOfStored(stored) == d->currentIndex)
            return config.toObject();
    }
    return QJsonObject();
}

void ReportParametersForm::saveTemplateConfig()
{
    if (!d->settings)
        return;
    QJsonArray configs = storedJson(d->settings, KeyConfigs).array();
    const QJsonArray values = configValues();
    // Before any template is chosen there are no controls, so this also keeps an element with an
    // empty file name from being written.
    if (values.isEmpty())
        return;
    const QString fileName = templateFileName();
    // One element per template: those stored for it by releases installed in
    // other folders (loadTemplateConfig falls back on them) go with it, or
    // every install folder would leave one behind for good.
    for (int i = configs.size() - 1; i >= 0; --i) {
        const QString stored = configs.at(i).toObject().value(QStringLiteral("fileName")).toString();
        // The loop runs from the end, so removing an element does not shift those still to be
        // checked.
        if (stored == fileName || (d->currentIndex >= 0 && d->catalogue.indexOfStored(stored) == d->currentIndex))
            configs.removeAt(i);
    }
    configs.append(QJsonObject{{QStringLiteral("fileName"), fileName}, {QStringLiteral("controls"), values}});
    // Stored as text because storedJson() reads the value back as a string.
    d->settings->setValue(KeyConfigs, QString::fromUtf8(QJsonDocument(configs).toJson(QJsonDocument::Compact)));
}

// ---- Form values ----

QString ReportParametersForm::formatCode() const
{
    if (d->actionView && d->actionView->isChecked())
        return QStringLiteral("lm");
    if (d->actionPdf && d->actionPdf->isChecked())
        return QStringLiteral("pdf");
    if (d->actionExcel && d->actionExcel->isChecked())
        return QStringLiteral("xls");
    return QString();
}

QStringList ReportParametersForm::offeredFormats() const
{
    QStringList offered;
    if (d->actionView && d->actionView->isEnabled())
        offered << QStringLiteral("lm");
    if (d->actionExcel && d->actionExcel->isEnabled())
        offered << QStringLiteral("xls");
    if (d->actionPdf && d->actionPdf->isEnabled())
        offered << QStringLiteral("pdf");
    return offered;
}

QString ReportParametersForm::exportFormat(QString *error) const
{
    // Both lists are needed because the checked format and the enabled ones are independent:
    // switching templates changes what is offered but leaves the check mark.
    return ReportFormat::choose(formatCode(), offeredFormats(), error);
}

QDateTime ReportParametersForm::periodStart() const
{
    return d->ui->deRepStart->dateTime();
}

QDateTime ReportParametersForm::periodEnd() const
{
    return d->ui->deRepEnd->dateTime();
}

int ReportParametersForm::dataPartition() const
{
    return d->ui->cmBoxDataPartition->currentData().toInt();
}

QList<int> ReportParametersForm::checkedGeozones() const
{
    // Uses the same argument as updateGeozonesButton(), so the count on the button is the number
    // of ids sent.
    return d->geozonesWidget.treeView.treeModel.checkedIds(true);
}

QString ReportParametersForm::reportTargetText() const
{
    QmlTreeModelItem *current = d->devicesList ? d->devicesList->model()->currentItem() : nullptr;
    // An empty text means that no usable row is current; updateReportTarget() then shows a hint
    // instead.
    if (!current || !current->tag().isValid())
        return QString();
    // Object rows carry the object's id; group, no-group and root rows do not.
    if (current->tag().toInt() > 0)
        return current->name();
    // Quoted as the job's target is in the journal and in file names.
    return QStringLiteral("Группа: '%1'").arg(current->name());
}

void ReportParametersForm::updateReportTarget()
{
    const QString target = reportTargetText();
    d->ui->lbReportTarget->setText(target.isEmpty() ? QStringLiteral("Не выбран: выберите объект или группу в списке")
                                                    : target);
}

// Fills the request from the page and objectIds. On false the operator has been told why and the
// request is half filled, so it must not be sent. It appends to repeated fields and therefore
// expects a fresh request.
bool ReportParametersForm::prepareRequest(PBGetDeviceReportList &request, const QList<int> &objectIds)
{
    QWidget *parent = dialogParent();
    const QJsonObject &t = d->currentTemplate;
    const int offset = d->commonData ? d->commonData->timeOffset : 0;
    // Seconds between UTC and the time the operator sees: the machine's own offset plus the
    // program's correction, which is 0 without common data.
    const int zone = offset + localUtcOffset();
    request.set_subscribeprogress(true);

    if (t.value(QStringLiteral("dutyList")).toBool()) {
        const int partition = dataPartition();
        const QList<Duty> duties = d->dutyView ? d->dutyView->dutyList() : QList<Duty>();
        if (partition == 1 && duties.isEmpty()) {
            ReportsMessages::open(parent, QMessageBox::Warning, ErrorTitle,
                                  QStringLiteral("Добавьте хотя бы одну смену, либо выберите другой способ разбиения."));
            return false;
        }
        // Partition 2 matches neither branch and sends an empty duty list.
        if (partition == 0) {
            PBDuty *duty = request.add_dutylist();
            duty->set_time(uint(normalisedTimeOfDay(-zone)));
            duty->set_duration(86400);
        } else if (partition == 1) {
            for (const Duty &shift : duties) {
                PBDuty *duty = request.add_dutylist();
                // Shift times are times of day as displayed and are sent in UTC. With a zone of
                // 10800 a shift at 08:00, 28800, becomes 18000, and one at 02:00, 7200, becomes
                // -3600 and wraps to 82800.
                duty->set_time(uint(normalisedTimeOfDay(shift.time - zone)));
                duty->set_duration(uint(shift.duration));
            }
        }
    }

    // A copy, so adding the controls does not alter the current template; they replace any
    // "controls" entry the options already had.
    QJsonObject options = t.value(QStringLiteral("options")).toObject();
    const QJsonArray controls = configValues();
    if (!controls.isEmpty())
        options.insert(QStringLiteral("controls"), controls);
    if (!options.isEmpty())
        request.set_optionsjson(QJsonDocument(options).toJson(QJsonDocument::Indented).toStdString());

    request.set_name(t.value(QStringLiteral("name")).toString().toStdString());
    request.set_script(t.value(QStringLiteral("script")).toString().toStdString());
    // Only the program's correction is subtracted, not the whole zone: toSecsSinceEpoch() has
    // already taken the machine's offset into account.
    request.set_timestart(uint(periodStart().toSecsSinceEpoch() - offset));
    request.set_timeend(uint(ReportPeriod::closingTime(periodEnd()).toSecsSinceEpoch() - offset));
    request.set_timezone(zone);

    if (t.value(QStringLiteral("group")).toBool()) {
        for (int id : objectIds)
            request.add_iddevlist(id);
    } else {
        // A template without "group" needs exactly one object, so both an empty list and several
        // objects are refused.
        if (objectIds.size() != 1) {
            ReportsMessages::open(parent, QMessageBox::Warning, ErrorTitle,
                                  QStringLiteral("Для создания данного отчета должен быть выбран один объект."));
            return false;
        }
        request.add_iddevlist(objectIds.first());
    }
    // Reached with an empty list only by a group template, as the other branch has just added its
    // object.
    if (request.iddevlist_size() == 0) {
        ReportsMessages::open(parent, QMessageBox::Warning, ErrorTitle, QStringLiteral("Нет выбранных объектов."));
        return false;
    }
    if (t.value(QStringLiteral("geozones")).toBool()) {
        for (int id : checkedGeozones())
            request.add_idgeolist(id);
    }
    return true;
}

// ---- Stored form ----

void ReportParametersForm::restore()
{
    // With nothing stored, or text that is not a JSON object, the page keeps the state init() gave
    // it. Otherwise the template is selected before the format, since selecting it sets which
    // formats are enabled.
    Ui::PageReports *ui = d->ui;
    const QJsonDocument stored = storedJson(d->settings, KeyJsonConf);
    if (!stored.isObject())
        return;
    const QJsonObject conf = stored.object();
    // If this changes the row, the box's signal shows or hides the duty view to match.
    ui->cmBoxDataPartition->setCurrentIndex(conf.value(QStringLiteral("dataPartition")).toInt(0));

    QList<Duty> duties;
    for (const QJsonValue &value : conf.value(QStringLiteral("dutyList")).toArray()) {
        const QJsonObject entry = value.toObject();
        const Duty duty{entry.value(QStringLiteral("id")).toInt(), entry.value(QStringLiteral("time")).toInt(),
                        entry.value(QStringLiteral("duration")).toInt()};
        // Entries without a duration, including malformed ones whose fields read as 0, are
        // dropped.
        if (duty.duration != 0)
            duties.append(duty);
    }
    // A single shift from 0 lasting 86400 is exactly the duty prepareRequest() sends for partition
    // 0, so it is not kept as a shift of the operator's.
    if (duties.size() == 1 && duties.first().time == 0 && duties.first().duration == 86400)
        duties.clear();

    selectTemplate(conf.value(QStringLiteral("currentReport")).toString());

    // A missing or unknown format falls back to the preview.
    const QString format = conf.value(QStringLiteral("format")).toString();
    if (format == QLatin1String("pdf"))
        d->actionPdf->trigger();
    else if (format == QLatin1String("xls"))
        d->actionExcel->trigger();
    else
        d->actionView->trigger();

    QList<int> geozones;
    for (const QJsonValue &value : conf.value(QStringLiteral("geozones")).toArray())
        geozones.append(value.toInt());
    // The button's text is otherwise refreshed only when the filter dialog closes, so it has to be
    // updated after this call.
    d->geozonesWidget.treeView.treeModel.setCheckedIds(geozones);
    updateGeozonesButton();

    if (d->dutyView)
        d->dutyView->setDutyList(duties);
}

void ReportParametersForm::store()
{
    if (!d->settings)
        return;
    // Starts from what is stored, so keys not written here survive, and "currentReport" and
    // "format" keep their last values while no template or format is chosen.
    QJsonObject conf = storedJson(d->settings, KeyJsonConf).object();
    conf.insert(QStringLiteral("dataPartition"), d->ui->cmBoxDataPartition->currentIndex());
    QJsonArray duties;
    if (d->dutyView) {
        for (const Duty &duty : d->dutyView->dutyList()) {
            duties.append(QJsonObject{{QStringLiteral("id"), duty.id},
                                      {QStringLiteral("time"), duty.time},
                                      {QStringLiteral("duration"), duty.duration}});
        }
    }
    conf.insert(QStringLiteral("dutyList"), duties);
    if (!templateFileName().isEmpty())
        conf.insert(QStringLiteral("currentReport"), templateFileName());
    const QString format = formatCode();
    if (!format.isEmpty())
        conf.insert(QStringLiteral("format"), format);
    QJsonArray geozones;
    for (int id : d->geozonesWidget.treeView.treeModel.checkedIds(false))
        geozones.append(id);
    conf.insert(QStringLiteral("geozones"), geozones);
    d->settings->setValue(KeyJsonConf, QString::fromUtf8(QJsonDocument(conf).toJson(QJsonDocument::Compact)));
    // The control values live under the other key. A template switch saves them too, but the last
    // template used has no later switch to do it.
    saveTemplateConfig();
}

// ---- Pop-ups ----

void ReportParametersForm::openCalendar(QWidget *button, QDateTimeEdit *edit)
{
    auto *popup = new CalendarPopup(nullptr);
    popup->move(d->page->mapToGlobal(button->pos()) + QPoint(-100, 35));
    // Must come before the connection below, or setting the initial date could run the handler and
    // close the popup at once.
    popup->setSelectedDate(edit->date());
    connect(popup, &QCalendarWidget::selectionChanged, this, [this, popup, edit] {
        // Changes the date only and keeps the time of day. setDate() does not emit
        // editingFinished, so onRepIntervalEdit() is called by hand.
        edit->setDate(popup->selectedDate());
        popup->close();
        onRepIntervalEdit();
    });
    popup->show();
}

void ReportParametersForm::openGeozonesFilter()
{
    auto *dialog = new QDialog(dialogParent());
    dialog->setModal(true);
    dialog->setWindowTitle(QStringLiteral("Фильтр геозон"));
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(3, 3, 3, 3);
    layout->setSpacing(4);
    // Reparents the widget into the dialog, although it is a member of the private object and not
    // on the heap.
    layout->addWidget(&d->geozonesWidget);
    // Needed on each opening, because setParent(nullptr) at the last closing hid the widget.
    d->geozonesWidget.show();
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        // Has to happen before the dialog is deleted, or the dialog would delete a member object
        // as its child.
        d->geozonesWidget.setParent(nullptr);
        updateGeozonesButton();
        dialog->deleteLater();
    });
    dialog->show();
}

void ReportParametersForm::updateGeozonesButton()
{
    const int count = d->geozonesWidget.treeView.treeModel.checkedIds(true).size();
    d->ui->btnRepGeozones->setText(count == 0 ? QStringLiteral(" Выбрать..")
                                              : QStringLiteral(" Геозон: %1").arg(count));
}

// ---- Period ----

void ReportParametersForm::onReportInterval(int index)
{
    QDate start;
    QDate end;
    const int preset = d->ui->cmBoxReportIntervals->itemData(index).toInt();
    // Without a range the dates stay as they are. A manual edit moves the box to "Другой", which
    // leads back here, so presetDates() must give no range for that preset or it would overwrite
    // the edit.
    if (!ReportPeriod::presetDates(preset, QDate::currentDate(), &start, &end))
        return;
    d->ui->deRepStart->setDate(start);
    d->ui->deRepEnd->setDate(end);
    d->ui->deRepStart->setCurrentSectionIndex(2);
    d->ui->deRepEnd->setCurrentSectionIndex(2);
}

void ReportParametersForm::onRepIntervalEdit()
{
    d->ui->cmBoxReportIntervals->setCurrentIndex(d->ui->cmBoxReportIntervals->findData(ReportPeriod::Other));
}

void ReportParametersForm::onReportMonth(int index)
{
    QDate start;
    QDate end;
    ReportPeriod::monthDates(d->ui->cmBoxReportMonth->itemData(index).toDate(), QDate::currentDate(), &start, &end);
    d->ui->deRepStart->setDate(start);
    d->ui->deRepEnd->setDate(end);
    // setDate() does not report an edit, so the preset box is moved to "Другой" by hand; otherwise
    // it would go on naming a preset that no longer matches the dates.
    onRepIntervalEdit();
}

void ReportParametersForm::onReportTimeStartChanged(QDateTime date)
{
    Ui::PageReports *ui = d->ui;
    // Renewed on each change because the program may run past midnight, when a later date becomes
    // allowed.
    ui->deRepStart->setMaximumDate(QDate::currentDate());
    ui->deRepEnd->setMaximumDate(QDate::currentDate());
    if (date < ui->deRepEnd->dateTime())
        return;
    // Only the end's date moves, its time of day stays. With a start of 10 May 08:00 and an end of
    // 9 May 18:00 the end becomes 10 May 18:00; with an end time of 07:00 it would be 11 May, as
    // 10 May 07:00 still precedes the start.
    ui->deRepEnd->setDate(date.time() < ui->deRepEnd->time() ? date.date() : date.date().addDays(1));
}

void ReportParametersForm::onReportTimeEndChanged(QDateTime date)
{
    Ui::PageReports *ui = d->ui;
    ui->deRepStart->setMaximumDate(QDate::currentDate());
    ui->deRepEnd->setMaximumDate(QDate::currentDate());
    // Equal times count as out of order, so an empty period is corrected too.
    if (ui->deRepStart->dateTime() < date)
        return;
    // The mirror case: with an end of 10 May 08:00 and a start of 12 May 18:00, the start's time
    // is later in the day, so the start becomes 9 May 18:00. That change calls
    // onReportTimeStartChanged(), which finds the order right and stops there.
    ui->deRepStart->setDate(ui->deRepStart->time() < date.time() ? date.date() : date.date().addDays(-1));
}
