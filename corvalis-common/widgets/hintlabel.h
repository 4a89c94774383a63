#pragma once

#include <QLabel>

class QTextLayout;
class QTimeLine;

// One toast over the map: fades in, stays for its show time (0 = until
// startClosing) and fades out, then deletes itself. Kind 2 pulses in red a few
// times, then stays red until removed. Where it stands is its HintLayout's
// to say.
class HintLabel : public QLabel
{
    Q_OBJECT
public:
    // widget: the widget it is shown on (its parent).
    HintLabel(QWidget *widget, const QString &text, int kind, int showTime, int maxAlpha);

    // The room between the text and the toast's edges.
    static constexpr int HorizontalPadding = 25;
    static constexpr int VerticalPadding = 5;

    // Its text on one line with the padding. A narrower toast wraps it at
    // blanks; only a word wider than the whole line is broken within, after
    // its separators where it has them (a file name with its folder), else
    // where the line ends, so that all of it is read.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // The lines of its text as it shows them at its present width.
    QStringList shownLines() const;

    int kind() const { return m_kind; }
    int showTime() const { return m_showTime; }

    // Shortens the fade and pulse durations of labels created afterwards (tests only).
    static void setDurationsForTest(int fadeMs, int pulseMs);

public slots:
    void show();
    void startClosing();

protected:
    void paintEvent(QPaintEvent *event) override;

private slots:
    void animationFrame(int frame);
    void waitShowTime();
    void close();

private:
    void applyKind();
    // The text laid out in lines of at most width pixels; returns its height.
    int layOut(QTextLayout &layout, int width) const;

    int m_kind;
    int m_showTime;
    float m_maxAlpha;
    const float m_textAlpha = 2.55f;
    QString m_template;
    int m_pulseFrame = -1;
    QTimeLine *m_timeLine = nullptr;
    bool m_closeRequested = false;
};
