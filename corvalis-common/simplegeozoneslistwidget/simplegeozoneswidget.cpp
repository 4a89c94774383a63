/*
 * Joins the search line, the checked-only switch and the tree. The search text and the switch set
 * two separate filters on the tree's model, while check changes come back as dataChanged and reach
 * the count on the switch through a timer.
 */
#include "simplegeozoneslistwidget/simplegeozoneswidget.h"

#include <QCheckBox>
#include <QDebug>
#include <QLineEdit>
#include <QRegExp>

#include "ui_simplegeozoneswidget.h"

namespace {
const QString CheckedOnlyText = QStringLiteral("Показать только выбранные");
}

SimpleGeozonesWidget::SimpleGeozonesWidget(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::SimpleGeozonesWidget)
{
    ui->setupUi(this);
    ui->wgtCheckedOnly->hide();
    // The layout makes this widget the parent of treeView, yet treeView is a member: it is
    // destroyed before the QWidget base and leaves the child list by then, so it is not deleted
    // twice.
    ui->verticalLayout->addWidget(&treeView);

    m_countTimer.setSingleShot(true);
    // With interval 0 the timer fires when control returns to the event loop, and each start()
    // before that merely restarts it, so a burst of changes costs one count.
    m_countTimer.setInterval(0);
    connect(&m_countTimer, &QTimer::timeout, this, &SimpleGeozonesWidget::updateCheckedCount);

    connect(ui->edSearch, &QLineEdit::textChanged, this, &SimpleGeozonesWidget::onSearchChanged);
    connect(ui->chBoxCheckedOnly, &QCheckBox::toggled, this, &SimpleGeozonesWidget::onCheckedOnlyToggled);
    // The cast picks the start() overload without arguments.
    connect(&treeView.treeModel, &QAbstractItemModel::dataChanged, &m_countTimer,
            static_cast<void (QTimer::*)()>(&QTimer::start));
}

SimpleGeozonesWidget::~SimpleGeozonesWidget()
{
    qDebug() << "[SimpleGeozonesWidget] destroyed";
    disconnect();
    delete ui;
}

void SimpleGeozonesWidget::setReaders(SimpleGeozonesTreeModel::RowsReader groups,
                                      SimpleGeozonesTreeModel::RowsReader geozones)
{
    treeView.treeModel.setReaders(std::move(groups), std::move(geozones));
    treeView.reload(true);
}

void SimpleGeozonesWidget::setCheckable(bool checkable)
{
    treeView.treeModel.setCheckable(checkable);
    ui->wgtCheckedOnly->setVisible(checkable);
}

void SimpleGeozonesWidget::reload(bool keepState)
{
    ui->chBoxCheckedOnly->setText(CheckedOnlyText);
    const bool checkedOnly = ui->chBoxCheckedOnly->isChecked();
    // The filter has to be off while loading: fresh items are unchecked, so it would hide them,
    // and setCheckedIds skips hidden items. The checks would then be lost. It goes back on once
    // they are restored.
    if (checkedOnly)
        ui->chBoxCheckedOnly->setChecked(false);
    treeView.reload(keepState);
    if (checkedOnly)
        ui->chBoxCheckedOnly->setChecked(true);
}

void SimpleGeozonesWidget::onSearchChanged(const QString &text)
{
    // Literal text: brackets, dots and stars in names are only characters.
    treeView.treeModel.setFilterRegExp(QRegExp(text, Qt::CaseInsensitive, QRegExp::FixedString));
    // Opens the groups so that matches inside collapsed ones can be seen.
    treeView.expandAll();
}

void SimpleGeozonesWidget::onCheckedOnlyToggled(bool checked)
{
    if (!checked) {
        treeView.treeModel.setFilterFunction(StandardTreeProxyModel::Predicate());
        return;
    }
    treeView.treeModel.setFilterFunction(
        [](const StandardTreeItem *item) { return item->checkState(0) != Qt::Unchecked; });
}

void SimpleGeozonesWidget::updateCheckedCount()
{
    // Counts geozones only, including those the search hides.
    ui->chBoxCheckedOnly->setText(
        QStringLiteral("Показать только выбранные (%1)").arg(treeView.treeModel.checkedIds(true).size()));
}
