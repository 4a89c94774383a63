#pragma once

#include <QLabel>

// A label of plain text that a long text never widens: the text wraps at
// words within the width its layout gives the label. A word wider than that
// (a name without blanks) is shortened in its middle, and the whole text is
// then the label's tool tip.
class WrapLabel : public QLabel
{
    Q_OBJECT

public:
    explicit WrapLabel(QWidget *parent = nullptr);

    // The text as given; text() is what the label shows of it.
    QString wholeText() const;
    bool isShortened() const;

    // As wide as its longest word at most, and at most a few characters:
    // the text asks for height, not width.
    QSize minimumSizeHint() const override;

public slots:
    void setWholeText(const QString &text);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // The whole text, with each piece between two places where a line may
    // break shortened to the label's width.
    void fit();

    QString m_whole;
};
