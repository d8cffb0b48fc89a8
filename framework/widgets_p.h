// The dialog's top-level widget and the timer hold (framework internal).
#pragma once

#include <QWidget>

class CDialog;

// While above zero, window timer ticks are not handled (they fold into the
// next one): drawing a window at once must not run a capture tick.
int& TimerHoldDepth();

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
