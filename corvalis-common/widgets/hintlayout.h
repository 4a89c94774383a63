#pragma once

#include <QList>
#include <QPointer>
#include <QVBoxLayout>

class HintLabel;

// The stack of toasts at the bottom of the widget it serves (the map view).
class HintLayout : public QVBoxLayout
{
    Q_OBJECT
public:
    explicit HintLayout(QWidget *widget);

    // Shows a hint of the kind (0 blue, 1 orange, 2 pulsing red, 3 white) for
    // showTime ms (0 = until removeHint) with the background reaching maxAlpha.
    // Returns null when the layout serves no widget.
    HintLabel *addHint(const QString &text, int kind, int showTime, int maxAlpha);

    // Live hints in the order they were added.
    QList<HintLabel *> hints() const { return m_hints; }

public slots:
    // Fades the hint out; a hint that has already gone is ignored.
    void removeHint(HintLabel *label);

private:
    QPointer<QWidget> m_widget;
    QList<HintLabel *> m_hints;
};
