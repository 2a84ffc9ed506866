#pragma once

#include <QPlainTextEdit>

/** The newsletter's plain-text editor. */
class NewsletterEditor : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit NewsletterEditor(QWidget* parent = nullptr);
};
