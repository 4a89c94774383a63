#pragma once

#include <QLabel>
#include <QPointer>

class QLayout;
class QTimeLine;

// One toast over the map: fades in, stays for its show time (0 = until
// startClosing) and fades out, then deletes itself. Kind 2 pulses in red a few
// times, then stays red until removed.
class HintLabel : public QLabel
{
    Q_OBJECT
public:
    HintLabel(QWidget *widget, const QString &text, int kind, int showTime, int maxAlpha);

    // The room between the text and the toast's edges.
    static constexpr int HorizontalPadding = 25;
    static constexpr int VerticalPadding = 5;

    // Its text on one line with the padding; a narrower place wraps it.
    QSize sizeHint() const override;

    int kind() const { return m_kind; }
    int showTime() const { return m_showTime; }

    // Shortens the fade and pulse durations of labels created afterwards (tests only).
    static void setDurationsForTest(int fadeMs, int pulseMs);

public slots:
    void show();
    void startClosing();

private slots:
    void animationFrame(int frame);
    void waitShowTime();
    void close();

private:
    void applyKind();

    QPointer<QWidget> m_widget;
    QPointer<QLayout> m_layout;
    int m_kind;
    int m_showTime;
    float m_maxAlpha;
    const float m_textAlpha = 2.55f;
    QString m_template;
    int m_pulseFrame = -1;
    QTimeLine *m_timeLine = nullptr;
    bool m_closeRequested = false;
};
