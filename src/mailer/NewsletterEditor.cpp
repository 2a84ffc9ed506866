#include "NewsletterEditor.h"

NewsletterEditor::NewsletterEditor(QWidget* parent)
    : QPlainTextEdit(parent)
{
}
