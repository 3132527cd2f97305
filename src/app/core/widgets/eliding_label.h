#pragma once

#include <QLabel>
#include <QString>

namespace nidora {

// One line of plain text, cut with an ellipsis when the width runs out; the whole text is the
// tooltip. Give it a size policy that lets the layout narrow it (e.g. Ignored horizontally).
class ElidingLabel : public QLabel {
public:
    explicit ElidingLabel(QWidget* parent = nullptr);

    void setFullText(const QString& text);
    QString fullText() const { return full_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();

    QString full_;
};

} // namespace nidora
