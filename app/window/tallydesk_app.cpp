#include "app/window/tallydesk_app.h"

#include <QWidget>

#include "app/window/main_dialog.h"
#include "app/window/program_settings.h"
#include "app/window/single_instance.h"

BOOL CMytallydeskApp::InitInstance() {
    AfxEnableControlContainer();
    // A second copy with the same settings file would save its counters
    // over the first one's: it calls the first one's window forward, says
    // so and ends before anything is read or written.
    const std::string settingsFile = ProgramSettingsFile();
    InstanceLock lock(settingsFile);
    if (!lock.Take()) {
        lock.CallHolderForward();
        AfxMessageBox(AlreadyRunningMessage(settingsFile), MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }
    CMytallydeskDlg dlg;
    // Why the lock beside the settings file could not be used, for the pane.
    if (!lock.Note().empty()) dlg.NoteAtStart(lock.Note());
    lock.OnCalled([&dlg] {
        QWidget* window = dlg.Widget();
        if (window == nullptr) return;
        if (window->isMinimized()) window->showNormal();
        window->raise();
        window->activateWindow();
    });
    m_pMainWnd = &dlg;
    dlg.DoModal();  // its result does not matter: the program ends either way
    m_pMainWnd = nullptr;
    // FALSE: the framework ends the program instead of running a message loop.
    return FALSE;
}
