// The dialog's top-level widget (framework internal).
#pragma once

#include <QWidget>

class CDialog;

// The dialog's top-level window: hands keys, the close request and painting
// to its CDialog.
class DialogWindow : public QWidget {
  public:
    DialogWindow(CDialog* dialog, QWidget* owner, Qt::WindowFlags flags)
        : QWidget(owner, flags), dialog_(dialog) {}
    void Detach() { dialog_ = nullptr; }
    bool eventFilter(QObject* watched, QEvent* event) override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    CDialog* dialog_;
};
