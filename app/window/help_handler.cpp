// The Help button: the operator's guide in the desktop's own viewer for
// Markdown (or text), found where the package or the build tree puts it
// (app/operator_guide.h).
#include <QDesktopServices>
#include <QUrl>

#include "app/operator_guide.h"
#include "app/window/main_dialog.h"
#include "framework/seams.h"

void CMytallydeskDlg::OnHelp() {
    const std::string guide = FindOperatorGuide(GetProgramFolder());
    if (guide.empty()) {
        std::string places;
        for (const std::string& place : OperatorGuideCandidates(GetProgramFolder()))
            places += "\n" + place;
        MessageBox("The operator's guide was not found. It was looked for in:" + places +
                   "\n\nThe tallydesk package installs it; in a build tree, build the program "
                   "again.");
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(guide))))
        MessageBox("No program to show the operator's guide could be started. Open it by hand:\n" +
                   guide);
}
