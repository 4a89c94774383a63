#include "widgets/hintlayout.h"

#include "widgets/hintlabel.h"

HintLayout::HintLayout(QWidget *widget)
    : m_widget(widget)
{
    addSpacerItem(new QSpacerItem(10, 10, QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding));
}

HintLabel *HintLayout::addHint(const QString &text, int kind, int showTime, int maxAlpha)
{
    if (!m_widget)
        return nullptr;
    auto *label = new HintLabel(m_widget, text, kind, showTime, maxAlpha);
    connect(label, &QObject::destroyed, this, [this, label] { m_hints.removeAll(label); });
    m_hints.append(label);
    label->show();
    return label;
}

void HintLayout::removeHint(HintLabel *label)
{
    // Only compared, never dereferenced, until it is known to be alive.
    if (m_hints.contains(label))
        label->startClosing();
}
