/*
 * Builds the tools' plain-text, application-modal OK boxes and keeps one process-wide presenter,
 * showing them modally at first, that tests may replace.
 */
#include "message_box.h"

std::unique_ptr<QMessageBox> makeMessageBox(QWidget *parent, const QString &text,
                                            const QString &title) {
    auto box =
        std::make_unique<QMessageBox>(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
    box->setWindowModality(Qt::ApplicationModal);
    box->setTextFormat(Qt::PlainText);
    return box;
}

void showModalMessageBox(QWidget *parent, const QString &text, const QString &title) {
    makeMessageBox(parent, text, title)->exec();
}

MessagePresenter &messagePresenter() {
    // It is initialised once; returning a reference lets a replacement hold for every later box.
    static MessagePresenter presenter = showModalMessageBox;
    return presenter;
}
