// The Help button: the operator's guide in the program's own Help window
// (app/window/guide_viewer.h), found where the package or the build tree
// puts it (app/operator_guide.h). Pressed again, the open window comes
// forward instead of a second one.
#include "app/operator_guide.h"
#include "app/window/guide_viewer.h"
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
    auto* viewer = Widget()->findChild<GuideViewer*>(QString(), Qt::FindDirectChildrenOnly);
    if (viewer == nullptr) {
        viewer = new GuideViewer(QString::fromStdString(guide), Widget());
        viewer->setAttribute(Qt::WA_DeleteOnClose);
    }
    viewer->show();
    viewer->raise();
    viewer->activateWindow();
}
