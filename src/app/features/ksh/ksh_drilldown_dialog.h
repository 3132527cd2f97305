#pragma once

#include "core/ksh/ksh_age_calculator.h"

#include <QDialog>
#include <QRect>

#include <functional>
#include <optional>
#include <vector>

class QListView;

namespace nidora {

// The children behind one number of the statistics page. The dialog keeps its own copy of the
// list it was opened with, so a report rebuilt meanwhile changes nothing in it.
class KshDrilldownDialog : public QDialog {
    Q_OBJECT

public:
    struct Entry {
        KshSummaryRef summary;
        std::optional<QString> ageFormatted; // only for entries of a row list
    };

    // With rows, the dialog lists them; otherwise the summaries.
    KshDrilldownDialog(const QString& title, const QString& subtitle, const KshSummaryList& summaries,
                       const std::optional<KshRowList>& rows, std::function<void(const QString&)> openChild,
                       QWidget* parent = nullptr);

    int entryCount() const { return int(entries_.size()); }
    const Entry& entry(int index) const { return entries_[std::size_t(index)]; }
    QListView* listView() const { return list_; }
    // Where the "Adatlap" button of an entry is, in the list's viewport.
    QRect openButtonRect(int index) const;
    // What the "Adatlap" button does (pointer, or Enter/Space on the current line): closes the
    // dialog, then opens the child.
    void openEntry(int index);

    // "<fullName>  (#<legacyId>)" and the detail line of an entry.
    static QString titleLine(const Entry& entry);
    static QString detailLine(const Entry& entry);

private:
    std::vector<Entry> entries_;
    std::function<void(const QString&)> openChild_;
    QListView* list_ = nullptr;
};

} // namespace nidora
