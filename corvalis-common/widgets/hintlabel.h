#pragma once

#include <QLabel>

#include <memory>

class QTextLayout;
class QTimeLine;

// One toast over the map: fades in, stays for its show time (0 = until
// startClosing) and fades out, then deletes itself. Kind 2 pulses in red a few
// times, then stays red until removed. Where it stands is its HintLayout's
// to say. It shows a few lines at most: a longer text (a server's error, say)
// is cut, ends in "…" and goes to the log whole. Its text is laid out once for
// each width it is asked about, however often the toasts around it move.
class HintLabel : public QLabel
{
    Q_OBJECT
public:
    // widget: the widget it is shown on (its parent).
    HintLabel(QWidget *widget, const QString &text, int kind, int showTime, int maxAlpha);
    ~HintLabel() override;

    // The most a toast shows of its text: this many characters on this many
    // lines of the text (its line breaks), and "…" where there was more.
    static constexpr int MaxShownChars = 400;
    static constexpr int MaxShownLines = 6;
    // What a toast shows of text.
    static QString shownText(const QString &text);

    // Shows another text: cut as above, laid out anew.
    void setHintText(const QString &text);
    // Its text came this many times: shown after it as "(×count)" from 2 on,
    // whatever was cut of the text.
    void setRepeatCount(int count);
    int repeatCount() const { return m_repeatCount; }
    // The text as it was given, before it was cut.
    QString fullText() const { return m_fullText; }
    // Fading out or asked to close: soon gone.
    bool isClosing() const;

    // The room between the text and the toast's edges.
    static constexpr int HorizontalPadding = 25;
    static constexpr int VerticalPadding = 5;
    // The height of a toast of one line.
    static int oneLineHeight();

    // Its text on one line with the padding. A narrower toast wraps it at
    // blanks; only a word wider than the whole line is broken within, after
    // its separators where it has them (a file name with its folder), else
    // where the line ends, so that all of it is read.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // The least width that breaks none of its words (its widest word and
    // the padding).
    int leastWidth() const;
    // The lines of its text as it shows them at its present width.
    QStringList shownLines() const;
    // How many times its text was laid out (tests: once for each width).
    int layoutCount() const;

    int kind() const { return m_kind; }
    int showTime() const { return m_showTime; }

    // Shortens the fade and pulse durations of labels created afterwards (tests only).
    static void setDurationsForTest(int fadeMs, int pulseMs);

signals:
    // Its text changed (setHintText): its size may have too.
    void hintTextChanged();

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
    struct Layouts;
    void applyKind();
    // Shows text (cut, with the repeat count), the whole of it in the log
    // where it is cut and logged is true.
    void takeText(const QString &text, bool logged);
    // The text laid out in lines of at most width pixels (the text's own
    // lines for QWIDGETSIZE_MAX), from the cache where it was laid out at
    // that width before; its height in *height.
    const QTextLayout &laidOut(int width, int *height = nullptr) const;

    std::unique_ptr<Layouts> m_layouts;
    QString m_fullText;
    int m_repeatCount = 1;
    int m_kind;
    int m_showTime;
    float m_maxAlpha;
    const float m_textAlpha = 2.55f;
    QString m_template;
    int m_pulseFrame = -1;
    QTimeLine *m_timeLine = nullptr;
    bool m_closeRequested = false;
};
