#pragma once

#include <QEvent>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

class FootBand;
class HintLayout;

// The one place that decides where floating things stand over the map.
// The windows that open by themselves over the map (the infographic at the
// bottom left, the dashboard at the top right) go inside the map area,
// above the toasts stacked at its bottom and above the strip of the foot
// band (shown or not, so that nothing moves when the band comes), so that
// they cover neither the docks beside the map, the band, nor one another. A
// window at a top corner takes its place first; one at a bottom corner gets
// the room below it. A window keeps the size it first had (or the operator
// gave it) where there is room and is made smaller where there is not, down
// to its minimum. When the map area changes (a dock opens beside it, the
// foot band comes above a dock under it), a window still where it was put
// that the room no longer holds is put anew; one the operator moved stays.
// It also tells the map page which parts of the map no
// window of the program covers (clearAreas), where the page opens its
// pop-ups.
class FloatingWindows : public QObject
{
    Q_OBJECT

public:
    // area: the map area; hints: the toasts over it (may be null).
    FloatingWindows(QWidget *area, HintLayout *hints, QObject *parent = nullptr);

    // The strip across the main window's foot that the important notice's
    // band takes (may be null).
    void setFootBand(FootBand *band);

    // corner: Qt::AlignLeft or Qt::AlignRight with Qt::AlignTop or Qt::AlignBottom.
    // A window at a top corner makes the shown windows of the bottom corners
    // give way to it.
    void place(QWidget *window, int corner);

    // The map area on the screen without the foot band's strip (where the
    // band would stand while it is hidden).
    QRect mapArea() const;
    // The foot band's strip on the screen (where it would stand while it is
    // hidden); null without one.
    QRect footStrip() const;
    // The foot band shows now.
    bool footBandShown() const;
    // The largest parts of the map area that no window of the program
    // covers (nor the foot band's strip), largest first, in the area's
    // coordinates (the map shows its pop-ups there).
    QList<QRect> clearAreas() const;

    // The height kept free for the toasts at the bottom of the map area: two
    // toasts at least, or those shown now.
    int toastStrip() const;

signals:
    // clearAreas() changed (windows opened, moved or closed over the map).
    void clearAreasChanged(const QList<QRect> &areas);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Entry
    {
        QPointer<QWidget> window;
        int corner = 0;
        // The frame size the window is placed with where there is room.
        QSize wanted;
        // The size this placement gave it last, and its frame then.
        QSize applied;
        QRect frame;
    };

    Entry &entryFor(QWidget *window, int corner);
    void apply(Entry &entry);
    QRect room() const;
    void scheduleClearAreas();
    // The map area changed: a window still where it was put that no longer
    // lies in the room over the map is put anew at its corner.
    void scheduleFollow();
    void follow();

    QPointer<QWidget> m_area;
    QPointer<HintLayout> m_hints;
    QPointer<FootBand> m_footBand;
    QList<Entry> m_entries;
    QList<QRect> m_clearAreas;
    bool m_clearAreasScheduled = false;
    bool m_followScheduled = false;
};
