#pragma once

#include <QLabel>

// Why the field above it is refused, in red, on the room of a fixed number
// of lines that it holds whether it shows or not, so that no field below it
// moves when a reason comes or goes. A reason too long for that room (the
// server names the object in the way, whose name may be long) is shortened
// before its last word, keeping as much of how it begins as fits (what is
// refused and the name's beginning) and how it ends; the whole of it is at
// hand in the tool tip.
class ReasonLabel : public QLabel
{
    Q_OBJECT
public:
    // lines: the room it holds, in lines of its font.
    explicit ReasonLabel(int lines, QWidget *parent = nullptr);
    int lines() const { return m_lines; }

    // Shows the reason, or hides the label when it is empty.
    void setReason(const QString &reason);
    // The whole reason, as given.
    QString reason() const;
    // The text shown is shorter than the reason.
    bool isShortened() const;

    // The reserved lines, whatever the text: the layout never gives the
    // label more or less room for a longer or shorter reason.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    int reservedHeight() const;
    bool fits(const QString &text) const;
    // The reason's first kept characters (cut between words where it can
    // be), an ellipsis and its last word.
    QString shortened(int kept) const;
    // The reason, shortened as little as the label's room asks.
    void fit();

    int m_lines;
    QString m_reason;
};
