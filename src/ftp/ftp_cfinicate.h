#pragma once

#include <QDialog>

namespace zrn::ftp {

class TFCFIndicate : public QDialog
{
    Q_OBJECT

public:
    explicit TFCFIndicate(QWidget *parent = nullptr);
};

} // namespace zrn::ftp
