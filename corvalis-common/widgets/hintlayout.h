#pragma once

#include <QList>
#include <QPointer>
#include <QRect>
#include <QVBoxLayout>

#include <functional>

class HintLabel;

// The stack of toasts at the bottom of the widget it serves (the map view),
// in the part of it that no other window of the program covers (a floating
// dock, a dialog): the stack moves aside as
// such windows open, close, move or change size, and wraps where that part
// is narrower than its lines.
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

    // Lays the toasts out in the part of rect that no window covers.
    void setGeometry(const QRect &rect) override;

    // The part of area that a stack of toasts takes where covers (windows
    // over it) leave room: the lowest free part at least least wide and as
    // tall as the stack is at that width (heightAt, for widths up to
    // wanted); of those the one that wraps the stack least, then the
    // biggest. Where no part has that room, the biggest free part; where
    // nothing is free, the whole area.
    static QRect clearPart(const QRect &area, const QList<QRect> &covers, int wanted, int least,
                           const std::function<int(int)> &heightAt);

public slots:
    // Fades the hint out; a hint that has already gone is ignored.
    void removeHint(HintLabel *label);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The frames of the program's other windows shown over the widget, in
    // its coordinates.
    QList<QRect> coveringWindows() const;
    // Watches the program's windows while any toast is shown.
    void watchWindows();
    void scheduleRelayout();

    QPointer<QWidget> m_widget;
    QList<HintLabel *> m_hints;
    bool m_watching = false;
    bool m_relayoutScheduled = false;
};
