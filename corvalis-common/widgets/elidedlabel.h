#pragma once

#include <QFrame>
#include <QString>
#include <QStringList>

// Plain text in a fixed number of lines, wrapped at words, the last line
// ending in "…" where the text is longer than the lines hold. Its height is
// always those lines, whatever the text, so that what stands around it keeps
// its place from one text to the next. Texts from outside are shown as they
// are, never as rich text.
class ElidedLabel : public QFrame
{
    Q_OBJECT

public:
    explicit ElidedLabel(int lines = 1, QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const { return m_text; }
    // The lines as drawn now, the last one elided where the text goes on.
    QStringList shownLines() const { return m_shown; }
    bool isElided() const { return m_elided; }
    int lines() const { return m_lines; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // A tool tip that shows the text as it is (line breaks kept, nothing
    // read as markup).
    static QString plainToolTip(const QString &text);

signals:
    // The text no longer fits, or fits again.
    void elidedChanged(bool elided);

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void relayout();

    QString m_text;
    QStringList m_shown;
    int m_lines = 1;
    bool m_elided = false;
};
