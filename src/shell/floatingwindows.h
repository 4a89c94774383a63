#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>

class HintLayout;
class QWidget;

// The windows that open by themselves over the map (the infographic at the
// bottom left, the dashboard at the top right) and where they go: inside
// the map area, above the toasts stacked at its bottom, so that they cover
// neither the docks beside the map nor one another. A window at a top
// corner takes its place first; one at a bottom corner gets the room below
// it. A window keeps the size it first had (or the operator gave it) where
// there is room and is made smaller where there is not, down to its
// minimum.
class FloatingWindows : public QObject
{
    Q_OBJECT

public:
    // area: the map area; hints: the toasts over it (may be null).
    FloatingWindows(QWidget *area, HintLayout *hints, QObject *parent = nullptr);

    // corner: Qt::AlignLeft or Qt::AlignRight with Qt::AlignTop or Qt::AlignBottom.
    // A window at a top corner makes the shown windows of the bottom corners
    // give way to it.
    void place(QWidget *window, int corner);

    // A window that stays put above the program's windows (the important
    // notice's): whatever window of the program opens where it stands (a
    // floating dock, a window, a dialog that is not modal) is put beside it,
    // whole and on the screen. A modal question is left where it opens (the
    // standing window steps aside for it). Only the opening is watched: a
    // window the operator moves there stays.
    void keepClearOf(QWidget *standing);
    // The frame a window opening at frame takes: beside the standing window
    // when it meets it, else frame.
    QRect clearOfStanding(const QRect &frame, const QWidget *window) const;

    // The height kept free for the toasts at the bottom of the map area: two
    // toasts at least, or those shown now.
    int toastStrip() const;

    // What a window over the map must not cover where it cannot keep inside
    // the map area: the shown buttons, fields, lists, tab bars, scroll bars,
    // QML views and bars of the window that holds the area, outside the area
    // and outside except, each as far as it shows (screen coordinates).
    static QList<QRect> controlsAround(const QWidget *area, const QWidget *except);

    // The margins of a window's frame as the window manager drew it; false
    // while they are not known (a window not framed yet reports what is not
    // a frame).
    static bool frameMarginsOf(const QWidget *window, QMargins &margins);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Entry
    {
        QPointer<QWidget> window;
        int corner = 0;
        // The frame size the window is placed with where there is room.
        QSize wanted;
        // The size this placement gave it last.
        QSize applied;
    };

    Entry &entryFor(QWidget *window, int corner);
    void apply(Entry &entry);
    QRect room() const;
    // A window that opens: whether it is one to keep clear of the standing
    // window, and putting it beside it (its frame estimated until the
    // window manager has framed it; again once it has).
    bool opensBeside(const QWidget *window) const;
    void stepAside(QWidget *window);
    void raiseStanding();

    QPointer<QWidget> m_area;
    QPointer<HintLayout> m_hints;
    QPointer<QWidget> m_standing;
    // Windows opened beside the standing one, until their first exposure.
    QList<QPointer<QWidget>> m_opening;
    QList<Entry> m_entries;
};
