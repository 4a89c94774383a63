/*
 * Builds the icon picker's window and links its group list to the icon grid. setCatalogue() only
 * stores the source of the data; loadIcons() then copies the icon set into m_icons, which feeds
 * the grid, the group names and the id lookups. A change of the current group goes to the grid
 * through a signal, and the grid's choice leaves through selected(). Lookups by id find nothing
 * until loadIcons() has run.
 */
#include "iconsviewer/iconsviewerwidget.h"

#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QSpacerItem>

#include "general/devicescatalogue.h"
#include "iconsviewer/iconsviewertablewidget.h"
#include "general/sharednames.h"
#include "src_res/commonresources.h"

IconsViewerWidget::IconsViewerWidget(QWidget *parent, bool multi, QString source)
    : QWidget(parent)
    , m_multi(multi)
    , m_source(std::move(source))
    , m_table(new IconsViewerTableWidget(this, multi))
    , m_list(new QListWidget(this))
{
    initCommonResources();
    setObjectName(QStringLiteral("IconsViewerWidget"));
    resize(535, 300);
    auto *gridLayout = new QGridLayout(this);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    m_list->setObjectName(QStringLiteral("list"));
    m_list->setMaximumWidth(120);
    gridLayout->addWidget(m_list, 0, 0);
    auto *layoutTable = new QHBoxLayout;
    layoutTable->setObjectName(QStringLiteral("layoutTable"));
    layoutTable->setSpacing(0);
    layoutTable->addWidget(m_table);
    gridLayout->addLayout(layoutTable, 0, 1);

    auto *boxButtons = new QWidget(this);
    boxButtons->setObjectName(QStringLiteral("boxButtons"));
    auto *buttonsLayout = new QHBoxLayout(boxButtons);
    buttonsLayout->setObjectName(QStringLiteral("horizontalLayout_2"));
    buttonsLayout->setContentsMargins(0, 0, 0, 0);
    buttonsLayout->addItem(new QSpacerItem(80, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_btnClear = new QPushButton(QIcon(QStringLiteral(":/src_res/x-mark-4-16.png")),
                                 QStringLiteral(" Очистить"), boxButtons);
    m_btnClear->setObjectName(QStringLiteral("btnClear"));
    buttonsLayout->addWidget(m_btnClear);
    m_btnOk = new QPushButton(QStringLiteral("Применить"), boxButtons);
    m_btnOk->setObjectName(QStringLiteral("btnOk"));
    m_btnOk->setMinimumHeight(24);
    buttonsLayout->addWidget(m_btnOk);
    gridLayout->addWidget(boxButtons, 1, 1);
    // In single mode the buttons are hidden rather than left out, so clearButton() and
    // applyButton() return real objects in both modes.
    boxButtons->setVisible(m_multi);

    connect(m_list, &QListWidget::currentTextChanged, m_table, &IconsViewerTableWidget::setGroup);
    connect(m_table, &IconsViewerTableWidget::iconsSelected, this, &IconsViewerWidget::selected);
    if (m_multi) {
        connect(m_btnOk, &QPushButton::clicked, this, [this] {
            // The chosen list must take in the cells now selected before it is read, or the
            // emitted ids could miss the latest changes in the group on view.
            m_table->storeSelection();
            emit selected(m_table->selectedIds());
            close();
        });
        connect(m_btnClear, &QPushButton::clicked, this, [this] {
            // Both the remembered ids and the visible selection are emptied. This handler emits
            // nothing itself; the empty list goes out when the apply button is clicked.
            m_table->setSelectedIds(QList<int>());
            m_table->clearSelection();
        });
    }
}

IconsViewerWidget::~IconsViewerWidget()
{
    qDebug() << "[IconsViewerWidget] destroyed";
}

void IconsViewerWidget::setCatalogue(std::shared_ptr<const DevicesCatalogue> catalogue)
{
    // Replacing the catalogue leaves the icons already shown as they are until loadIcons() is
    // called.
    m_catalogue = std::move(catalogue);
}

void IconsViewerWidget::loadIcons()
{
    m_icons.Clear();
    if (m_catalogue)
        m_icons = m_catalogue->icons(m_source);
    m_table->setIcons(m_icons);

    QStringList groups;
    for (const PBDevIcon &icon : m_icons.icons()) {
        const QString group = QString::fromStdString(icon.groupname());
        // Icons without a group add no row: groups "b", "", "a", "b" give the rows "a", "b".
        if (!group.isEmpty() && !groups.contains(group))
            groups.append(group);
    }
    std::sort(groups.begin(), groups.end());
    m_list->addItems(groups);
}

void IconsViewerWidget::setCurrentIcon(int idIcon)
{
    const auto &icons = m_icons.icons();
    const auto icon = std::find_if(icons.begin(), icons.end(), [idIcon](const PBDevIcon &i) { return i.id() == idIcon; });
    // An unknown id leaves the current group and the chosen icon untouched.
    if (icon == icons.end())
        return;
    const QList<QListWidgetItem *> rows =
        m_list->findItems(QString::fromStdString(icon->groupname()), Qt::MatchExactly | Qt::MatchCaseSensitive);
    // Changing the row runs the grid's setGroup() at once, so the group is already switched when
    // the id is set below.
    if (!rows.isEmpty())
        m_list->setCurrentItem(rows.first());
    // The grid keeps the icon as its chosen one, so a later layout (the
    // dialog being shown and sized) finds the cell again.
    m_table->setSelectedIds({idIcon});
}

void IconsViewerWidget::setSelectedIds(QList<int> list)
{
    m_table->setSelectedIds(list);
}

PBDevIcon IconsViewerWidget::iconById(int id) const
{
    for (const PBDevIcon &icon : m_icons.icons()) {
        if (icon.id() == id)
            return icon;
    }
    return PBDevIcon();
}
