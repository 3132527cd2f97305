#pragma once

#include "core/repositories/nidora_repository.h"

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <QTableView>

#include <vector>

namespace nidora {

// The entries of one enrollment book, numbered from 1 in the order given.
class EnrollmentBookModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { Number, Admission, Name, Birth, Guardians, Pickup, Departure, Nursery, ColumnCount };

    using QAbstractTableModel::QAbstractTableModel;

    void setEntries(std::vector<EnrollmentBookEntry> entries);
    const EnrollmentBookEntry& entry(int row) const { return entries_[std::size_t(row)]; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    // The cell's text as painted, lines separated by "\n".
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    static QString cellText(const EnrollmentBookEntry& entry, int row, int column);
    // Name, then " • " and the workplace and " • " and the phone when not blank.
    static QString guardianLine(const db::LegalGuardian& guardian);

private:
    std::vector<EnrollmentBookEntry> entries_;
};

// Paints the cells: the number bold, the name semi-bold, the pickup text wrapped to three lines at
// most, every other line elided.
class EnrollmentBookDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The book as a table scrolling both ways; each row between 48 and 84 pixels high, measured once
// when the entries are set.
class EnrollmentBookTable final : public QTableView {
    Q_OBJECT

public:
    static constexpr int kMinRowHeight = 48;
    static constexpr int kMaxRowHeight = 84;
    static constexpr int kPickupWidth = 210;

    explicit EnrollmentBookTable(QWidget* parent = nullptr);

    EnrollmentBookModel* bookModel() const { return model_; }
    void setEntries(std::vector<EnrollmentBookEntry> entries);
    // The height the row of this entry gets.
    static int rowHeightFor(const EnrollmentBookEntry& entry);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutColumns();

    EnrollmentBookModel* model_ = nullptr;
};

} // namespace nidora
