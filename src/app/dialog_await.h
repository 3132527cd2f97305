#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QDialog>
#include <QFuture>
#include <QLayout>
#include <QObject>
#include <QPromise>

#include <algorithm>
#include <memory>

namespace nidora {

// Opens the dialog without a nested event loop (QDialog::open) and completes with its result code.
// A dialog destroyed before it finished counts as rejected, so the awaiting coroutine always resumes.
// The dialog deletes itself once closed; the caller must not touch it after the co_await.
inline QCoro::Task<int> awaitDialog(QDialog* dialog) {
    auto promise = std::make_shared<QPromise<int>>();
    promise->start();
    QFuture<int> future = promise->future();
    auto settle = [promise](int result) {
        if (promise->future().isFinished()) return;
        promise->addResult(result);
        promise->finish();
    };
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QDialog::finished, dialog, settle);
    QObject::connect(dialog, &QObject::destroyed, [settle] { settle(QDialog::Rejected); });
    dialog->open();
    co_return co_await future;
}

// The height a dialog's layout needs at `width`, wrapped texts included.
inline int layoutHeightAt(QLayout* layout, int width) {
    return layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
}

// Gives a dialog with wrapping texts its size before it opens: at least `preferredWidth` wide (wider
// when its buttons need it) and exactly as tall as the wrapped texts need at that width.
inline void fitDialog(QDialog* dialog, int preferredWidth) {
    QLayout* layout = dialog->layout();
    if (layout == nullptr) return;
    layout->activate();
    const int width = std::max(preferredWidth, layout->minimumSize().width());
    const int height = layoutHeightAt(layout, width);
    dialog->setMinimumSize(width, height);
    dialog->resize(width, height);
}

// After a message appeared in an open dialog: it grows to the height its content now needs at its
// width, and never shrinks, so the fields keep their size and the user's own resize stands.
inline void growDialogToFit(QDialog* dialog) {
    QLayout* layout = dialog->layout();
    if (layout == nullptr) return;
    layout->invalidate();
    layout->activate();
    const int width = dialog->width();
    const int height = layoutHeightAt(layout, width);
    if (height > dialog->minimumHeight()) dialog->setMinimumHeight(height);
    if (height > dialog->height()) dialog->resize(width, height);
}

} // namespace nidora
