// The Help window: the operator's guide with its pictures, shown by the
// program itself in a rich-text viewer, so no desktop handler for Markdown
// is needed (one opened a terminal and an editor). Links within the guide
// and to other files beside it are followed in the window; addresses of
// other kinds are not opened. Esc and the Close button end it; the main
// window and its capture go on meanwhile.
#pragma once

#include <QDialog>
#include <QString>

class QTextBrowser;

class GuideViewer : public QDialog {
  public:
    // guide: the Markdown file (app/operator_guide.h).
    explicit GuideViewer(const QString& guide, QWidget* parent = nullptr);

    QTextBrowser& browser() { return *browser_; }

  private:
    void Follow(const QUrl& link);

    QTextBrowser* browser_;
};
