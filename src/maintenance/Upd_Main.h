#pragma once

#include "AppPaths.h"

#include <QDialog>

class QLineEdit;

/** The maintenance program's only window. */
class Tfrm_Upd_Main : public QDialog
{
    Q_OBJECT

public:
    explicit Tfrm_Upd_Main(const AppPaths& paths = AppPaths::current(), QWidget* parent = nullptr);

    QLineEdit* Edit1 = nullptr;

private:
    AppPaths m_paths;
};
