/*
 * Provides the newsletter's plain-text editor, with a line-number gutter that is a child widget
 * drawn by the editor itself. The editor reserves a left viewport margin as wide as gutterWidth
 * and keeps the gutter over that margin. updateRequest scrolls or repaints the gutter, and a
 * change in the number of blocks recomputes the margin. The caret's line is marked with an extra
 * selection. text() returns the raw document text with plain line feeds.
 */
#include "NewsletterEditor.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>

namespace {

// A child widget that sizes itself from gutterWidth and hands its painting back to the editor.
class Gutter : public QWidget
{
public:
    explicit Gutter(NewsletterEditor* editor)
        : QWidget(editor)
        , m_editor(editor)
    {
        setObjectName(QStringLiteral("SynEdit1Gutter"));
    }
    QSize sizeHint() const override { return QSize(m_editor->gutterWidth(), 0); }

protected:
    void paintEvent(QPaintEvent* event) override { m_editor->paintGutter(event); }

private:
    NewsletterEditor* m_editor;
};

} // namespace

NewsletterEditor::NewsletterEditor(QWidget* parent)
    : QPlainTextEdit(parent)
{
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::TypeWriter);
    font.setPixelSize(13);
    setFont(font);
    m_gutterFont = font;
    // The gutter uses the same family one size smaller.
    m_gutterFont.setPixelSize(11);

    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Lines wrap at the widget's width, so horizontal scrolling is never needed.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QPalette p = palette();
    p.setColor(QPalette::Highlight, QColor(192, 192, 192));
    p.setColor(QPalette::HighlightedText, Qt::black);
    setPalette(p);

    m_gutter = new Gutter(this);
    connect(this, &QPlainTextEdit::blockCountChanged, this, &NewsletterEditor::updateGutterWidth);
    connect(this, &QPlainTextEdit::updateRequest, this, &NewsletterEditor::updateGutter);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &NewsletterEditor::highlightCurrentLine);
    // Called once here so the margin is reserved before the first show, when no block count change
    // has yet been signalled.
    updateGutterWidth();
    highlightCurrentLine();
}

QString NewsletterEditor::text() const
{
    // The raw text holds every character as typed; blocks are separated by the paragraph separator.
    QString raw = document()->toRawText();
    // Blocks "ab" and "cd" come back as "ab\ncd".
    raw.replace(QChar::ParagraphSeparator, u'\n');
    return raw;
}

void NewsletterEditor::keyPressEvent(QKeyEvent* event)
{
    // Shift+Enter would insert a Unicode line separator, which a plain text file and a mail do not know: it
    // starts a new line as Enter does.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && event->modifiers().testFlag(Qt::ShiftModifier)) {
        QKeyEvent plain(event->type(), event->key(), event->modifiers() & ~Qt::ShiftModifier, event->text(),
            event->isAutoRepeat(), ushort(event->count()));
        QPlainTextEdit::keyPressEvent(&plain);
        // The acceptance of the rewritten event is copied back so that it propagates the way the
        // original would.
        event->setAccepted(plain.isAccepted());
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

int NewsletterEditor::gutterWidth() const
{
    int digits = 1;
    // Counts the digits of the block count: 1234 gives 4, so the width is 8 plus four digit
    // widths, while 5 blocks still give the minimum of 3 digits.
    for (int max = qMax(1, blockCount()); max >= 10; max /= 10)
        ++digits;
    digits = qMax(3, digits);
    return 8 + QFontMetrics(m_gutterFont).horizontalAdvance(QLatin1Char('9')) * digits;
}

void NewsletterEditor::updateGutterWidth()
{
    setViewportMargins(gutterWidth(), 0, 0, 0);
}

void NewsletterEditor::updateGutter(const QRect& rect, int dy)
{
    // On scroll the gutter's pixels are moved with the text; otherwise only the strip that changed
    // is repainted.
    if (dy)
        m_gutter->scroll(0, dy);
    else
        m_gutter->update(0, rect.y(), m_gutter->width(), rect.height());
    if (rect.contains(viewport()->rect()))
        updateGutterWidth();
}

void NewsletterEditor::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    const QRect cr = contentsRect();
    // Covers the margin reserved by setViewportMargins at the left of the contents.
    m_gutter->setGeometry(QRect(cr.left(), cr.top(), gutterWidth(), cr.height()));
}

void NewsletterEditor::highlightCurrentLine()
{
    QTextEdit::ExtraSelection line;
    line.format.setBackground(CurrentLineColor);
    // The whole width of the line is painted, not only its characters; the cleared selection keeps
    // the mark to the caret's line.
    line.format.setProperty(QTextFormat::FullWidthSelection, true);
    line.cursor = textCursor();
    line.cursor.clearSelection();
    // Replaces every extra selection with this one mark.
    setExtraSelections({ line });
}

void NewsletterEditor::paintGutter(QPaintEvent* event)
{
    QPainter painter(m_gutter);
    painter.fillRect(event->rect(), palette().color(QPalette::Window));
    painter.setFont(m_gutterFont);
    painter.setPen(palette().color(QPalette::WindowText));
    QTextBlock block = firstVisibleBlock();
    int number = block.blockNumber();
    int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
    int bottom = top + qRound(blockBoundingRect(block).height());
    // Numbers are placed in a strip as high as one line of the editor's font at the top of each
    // block, so a wrapped block shows its number only on its first visual line.
    const int lineHeight = fontMetrics().height();
    // The loop walks blocks from the first visible one and stops below the repainted area; numbers
    // are shown one-based.
    while (block.isValid() && top <= event->rect().bottom()) {
        if (block.isVisible() && bottom >= event->rect().top())
            painter.drawText(0, top, m_gutter->width() - 4, lineHeight, Qt::AlignRight | Qt::AlignVCenter,
                QString::number(number + 1));
        block = block.next();
        top = bottom;
        bottom = top + qRound(blockBoundingRect(block).height());
        ++number;
    }
}
