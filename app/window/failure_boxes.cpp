/*
 * Keeps failure boxes to one at a time on the window's thread, with their shared state in the
 * static Boxes record. ShowFailureBox chooses by thread: the window's thread shows the box at
 * once, a device call's thread blocks until the window's thread has shown it, and any other thread
 * queues ShowLater, which waits until no device call runs. Reports met while a box is open or
 * waiting go to standard error.
 */
#include "app/window/failure_boxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <cstdio>

#include "app/window/off_thread_device_calls.h"
#include "framework/seams.h"

namespace {

// How often a waiting box looks again whether the device call is over.
constexpr int kRetryMs = 20;

// The window's thread only.
struct FailureBoxState {
    bool open = false;
    std::string openText;
    bool waiting = false;
    std::string waitingText;
    std::string waitingCaption;
};

FailureBoxState& Boxes() {
    static FailureBoxState state;
    return state;
}

void ToStandardError(const std::string& text, const std::string& caption) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);
}

void ShowNow(const std::string& text, const std::string& caption) {
    FailureBoxState& boxes = Boxes();
    if (boxes.open) {
        ToStandardError(text, caption);
        return;
    }
    boxes.open = true;
    boxes.openText = text;
    // open stays true for the whole modal Show, so a report made meanwhile goes to standard error
    // instead of opening a second box.
    Seam<MessageBoxService>::Get().Show(nullptr, text, caption, MB_OK | MB_ICONHAND);
    boxes.open = false;
    boxes.openText.clear();
}

void ShowWaitingWhenFree() {
    FailureBoxState& boxes = Boxes();
    if (!boxes.waiting) return;  // dropped: the machine is back
    if (DeviceCallUnderWay()) {
        // Checks again after 20 ms; waiting stays set meanwhile, so later reports still go to
        // standard error.
        QTimer::singleShot(kRetryMs, QCoreApplication::instance(), &ShowWaitingWhenFree);
        return;
    }
    boxes.waiting = false;
    ShowNow(boxes.waitingText, boxes.waitingCaption);
}

void ShowLater(const std::string& text, const std::string& caption) {
    FailureBoxState& boxes = Boxes();
    if (boxes.open || boxes.waiting) {
        ToStandardError(text, caption);
        return;
    }
    boxes.waiting = true;
    boxes.waitingText = text;
    boxes.waitingCaption = caption;
    ShowWaitingWhenFree();
}

}  // namespace

void ShowFailureBox(const std::string& text, const std::string& caption) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        ToStandardError(text, caption);
        return;
    }
    if (QThread::currentThread() == app->thread()) {
        ShowNow(text, caption);
    } else if (OnDeviceCallThread()) {
        // The device call's thread blocks until the box has been shown and dismissed on the
        // window's thread.
        QMetaObject::invokeMethod(
            app, [text, caption] { ShowNow(text, caption); }, Qt::BlockingQueuedConnection);
    } else {
        QMetaObject::invokeMethod(
            app, [text, caption] { ShowLater(text, caption); }, Qt::QueuedConnection);
    }
}

void CloseFailureBox() {
    FailureBoxState& boxes = Boxes();
    boxes.waiting = false;
    if (!boxes.open) return;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        // Matched on text, so only the box ShowNow opened is closed, not other visible message
        // boxes.
        if (box != nullptr && box->isVisible() && box->text().toStdString() == boxes.openText)
            box->done(QMessageBox::Ok);
    }
}
