/*
 * Edits a route as rows that each carry a signed geozone id in PointRole; text, colour and icon
 * are display only. The tree has to be filled by setGeozones before setRoutePoints, which looks up
 * each id's name there. The buttons and dragging change only the rows, and accept reads the ids
 * back in row order. A cancelled dialog therefore leaves routePoints() as it was set.
 */
#include "geozones/dialogrouteeditor.h"

#include <QDebug>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIcon>
#include <QScreen>
#include <QScrollBar>
#include <QWindow>

#include "simplegeozoneslistwidget/simplegeozonestreeview.h"
#include "ui_dialogrouteeditor.h"

namespace {

// The mark is not derived from the sign of point, so the caller has to pass the two in agreement.
QStandardItem *pointItem(const QString &text, int point, bool marked)
{
    auto *item = new QStandardItem(text);
    item->setToolTip(text);
    item->setData(point, DialogRouteEditor::PointRole);
    if (marked) {
        item->setData(QColor(QStringLiteral("red")), Qt::ForegroundRole);
        item->setIcon(QIcon(QStringLiteral(":/img/window-close-12.png")));
    }
    return item;
}

}

DialogRouteEditor::DialogRouteEditor(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::DialogRouteEditor)
{
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("Точки маршрута"));
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &DialogRouteEditor::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &DialogRouteEditor::reject);
    // Deletion waits for the event loop, so slots on accepted() can still read routePoints(). The
    // dialog must be created with new for the same reason.
    connect(this, &QDialog::finished, this, &QObject::deleteLater);
    ui->listRoutePoints->setModel(&m_pointsModel);
    m_geozonesTree = new SimpleGeozonesTreeView(this);
    ui->ltGeozonesTree->addWidget(m_geozonesTree);
    setModal(true);
}

DialogRouteEditor::~DialogRouteEditor()
{
    // The view goes before its model, which is a member.
    ui->listRoutePoints->setModel(nullptr);
    delete ui;
}

void DialogRouteEditor::init()
{
    // Call this once: a second call would connect the buttons again, and one click would then add
    // two rows.
    connect(ui->btnRouteAddGeozone, &QPushButton::clicked, this, &DialogRouteEditor::onBtnRouteAddGeoZoneClicked);
    connect(ui->btnRouteAddExcludeGeozone, &QPushButton::clicked, this,
            &DialogRouteEditor::onBtnRouteAddExcludeGeoZoneClicked);
    connect(ui->btnRouteRemoveGeozone, &QPushButton::clicked, this,
            &DialogRouteEditor::onBtnRouteRemoveGeoZoneClicked);
}

void DialogRouteEditor::setGeozones(const QList<QJsonObject> &groups, const QList<QJsonObject> &geozones)
{
    m_geozonesTree->treeModel.setGroupsSource(&groups);
    m_geozonesTree->treeModel.setGeozonesSource(&geozones);
    m_geozonesTree->reload(true);
    m_geozonesTree->expandAll();
    // Comes after expandAll because the tree measures its column over expanded rows; names inside
    // a collapsed group would not count.
    fitNames();
}

void DialogRouteEditor::fitNames()
{
    // Both lists as wide as the longest geozone name (within the screen), so
    // that names are read whole; longer ones scroll.
    m_geozonesTree->header()->setStretchLastSection(false);
    m_geozonesTree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    // Public on the base view: QTreeView keeps its own override protected.
    const int names = static_cast<QAbstractItemView *>(m_geozonesTree)->sizeHintForColumn(0)
        + 2 * m_geozonesTree->frameWidth()
        + m_geozonesTree->verticalScrollBar()->sizeHint().width() + 4;
    // A window handle exists only once the native window does, so before the first show the
    // primary screen is used.
    const QRect screen = (windowHandle() && windowHandle()->screen() ? windowHandle()->screen()
                                                                     : QGuiApplication::primaryScreen())
                             ->availableGeometry();
    // On a screen 1920 pixels wide the limit is 1920 / 2 - 60 = 900: names needing 1100 get 900,
    // names needing 700 get 700. The maximum with the present minimum means that a later call
    // never narrows a list.
    const int listWidth = qMin(names, screen.width() / 2 - 60);
    m_geozonesTree->setMinimumWidth(qMax(m_geozonesTree->minimumWidth(), listWidth));
    ui->listRoutePoints->setMinimumWidth(qMax(ui->listRoutePoints->minimumWidth(), listWidth));
    resize(qMax(width(), minimumSizeHint().width()), height());
}

void DialogRouteEditor::setRoutePoints(const QList<int> &points)
{
    m_pointsModel.clear();
    m_routePoints = points;
    const QAbstractItemModel *tree = m_geozonesTree->model();
    for (int point : points) {
        // Only a geozone can be a point: the root "Все геозоны" (id 0) and
        // groups are never taken for one.
        QModelIndex found;
        if (tree->rowCount() > 0) {
            // The sign is dropped for the search only: -12 is looked up as 12 and its row still
            // stores -12. All hits are fetched, since a group may have the same id as a geozone;
            // the loop takes the first geozone among them.
            const QModelIndexList hits = tree->match(tree->index(0, 0), SimpleGeozonesTreeModel::IdRole, qAbs(point), -1,
                                                     Qt::MatchExactly | Qt::MatchRecursive);
            for (const QModelIndex &hit : hits) {
                if (hit.data(SimpleGeozonesTreeModel::KindRole).toString() == SimpleGeozonesTreeModel::KindGeozone) {
                    found = hit;
                    break;
                }
            }
        }
        // An id missing from the tree still gets a row, so that accept returns it unchanged: -7 is
        // shown as "Нет данных: ID -7", without the red mark, and stays -7.
        if (found.isValid())
            m_pointsModel.appendRow(pointItem(found.data().toString(), point, point < 0));
        else
            m_pointsModel.appendRow(pointItem(QStringLiteral("Нет данных: ID %1").arg(point), point, false));
    }
}

void DialogRouteEditor::addPoint(bool exclude)
{
    const QModelIndex index = m_geozonesTree->currentIndex();
    if (!index.isValid()
        || index.data(SimpleGeozonesTreeModel::KindRole).toString() == SimpleGeozonesTreeModel::KindGroup)
        return;
    const int id = index.data(SimpleGeozonesTreeModel::IdRole).toInt();
    // Id 0 is the root entry, and a zero could not carry the minus sign of an avoided geozone
    // either.
    if (id == 0)
        return;
    // Duplicates are not filtered, so a route can hold the same geozone more than once.
    m_pointsModel.appendRow(pointItem(index.data().toString(), exclude ? -id : id, exclude));
}

void DialogRouteEditor::onBtnRouteAddGeoZoneClicked()
{
    addPoint(false);
}

void DialogRouteEditor::onBtnRouteAddExcludeGeoZoneClicked()
{
    addPoint(true);
}

void DialogRouteEditor::onBtnRouteRemoveGeoZoneClicked()
{
    QItemSelectionModel *selection = ui->listRoutePoints->selectionModel();
    // Each removal shifts the rows below it and makes earlier indexes invalid, so the selection is
    // read again on every pass.
    while (!selection->selectedIndexes().isEmpty())
        m_pointsModel.removeRow(selection->selectedIndexes().first().row());
}

void DialogRouteEditor::accept()
{
    // The rows are the only place that knows the order after dragging. The list must be complete
    // before QDialog::accept, whose accepted() signal makes callers read it.
    m_routePoints.clear();
    for (int row = 0; row < m_pointsModel.rowCount(); ++row)
        m_routePoints.append(m_pointsModel.item(row)->data(PointRole).toInt());
    qDebug() << "DialogRouteEditor::accept" << m_routePoints;
    QDialog::accept();
}
