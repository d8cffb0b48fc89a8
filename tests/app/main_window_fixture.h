// A fresh main window per test, with every seam installed: scripted message
// boxes and file dialogs, a fixed clock (10 August 2014, 09:05:12), a
// temporary program folder holding the logo, and a stand-in machine
// (tests/support/fake_device.h).
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "app/window/device_calls.h"
#include "app/window/main_dialog.h"
#include "framework/testing/scripted.h"
#include "tests/support/fake_device.h"
#include "tests/support/temp_program_location.h"

using tallytest::FakeDevice;

class MainWindowTest : public ::testing::Test {
  protected:
    MainWindowTest() {
        std::filesystem::copy_file(TALLY_LOGO_FILE, location.Folder() + "NRV_LOGO.bmp");
    }

    // Runs the window modally; script runs once the modal loop is going. A
    // guard ends a window that a broken test would leave open.
    int RunModal(CMytallydeskDlg& dlg, std::function<void()> script) {
        // The script runs once the window's own loop runs: events processed
        // earlier (a wait during start-up, or while a window that failed to
        // start closes) must not run it in a window that never opened.
        // Held here only: a retry still queued after DoModal returns finds
        // it gone and does nothing.
        auto start = std::make_shared<std::function<void()>>();
        std::weak_ptr<std::function<void()>> retry = start;
        *start = [&dlg, script, retry] {
            if (dlg.HasEnded()) return;
            if (!dlg.IsModalLoopRunning()) {
                QTimer::singleShot(1, [retry] {
                    if (auto again = retry.lock()) (*again)();
                });
                return;
            }
            scriptRan = true;
            if (script) script();
        };
        QTimer::singleShot(0, [retry] {
            if (auto first = retry.lock()) (*first)();
        });
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [&dlg] {
            ADD_FAILURE() << "window still open";
            dlg.EndDialog(-99);
        });
        guard.start(20000);
        return dlg.DoModal();
    }

    std::string Settings() const { return location.Read("tallydesk.ini").value_or("<none>"); }

    static inline bool scriptRan = false;
    ScriptedDialogs dialogs;
    TempProgramLocation location{"tallydesk"};
    FixedClock clock{2014, 8, 10, 9, 5, 12};
    FakeDevice device;
    ScopedSeam<MessageBoxService> boxes{&dialogs};
    ScopedSeam<FileDialogService> files{&dialogs};
    ScopedSeam<ProgramLocation> where{&location};
    ScopedSeam<Clock> now{&clock};
    ScopedSeam<DeviceCalls> machine{&device};
};
