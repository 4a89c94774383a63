#pragma once

#include <QList>
#include <QPointer>
#include <QRect>
#include <QVBoxLayout>

#include <functional>

class HintLabel;

// The stack of toasts at the bottom of the widget it serves (the map area),
// the newest lowest, each as wide as its text and padding where the map has
// that room, else wrapped at blanks within the map. The toasts are children
// of the widget's window, not items of this layout: they keep to the part of
// the map that no other window of the program covers (a floating dock, a
// dialog), moving aside as such windows open, close, move or change size,
// and always within the map's height above the window's foot strip
// (setFootStrip), so never over what the window holds above or below the map
// (its foot band, its bars). Where no part of the map holds them (a map
// narrower than a word, or covered), they stand beside it over the window, on
// a part that shows nothing to be read (setReadParts: not over the rows,
// controls and texts of the docks), centred on the map where they can; only
// where there is no such part do they cover what the docks show.
class HintLayout : public QVBoxLayout
{
    Q_OBJECT
public:
    explicit HintLayout(QWidget *widget);
    ~HintLayout() override;

    // A free part narrower than this is not worth wrapping the toasts in
    // where another part holds them.
    static constexpr int LeastToastWidth = 240;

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

    // What the window shows to be read or acted on beside the map (the
    // docks' rows, controls and texts), on the screen (null: nothing): a
    // toast that no part of the map holds keeps off it.
    void setReadParts(std::function<QList<QRect>()> parts);

    // The height a stack of this many one-line toasts takes, its margins
    // included.
    int stripHeight(int rows) const;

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
    // The part clearPart chooses where some part has that room; null where
    // none has.
    static QRect fittingPart(const QRect &bounds, const QRect &map, const QList<QRect> &covers, int wanted, int least,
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
    // The read parts (setReadParts) within bounds, in host's coordinates.
    QList<QRect> readParts(const QWidget *host, const QRect &bounds) const;
    // The part of bounds that holds the stack, see placeHints: wanted wide
    // with its margins, its words unbroken at unbroken (without them).
    QRect standingPart(const QWidget *host, const QRect &bounds, const QRect &map, int wanted, int unbroken) const;
    // Keeps the toasts above the other children of the window (the docks).
    void raiseHints(QWidget *host);
    // Watches the program's windows while any toast is shown.
    void watchWindows();
    void scheduleRelayout();

    QPointer<QWidget> m_widget;
    std::function<QRect()> m_footStrip;
    std::function<QList<QRect>()> m_readParts;
    QList<HintLabel *> m_hints;
    bool m_watching = false;
    bool m_relayoutScheduled = false;
};
