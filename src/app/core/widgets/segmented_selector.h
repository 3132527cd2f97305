#pragma once

#include <QStringList>
#include <QWidget>

class QButtonGroup;
class QHBoxLayout;
class QPushButton;

namespace nidora {

// A row of joined segments with exactly one selected (educator slots, sections, filters).
// Choosing the selected segment again changes nothing; a new choice is announced once.
class SegmentedSelector : public QWidget {
    Q_OBJECT

public:
    explicit SegmentedSelector(const QStringList& labels = {}, QWidget* parent = nullptr);

    void setLabels(const QStringList& labels);
    // Keeps the selection; an index out of range is ignored.
    void setLabel(int index, const QString& label);
    QString label(int index) const;
    int count() const;

    int currentIndex() const { return current_; }
    // Selects without announcing.
    void setCurrentIndex(int index);
    QPushButton* segment(int index) const;

Q_SIGNALS:
    // The user chose another segment.
    void chosen(int index);

private:
    void restyle();

    QHBoxLayout* layout_ = nullptr;
    QButtonGroup* group_ = nullptr;
    QList<QPushButton*> segments_;
    int current_ = 0;
};

} // namespace nidora
