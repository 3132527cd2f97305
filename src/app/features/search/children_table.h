#pragma once

#include "core/repositories/nidora_repository.h"

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <QTableView>

#include <optional>
#include <vector>

namespace nidora {

// The rows of the child list, as the list read gave them.
class ChildrenTableModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { Number, Name, Guardians, Nursery, Status, Actions, ColumnCount };

    using QAbstractTableModel::QAbstractTableModel;

    void setRows(std::vector<ChildSummary> rows);
    const ChildSummary& row(int index) const { return rows_[std::size_t(index)]; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    // The texts the delegate paints, by column (the tests and accessibility read them here).
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // "#" and the register number, "#-" without one.
    static QString numberText(const ChildSummary& row);
    // Birth place, birth date and TAJ under the name.
    static QString detailText(const ChildSummary& row);
    static QString guardiansText(const ChildSummary& row);
    static QString nurseryText(const ChildSummary& row);
    // The status, "Nincs" when it is none or empty.
    static QString statusText(const ChildSummary& row);

private:
    std::vector<ChildSummary> rows_;
};

// Paints a whole row from the model (no widget per row) and turns a click on a row into an opening:
// "Megállapodás" opens the agreement page, anything else on the row the application page.
class ChildrenRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int kRowHeight = 64;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // Where the two buttons of an actions cell are painted.
    static QRect applicationButtonRect(const QRect& cell);
    static QRect agreementButtonRect(const QRect& cell);
    // The page a click at `pos` within the cell of `column` opens: 3 on "Megállapodás", else 2.
    static int pageAt(int column, const QRect& cell, const QPoint& pos);

Q_SIGNALS:
    void openRequested(const QString& childId, int page);
};

// The children list: a header row, one painted row per child, scrolling as one. Column widths:
// 65, then three, three and two parts of what is left, then 130 and 230.
class ChildrenTable final : public QTableView {
    Q_OBJECT

public:
    static constexpr int kNumberWidth = 65;
    static constexpr int kStatusWidth = 130;
    static constexpr int kActionsWidth = 230;
    // Below this the three shared columns stop shrinking and the table scrolls sideways.
    static constexpr int kMinSharedWidth = 420;

    explicit ChildrenTable(QWidget* parent = nullptr);

    ChildrenTableModel* childrenModel() const { return model_; }
    ChildrenRowDelegate* rowDelegate() const { return delegate_; }
    // keepPosition: the same list read again (a tick) stays where the user scrolled to.
    void setRows(std::vector<ChildSummary> rows, bool keepPosition = false);
    int hoveredRow() const { return hoveredRow_; }

Q_SIGNALS:
    void openRequested(const QString& childId, int page);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void layoutColumns();
    void setHoveredRow(int row);

    ChildrenTableModel* model_ = nullptr;
    ChildrenRowDelegate* delegate_ = nullptr;
    int hoveredRow_ = -1;
};

} // namespace nidora
