#pragma once

#include <QDialog>

namespace zrn::ftp {

class TFFtpWindow : public QDialog
{
    Q_OBJECT

public:
    explicit TFFtpWindow(QWidget *parent = nullptr);
};

} // namespace zrn::ftp
