#pragma once

#include <QList>
#include <QPointer>
#include <QRect>
#include <QVBoxLayout>

#include <functional>

class HintLabel;

// The stack of toasts at the bottom of the widget it serves (the map area),
// the newest lowest, each as wide as its text and padding. The toasts are
// children of the widget's window, not items of this layout: a toast wider
// than the map stands over the window beside it (over the docks), centred on
// the map where it can and within the window, but always within the map's
// height above the window's foot strip (setFootStrip), so never over what the
// window holds above or below the map (its foot band, its bars). They keep to the part that no other window of the
// program covers (a floating dock, a dialog), moving aside as such windows
// open, close, move or change size, and wrap, at blanks, only where no part
// as wide as their lines is left (a window narrower than a toast).
class HintLayout : public QVBoxLayout
{
    Q_OBJECT
public:
    explicit HintLayout(QWidget *widget);
    ~HintLayout() override;

    // Shows a hint of the kind (0 blue, 1 orange, 2 pulsing red, 3 white) for
    // showTime ms (0 = until removeHint) with the background reaching maxAlpha.
    // Returns null when the layout serves no widget.
    HintLabel *addHint(const QString &text, int kind, int showTime, int maxAlpha);

    // Live hints in the order they were added.
    QList<HintLabel *> hints() const { return m_hints; }

    // A strip across the window's foot (on the screen; null: none) that the
    // toasts keep above, whether what stands there shows or not, as the
    // windows over the map do (the important notice's band).
    void setFootStrip(std::function<QRect()> strip);

    // The widget's size or place changed: the toasts stand anew.
    void setGeometry(const QRect &rect) override;

    // The part of bounds (the room the toasts may take: the window's width
    // at the map's height) that a stack of toasts takes where covers
    // (windows over it) leave room: of the free parts at least least wide
    // and as tall as the stack is at that width (heightAt, for widths up to
    // wanted), the one that wraps the stack least, then one whose stack (see
    // columnIn) stands over the map as wholly as the map's width allows, else
    // one where it is centred over the map, then the lowest, then the one
    // whose stack covers more of the map, then the biggest. Where no part has
    // that room, the biggest free part; where nothing is free, the whole of
    // bounds.
    static QRect clearPart(const QRect &bounds, const QRect &map, const QList<QRect> &covers, int wanted, int least,
                           const std::function<int(int)> &heightAt);
    // The column a stack wanted wide takes in part: as wide as it wants and
    // the part allows, centred on the part of the map within part (on part,
    // where none of the map is), moved back within part where it overhangs.
    static QRect columnIn(const QRect &part, const QRect &map, int wanted);

public slots:
    // Fades the hint out; a hint that has already gone is ignored.
    void removeHint(HintLabel *label);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The part of part's width that lies over the map, or all of it where
    // none does: what a stack in part is centred on.
    static QRect centringSpan(const QRect &part, const QRect &map);
    // Stands the toasts where they belong now.
    void placeHints();
    bool isHint(const QObject *object) const;
    // The stack's height at that width, its margins included.
    int stackHeight(int width) const;
    // The frames of the program's other windows over bounds, in the
    // coordinates of the widget's window (host).
    QList<QRect> coveringWindows(const QWidget *host, const QRect &bounds) const;
    // Keeps the toasts above the other children of the window (the docks).
    void raiseHints(QWidget *host);
    // Watches the program's windows while any toast is shown.
    void watchWindows();
    void scheduleRelayout();

    QPointer<QWidget> m_widget;
    std::function<QRect()> m_footStrip;
    QList<HintLabel *> m_hints;
    bool m_watching = false;
    bool m_relayoutScheduled = false;
};
