// The History window with a site database: "Whole site" switches its
// queries from the station's own history to every station's at the site,
// and "Station" narrows either to one station (the site's stations offered
// as the field's completions).
#include <QCheckBox>
#include <QCompleter>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>

#include "app/window/history_window.h"
#include "history/site_switch_queries.h"

void HistoryWindow::OfferWholeSite() {
    auto* queries = dynamic_cast<SiteSwitchQueries*>(queries_.get());
    if (queries == nullptr || station_ != nullptr) return;
    auto* whole = new QCheckBox("Whole &site");
    whole->setAccessibleName("Whole site");
    station_ = new QLineEdit;
    station_->setAccessibleName("Station");
    auto* label = new QLabel("St&ation");
    label->setBuddy(station_);
    // Above the Find button, the form's last row.
    const int find = fields_->rowCount() - 1;
    fields_->insertRow(find, whole);
    fields_->insertRow(find + 1, label, station_);
    connect(whole, &QCheckBox::toggled, this, [this, queries](bool site) {
        queries->UseSite(site);
        if (site) {
            QStringList names;
            for (const std::string& name : queries->site().Stations())
                names << QString::fromStdString(name);
            station_->setCompleter(new QCompleter(names, station_));
        }
        Find();
    });
    connect(station_, &QLineEdit::returnPressed, this, [this] { Find(); });
}
