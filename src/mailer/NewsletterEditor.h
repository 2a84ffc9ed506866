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

    /**
     * The text exactly as it stands, lines ending in "\n". Unlike toPlainText(), which turns non-breaking
     * spaces into plain ones, every character is kept: this is what is saved and sent.
     */
    QString text() const;

    int gutterWidth() const;
    /** The gutter widget, for tests and for painting. */
    QWidget* gutter() const { return m_gutter; }
    void paintGutter(QPaintEvent* event);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void updateGutterWidth();
    void updateGutter(const QRect& rect, int dy);
    void highlightCurrentLine();

    QWidget* m_gutter = nullptr;
    QFont m_gutterFont;
};
