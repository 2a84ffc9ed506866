#pragma once

#include <QPlainTextEdit>

/**
 * The newsletter's plain-text editor: 13-pixel Courier New, word wrap, a gutter with line numbers (three digits
 * wide at least), the line under the caret on light yellow, the selection on grey, undo.
 */
class NewsletterEditor : public QPlainTextEdit
{
    Q_OBJECT

public:
    static inline const QColor CurrentLineColor { 255, 255, 193 };

    explicit NewsletterEditor(QWidget* parent = nullptr);

    int gutterWidth() const;
    /** The gutter widget, for tests and for painting. */
    QWidget* gutter() const { return m_gutter; }
    void paintGutter(QPaintEvent* event);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateGutterWidth();
    void updateGutter(const QRect& rect, int dy);
    void highlightCurrentLine();

    QWidget* m_gutter = nullptr;
    QFont m_gutterFont;
};
