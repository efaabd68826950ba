#pragma once

#include <QDialog>

namespace zrn::settings {

class TZrn_optd : public QDialog
{
    Q_OBJECT

public:
    explicit TZrn_optd(QWidget *parent = nullptr);
};

} // namespace zrn::settings
