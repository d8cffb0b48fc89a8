#include "app/window/guide_viewer.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "app/window/guide_document.h"

GuideViewer::GuideViewer(const QString& guide, QWidget* parent) : QDialog(parent) {
    setWindowTitle("tallydesk: the operator's guide");
    setAccessibleName("Operator's guide");
    setModal(false);

    browser_ = new QTextBrowser;
    browser_->setAccessibleName("Guide");
    // Links are followed here (Follow), never handed to the desktop.
    browser_->setOpenLinks(false);
    browser_->setOpenExternalLinks(false);
    connect(browser_, &QTextBrowser::anchorClicked, this, &GuideViewer::Follow);
    // The importer names no heading; the guide's links to its sections
    // need them, in every file shown.
    connect(browser_, &QTextBrowser::sourceChanged, this,
            [this] { AddHeadingAnchors(browser_->document()); });
    browser_->setSource(QUrl::fromLocalFile(guide), QTextDocument::MarkdownResource);

    // QDialogButtonBox's Close role: the button and Esc both reject.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    buttons->button(QDialogButtonBox::Close)->setText("Close");
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(browser_, 1);
    layout->addWidget(buttons);
    // The pictures are about 1000 pixels wide.
    resize(1080, 760);
}

void GuideViewer::Follow(const QUrl& link) {
    if (link.scheme().isEmpty() || link.isLocalFile()) {
        const QUrl target = browser_->source().resolved(link);
        // A section of the page shown: scrolled to, the page kept.
        if (target.adjusted(QUrl::RemoveFragment) ==
            browser_->source().adjusted(QUrl::RemoveFragment)) {
            browser_->scrollToAnchor(link.fragment());
            return;
        }
        browser_->setSource(target, target.path().endsWith(".md") ? QTextDocument::MarkdownResource
                                                                  : QTextDocument::UnknownResource);
    }
    // A web address or mail link: this window shows files only, and no other
    // program is started for it.
}
