#pragma once

#include <QList>
#include <QMap>
#include <QPixmap>
#include <QTableWidget>

#include "configs.pb.h"

class IconDelegate;

// The file of a catalogue picture path ("/images/devices/car.png") under
// the per-user application data folder; empty when the path would lead
// outside that folder.
QString iconPictureFile(const QString &source);

// The icon grid: 40-pixel cells laid out to the widget's width, filtered by
// an icon group. In multi mode the chosen ids survive group changes.
class IconsViewerTableWidget : public QTableWidget
{
    Q_OBJECT
public:
    static constexpr int CellSize = 40;

    IconsViewerTableWidget(QWidget *parent, bool multi);
    ~IconsViewerTableWidget() override;

    void setIcons(const PBDevIcons &icons);
    void setGroup(const QString &group);
    QString group() const { return m_group; }
    void setSelectedIds(const QList<int> &list);
    QList<int> selectedIds() const { return m_chosen; }
    // Brings the chosen list in line with the selection of the cells shown.
    void storeSelection();

signals:
    void iconsSelected(const QList<int> &idList);

public slots:
    void onCellClicked(int row, int column);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutIcons();

    bool m_multi = false;
    PBDevIcons m_icons;
    QMap<int, QPixmap> m_pictures;
    IconDelegate *m_delegate = nullptr;
    QString m_group;
    QList<int> m_chosen;
};
