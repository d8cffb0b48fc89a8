/*
 * Provides the application object and the framework's global helpers on top of Qt. Constructing a
 * CWinApp records it as the object AfxGetApp returns. Run creates the Qt application when none
 * exists, starts the control map, calls InitInstance and enters the event loop only if
 * InitInstance returned nonzero. Strings and icons live in id-keyed tables that the register calls
 * fill and the load calls read; unknown ids give a blank string or a null icon.
 */
#include "framework/app.h"

#include <QApplication>
#include <QImage>
#include <map>
#include <memory>

#include "framework/control_map.h"
#include "framework/regular_file.h"
#include "framework/seams.h"

namespace {

CWinApp* g_app = nullptr;

std::map<UINT, std::string>& Strings() {
    static std::map<UINT, std::string> strings;
    return strings;
}

std::map<UINT, QIcon (*)()>& Icons() {
    static std::map<UINT, QIcon (*)()> icons;
    return icons;
}

}  // namespace

CWinApp::CWinApp() { g_app = this; }

CWinApp::~CWinApp() {
    // Cleared only while it still points here, so destroying an older object does not unset a
    // newer one.
    if (g_app == this) g_app = nullptr;
}

int CWinApp::Run(int argc, char** argv) {
    std::unique_ptr<QApplication> own;
    // own holds the application only when Run made it, and destroys it when Run returns; an
    // instance that already exists is left alone.
    if (!QApplication::instance()) own = std::make_unique<QApplication>(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // Comes after the application exists, since the control map needs the instance to hang its
    // timer on.
    StartControlMapIfAsked();
    if (!InitInstance()) return 0;
    return QApplication::exec();
}

HICON CWinApp::LoadIcon(UINT id) const { return AfxLoadIcon(id); }

CWinApp* AfxGetApp() { return g_app; }

std::string AfxGetAppName() { return GetProgramBaseName(); }

int AfxMessageBox(const std::string& text, UINT type) {
    QWidget* owner = QApplication::activeWindow();
    // With no active window, the main window owns the box; the owner can still be null.
    if (!owner && g_app && g_app->m_pMainWnd) owner = g_app->m_pMainWnd->Widget();
    return Seam<MessageBoxService>::Get().Show(owner, text, AfxGetAppName(), type);
}

void AfxEnableControlContainer() {}

void AfxRegisterString(UINT id, const std::string& text) { Strings()[id] = text; }

std::string AfxLoadString(UINT id) {
    const auto it = Strings().find(id);
    return it == Strings().end() ? std::string() : it->second;
}

void AfxRegisterIcon(UINT id, QIcon (*make)()) { Icons()[id] = make; }

HICON AfxLoadIcon(UINT id) {
    const auto it = Icons().find(id);
    return it == Icons().end() || !it->second ? QIcon() : it->second();
}

HBITMAP AfxLoadBitmapFile(const std::string& path, int cx, int cy) {
    // Read through the plain-file check first: a FIFO in the picture's place
    // would block the window's start for good, and a picture file is never
    // near this size.
    constexpr std::size_t kMaxPictureBytes = 16 * 1024 * 1024;
    std::string bytes;
    if (path.empty() || !ReadRegularFile(path, kMaxPictureBytes, &bytes)) return HBITMAP();
    QImage image;
    if (!image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()),
                            static_cast<int>(bytes.size())))
        return HBITMAP();
    // Scales only when both sizes are positive and drops the aspect ratio, so a 400x300 picture
    // asked for at 64x64 is stretched.
    if (cx > 0 && cy > 0)
        image = image.scaled(cx, cy, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return QPixmap::fromImage(image);
}
