#pragma once

#include <QLabel>

// A label of plain text that a long text never widens: it wraps the text at
// words within the width its layout gives it. A word wider than the label
// is cut at its edge; the whole text is then the label's tool tip.
class WrapLabel : public QLabel
{
    Q_OBJECT

public:
    explicit WrapLabel(QWidget *parent = nullptr);

    // Some of the text does not show at the label's present size.
    bool isCut() const;

    // As wide as the longest word at most, and at most a few characters:
    // the text asks for height, not width.
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
};
