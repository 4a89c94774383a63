/*
 * Shows the icons of one set as a grid of square cells and keeps track of the chosen ids. setIcons
 * loads the pictures into the delegate, and layoutIcons rebuilds all cells from the icons, the
 * group and the chosen ids whenever one of these or the width changes. In multi mode the cells
 * hold the operator's latest selection, so storeSelection has to copy it into m_chosen before a
 * rebuild discards them.
 */
#include "iconsviewer/iconsviewertablewidget.h"

#include <QDebug>
#include <QFileInfo>
#include <QHeaderView>
#include <QImage>
#include <QStandardPaths>

#include "general/checkedimage.h"
#include "general/iconsource.h"
#include "iconsviewer/icondelegate.h"

QString iconPictureFile(const QString &source)
{
    return IconSource::filePath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation), source);
}

IconsViewerTableWidget::IconsViewerTableWidget(QWidget *parent, bool multi)
    : QTableWidget(parent)
    , m_multi(multi)
    , m_delegate(new IconDelegate(this))
{
    // The view does not take ownership of a delegate; being a child of the table, it is deleted
    // with it.
    setItemDelegate(m_delegate);
}

IconsViewerTableWidget::~IconsViewerTableWidget()
{
    qDebug() << "[IconsViewerTableWidget] destroyed";
}

void IconsViewerTableWidget::setIcons(const PBDevIcons &icons)
{
    // setIcons may run more than once; without UniqueConnection a click would then be reported
    // several times.
    if (!m_multi)
        connect(this, &QTableWidget::cellClicked, this, &IconsViewerTableWidget::onCellClicked, Qt::UniqueConnection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setSelectionMode(m_multi ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    for (QHeaderView *header : {horizontalHeader(), verticalHeader()}) {
        header->hide();
        header->setMinimumSectionSize(CellSize);
        header->setDefaultSectionSize(CellSize);
        header->setSectionResizeMode(QHeaderView::Fixed);
    }

    m_icons = icons;
    m_pictures.clear();
    for (const PBDevIcon &icon : m_icons.icons()) {
        const QString file = iconPictureFile(QString::fromStdString(icon.source()));
        if (file.isEmpty())
            continue;
        QString error;
        const QImage picture = CheckedImage::read(file, QSize(CellSize, CellSize), &error);
        if (picture.isNull()) {
            // A file that is absent is passed over silently, one that is there but cannot be read
            // is logged. Either way the icon keeps its cell and tooltip, without a picture.
            if (QFileInfo::exists(file))
                qWarning().noquote() << "[IconsViewer] icon not shown:" << file << error;
            continue;
        }
        m_pictures.insert(icon.id(), QPixmap::fromImage(picture));
    }
    m_delegate->setPictures(m_pictures);
    layoutIcons();
}

void IconsViewerTableWidget::setGroup(const QString &group)
{
    // Must come before the rebuild, while the cells still show the old group.
    storeSelection();
    m_group = group;
    layoutIcons();
}

// Replaces the choice, so the selection in the cells is not stored first.
void IconsViewerTableWidget::setSelectedIds(const QList<int> &list)
{
    if (list != m_chosen)
        m_chosen = list;
    layoutIcons();
}

void IconsViewerTableWidget::storeSelection()
{
    // Only ids that have a cell are changed, so choices in other groups survive. With 4 and 9
    // chosen, cells for 3 and 4, and only 3 selected, the result is 9 and 3.
    for (int row = 0; row < rowCount(); ++row) {
        for (int column = 0; column < columnCount(); ++column) {
            const QTableWidgetItem *cell = item(row, column);
            if (!cell)
                continue;
            const int id = cell->data(Qt::UserRole).toInt();
            if (cell->isSelected()) {
                if (!m_chosen.contains(id))
                    m_chosen.append(id);
            } else {
                m_chosen.removeAll(id);
            }
        }
    }
}

void IconsViewerTableWidget::onCellClicked(int row, int column)
{
    const QTableWidgetItem *cell = item(row, column);
    // The last row can have places without an item.
    if (cell)
        emit iconsSelected({cell->data(Qt::UserRole).toInt()});
}

void IconsViewerTableWidget::resizeEvent(QResizeEvent *event)
{
    QTableWidget::resizeEvent(event);
    // A new width rebuilds the cells; keep what the operator selected so far.
    if (m_multi)
        storeSelection();
    layoutIcons();
}

void IconsViewerTableWidget::layoutIcons()
{
    const int columns = viewport()->width() / CellSize;
    clear();
    setRowCount(0);
    setColumnCount(columns);
    setRowCount(1);
    // Too narrow for one cell: nothing is shown, but m_chosen is kept and a wider table shows the
    // choice again.
    if (columns <= 0)
        return;
    int row = 0;
    int column = 0;
    for (const PBDevIcon &icon : m_icons.icons()) {
        // An empty group shows every icon.
        if (!m_group.isEmpty() && QString::fromStdString(icon.groupname()) != m_group)
            continue;
        const QString name = QString::fromStdString(icon.name());
        auto *cell = new QTableWidgetItem(name);
        cell->setToolTip(name);
        cell->setData(Qt::UserRole, icon.id());
        // A row is added only when another icon needs it, so a full last row is not followed by an
        // empty one: with 4 columns the fifth icon makes row 1 and a row count of 2.
        if (column >= columns) {
            setRowCount(++row + 1);
            column = 0;
        }
        setItem(row, column, cell);
        // Done after setItem, since an item can be selected only once it belongs to a table.
        if (m_chosen.contains(icon.id())) {
            if (m_multi)
                cell->setSelected(true);
            else
                setCurrentItem(cell);
        }
        ++column;
    }
}
